#!/usr/bin/python3
"""Each die's heat against the electric energy into its terminals, for a run
of sync_buck_torvex_en_row.cir.

Usage: vxrsim -o RUN ... sync_buck_torvex_en_row.cir; ./die_heat.py RUN.tran.csv [T0 T1]
(T0 and T1 in seconds, default 100 us and 200 us). A die's dissipated power
flows into TINT and out of TEXT through its thermal ammeter (VX1, VX2), so
its heat is the integral of that current; its terminal energy is the
integral of V(D) x I(D) + V(G) x I(G) + V(B) x I(B) (the monitor and
thermal terminals sit at 0 V and take none). Trapezoidal rule over the
printed points.
"""
import csv
import sys

import numpy as np

RG = 2.2  # gate resistors
VIN = 48.0


def heats(path, t0=100e-6, t1=200e-6):
    """(die, terminal energy J, heat J, heat against it %) for each die."""
    with open(path, newline="") as f:
        rows = csv.reader(f)
        head = next(rows)
        a = np.array([[float(x) for x in row] for row in rows])
    c = {name: a[:, k] for k, name in enumerate(head)}
    t = c["time"]
    m = (t >= t0 - 1e-15) & (t <= t1 + 1e-15)

    def energy(y):
        return np.trapz(y[m], t[m])

    sw = c["V(sw)"]
    gate_high = (c["V(gd1,sw)"] - c["V(g1,sw)"]) / RG
    gate_low = (c["V(gd2)"] - c["V(g2)"]) / RG
    # the high side's B is sw1, which VAS1 ties to sw: I(VAS1) leaves it
    high = VIN * c["I(VAD1)"] + (c["V(g1,sw)"] + sw) * gate_high - sw * c["I(VAS1)"]
    low = sw * c["I(VAD2)"] + c["V(g2)"] * gate_low
    out = []
    for name, power, heat in (("high side", high, c["I(VX1)"]), ("low side", low, c["I(VX2)"])):
        e, q = energy(power), energy(heat)
        out.append((name, e, q, 100 * (q - e) / e))
    return out


def main(path, t0=100e-6, t1=200e-6):
    for name, e, q, change in heats(path, t0, t1):
        print(f"{name}: terminal energy {e:.6e} J, heat {q:.6e} J, heat against it {change:+.3f} %")


if __name__ == "__main__":
    a = sys.argv[1:]
    if len(a) not in (1, 3):
        sys.exit(__doc__)
    main(a[0], *(float(x) for x in a[1:]))
