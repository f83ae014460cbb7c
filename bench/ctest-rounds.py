#!/usr/bin/env python3
"""Runs CTest's tests of one label round after round, and counts for each
test the rounds it failed, the rounds in which a recording's first try
failed ("[ AGAIN" in its output) whether or not the second passed, and the
tones that the short-cycle tests found damaged, by each program of their
pairs.  The Debian 13 groups run many tests each: their second tries are
counted by the test named on the line after "[ AGAIN".

  repeat PRESET LABEL ROUNDS [CTEST_ARGUMENT...]
      the label's tests ROUNDS times in a row, as built with PRESET
  in-turns PRESET LABEL TURNS ROUNDS CHECKOUT... [-- CTEST_ARGUMENT...]
      builds held against each other: each checkout (built with PRESET) runs
      ROUNDS rounds of its own tests in turn, TURNS times, so that each meets
      the same stretch of the machine's time; counted by checkout
  serial-or-side-by-side PRESET LABEL SERIAL_FILTER ROUNDS
      in each round, the tests that SERIAL_FILTER names (a -R regex) one at a
      time, then all of the label side by side, as the test presets run
      them; counted by way

Usage: bench/ctest-rounds.py repeat|in-turns|serial-or-side-by-side ..."""
import collections
import os
import re
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree


class Counts:
    def __init__(self):
        self.rounds = 0
        self.clean = 0
        self.names = []
        self.failed = collections.Counter()
        self.again = collections.Counter()
        self.damaged = collections.defaultdict(collections.Counter)
        self.played = collections.defaultdict(collections.Counter)  # runs of each program

    def add(self, report, log):
        self.rounds += 1
        self.clean += "100% tests passed" in log
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            name = case.get("name").split("  #")[0]
            if name not in self.names:
                self.names.append(name)
            if case.find("failure") is not None:
                self.failed[name] += 1
            text = case.findtext("system-out") or ""
            # The gtest test whose first try failed: the last "[ RUN" before each "[ AGAIN".
            for match in re.finditer(r"\[ AGAIN", text):
                before = re.findall(r"\[ RUN      \] (\S+)", text[: match.start()])
                self.again[f"{name}: {before[-1]}" if before and before[-1] != name else name] += 1
            # The short-cycle tests' tones damaged in both recordings, by each program of a pair.
            for program, count in re.findall(r"^(\S+): (\d+) damaged;", text, re.MULTILINE):
                self.damaged[name][program.rsplit("/", 1)[-1]] += int(count)
                self.played[name][program.rsplit("/", 1)[-1]] += 1

    def print(self):
        print(f"{len(self.names)} tests, {self.rounds} rounds; failed / first try failed, where either is not 0:")
        for name in sorted(set(self.failed) | set(self.again)):
            print(f"  {self.failed[name]} / {self.again[name]}  {name}")
        if self.damaged:
            print("tones damaged in both recordings, summed over the rounds:")
            for name in sorted(self.damaged):
                print(f"  {name}: " + ", ".join(f"{program} {count} in {self.played[name][program]} runs"
                                                for program, count in sorted(self.damaged[name].items())))
        print(f"rounds in which every test passed: {self.clean} of {self.rounds}")


def ctest_round(checkout, preset, label, arguments, out, what, counts):
    """One ctest run in `checkout`, its report and log kept in `out`."""
    stem = os.path.join(out, f"{counts.rounds + 1}-{re.sub(r'[^A-Za-z0-9]+', '-', what)}")
    started = time.monotonic()
    with open(f"{stem}.log", "w") as log:
        status = subprocess.run(["ctest", "--preset", preset, "-L", label, "--output-junit", f"{stem}.xml",
                                 *arguments], cwd=checkout, stdout=log, stderr=subprocess.STDOUT).returncode
    print(f"{what}: ctest exit {status} in {time.monotonic() - started:.0f} s", flush=True)
    with open(f"{stem}.log") as log:
        counts.add(f"{stem}.xml", log.read())


def main(argv):
    if len(argv) < 2 or argv[1] not in ("repeat", "in-turns", "serial-or-side-by-side"):
        sys.exit(__doc__)
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = tempfile.mkdtemp(prefix="ctest-rounds-")
    way, preset, label = argv[1], argv[2], argv[3]
    if way == "repeat":
        counts = Counts()
        for number in range(1, int(argv[4]) + 1):
            ctest_round(here, preset, label, argv[5:], out, f"round {number}", counts)
        counts.print()
    elif way == "in-turns":
        turns, rounds = int(argv[4]), int(argv[5])
        rest = argv[6:]
        checkouts = rest[: rest.index("--")] if "--" in rest else rest
        arguments = rest[rest.index("--") + 1:] if "--" in rest else []
        counts = {os.path.realpath(checkout): Counts() for checkout in checkouts}
        for turn in range(1, turns + 1):
            for checkout, of_checkout in counts.items():
                for number in range(1, rounds + 1):
                    ctest_round(checkout, preset, label, arguments, out,
                                f"turn {turn}, {checkout}, round {number}", of_checkout)
        for checkout, of_checkout in counts.items():
            print(f"== {checkout}")
            of_checkout.print()
    else:
        serial_filter, rounds = argv[4], int(argv[5])
        # As scripts/test runs them.
        os.environ.setdefault("CTEST_PARALLEL_LEVEL", str(len(os.sched_getaffinity(0)) * 2))
        counts = {"serial": Counts(), "side-by-side": Counts()}
        for number in range(1, rounds + 1):
            for way_now, of_way in counts.items():
                arguments = ["--parallel", "1", "-R", serial_filter] if way_now == "serial" else []
                ctest_round(here, preset, label, arguments, out, f"round {number}, {way_now}", of_way)
        for way_now, of_way in counts.items():
            print(f"== {way_now}")
            of_way.print()
    print(f"logs and reports: {out}")


main(sys.argv)
