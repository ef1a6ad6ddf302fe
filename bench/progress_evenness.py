#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How evenly pi-digits' progress moves: one run on a pseudo-terminal (the progress is shown only
on a terminal), the percentages it shows against the wall time, and the time left they imply
(time gone times (100 - p) / p, as the progress line computes it) against the time the run
really had left, from the first tenth of the run to its last 3 % (where a second more or less is
a large share of what is left).

    bench/progress_evenness.py PI_DIGITS PLACES THREADS [OPTION...]

prints a line for every fifth percent and the worst error of the time left; ALL=1 prints every
percent. One run: the shares vary by some per cent from run to run, more on a busy machine.
"""
import os
import pty
import re
import select
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    program, places, threads = sys.argv[1:4]
    master, slave = pty.openpty()
    start = time.time()
    run = subprocess.Popen([program, "-t", threads, *sys.argv[4:], places],
                           stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = []
    while True:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                break
            if not data:
                break
            now = time.time() - start
            seen += [(now, int(p)) for p in re.findall(rb"(\d+) %", data)]
        elif run.poll() is not None:
            break
    run.wait()
    total = time.time() - start
    print(f"{places} places on {threads} threads: {total:.2f} s, exit {run.returncode}")
    worst = 0.0
    last = -1
    for now, percent in seen:
        if now < 0.1 * total or now > 0.97 * total or percent == 0:
            continue
        error = (now * (100 - percent) / percent) / (total - now) - 1
        if abs(error) > abs(worst):
            worst = error
        if percent != last and (percent % 5 == 0 or os.environ.get("ALL")):
            print(f"{now / total:5.2f} of the time  {percent:3d} %  time left {error:+.2f}")
        last = percent
    print(f"worst error of the time left: {worst:+.2f}")


if __name__ == "__main__":
    main()
