#!/usr/bin/env python3
"""Counts each test's failures over the runs whose CTest JUnit reports and logs
(RUN.xml, RUN.log, RUN from 1) are in OUT, and the runs in which a
recording's first try failed ("[ AGAIN" in its output) whether or not the
second passed, and the tones that the short-cycle tests found damaged, by
each program of their pairs.  The Debian 13 groups run many tests each: their second tries
are counted by the test named on the line after "[ AGAIN".
Usage: bench/count-failures.py OUT RUNS"""
import collections, re, sys
import xml.etree.ElementTree as ElementTree

out, runs = sys.argv[1], int(sys.argv[2])
failed, again = collections.Counter(), collections.Counter()
damaged = collections.defaultdict(collections.Counter)
played = collections.defaultdict(collections.Counter)  # runs of each program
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
        # The short-cycle tests' tones damaged in both recordings, by each program of a pair.
        for program, count in re.findall(r"^(\S+): (\d+) damaged;", text, re.MULTILINE):
            damaged[name][program.rsplit("/", 1)[-1]] += int(count)
            played[name][program.rsplit("/", 1)[-1]] += 1
print(f"{len(names)} tests, {runs} runs; failed / first try failed, where either is not 0:")
for name in sorted(set(failed) | set(again)):
    print(f"  {failed[name]} / {again[name]}  {name}")
if damaged:
    print("tones damaged in both recordings, summed over the runs:")
    for name in sorted(damaged):
        print(f"  {name}: " + ", ".join(f"{program} {count} in {played[name][program]} runs"
                                        for program, count in sorted(damaged[name].items())))
clean = sum("100% tests passed" in open(f"{out}/{run}.log").read() for run in range(1, runs + 1))
print(f"runs in which every test passed: {clean} of {runs}")
print(f"logs and reports: {out}")
