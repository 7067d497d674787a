#!/usr/bin/python3
"""Two transient runs of one netlist compared column by column.

Usage: ./compare_runs.py REFERENCE.tran.csv RUN.tran.csv [T0 T1]
       ./compare_runs.py --means REFERENCE.tran.csv RUN.tran.csv [FRACTION]
(vxrsim -o NAME writes NAME.tran.csv.)

The first form takes the times both runs printed (closer than 1e-14 s)
within T0 to T1 seconds (default: the span both cover) and prints per
column the largest absolute difference and where it is. The second prints
per column each run's mean over the last FRACTION of its time (default
0.6; the trapezoidal rule over the printed points) and the relative change
from the reference, largest first.
"""
import csv
import sys

import numpy as np


def load(path):
    with open(path, newline="") as f:
        rows = csv.reader(f)
        head = next(rows)
        return head, np.array([[float(x) for x in row] for row in rows])


def largest_differences(ref_path, run_path, t0=None, t1=None):
    """The times both runs printed within T0 to T1 (the first and last of
    them, their count) and per column the largest absolute difference and
    its time."""
    head, ref = load(ref_path)
    head_run, run = load(run_path)
    if head != head_run:
        sys.exit("the two runs print different columns")
    t = run[:, 0]
    lo = max(ref[0, 0], t[0]) if t0 is None else t0
    hi = min(ref[-1, 0], t[-1]) if t1 is None else t1
    run = run[(t >= lo - 1e-15) & (t <= hi + 1e-15)]
    k = np.minimum(np.searchsorted(ref[:, 0], run[:, 0] - 1e-14), len(ref) - 1)
    shared = np.abs(ref[k, 0] - run[:, 0]) < 1e-14
    run, ref = run[shared], ref[k[shared]]
    columns = {}
    for j, name in enumerate(head[1:], start=1):
        d = np.abs(run[:, j] - ref[:, j])
        i = int(np.argmax(d))
        columns[name] = (d[i], run[i, 0])
    return (lo, hi, len(run)), columns


def differences(ref_path, run_path, t0=None, t1=None):
    (lo, hi, count), columns = largest_differences(ref_path, run_path, t0, t1)
    print(f"{count} shared times from {lo:.9g} s to {hi:.9g} s")
    for name, (d, t) in columns.items():
        print(f"{name:>14} {d:.4e} at {t:.9g} s")


def means(ref_path, run_path, fraction=0.6):
    head, ref = load(ref_path)
    head_run, run = load(run_path)
    if head != head_run:
        sys.exit("the two runs print different columns")

    def mean(a, j):
        t = a[:, 0]
        m = t >= t[-1] - fraction * (t[-1] - t[0])
        return np.trapz(a[m, j], t[m]) / (t[m][-1] - t[m][0])
    rows = []
    for j, name in enumerate(head[1:], start=1):
        x, y = mean(ref, j), mean(run, j)
        change = abs(y / x - 1) if x != 0 else (0.0 if y == 0 else np.inf)
        rows.append((change, name, x, y))
    for change, name, x, y in sorted(rows, reverse=True):
        print(f"{name:>14} {x:+.6e} {y:+.6e} {100 * change:8.3f} %")


if __name__ == "__main__":
    a = sys.argv[1:]
    if a[:1] == ["--means"] and len(a) in (3, 4):
        means(a[1], a[2], *(float(x) for x in a[3:]))
    elif len(a) in (2, 4) and not a[0].startswith("--"):
        differences(a[0], a[1], *(float(x) for x in a[2:]))
    else:
        sys.exit(__doc__)
