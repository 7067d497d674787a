#!/usr/bin/python3
"""The drain's self capacitance and the growing modes of one TORVEX_CORE die
where CORE_ID is below both S and D (and the drain's self capacitance where
it is above both), under three forms of the drift region's
field-driven depletion VDEPF, from the independent transcription in
torvex_core_reference.py (not from the C++). NCELL = 1e5, every other
parameter at its default, 27 C, S = B = TINT = TEXT = 0.

Forms:
    written   VDEPF = VDEP (EDR / EC)^2 everywhere
    built     VDEPF / (1 + (VDRIFT / 0.1 V)^2) at the low point, in the
              drift current and in the diode-2 charge QJ2 alike, as the
              models build it (torvex_core_reference.BUILT_DEPLETION and
              BUILT_JUNCTION)
    charge    the window in the drift current only; QJ2 takes VDRX from
              VDEPF as written
    channel   the window in the drift current; QJ2 takes VDRX from
              VDEPF / (1 + (VDSCH / 0.1 V)^2) at the low point, VDSCH =
              |V(CORE_ID, S)| (torvex_core_reference.CHANNEL_JUNCTION)

C[D,D] is dq(D)/dV(D) with every other node held, q(D) = QJ2 + QJ3.

The turn-off state: the drift current per cell at V(D) = 20 V, V(G) = 0,
V(CORE_ID) = -7.48 V (a module's dies after turn-off), as written and
built.

Modes, as internal_modes.py computes them ((G + s C) v = 0 over the free
nodes, partials by central differences, a mode counted when the steps H and
H / 10 give it within AGREE, growing when Re s > FLOOR):
    gate    free CORE_B1, CORE_B2, CORE_ID, IB_DIODE1, IB_DIODE3 and G, the
            gate through 5 ohm to a fixed source, D held
    drain   the same and D, the drain through RDRAIN to a fixed source with
            CDRAIN of its own to ground

States: the switching edge of internal_modes.py (the low-side die of the
synchronous buck as the high side turns on, accepted points before t*), the
state V(CORE_ID) = -2 V, V(D) = 0, V(G) = 0, and the low-point states of
drift_depletion_modes.py (its pinch-off offsets and spread over the span)
for PAIRS seeded (V(G), V(D)) pairs; each state's CORE_B1, CORE_B2,
IB_DIODE1 and IB_DIODE3 solved for zero static current.

High point (CORE_ID above S and D): C[D,D] per form over
drift_depletion_modes' high-point states for PAIRS seeded pairs, and over
a grid of V(G), V(D) up to 600 V and V(CORE_ID) up to 50 V above
max(V(D), 0) with the internal nodes at B, at default parameters and with
CDIODE2 ten times CDIODE3. There the diode-2 voltage VB2I - VDRX falls as
V(D) rises whenever VDRX follows VDRIFT (as written), so QJ2 takes charge
off D and C[D,D] is QJ3's capacitance less QJ2's.

Run from the repository root:
    /usr/bin/python3 tests/torvex_core/reference/low_point_drain_modes.py \\
        > tests/torvex_core/reference/low_point_drain_modes.txt
"""
import os
import sys

import numpy as np
import scipy.linalg

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drift_depletion_modes as ddm  # noqa: E402
import internal_modes as im  # noqa: E402
import torvex_core_reference as ref  # noqa: E402

FORMS = (('written', dict(depletion_form=ref.WRITTEN_DEPLETION,
                          junction_form=ref.WRITTEN_DEPLETION)),
         ('built', dict(depletion_form=ref.BUILT_DEPLETION,
                        junction_form=ref.BUILT_JUNCTION)),
         ('charge', dict(depletion_form=ref.BUILT_DEPLETION,
                         junction_form=ref.WRITTEN_DEPLETION)),
         ('channel', dict(depletion_form=ref.BUILT_DEPLETION,
                          junction_form=ref.CHANNEL_JUNCTION)))
RDRAIN = 0.01
CDRAIN = 1e-14
PAIRS = 40
SEED = 20261213
H = im.H
FLOOR = ddm.FLOOR
AGREE = ddm.AGREE
GATE_FREE = im.FREE
DRAIN_FREE = im.FREE + ('D',)


def evaluate(v, form):
    return ref.evaluate(im.PARAMS, im.TSIM, v, ref.ZERO_DDT, **form)


def drain_charge(v, form):
    q = evaluate(v, form)[1]
    return q[4] + q[5]


def cdd(v, form, h=H):
    up, dn = dict(v), dict(v)
    up['D'] += h
    dn['D'] -= h
    return (drain_charge(up, form) - drain_charge(dn, form)) / (2 * h)


def matrices(v, form, free, h):
    """G and C over the free nodes, the outside elements included."""
    n = len(free)
    g, c = np.zeros((n, n)), np.zeros((n, n))
    for j, node in enumerate(free):
        up, dn = dict(v), dict(v)
        up[node] += h
        dn[node] -= h
        ru, qu, _ = evaluate(up, form)
        rd, qd, _ = evaluate(dn, form)
        si = im.node_sums(im.STATIC_ROWS, (np.array(ru[:10])
                                           - np.array(rd[:10])) / (2 * h),
                          ref.NODES)
        sq = im.node_sums(im.CHARGE_ROWS, (np.array(qu[:7])
                                           - np.array(qd[:7])) / (2 * h),
                          ref.NODES)
        for i, m in enumerate(free):
            g[i, j] = si[m]
            c[i, j] = sq[m]
    k = free.index('G')
    g[k, k] += 1 / im.RGATE
    if 'D' in free:
        k = free.index('D')
        g[k, k] += 1 / RDRAIN
        c[k, k] += CDRAIN
    return g, c


def fastest(v, form, free):
    """Largest Re s of the modes both steps give, and whether it grows."""
    w = im.modes(*matrices(v, form, free, H))[0]
    w10 = im.modes(*matrices(v, form, free, H / 10))[0]
    kept = [x for x in w if np.min(abs(w10 - x)) <= AGREE * abs(x)]
    top = kept[0].real
    return top, top > FLOOR


def low_point_states():
    """drift_depletion_modes' low-point states for PAIRS pairs."""
    plain = ddm.PAIRS
    ddm.PAIRS = PAIRS
    try:
        with ddm.depletion(ref.WRITTEN_DEPLETION):
            return ddm.states('low point', np.random.default_rng(SEED))
    finally:
        ddm.PAIRS = plain


def high_point_states():
    """drift_depletion_modes' high-point states for PAIRS pairs."""
    plain = ddm.PAIRS
    ddm.PAIRS = PAIRS
    try:
        with ddm.depletion(ref.WRITTEN_DEPLETION):
            return ddm.states('high point', np.random.default_rng(SEED))
    finally:
        ddm.PAIRS = plain


HIGH_VG = (-1.0, 0.0, 0.5, 1.0, 2.0, 5.0, 12.0)
HIGH_VD = (-2.0, -0.5, 0.0, 0.5, 2.0, 10.0, 60.0, 100.0, 150.0, 300.0, 600.0)
HIGH_ABOVE = tuple(np.geomspace(1e-4, 50.0, 25))
HIGH_SETS = (('defaults', {}), ('CDIODE2=1e-14', {'CDIODE2': 1e-14}))


def cdd_with(params, v, form, h=H):
    def charge(w):
        q = ref.evaluate(params, im.TSIM, w, ref.ZERO_DDT, **form)[1]
        return q[4] + q[5]
    up, dn = dict(v), dict(v)
    up['D'] += h
    dn['D'] -= h
    return (charge(up) - charge(dn)) / (2 * h)


def high_point(states):
    print('== high point: per form, states with C[D,D] < 0 and the smallest'
          ' C[D,D] (F, NCELL = %g) with V(G), V(D), V(CORE_ID) there; the'
          ' scanned states, then the grid (%d states, internal nodes at B)'
          % (im.PARAMS['NCELL'], len(HIGH_VG) * len(HIGH_VD) * len(HIGH_ABOVE)))
    grid = [ref.volts(D=vd, G=vg, ID=max(vd, 0.0) + a)
            for vg in HIGH_VG for vd in HIGH_VD for a in HIGH_ABOVE]
    for label, kw in HIGH_SETS:
        params = dict(im.PARAMS, **kw)
        for where, vs in (('scanned', [v for _, _, v in states]), ('grid', grid)):
            for name, form in FORMS[:2]:
                caps = [(cdd_with(params, v, form), v['G'], v['D'], v['CORE_ID'])
                        for v in vs]
                print('  %-14s %-8s %-8s %9s %+12.4e at %.4g %.4g %.6g' % (
                    (label, where, name, '%d/%d' % (sum(c[0] < 0 for c in caps), len(caps)))
                    + min(caps)))
    print()


def corner_state():
    with ddm.depletion(ref.WRITTEN_DEPLETION):
        return ddm.solve_internal(0.0, 0.0, -2.0)


def cell(top, growing):
    return '%10.2e' % top if growing else '%10s' % '-'


def edge_table(states):
    print('== switching edge and corner states: C[D,D] (F) per form, then'
          ' the fastest growing mode (1/s, "-" when none grows) with the'
          ' gate driven and with the drain through %g ohm' % RDRAIN)
    print('  %-8s' % 'state' + ''.join('%12s' % f for f, _ in FORMS)
          + ''.join('%10s' % ('g ' + f) for f, _ in FORMS)
          + ''.join('%10s' % ('d ' + f) for f, _ in FORMS))
    for label, v in states:
        line = '  %-8s' % label
        line += ''.join('%+12.4e' % cdd(v, f) for _, f in FORMS)
        line += ''.join(cell(*fastest(v, f, GATE_FREE)) for _, f in FORMS)
        line += ''.join(cell(*fastest(v, f, DRAIN_FREE)) for _, f in FORMS)
        print(line)
    print()


def scan(states):
    print('== low-point states: per form, states with C[D,D] < 0, the'
          ' smallest C[D,D] (F), and per configuration the states with a'
          ' growing mode and the largest Re s (1/s) of any state')
    print('  %-8s %14s %12s %20s %20s'
          % ('form', 'C[D,D] < 0', 'min C[D,D]', 'gate driven',
             'drain held'))
    for name, form in FORMS:
        caps = [cdd(v, form) for _, _, v in states]
        gate = [fastest(v, form, GATE_FREE) for _, _, v in states]
        drain = [fastest(v, form, DRAIN_FREE) for _, _, v in states]
        print('  %-8s %14s %+12.4e %20s %20s' % (
            name, '%d/%d' % (sum(x < 0 for x in caps), len(caps)), min(caps),
            '%d %+.2e' % (sum(x[1] for x in gate), max(x[0] for x in gate)),
            '%d %+.2e' % (sum(x[1] for x in drain),
                          max(x[0] for x in drain))))
    print()


CROSSINGS = (
    # (what, V(G), V(D), crossing V(CORE_ID))
    ('V(CORE_ID) = V(S)', 0.0, 0.358, 0.0),
    ('V(CORE_ID) = V(S)', 5.0, 12.0, 0.0),
    ('VDRIFT = 0', 0.0, -0.5, -0.5),
    ('VDRIFT = 0', 5.0, -2.0, -2.0),
    ('VDRIFT = 0', 12.0, -2.0, -2.0),
)


def continuity():
    print('== continuity: q(D) (C) and its partials (F) with respect to'
          ' V(D) and V(CORE_ID) at %g V below and above each crossing of'
          ' V(CORE_ID); internal nodes at B' % ddm.DELTA)
    h = ddm.DELTA / 2
    for what, vg, vd, x in CROSSINGS:
        print('  %s at V(G) %g V(D) %g' % (what, vg, vd))
        for name, form in FORMS:
            for side in (-1, 1):
                v = ref.volts(D=vd, G=vg, ID=x + side * ddm.DELTA)
                up, dn = dict(v), dict(v)
                up['CORE_ID'] += h
                dn['CORE_ID'] -= h
                dqi = (drain_charge(up, form)
                       - drain_charge(dn, form)) / (2 * h)
                print('    %-8s %-6s q(D) %+.9e  C[D,D] %+.6e'
                      '  C[D,CORE_ID] %+.6e'
                      % (name, 'below' if side < 0 else 'above',
                         drain_charge(v, form), cdd(v, form, h), dqi))
    print()


def turn_off_state():
    """The drift current where a module's turn-off leaves CORE_ID, per form."""
    v = ref.volts(D=20.0, G=0.0, ID=-7.48)
    cells = ' '.join('%s %.3e A' % (name, evaluate(v, form)[2]['IDRIFT'] / im.PARAMS['NCELL'])
                     for name, form in FORMS[:2])
    print('turn-off state V(D) 20 V, V(G) 0, V(CORE_ID) -7.48 V, internal nodes'
          ' at B: drift current per cell %s' % cells)


def main():
    print('# the drain self capacitance and growing modes at the low point,'
          ' written by low_point_drain_modes.py')
    print()
    turn_off_state()
    edge = [(label.split(' (')[0].replace('edge ', 'edge'), v)
            for label, _, v in im.edge_states()[:18]]
    v, res = corner_state()
    print('corner state V(CORE_ID) -2 V, V(D) 0, V(G) 0: internal residual'
          ' %.1e A' % res)
    states, worst = low_point_states()
    print('low point: %d states from %d (V(G), V(D)) pairs, largest internal'
          ' residual %.1e A' % (len(states), PAIRS, worst))
    high, worst = high_point_states()
    print('high point: %d states from %d (V(G), V(D)) pairs, largest internal'
          ' residual %.1e A' % (len(high), PAIRS, worst))
    print()
    edge_table(edge + [('corner', v)])
    scan(states)
    continuity()
    high_point(high)


if __name__ == '__main__':
    main()
