#!/usr/bin/python3
"""What the equations do at the values the usable ranges of VDEP, VPDR and
ETAMOB refuse, on the transcription (torvex_core_reference.py): the drift
current and the partials a run's matrix takes, and where the double
evaluation first gives a value that is not finite.

Regenerate (from the repository root):
    /usr/bin/python3 tests/torvex_core/reference/usable_reasons.py \\
        > tests/torvex_core/reference/usable_reasons.txt

The states are operating points of TORVEX_CORE (RTHCALC = 2, RTH = 1, the
device at 300.15 K, the rise held at 0) as vxrsim solves them:
- "scan": 10 V on the drain, 5 V on the gate (the extremes scan's bias), at
  VDEP = 1e92, where the drift region is depleted whole and carries no
  current;
- "on": 15 V on the drain, 6 V on the gate, at the default parameters.
A ZeroDivisionError is Python's word for a division the doubles take to an
infinity.
Each line gives the value, IDRIFT, and the partials of IDRIFT by V(D) and
V(CORE_ID) and of the drain-end charge by V(G) (central differences at 50
digits, a step of 1e-30 of the node's volt), then the double evaluation's
outcome: "finite" when every right-hand-side entry is.
"""
import math
import os
import sys

import mpmath

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import torvex_core_reference as ref  # noqa: E402

mpmath.mp.dps = 50
DEVICE = {"RTHCALC": 2, "RTH": 1.0, "CTH": 1e-6}
TSIM = 300.15
STATES = {
    "scan": {"D": 10.0, "G": 5.0, "S": 0.0, "B": 0.0, "TINT": 0.0, "TEXT": 0.0, "CORE_B1": 0.0, "CORE_B2": 0.0,
             "CORE_ID": -2.25683e-17, "IB_DIODE1": 0.0, "IB_DIODE3": 0.0},
    "on": {"D": 15.0, "G": 6.0, "S": 0.0, "B": 0.0, "TINT": 0.0, "TEXT": 0.0, "CORE_B1": 0.0, "CORE_B2": 0.0,
           "CORE_ID": 3.439703, "IB_DIODE1": 0.0, "IB_DIODE3": 0.0},
}
STEP = mpmath.mpf("1e-30")


def evaluate(params, v, precise):
    ref.MP = mpmath if precise else None
    try:
        p = dict(ref.DEFAULTS, **DEVICE, **params)
        if precise:
            p = {k: (x if k in ref.INT_PARAMS else mpmath.mpf(x)) for k, x in p.items()}
            v = {k: mpmath.mpf(x) for k, x in v.items()}
            return ref.evaluate(p, mpmath.mpf(TSIM), v, {k: mpmath.mpf(0) for k in ref.ZERO_DDT})
        return ref.evaluate(p, TSIM, v, ref.ZERO_DDT)
    finally:
        ref.MP = None


def partial(params, v, node, of):
    """d of / d V(node) at 50 digits; of(rhs, rhsq, out) picks the value."""
    up, down = dict(v), dict(v)
    up[node] = mpmath.mpf(v[node]) + STEP
    down[node] = mpmath.mpf(v[node]) - STEP
    return (of(*evaluate(params, up, True)) - of(*evaluate(params, down, True))) / (2 * STEP)


def double_outcome(params, v):
    try:
        rhs, rhsq, out = evaluate(params, v, False)
    except (OverflowError, ValueError, ZeroDivisionError) as e:
        return "raises " + type(e).__name__
    bad = [i for i, x in enumerate(list(rhs) + list(rhsq)) if not math.isfinite(x)]
    return "finite" if not bad else "not finite in entries %s" % bad


def line(name, value, state):
    params = {name: value}
    v = STATES[state]
    try:
        idrift = evaluate(params, v, True)[2]["IDRIFT"]
        gd = partial(params, v, "D", lambda r, q, o: o["IDRIFT"])
        gi = partial(params, v, "CORE_ID", lambda r, q, o: o["IDRIFT"])
        cq = partial(params, v, "G", lambda r, q, o: q[0])
        precise = "IDRIFT %s A, dIDRIFT/dV(D) %s S, dIDRIFT/dV(CORE_ID) %s S, dQ0/dV(G) %s F" % tuple(
            mpmath.nstr(x, 4) for x in (idrift, gd, gi, cq))
    except (ZeroDivisionError, ValueError) as e:
        precise = "50 digits: " + type(e).__name__
    print("%-6s %-8s %-5s %s; double: %s" % (name, value, state, precise, double_outcome(params, v)))


def least_failing(name, state, exponents):
    """The first of the values 10^e (e in order) whose double evaluation is
    not finite."""
    for e in exponents:
        value = 10.0 ** e
        if double_outcome({name: value}, STATES[state]) != "finite":
            return "%s at %s: first not finite at 1e%d" % (name, state, e)
    return "%s at %s: finite throughout" % (name, state)


def main():
    for state in STATES:
        for value in ("1e92", "1e96", "1e100", "1e120", "1e140", "1e150", "1e160"):
            line("VDEP", float(value), state)
        print(least_failing("VDEP", state, range(280, 309)))
    for value in ("1e-100", "1e-200", "1e-300", "1e-302", "1e-305", "1e-308"):
        line("VPDR", float(value), "on")
    print(least_failing("VPDR", "on", range(-280, -324, -1)))
    for value in ("1e-50", "1e-77", "1e-78", "1e-80", "1e-150", "1e-300"):
        line("ETAMOB", float(value), "on")
    # The partials of 1 / ETAMOB^2 by a voltage take 1 / ETAMOB^4.
    print("ETAMOB: 1 / ETAMOB^4 overflows below %.4g" % sys.float_info.max ** -0.25)


if __name__ == "__main__":
    main()
