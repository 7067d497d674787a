#!/usr/bin/python3
"""Ratios of points between the runs of uis_avalanche_runs.txt: each
method against the trapezoidal rule at the same print step and reltol, and
the reltol = 1e-4 runs against the default reltol's at the same print step
and method.

Usage, from the repository root:
    bench/switching/uis_avalanche_ratios.py [bench/switching/uis_avalanche_runs.txt]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def tables(path):
    """Each table's title and its points per (print step, method)."""
    out = []
    for block in open(path).read().strip().split("\n\n"):
        lines = block.splitlines()
        points = {}
        for line in lines[2:]:
            w = line.split()
            points[(w[0], w[1])] = int(w[3])
        out.append((lines[0], points))
    return out


def span(ratios):
    return "%.2f to %.2f" % (min(ratios), max(ratios))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "uis_avalanche_runs.txt")
    runs = tables(path)
    for title, points in runs:
        print(title)
        for method in ("be", "gear"):
            ratios = [n / points[(step, "trap")] for (step, m), n in points.items() if m == method]
            print("  points, %s against trap at the same print step: %s" % (method, span(ratios)))
    default = runs[0][1]
    for title, points in runs[1:]:
        if "reltol" in title:
            ratios = [n / default[key] for key, n in points.items()]
            print("%s\n  points against the default reltol's at the same print step and method: %s"
                  % (title, span(ratios)))


if __name__ == "__main__":
    main()
