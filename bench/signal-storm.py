#!/usr/bin/env python3
"""Runs a program RUNS times under a storm of SIGWINCH, SIGCHLD and SIGCONT
(with REST_MS between rounds, 0 for none) and counts the runs that have not
ended within 40 s; of each, it prints the process's state and tracer, and
kills it.  Made to catch LeakSanitizer's exit check hanging in a sanitized
build (a SIGCONT discards the SIGSTOP that its ptrace attach queued).
Usage: bench/signal-storm.py PROGRAM RUNS [REST_MS]"""
import os
import signal
import subprocess
import sys
import time

program, runs = sys.argv[1], int(sys.argv[2])
rest = float(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0.003
hangs = 0
for run in range(runs):
    child = subprocess.Popen([program], stdout=subprocess.DEVNULL, start_new_session=True)
    started = time.monotonic()
    while child.poll() is None and time.monotonic() - started < 40:
        for number in (signal.SIGWINCH, signal.SIGCHLD, signal.SIGCONT):
            try:
                os.kill(child.pid, number)
            except ProcessLookupError:
                pass
        if rest > 0:
            time.sleep(rest)
    if child.poll() is None:
        hangs += 1
        with open(f"/proc/{child.pid}/status") as status:
            facts = [line.strip() for line in status if line.startswith(("State", "TracerPid"))]
        print(f"run {run + 1}: no end after 40 s; {', '.join(facts)}", flush=True)
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
    else:
        print(f"run {run + 1}: exit {child.returncode} in {time.monotonic() - started:.1f} s", flush=True)
print(f"{hangs} of {runs} runs hung")
