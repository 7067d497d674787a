#!/usr/bin/python3
"""The gate overlap charges across channel reversal, from the independent
transcription in torvex_core_reference.py (not from the C++), in both forms:
"built", each overlap charge from the gate's voltage to the terminal whose
branch holds it (CORE_ID or S), and "prescribed", each from the gate's
voltage to the channel's oriented end (the two differ only for
V(CORE_ID, S) < 0).

For a gate falling through a few volts with V(CORE_ID, S) just above and just
below 0, prints the capacitances of the CORE_ID-gate charge QIG and the
gate-source charge QGS with respect to V(CORE_ID), V(S) and V(G) (central
differences), the eigenvalues of the symmetric part of the (CORE_ID, S)
block, and the fastest natural frequency of one die whose gate is driven
through a resistor and whose drain is loaded by a resistor (source and bulk
grounded, temperature held), for both forms side by side. A passive set of
charges has a positive semi-definite block and no natural frequency with a
positive real part.

Then the output capacitance in reverse conduction, both forms side by side:
NCELL = 1e4, CGDO = CGSO = 1e-14 F, S and B at 0, the gate at 0 V or 5 V,
the drain at a few volts below S, the internal nodes solved, the
small-signal admittance at 1 MHz reduced to the terminals;
Coss = Im Y(D, D) / w with G, S and B held (vxrsim gives the built one from
docs/circuits/coss_reverse_overlap.cir).

Run from the repository root:
    /usr/bin/python3 tests/torvex_core/reference/overlap_capacitance.py \
        > tests/torvex_core/reference/overlap_capacitance.txt
"""
import os
import sys

import numpy as np
import scipy.linalg
import scipy.optimize

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import torvex_core_reference as ref  # noqa: E402

TSIM = 300.15
H = 1e-7  # volts; well inside the smallest |V(CORE_ID, S)| probed
RGATE = 5.0
RLOAD = 1e3

# The die's free nodes in the small-signal circuit (S and B are grounded,
# TINT and TEXT held).
FREE = ('D', 'G', 'CORE_B1', 'CORE_B2', 'CORE_ID', 'IB_DIODE1', 'IB_DIODE3')
RHS_PAIRS = (('CORE_ID', 'S'), ('CORE_ID', 'CORE_B1'), ('S', 'CORE_B1'),
             ('D', 'CORE_ID'), ('D', 'B'), ('CORE_ID', 'B'),
             ('CORE_B1', 'CORE_B2'), ('CORE_B2', 'B'), ('B', 'IB_DIODE1'),
             ('B', 'IB_DIODE3'), ('CORE_ID', 'G'), ('G', 'S'),
             ('G', 'CORE_B1'), ('CORE_ID', 'IB_DIODE1'), ('D', 'CORE_B2'),
             ('D', 'IB_DIODE3'), ('S', 'CORE_B2'))
RHSQ_PAIRS = (('CORE_ID', 'G'), ('G', 'S'), ('G', 'CORE_B1'),
              ('CORE_ID', 'IB_DIODE1'), ('D', 'CORE_B2'), ('D', 'IB_DIODE3'),
              ('S', 'CORE_B2'))


def params(cgdo, cgso):
    p = dict(ref.DEFAULTS)
    p.update({'RTHCALC': 2, 'RTH': 20.0, 'CTH': 1e-4, 'CGDO': cgdo,
              'CGSO': cgso})
    return p


def node_values(p, v, prescribed):
    """Static currents and charges leaving each node into the device."""
    rhs, rhsq, _ = ref.evaluate(p, TSIM, v, ref.ZERO_DDT, prescribed)
    i = dict.fromkeys(ref.NODES, 0.0)
    q = dict.fromkeys(ref.NODES, 0.0)
    for (a, b), x in zip(RHS_PAIRS, rhs):
        i[a] += x
        i[b] -= x
    for (a, b), x in zip(RHSQ_PAIRS, rhsq):
        q[a] += x
        q[b] -= x
    return i, q


def overlap_block(p, v, prescribed):
    """d(QIG, QGS) / d(V(CORE_ID), V(S), V(G))."""
    c = np.zeros((2, 3))
    for j, n in enumerate(('CORE_ID', 'S', 'G')):
        up, dn = dict(v), dict(v)
        up[n] += H
        dn[n] -= H
        qu = ref.evaluate(p, TSIM, up, ref.ZERO_DDT, prescribed)[1]
        qd = ref.evaluate(p, TSIM, dn, ref.ZERO_DDT, prescribed)[1]
        # rhsq 0 is QIG; rhsq 1 carries -QGS
        c[0, j] = (qu[0] - qd[0]) / (2 * H)
        c[1, j] = -(qu[1] - qd[1]) / (2 * H)
    return c


def jacobians(p, v, nodes, prescribed):
    g = np.zeros((len(nodes), len(nodes)))
    c = np.zeros((len(nodes), len(nodes)))
    for j, n in enumerate(nodes):
        up, dn = dict(v), dict(v)
        up[n] += H
        dn[n] -= H
        iu, qu = node_values(p, up, prescribed)
        idn, qd = node_values(p, dn, prescribed)
        for k, m in enumerate(nodes):
            g[k, j] = (iu[m] - idn[m]) / (2 * H)
            c[k, j] = (qu[m] - qd[m]) / (2 * H)
    return g, c


def bias(vg, vis):
    # The die is on with a 20 mA load: drain and CORE_ID a hair apart.
    return ref.volts(D=vis + 2e-6, G=vg, S=0.0, B=0.0, ID=vis)


def fastest_mode(p, v, prescribed):
    g, c = jacobians(p, v, FREE, prescribed)
    g[FREE.index('G'), FREE.index('G')] += 1 / RGATE
    g[FREE.index('D'), FREE.index('D')] += 1 / RLOAD
    w = scipy.linalg.eigvals(-g, c)
    w = w[np.isfinite(w)]
    return w[np.argmax(w.real)]


TERMINALS = ('D', 'G', 'S', 'B')
INTERNAL = ('CORE_B1', 'CORE_B2', 'CORE_ID', 'IB_DIODE1', 'IB_DIODE3')
COSS_CASES = ((0.0, -0.1), (0.0, -0.3), (0.0, -1.0), (0.0, -5.0),
              (5.0, -0.1), (5.0, -1.0))


def operating_point(p, vd, vg, prescribed):
    """The internal nodes at zero static current, S and B at 0: CORE_ID by
    bisection with the others at B, then all five together."""
    v = ref.volts(D=vd, G=vg)

    def at_core_id(x):
        return node_values(p, dict(v, CORE_ID=x), prescribed)[0]['CORE_ID']
    v['CORE_ID'] = scipy.optimize.brentq(at_core_id, min(vd, 0.0), max(vd, 0.0),
                                         xtol=1e-15, rtol=1e-15)

    def residual(x):
        i = node_values(p, dict(v, **dict(zip(INTERNAL, x))), prescribed)[0]
        return [i[n] for n in INTERNAL]
    sol = scipy.optimize.root(residual, [v[n] for n in INTERNAL], method='hybr',
                              options={'xtol': 1e-14})
    return dict(v, **dict(zip(INTERNAL, sol.x))), max(abs(r) for r in residual(sol.x))


def coss(p, v, prescribed, f=1e6):
    nodes = TERMINALS + INTERNAL
    g, c = jacobians(p, v, nodes, prescribed)
    w = 2 * np.pi * f
    y = g + 1j * w * c
    t, i = slice(0, 4), slice(4, None)
    yt = y[t, t] - y[t, i] @ np.linalg.solve(y[i, i], y[i, t])
    return yt[0, 0].imag / w


def coss_table():
    p = dict(params(1e-14, 1e-14), NCELL=1e4)
    print('Coss in reverse conduction (F), NCELL = 1e4, CGDO = CGSO = 1e-14, 1 MHz')
    print('  %5s %7s | %11s %11s | %8s | %s' % ('VG', 'V(D,S)', 'built', 'prescribed',
                                               'built/prescribed - 1', 'internal residual (A)'))
    for vg, vd in COSS_CASES:
        row = []
        res = 0.0
        for prescribed in (False, True):
            v, r = operating_point(p, vd, vg, prescribed)
            row.append(coss(p, v, prescribed))
            res = max(res, r)
        print('  %5.1f %7.2f | %11.4e %11.4e | %+7.1f %% | %.1e'
              % (vg, vd, row[0], row[1], 100 * (row[0] / row[1] - 1), res))


def main():
    for cgdo, cgso in ((1e-11, 1e-11), (1e-11, 3e-12), (3e-12, 1e-11),
                       (1e-14, 1e-14)):
        p = params(cgdo, cgso)
        print('CGDO = %g, CGSO = %g' % (cgdo, cgso))
        print('  %-10s %4s %8s | %11s %11s %11s | %11s %11s %11s | %11s %11s'
              ' | %s' % ('form', 'VG', 'VIS', 'dQIG/dVID', 'dQIG/dVS',
                         'dQIG/dVG', 'dQGS/dVID', 'dQGS/dVS', 'dQGS/dVG',
                         'eig min', 'eig max', 'fastest mode 1/s'))
        for vg in (4.0, 3.0, 2.0):
            for vis in (1e-4, -1e-4):
                v = bias(vg, vis)
                for form, prescribed in (('built', False),
                                         ('prescribed', True)):
                    c = overlap_block(p, v, prescribed)
                    sym = 0.5 * (c[:2, :2] + c[:2, :2].T)
                    e = np.linalg.eigvalsh(sym)
                    mode = fastest_mode(p, v, prescribed)
                    print('  %-10s %4.1f %8.0e | %11.4e %11.4e %11.4e |'
                          ' %11.4e %11.4e %11.4e | %11.4e %11.4e | %+.3e'
                          % (form, vg, vis, c[0, 0], c[0, 1], c[0, 2],
                             c[1, 0], c[1, 1], c[1, 2], e[0], e[1],
                             mode.real))
    print()
    coss_table()


if __name__ == '__main__':
    main()
