#!/usr/bin/python3
"""Reference v(int) for the pulse-driven ladder beside a large series capacitor.

The circuit (values as in the netlist below): a 1 V pulse through 50 ohm into
node ext; C1 from ext to b, 6 ohm from b to ground; from ext an inductor
ladder L3 (ext-n3), L2 (n3-n2), L1 (n2-n1), each tap tied to int through R3,
R2, R1; 1 kohm from int to ground. Independent of the code under test: the
network is reduced by hand to four states (the capacitor's voltage and the
three inductor currents), and each linear piece of the source is propagated
exactly with the matrix exponential of the state matrix augmented by the
input's value and slope.

    /usr/bin/python3 ladder_pulse.py C L [vxrsim output ...]

prints the reference at every print point (0 to 20 ns by 1 ns) for C1 = C
and every inductor L (or the netlist's inductors with L = orig); with the
tables printed by vxrsim runs of the same circuit (.print tran v(int)), also
each run's largest difference from it.
"""
import sys

import numpy as np
from scipy.linalg import expm

R_SRC, R_B, R_LOAD = 50.0, 6.0, 1e3
R3, R2, R1 = 3.605, 0.8146, 0.6634
L_ORIG = (86.12e-12, 48.84e-12, 86.12e-12)  # L3, L2, L1
# PULSE(0 1 1n 100p 100p 5n 10n) over 20 ns, as corners (t, v).
CORNERS = [(0.0, 0.0), (1e-9, 0.0), (1.1e-9, 1.0), (6.1e-9, 1.0), (6.2e-9, 0.0),
           (11e-9, 0.0), (11.1e-9, 1.0), (16.1e-9, 1.0), (16.2e-9, 0.0), (20e-9, 0.0)]
PRINTS = [k * 1e-9 for k in range(21)]


def state_space(c, l3, l2, l1):
    """z' = A z + B u, v(int) = D z for z = (vc, iL3, iL2, iL1)."""
    def rates(z, u):
        vc, i3, i2, i1 = z
        ext = (u / R_SRC + vc / R_B - i3) / (1 / R_SRC + 1 / R_B)
        vint = R_LOAD * i3  # the taps' currents all end in the load
        n3 = vint + R3 * (i3 - i2)
        n2 = vint + R2 * (i2 - i1)
        n1 = vint + R1 * i1
        return np.array([(ext - vc) / R_B / c, (ext - n3) / l3, (n3 - n2) / l2, (n2 - n1) / l1])
    a = np.column_stack([rates(np.eye(4)[k], 0.0) for k in range(4)])
    b = rates(np.zeros(4), 1.0)
    return a, b, np.array([0.0, R_LOAD, 0.0, 0.0])


def reference(c, inductors):
    a, b, d = state_space(c, *inductors)
    times = sorted(set(PRINTS) | {t for t, _ in CORNERS})
    def source(t):
        for (t0, v0), (t1, v1) in zip(CORNERS, CORNERS[1:]):
            if t0 <= t <= t1:
                return v0 + (v1 - v0) * (t - t0) / (t1 - t0)
        return CORNERS[-1][1]
    z = np.zeros(4)
    out = {0.0: 0.0}
    for t0, t1 in zip(times, times[1:]):
        u0, slope = source(t0), (source(t1) - source(t0)) / (t1 - t0)
        # (z, u, slope)' = ((A z + B u), slope, 0): exact for a linear source.
        m = np.zeros((6, 6))
        m[:4, :4], m[:4, 4], m[4, 5] = a, b, 1.0
        e = expm(m * (t1 - t0))
        z = e[:4, :4] @ z + e[:4, 4] * u0 + e[:4, 5] * slope
        out[t1] = d @ z
    return [out[t] for t in PRINTS]


def run_rows(path):
    rows, on = [], False
    for line in open(path):
        parts = line.split()
        if line.startswith('Transient analysis'):
            on = True
        elif on and len(parts) == 2:
            try:
                rows.append((float(parts[0]), float(parts[1])))
            except ValueError:
                pass
    return rows


def main():
    c = float(sys.argv[1])
    inductors = L_ORIG if sys.argv[2] == 'orig' else (float(sys.argv[2]),) * 3
    ref = reference(c, inductors)
    if len(sys.argv) == 3:
        for t, v in zip(PRINTS, ref):
            print(f'{t:.6e} {v:.9e}')
        return
    for path in sys.argv[3:]:
        rows = run_rows(path)
        if len(rows) != len(PRINTS):
            print(f'{path}: {len(rows)} rows, not {len(PRINTS)}')
            continue
        worst = max(abs(v - r) for (_, v), r in zip(rows, ref))
        print(f'{path}: largest |v(int) - reference| {worst:.3g} V (reference peak {max(map(abs, ref)):.6g} V)')


if __name__ == '__main__':
    main()
