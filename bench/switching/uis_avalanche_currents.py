#!/usr/bin/python3
"""The drift region's currents of the unclamped inductive turn-offs at the
rows of a run, from tests/torvex_core/reference/torvex_core_reference.py
(docs/models.md, "The avalanche clamp").

Usage, from the repository root (L = build/models/torvex):
    vxrsim -L $L/en -o WIN bench/switching/uis_avalanche_torvex_en_window.cir
    bench/switching/uis_avalanche_currents.py window WIN.tran.csv
    sed 's/^\\.print tran .*/.print tran v(d) v(g) v(tj) i(VMD) i(L1) V(N1.CORE_ID) V(N1.CORE_B1) V(N1.CORE_B2) V(N1.IB_DIODE1) V(N1.IB_DIODE3)/' \\
        bench/switching/uis_avalanche_torvex_core.cir | vxrsim -L $L/core -o CORE /dev/stdin
    bench/switching/uis_avalanche_currents.py leakage CORE.tran.csv
uis_avalanche_currents.txt holds the output of both.

window: for each pulse of the IIDS monitor in the window (as
uis_avalanche.py pulses finds them), the monitor's peak, the drift
avalanche current IAVDR at the peak's row and IAVDR's own peak over the
pulse's rows.

leakage: over the clamp of TORVEX_CORE (from where the drain passes 48 V
until the inductor's current is 0), CORE_ID's charging current, the drift
current less the channel current IDRIFT - IDS, and the inductor's current
over it, against the inductor's current; then the current below which the
charging current stays negative, and where the ratio first passes RATIO.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "torvex_core", "reference"))
import torvex_core_reference as ref  # noqa: E402

VDD = 48.0
PULSE_A, BASE_A = 20.0, 5.0  # A: as uis_avalanche.py
RATIO = 7.5e5
DEVICE = {"NCELL": 1e4, "RTHCALC": 2, "RTH": 1.0, "CTH": 1e-4, "A1DR": 5e13, "A2DR": 3000.0}


def outputs(v):
    return ref.evaluate(dict(ref.DEFAULTS, **DEVICE), 300.15, v, ref.ZERO_DDT)[2]


def window_peaks(path):
    """Per pulse of the monitor: its time, peak, IAVDR at the peak's row and
    IAVDR's own peak over the pulse's rows."""
    a = np.genfromtxt(path, delimiter=",", names=True)
    t, iids = a["time"], a["iVI_1"]

    def iavdr(k):
        n = lambda name: a["VN1" + name][k]  # noqa: E731
        return outputs({"D": n("DI2"), "G": n("GI2"), "S": n("S"), "B": n("BI2"), "TINT": a["vtj"][k],
                        "TEXT": 0.0, "CORE_B1": n("CORE_B1"), "CORE_B2": n("CORE_B2"),
                        "CORE_ID": n("CORE_ID"), "IB_DIODE1": n("IB_DIODE1"),
                        "IB_DIODE3": n("IB_DIODE3")})["IAVDR"]
    above = iids > BASE_A
    edges = np.flatnonzero(np.diff(above.astype(int)))
    out = []
    for b, e in zip(edges[::2], edges[1::2]):
        k0, k1 = b, e + 1
        if iids[k0:k1 + 1].max() < PULSE_A:
            continue
        peak = k0 + int(np.argmax(iids[k0:k1 + 1]))
        out.append((t[peak], iids[peak], iavdr(peak), max(iavdr(k) for k in range(k0, k1 + 1))))
    return out


def window(path):
    print(os.path.basename(path))
    print("  t (ns)      IIDS peak (A)  IAVDR there (A)  IAVDR peak (A)")
    for t, peak, there, own in window_peaks(path):
        print(f"  {t * 1e9:10.6f} {peak:13.1f} {there:16.4g} {own:15.4g}")


def leakage_rows(path):
    """Per row of the clamp: time, I(L1), IDRIFT - IDS, IAVDR / IDRIFT and
    V(CORE_ID)."""
    a = np.genfromtxt(path, delimiter=",", names=True)
    t, vd, il = a["time"], a["vd"], a["iL1"]
    peak = int(np.argmax(il))
    start = peak + int(np.argmax(vd[peak:] > VDD))
    end = start + int(np.argmax(il[start:] <= 0.0))
    rows = []
    for k in range(start, end):
        o = outputs({"D": vd[k], "G": a["vg"][k], "S": 0.0, "B": 0.0, "TINT": a["vtj"][k], "TEXT": 0.0,
                     "CORE_B1": a["VN1CORE_B1"][k], "CORE_B2": a["VN1CORE_B2"][k],
                     "CORE_ID": a["VN1CORE_ID"][k], "IB_DIODE1": a["VN1IB_DIODE1"][k],
                     "IB_DIODE3": a["VN1IB_DIODE3"][k]})
        rows.append((t[k], il[k], o["IDRIFT"] - o["IDS"], o["IAVDR"] / o["IDRIFT"], a["VN1CORE_ID"][k]))
    return rows


def leakage_marks(rows):
    """The rows leakage prints (every len / 24th and the last), the last row
    where IDRIFT - IDS is positive, and the first where the ratio passes
    RATIO (None if none does)."""
    step = max(1, len(rows) // 24)
    positive = [r for r in rows if r[2] > 0]
    past = next((r for r in rows if r[2] > 0 and r[1] / r[2] > RATIO), None)
    return rows[::step] + [rows[-1]], positive[-1], past


def leakage(path):
    rows = leakage_rows(path)
    printed, last, past = leakage_marks(rows)
    print(os.path.basename(path))
    print("  t - t0 (us)  I(L1) (A)  IDRIFT - IDS (A)  I(L1) / (IDRIFT - IDS)  IAVDR / IDRIFT")
    for r in printed:
        print(f"  {(r[0] - rows[0][0]) * 1e6:11.3f} {r[1]:10.4f} {r[2]:17.4e} {r[1] / r[2]:23.4e} {r[3]:15.4e}")
    print(f"  IDRIFT - IDS stays negative below {last[1]:.4f} A (its last positive row, {last[2]:.3e} A)")
    if past:
        print(f"  I(L1) / (IDRIFT - IDS) first passes {RATIO:.3g} at {past[1]:.4f} A")


if __name__ == "__main__":
    {"window": window, "leakage": leakage}[sys.argv[1]](sys.argv[2])
