#!/usr/bin/python3
"""Clamp voltage and avalanche energy of the unclamped inductive turn-offs of
this directory, and the IIDS monitor's pulses in a clamp window.

Usage, from the repository root (L = build/models/torvex):
    vxrsim -L $L/en -o RUN bench/switching/uis_avalanche_torvex_en.cir
    bench/switching/uis_avalanche.py clamp RUN.tran.csv [RUN2.tran.csv ...]
    vxrsim -L $L/en -o WIN bench/switching/uis_avalanche_torvex_en_window.cir
    bench/switching/uis_avalanche.py pulses WIN.tran.csv
uis_avalanche.txt holds the output for uis_avalanche_torvex_en.cir, its
_damped and _negative_gate variants, uis_avalanche_torvex_core.cir (clamp)
and the window (pulses).

clamp: the run's columns are time, v(d), v(g), v(gd), v(tj), i(VMD), i(L1),
i(VDD). The clamp starts where the drain passes the supply after the
turn-off (the inductor's current I0 begins to fall) and ends where that
current reaches zero, each interpolated between the rows around it. It
prints the clamp's length t_c and its mean voltage V = VDD + L I0 / t_c
(the constant clamp of the same length), the drain and gate ranges over the
clamp's rows; then, from the first row past the supply (the start row) on,
the inductor's energy 1/2 L I^2 and the energy at the drain two ways: the
rows' V(d) I(VMD) integrated by the trapezoidal rule, and the balance
1/2 L (I^2 at the start row - I^2) + VDD times the charge that passed,
which the inductor's current alone fixes (its rows are smooth where the
drain's may alias a fast oscillation). A constant clamp at V takes
1/2 L I^2 V / (V - VDD). Then the energy at the drain against the time from
the start row, the rows interpolated.

pulses: the window's columns are time, v(d), v(g), i(VMD), i(VI_1) (the
IIDS monitor: the channel current plus the charge current of the channel's
drain-end charge QIG, between CORE_ID and the gate), v(tj) and the internal
nodes the transcription of the intrinsic transistor needs. For each pulse of
I(VI_1) above PULSE_A it prints the pulse's peak, its width at half the
peak, the charge it carries (the rows integrated over the stretch above
BASE_A) and beside it, from tests/torvex_core/reference/torvex_core_reference.py
at the rows, the change of QIG over that stretch and the charges the channel
current IDS, the drift current IDRIFT (drain to CORE_ID) and the drift
region's avalanche current IAVDR (drain to the body) carried; then the change
of V(CORE_ID, GI2) and the drain's fall.
"""
import os
import sys

import numpy as np

VDD, L = 48.0, 100e-6
PULSE_A = 20.0  # A: a pulse of the monitor
BASE_A = 5.0  # A: a pulse's stretch, about the inductor's current
HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE = {"NCELL": 1e4, "RTHCALC": 2, "RTH": 1.0, "CTH": 1e-4, "A1DR": 5e13, "A2DR": 3000.0}


def integral(y, t):
    return np.concatenate(([0.0], np.cumsum(0.5 * (y[1:] + y[:-1]) * np.diff(t))))


def crossing(y, k, level):
    """The fraction of the way from row k - 1 to row k where y passes level
    (linear)."""
    return (level - y[k - 1]) / (y[k] - y[k - 1])


def clamp_rows(a):
    """The clamp in a run's rows: its start and end rows (the first past the
    supply, the first with no current), where the drain passes the supply and
    the inductor's current there, the time the current reaches zero (each
    interpolated between the rows around it), the energy at the drain from
    the start row on, from the rows and from the balance."""
    t, vd, il = a["time"], a["vd"], a["iL1"]
    peak = int(np.argmax(il))  # the turn-off
    start = peak + int(np.argmax(vd[peak:] > VDD))
    end = start + int(np.argmax(il[start:] <= 0.0))
    u = crossing(vd, start, VDD)
    t0 = t[start - 1] + u * (t[start] - t[start - 1])
    i0 = il[start - 1] + u * (il[start] - il[start - 1])
    t_end = t[end - 1] + crossing(il, end, 0.0) * (t[end] - t[end - 1])
    s = slice(start, end)
    e_rows = integral(vd[s] * a["iVMD"][s], t[s])
    e_balance = 0.5 * L * (il[start] ** 2 - il[s] ** 2) + VDD * integral(il[s], t[s])
    return start, end, t0, i0, t_end, e_rows, e_balance


def clamp(path):
    a = np.genfromtxt(path, delimiter=",", names=True)
    t, vd, vg, il = a["time"], a["vd"], a["vg"], a["iL1"]
    start, end, t0, i0, t_end, e_rows, e_balance = clamp_rows(a)
    tc = t_end - t0
    v_mean = VDD + L * i0 / tc
    s = slice(start, end)
    inner = (t > t0 + 0.1 * tc) & (t < t_end - 0.1 * tc)
    e_closed = 0.5 * L * il[start] ** 2 * v_mean / (v_mean - VDD)
    print(f"{os.path.basename(path)}")
    print(f"  clamp {t0 * 1e6:.4f}-{t_end * 1e6:.4f} us (t_c {tc * 1e6:.4f} us), I0 {i0:.4f} A, "
          f"mean clamp voltage {v_mean:.2f} V")
    print(f"  over the clamp's rows (its middle 80 %): drain {vd[s].min():.2f}..{vd[s].max():.2f} V "
          f"({vd[inner].min():.2f}..{vd[inner].max():.2f} V), gate {vg[s].min():.3f}..{vg[s].max():.3f} V "
          f"({vg[inner].min():.3f}..{vg[inner].max():.3f} V); rise {a['vtj'][s].max():.2f} K at most")
    print(f"  from the start row ({t[start] * 1e6:.4f} us, {il[start]:.4f} A): 1/2 L I^2 "
          f"{0.5 * L * il[start] ** 2 * 1e3:.4f} mJ; at the drain {e_rows[-1] * 1e3:.4f} mJ (rows), "
          f"{e_balance[-1] * 1e3:.4f} mJ (balance), constant clamp at {v_mean:.2f} V: {e_closed * 1e3:.4f} mJ")
    print("  from the start row, the rows interpolated at each time:")
    print("  from it (us) I(L1) (A)   1/2 L I^2 (mJ)   drain, rows (mJ)   drain, balance (mJ)")
    ts = t[s] - t[start]
    for tt in np.arange(0.0, ts[-1], 0.5e-6).tolist() + [ts[-1]]:
        i = np.interp(tt, ts, il[s])
        print(f"  {tt * 1e6:12.4f} {i:11.4f} {0.5 * L * i ** 2 * 1e3:16.4f} "
              f"{np.interp(tt, ts, e_rows) * 1e3:18.4f} {np.interp(tt, ts, e_balance) * 1e3:21.4f}")


def pulses(path):
    sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "torvex_core", "reference"))
    import torvex_core_reference as ref

    a = np.genfromtxt(path, delimiter=",", names=True)
    t, vd, iids = a["time"], a["vd"], a["iVI_1"]
    p = dict(ref.DEFAULTS, **DEVICE)

    def node(n):
        return a["VN1" + n]

    def state(k):
        v = {"D": node("DI2")[k], "G": node("GI2")[k], "S": node("S")[k], "B": node("BI2")[k],
             "TINT": a["vtj"][k], "TEXT": 0.0, "CORE_B1": node("CORE_B1")[k], "CORE_B2": node("CORE_B2")[k],
             "CORE_ID": node("CORE_ID")[k], "IB_DIODE1": node("IB_DIODE1")[k],
             "IB_DIODE3": node("IB_DIODE3")[k]}
        rhs, rhsq, out = ref.evaluate(p, 300.15, v, ref.ZERO_DDT)
        return rhsq[0], out["IDS"], out["IDRIFT"], out["IAVDR"]

    above = iids > BASE_A
    edges = np.flatnonzero(np.diff(above.astype(int)))
    print(f"{os.path.basename(path)}: rows {len(t)}, step {np.median(np.diff(t)) * 1e15:.3g} fs")
    after = t > t[edges[0]] if len(edges) else t >= t[0]
    print(f"  from the first pulse on: drain {vd[after].min():.2f}..{vd[after].max():.2f} V, "
          f"gate {a['vg'][after].min():.3f}..{a['vg'][after].max():.3f} V")
    print("  t (ns)      peak (A) width (fs) charge (C)  dQIG (C)    IDS (C)     IDRIFT (C)  IAVDR (C)   "
          "dV(ID,GI2) (V)  drain fall (V)")
    peaks = []
    for b, e in zip(edges[::2], edges[1::2]):
        k0, k1 = b, e + 1  # the rows around the stretch above BASE_A
        if iids[k0:k1 + 1].max() < PULSE_A:
            continue
        peak = k0 + int(np.argmax(iids[k0:k1 + 1]))
        half = iids[k0:k1 + 1] > 0.5 * iids[peak]
        width = np.count_nonzero(half) * np.median(np.diff(t[k0:k1 + 1]))
        charge = integral(iids[k0:k1 + 1], t[k0:k1 + 1])[-1]
        rows = np.array([state(k) for k in range(k0, k1 + 1)])
        carried = [integral(rows[:, j], t[k0:k1 + 1])[-1] for j in (1, 2, 3)]
        dv = (node("CORE_ID")[k1] - node("GI2")[k1]) - (node("CORE_ID")[k0] - node("GI2")[k0])
        print(f"  {t[peak] * 1e9:10.6f} {iids[peak]:9.1f} {width * 1e15:8.1f}   {charge:.4e}  {rows[-1, 0] - rows[0, 0]:.4e}  "
              + "  ".join(f"{q:.4e}" for q in carried) + f"  {dv:+.4f}         {vd[k0] - vd[k1]:.3f}")
        peaks.append(t[peak])
    print("  pulses apart by " + ", ".join(f"{d * 1e12:.1f}" for d in np.diff(peaks)) + " ps")


if __name__ == "__main__":
    if sys.argv[1] == "pulses":
        pulses(sys.argv[2])
    else:
        for f in sys.argv[2:]:
            clamp(f)
