#!/usr/bin/python3
"""Where the sawtooth of an unclamped inductive turn-off ends, from the rows
of a run of uis_avalanche_torvex_en_damped.cir with another gate capacitor
(docs/models.md, "Damping it").

Usage, from the repository root (L = build/models/torvex):
    sed 's/ 1n$/ 330p/' bench/switching/uis_avalanche_torvex_en_damped.cir \\
        | vxrsim -L $L/en -o RUN /dev/stdin
    bench/switching/uis_sawtooth_end.py RUN.tran.csv [RUN2.tran.csv ...]
uis_sawtooth_end.txt holds the output for 330, 470 and 680 pF, each run by
two builds. The run is chaotic: where the sawtooth ends moves by rows from
one build's rounding to another's.

The clamp is found as uis_avalanche.py finds it. The sawtooth moves the
gate by up to 1.5 V between rows 10 ns apart; once it has ended the gate
moves by millivolts. For each STEP the script prints the inductor's current
at the last row of the clamp where the gate moves by more than STEP to the
next row, then the gate's swing over each 100 ns of the clamp beside the
current.
"""
import os
import sys

import numpy as np

VDD = 48.0
STEPS = (0.05, 0.1)  # V
WINDOW = 100e-9  # s


def last_moves(a, start, end):
    """For each STEP, the row of the clamp (rows start to end) after which the
    gate last moves by more than STEP to the next row; None where it never
    does."""
    step = np.abs(np.diff(a["vg"][start:end]))
    moves = {s: np.nonzero(step > s)[0] for s in STEPS}
    return {s: start + int(m[-1]) if len(m) else None for s, m in moves.items()}


def clamp_span(a):
    """The clamp's first and end rows: the first past the supply after the
    turn-off, the first with no inductor current."""
    vd, il = a["vd"], a["iL1"]
    peak = int(np.argmax(il))
    start = peak + int(np.argmax(vd[peak:] > VDD))
    return start, start + int(np.argmax(il[start:] <= 0.0))


def sawtooth_end(path):
    a = np.genfromtxt(path, delimiter=",", names=True)
    t, vg, il = a["time"], a["vg"], a["iL1"]
    start, end = clamp_span(a)
    print(os.path.basename(path))
    for s, last in last_moves(a, start, end).items():
        if last is None:
            print("  the gate never moves by more than %.2f V from one row to the next" % s)
            continue
        print("  last row where the gate moves by more than %.2f V: %.4f us, I(L1) %.3f A (clamp from %.4f A)"
              % (s, t[last] * 1e6, il[last], il[start]))
    print("  t - t0 (us)  I(L1) (A)  gate swing over the next 100 ns (V)")
    k = start
    while k < end:
        j = k + int(np.searchsorted(t[k:end], t[k] + WINDOW))
        print("  %11.3f %10.3f %10.3f" % ((t[k] - t[start]) * 1e6, il[k], vg[k:j].max() - vg[k:j].min()))
        k = max(j, k + 1)


if __name__ == "__main__":
    for f in sys.argv[1:]:
        sawtooth_end(f)
