#!/usr/bin/env bash
# Runs the tests of one CTest label RUNS times in a row, and counts for each
# test the runs it failed, and the runs in which a recording's first try
# failed ("[ AGAIN" in its output) whether or not the second passed.  The
# Debian 13 groups run many tests each: their second tries are counted by
# the test named on the line after "[ AGAIN".
# Usage: bench/repeat-label.sh PRESET LABEL RUNS [CTEST_ARGUMENT...]
set -euo pipefail
preset=$1
label=$2
runs=$3
shift 3
cd "$(dirname "$0")/.."
out=$(mktemp -d)
for run in $(seq "$runs"); do
    started=$SECONDS
    status=0
    ctest --preset "$preset" -L "$label" --output-junit "$out/$run.xml" "$@" >"$out/$run.log" 2>&1 || status=$?
    echo "run $run: ctest exit $status in $((SECONDS - started)) s"
done
python3 - "$out" "$runs" <<'PYTHON'
import collections, re, sys
import xml.etree.ElementTree as ElementTree

out, runs = sys.argv[1], int(sys.argv[2])
failed, again = collections.Counter(), collections.Counter()
names = []
for run in range(1, runs + 1):
    for case in ElementTree.parse(f"{out}/{run}.xml").getroot().iter("testcase"):
        name = case.get("name").split("  #")[0]
        if name not in names:
            names.append(name)
        if case.find("failure") is not None:
            failed[name] += 1
        text = case.findtext("system-out") or ""
        # The gtest test whose first try failed: the last "[ RUN" before each "[ AGAIN".
        for match in re.finditer(r"\[ AGAIN", text):
            runs_before = re.findall(r"\[ RUN      \] (\S+)", text[: match.start()])
            again[f"{name}: {runs_before[-1]}" if runs_before and runs_before[-1] != name else name] += 1
print(f"{len(names)} tests, {runs} runs; failed / first try failed, where either is not 0:")
for name in sorted(set(failed) | set(again)):
    print(f"  {failed[name]} / {again[name]}  {name}")
clean = sum("100% tests passed" in open(f"{out}/{run}.log").read() for run in range(1, runs + 1))
print(f"runs in which every test passed: {clean} of {runs}")
print(f"logs and reports: {out}")
PYTHON
