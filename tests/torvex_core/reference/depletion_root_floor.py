#!/usr/bin/python3
"""The gate depletion root where the channel passes the gate, from the
independent transcription in torvex_core_reference.py (not from the C++).

TORVEX_CORE with KPINV = 1, gate, source and B at 0, the drain at 48 V,
every other parameter at its default, 27 C: the internal nodes solved for
zero static current with the models' floor (FLOORED_ROOT: a radicand below
1e-8 held at 1e-8); then, at that state, the three radicands of the gate
depletion factor (GPOLY, GPOLYX's r, GPOLYR; the last only with
PART > 0.5, so not here) and the outputs with the floor and with the plain
root, whose negative radicand gives NaN as C's sqrt does.
vxrsim gives the models' operating point from
docs/circuits/kpinv_blocking.cir.

Run from the repository root:
    /usr/bin/python3 tests/torvex_core/reference/depletion_root_floor.py \\
        > tests/torvex_core/reference/depletion_root_floor.txt
"""
import functools
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import overlap_capacitance as oc  # noqa: E402
import torvex_core_reference as ref  # noqa: E402

PARAMS = dict(ref.DEFAULTS, KPINV=1.0)
DRAIN = 48.0


def c_root(x):
    """sqrt as C has it: NaN below zero."""
    return math.sqrt(x) if x >= 0 else math.nan


def main():
    print('# the gate depletion root at a blocking state, written by depletion_root_floor.py')
    plain = ref.evaluate
    ref.evaluate = functools.partial(plain, depletion_root=ref.FLOORED_ROOT)
    try:
        v, residual = oc.operating_point(PARAMS, DRAIN, 0.0, False)
        current = oc.node_values(PARAMS, v, False)[0]['D']
    finally:
        ref.evaluate = plain
    print('operating point with the floor: V(CORE_ID) %.6f V, drain current %.5e A, '
          'internal residual %.1e A' % (v['CORE_ID'], current, residual))
    seen = []

    def spy(x):
        seen.append(x)
        return c_root(x)
    rhs, rhsq, out = ref.evaluate(PARAMS, oc.TSIM, v, ref.ZERO_DDT, depletion_root=spy)
    print('radicands: GPOLY %.6f, GPOLYX %.6f' % tuple(seen[:2]))
    floored = ref.evaluate(PARAMS, oc.TSIM, v, ref.ZERO_DDT, depletion_root=ref.FLOORED_ROOT)
    names = (('drift current D -> CORE_ID', lambda r: r[0][3]),
             ('CORE_ID-gate charge QIG', lambda r: r[1][0]),
             ('gate-source charge -QGS', lambda r: r[1][1]),
             ('gate-body charge -QGB1', lambda r: r[1][2]),
             ('dissipated power', lambda r: r[2]['PDISS']),
             ('channel current', lambda r: r[2]['IDS']))
    print('%-28s %14s %14s' % ('', 'floor', 'plain root'))
    for name, pick in names:
        print('%-28s %+14.6e %+14.6e' % (name, pick(floored), pick((rhs, rhsq, out))))


if __name__ == '__main__':
    main()
