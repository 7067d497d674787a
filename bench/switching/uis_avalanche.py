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


def clamp_figures(a):
    """The clamp's figures from a run's rows (see clamp): a dict of t0, t_end,
    tc, i0, v_mean, the drain and gate ranges over the clamp's rows and its
    middle 80 % (pairs), the highest rise, the start row's time and current,
    the energies at the drain from the rows and the balance, the constant
    clamp's energy, and "table", rows of (time from the start row, I(L1),
    1/2 L I^2, energy from the rows, from the balance) every 0.5 us and at the
    last row."""
    t, vd, vg, il = a["time"], a["vd"], a["vg"], a["iL1"]
    start, end, t0, i0, t_end, e_rows, e_balance = clamp_rows(a)
    tc = t_end - t0
    v_mean = VDD + L * i0 / tc
    s = slice(start, end)
    inner = (t > t0 + 0.1 * tc) & (t < t_end - 0.1 * tc)
    ts = t[s] - t[start]
    table = []
    for tt in np.arange(0.0, ts[-1], 0.5e-6).tolist() + [ts[-1]]:
        i = np.interp(tt, ts, il[s])
        table.append((tt, i, 0.5 * L * i ** 2, np.interp(tt, ts, e_rows), np.interp(tt, ts, e_balance)))
    return {"t0": t0, "t_end": t_end, "tc": tc, "i0": i0, "v_mean": v_mean,
            "drain": (vd[s].min(), vd[s].max()), "drain_inner": (vd[inner].min(), vd[inner].max()),
            "gate": (vg[s].min(), vg[s].max()), "gate_inner": (vg[inner].min(), vg[inner].max()),
            "rise": a["vtj"][s].max(), "t_start": t[start], "i_start": il[start],
            "e_rows": e_rows[-1], "e_balance": e_balance[-1],
            "e_closed": 0.5 * L * il[start] ** 2 * v_mean / (v_mean - VDD), "table": table}


def clamp(path):
    c = clamp_figures(np.genfromtxt(path, delimiter=",", names=True))
    print(f"{os.path.basename(path)}")
    print(f"  clamp {c['t0'] * 1e6:.4f}-{c['t_end'] * 1e6:.4f} us (t_c {c['tc'] * 1e6:.4f} us), I0 {c['i0']:.4f} A, "
          f"mean clamp voltage {c['v_mean']:.2f} V")
    print("  over the clamp's rows (its middle 80 %%): drain %.2f..%.2f V (%.2f..%.2f V), gate %.3f..%.3f V "
          "(%.3f..%.3f V); rise %.2f K at most" % (c["drain"] + c["drain_inner"] + c["gate"] + c["gate_inner"]
                                                  + (c["rise"],)))
    print(f"  from the start row ({c['t_start'] * 1e6:.4f} us, {c['i_start']:.4f} A): 1/2 L I^2 "
          f"{0.5 * L * c['i_start'] ** 2 * 1e3:.4f} mJ; at the drain {c['e_rows'] * 1e3:.4f} mJ (rows), "
          f"{c['e_balance'] * 1e3:.4f} mJ (balance), constant clamp at {c['v_mean']:.2f} V: "
          f"{c['e_closed'] * 1e3:.4f} mJ")
    print("  from the start row, the rows interpolated at each time:")
    print("  from it (us) I(L1) (A)   1/2 L I^2 (mJ)   drain, rows (mJ)   drain, balance (mJ)")
    for tt, i, stored, rows, balance in c["table"]:
        print(f"  {tt * 1e6:12.4f} {i:11.4f} {stored * 1e3:16.4f} {rows * 1e3:18.4f} {balance * 1e3:21.4f}")


def pulse_figures(path):
    """The window's figures (see pulses): a dict of the rows' count and step,
    the drain and gate ranges from the first pulse on (pairs), "pulses", one
    dict per pulse (time, peak, width, charge, dQIG, and the charges of IDS,
    IDRIFT and IAVDR, dV(ID,GI2), the drain's fall), and "apart", the times
    between the pulses' peaks."""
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
    after = t > t[edges[0]] if len(edges) else t >= t[0]
    found = []
    for b, e in zip(edges[::2], edges[1::2]):
        k0, k1 = b, e + 1  # the rows around the stretch above BASE_A
        if iids[k0:k1 + 1].max() < PULSE_A:
            continue
        peak = k0 + int(np.argmax(iids[k0:k1 + 1]))
        half = iids[k0:k1 + 1] > 0.5 * iids[peak]
        rows = np.array([state(k) for k in range(k0, k1 + 1)])
        ids, idrift, iavdr = (integral(rows[:, j], t[k0:k1 + 1])[-1] for j in (1, 2, 3))
        found.append({"t": t[peak], "peak": iids[peak],
                      "width": np.count_nonzero(half) * np.median(np.diff(t[k0:k1 + 1])),
                      "charge": integral(iids[k0:k1 + 1], t[k0:k1 + 1])[-1], "dQIG": rows[-1, 0] - rows[0, 0],
                      "IDS": ids, "IDRIFT": idrift, "IAVDR": iavdr,
                      "dV": (node("CORE_ID")[k1] - node("GI2")[k1]) - (node("CORE_ID")[k0] - node("GI2")[k0]),
                      "fall": vd[k0] - vd[k1]})
    return {"rows": len(t), "step": np.median(np.diff(t)),
            "drain": (vd[after].min(), vd[after].max()), "gate": (a["vg"][after].min(), a["vg"][after].max()),
            "pulses": found, "apart": np.diff([q["t"] for q in found])}


def pulses(path):
    w = pulse_figures(path)
    print(f"{os.path.basename(path)}: rows {w['rows']}, step {w['step'] * 1e15:.3g} fs")
    print("  from the first pulse on: drain %.2f..%.2f V, gate %.3f..%.3f V" % (w["drain"] + w["gate"]))
    print("  t (ns)      peak (A) width (fs) charge (C)  dQIG (C)    IDS (C)     IDRIFT (C)  IAVDR (C)   "
          "dV(ID,GI2) (V)  drain fall (V)")
    for q in w["pulses"]:
        print(f"  {q['t'] * 1e9:10.6f} {q['peak']:9.1f} {q['width'] * 1e15:8.1f}   {q['charge']:.4e}  {q['dQIG']:.4e}  "
              + "  ".join(f"{q[k]:.4e}" for k in ("IDS", "IDRIFT", "IAVDR"))
              + f"  {q['dV']:+.4f}         {q['fall']:.3f}")
    print("  pulses apart by " + ", ".join(f"{d * 1e12:.1f}" for d in w["apart"]) + " ps")


if __name__ == "__main__":
    if sys.argv[1] == "pulses":
        pulses(sys.argv[2])
    else:
        for f in sys.argv[2:]:
            clamp(f)
