#!/usr/bin/python3
"""Growing modes of one TORVEX_CORE die under candidate forms of the drift
region's field-driven depletion VDEPF, from the independent transcription in
torvex_core_reference.py (not from the C++); the modes as internal_modes.py
computes them (free nodes CORE_B1, CORE_B2, CORE_ID, IB_DIODE1, IB_DIODE3 and
G, the gate through 5 ohm to a fixed source; NCELL = 1e5, every other
parameter at its default, 27 C, S = B = TINT = TEXT = 0).

Orientation cases, by the channel's and the drift's orientation:
    forward         CHDIR +1  DRDIR +1  (S <= CORE_ID <= D)
    third quadrant  CHDIR -1  DRDIR -1  (D <= CORE_ID < S)
    low point       CHDIR -1  DRDIR +1  (CORE_ID below S and D)
    high point      CHDIR +1  DRDIR -1  (CORE_ID above S and D)

Forms (evaluate's depletion_form):
    A        as written, VDEPF = VDEP (EDR / EC)^2
    B        VDEPF = 0 at the low point
    C(W)     VDEPF / (1 + (VDRIFT / W)^2) at the low point
    D, E(W)  B and C(W) at both the low and the high point; E(0.1) is the
             form the models build (torvex_core_reference.BUILT_DEPLETION)
    built    the models' form (BUILT_DEPLETION, and BUILT_JUNCTION in the
             diode-2 charge QJ2); the other forms put theirs in QJ2 as well

States: per case a seeded random set of (V(G), V(D)) with V(G) in [-1, 12] V
and V(D) in [-2, 60] V as the case allows, every other pair with V(D) below
EDGE_VD. For each pair, V(CORE_ID) is put
where VDRIFT - VDEPF (form A) takes each of OFFSETS around every pinch-off
the case's span of V(CORE_ID) holds, and at SPREAD fractions across that span
(wide states). The search for V(CORE_ID) holds the other internal nodes at
B; each state's CORE_B1, CORE_B2, IB_DIODE1 and IB_DIODE3 are then solved for
zero static current with CORE_ID and G held, and the gap printed beside a
growing mode is the one at the solved state. The accepted points of the
switching edge in internal_modes.py are run through every form as well.

A mode counts when the partials' step H and H / 10 give it within AGREE:
where C is singular in a direction up to differencing noise, that noise
gives an eigenvalue of size about 1e20 to 1e33 1/s and either sign that
moves with the step. A counted mode grows when Re s > FLOOR.

The continuity table holds the internal nodes at B and gives the drift row's
current D -> CORE_ID (DRDIR x IDRIFT) and its partial with respect to
V(CORE_ID) at DELTA on each side of V(CORE_ID) = V(S) and of VDRIFT = 0,
the partial a central difference of step DELTA / 2, on one side only.

Run from the repository root:
    /usr/bin/python3 tests/torvex_core/reference/drift_depletion_modes.py \\
        > tests/torvex_core/reference/drift_depletion_modes.txt
"""
import contextlib
import os
import sys

import numpy as np
import scipy.optimize

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import internal_modes as im  # noqa: E402
import torvex_core_reference as ref  # noqa: E402

ROW_NAMES = tuple(r[0] for r in im.STATIC_ROWS) + ('RGATE',)
# The models' form: E(0.1) in the drift current, the diode-2 charge's
# depletion let go over the channel voltage.
BUILT = 'built'
FORMS = (('A', ref.WRITTEN_DEPLETION), ('B', (0.0, False)),
         ('C(0.01)', (0.01, False)), ('C(0.1)', (0.1, False)),
         ('C(0.3)', (0.3, False)),
         ('D', (0.0, True)), ('E(0.01)', (0.01, True)),
         ('E(0.1)', (0.1, True)), ('E(0.3)', (0.3, True)),
         ('built', BUILT))
CASES = ('forward', 'third quadrant', 'low point', 'high point')
ORIENT = {(1, 1): 'forward', (-1, -1): 'third quadrant',
          (-1, 1): 'low point', (1, -1): 'high point'}
PAIRS = 100  # (V(G), V(D)) pairs per case
SEED = 20261213
# Below 1e3 1/s a mode takes over a millisecond to grow e-fold, far beyond
# any switching period, and sits within the partials' differencing noise.
FLOOR = 1e3
AGREE = 1e-2
OFFSETS = (-0.1, -0.03, -0.01, -0.003, -0.001, 0.0, 0.001, 0.003, 0.01,
           0.03, 0.1)
SPREAD = (1e-4, 0.01, 0.1, 0.3, 0.6, 0.9, 0.999)
EDGE_VD = 2.0  # every other pair has V(D) below this, where the edge passes
REACH = 5.0  # volts beyond S or D that the low and high points span
DELTA = 1e-8


def forms(form):
    """evaluate's keyword arguments for one of FORMS."""
    if form == BUILT:
        return dict(depletion_form=ref.BUILT_DEPLETION,
                    junction_form=ref.BUILT_JUNCTION)
    return dict(depletion_form=form, junction_form=form)


@contextlib.contextmanager
def depletion(form):
    """internal_modes' evaluations with VDEPF in the given form."""
    plain = im.evaluate

    def formed(v, params=None):
        return ref.evaluate(params or im.PARAMS, im.TSIM, v, ref.ZERO_DDT,
                            **forms(form))

    im.evaluate = formed
    try:
        yield
    finally:
        im.evaluate = plain


def span(case, vd):
    """The V(CORE_ID) interval of the case at this V(D), or None."""
    if case == 'forward':
        return (0.0, vd) if vd > 0 else None
    if case == 'third quadrant':
        return (vd, -1e-12) if vd < 0 else None
    if case == 'low point':
        top = min(0.0, vd) - 1e-12
        return (top - REACH, top)
    bottom = max(0.0, vd) + 1e-12
    return (bottom, bottom + REACH)


def gap(vg, vd, vid):
    """VDRIFT - VDEPF, form A, internal nodes at B."""
    vdepf, vdrift = im.drift_depletion(ref.volts(D=vd, G=vg, ID=vid))
    return vdrift - vdepf


def pinch_states(vg, vd, lo, hi):
    """V(CORE_ID) at each offset of the gap around every pinch-off in
    [lo, hi]."""
    grid = np.linspace(lo, hi, 201)
    g = np.array([gap(vg, vd, x) for x in grid])
    out = []
    for k in range(len(grid) - 1):
        for off in OFFSETS:
            a, b = g[k] - off, g[k + 1] - off
            if a == 0:
                out.append(grid[k])
            elif a * b < 0:
                out.append(scipy.optimize.brentq(
                    lambda x: gap(vg, vd, x) - off, grid[k], grid[k + 1],
                    xtol=1e-13, rtol=1e-14))
    return out


def solve_internal(vg, vd, vid):
    """CORE_B1, CORE_B2, IB_DIODE1, IB_DIODE3 at zero static current, CORE_ID
    and G held."""
    names = ('CORE_B1', 'CORE_B2', 'IB_DIODE1', 'IB_DIODE3')
    v0 = ref.volts(D=vd, G=vg, ID=vid)

    def residual(x):
        v = dict(v0, **dict(zip(names, x)))
        i = im.node_sums(im.STATIC_ROWS, im.evaluate(v)[0][:10], ref.NODES)
        return [i[n] for n in names]

    sol = scipy.optimize.root(residual, np.zeros(4), method='hybr',
                              options={'xtol': 1e-14})
    v = dict(v0, **dict(zip(names, sol.x)))
    return v, max(abs(r) for r in residual(sol.x))


def states(case, rng):
    """The case's states as (V(G), V(D), solved node voltages)."""
    out, worst, tries = [], 0.0, 0
    while tries < PAIRS:
        vg = rng.uniform(-1.0, 12.0)
        vd = rng.uniform(-2.0, 60.0 if tries % 2 else EDGE_VD)
        s = span(case, vd)
        if s is None:
            continue
        tries += 1
        lo, hi = s
        vids = pinch_states(vg, vd, lo, hi)
        vids += [lo + f * (hi - lo) for f in SPREAD]
        for vid in vids:
            v, res = solve_internal(vg, vd, vid)
            out.append((vg, vd, v))
            worst = max(worst, res)
    return out, worst


def grows(v):
    """(largest Re s of the modes found with both steps, whether it grows,
    whether a mode with Re s > 0 is left out or below FLOOR, each static
    row's and the gate resistor's share of that s, as in internal_modes)."""
    g, c, gk, _ = im.matrices(v)
    w, vl, vr = im.modes(g, c)
    w10 = im.modes(*im.matrices(v, im.H / 10)[:2])[0]
    kept = [k for k, x in enumerate(w)
            if np.min(abs(w10 - x)) <= AGREE * abs(x)]
    k = kept[0]
    top = w[k].real
    doubtful = any(x.real > 0 for x in w) and not top > FLOOR
    doubtful = doubtful or any(x.real > 0 for x in w[:k])
    u, x = vl[:, k], vr[:, k]
    ucv = u.conj() @ c @ x
    shares = [(-(u.conj() @ m @ x) / ucv).real for m in gk]
    return top, top > FLOOR, doubtful, shares


def scan(name, form, sets):
    """Per case: growing states, total, largest Re s of any state, the state
    holding it, states with 0 < Re s that do not count as growing."""
    rows = {}
    with depletion(form):
        for case in CASES:
            n, top, where, marginal = 0, -np.inf, None, 0
            lead = dict.fromkeys(ROW_NAMES, 0)
            for vg, vd, v in sets[case]:
                out = im.evaluate(v)[2]
                assert ORIENT[(out['CHDIR'], out['DRDIR'])] == case, name
                r, growing, doubtful, shares = grows(v)
                n += growing
                lead[max(zip(shares, ROW_NAMES))[1]] += growing
                marginal += doubtful
                if r > top:
                    top, where = r, (vg, vd, v)
            if n:
                where = describe(where)
            rows[case] = (n, len(sets[case]), top, where, marginal, lead)
    return rows


def describe(where):
    """The state, its gap to pinch-off under form A, its static currents,
    and the rows that carry most of the fastest mode's s."""
    vg, vd, v = where
    c = im.matrices(v)[1]
    big = sorted(zip(grows(v)[3], ROW_NAMES), reverse=True)[:2]
    out = im.evaluate(v)[2]
    plain = im.evaluate
    im.evaluate = lambda v, params=None: ref.evaluate(
        params or im.PARAMS, im.TSIM, v, ref.ZERO_DDT,
        depletion_form=ref.WRITTEN_DEPLETION,
        junction_form=ref.WRITTEN_DEPLETION)
    try:
        vdepf, vdrift = im.drift_depletion(v)
    finally:
        im.evaluate = plain
    return ('V(G) %.4g V(D) %.4g V(CORE_ID) %.6g, VDRIFT - VDEPF(A) %+.3e,'
            ' IDS %.3g A, IDRIFT %.3g A, largest shares %s, smallest'
            ' eigenvalue of the symmetric part of C %+.2e F'
            % (vg, vd, v['CORE_ID'], vdrift - vdepf, out['IDS'],
               out['IDRIFT'], ' '.join('%s %+.2e' % (n, a) for a, n in big),
               np.linalg.eigvalsh(0.5 * (c + c.T))[0]))


def edge_table():
    print('== switching edge states of internal_modes.py (all low point):'
          ' fastest Re s (1/s) per form, "-" when no mode grows')
    print('  %-10s' % 'state' + ''.join('%10s' % f for f, _ in FORMS))
    for label, _, v in im.edge_states():
        cells = []
        for _, form in FORMS:
            with depletion(form):
                r, growing = grows(v)[:2]
            cells.append('%10.2e' % r if growing else '%10s' % '-')
        print('  %-10s' % label.split(' (')[0] + ''.join(cells))
    print()


def drift_row(v, form):
    """D -> CORE_ID drift row value."""
    return ref.evaluate(im.PARAMS, im.TSIM, v, ref.ZERO_DDT,
                        **forms(form))[0][3]


def side(vg, vd, vid, form):
    """Row value and its partial with respect to V(CORE_ID), one side."""
    v = ref.volts(D=vd, G=vg, ID=vid)
    h = DELTA / 2
    up, dn = dict(v, CORE_ID=vid + h), dict(v, CORE_ID=vid - h)
    return drift_row(v, form), (drift_row(up, form)
                                - drift_row(dn, form)) / (2 * h)


CROSSINGS = (
    # (what, V(D), crossing V(CORE_ID), side below, side above)
    ('V(CORE_ID) = V(S)', 0.358, 0.0, 'low point', 'forward'),
    ('V(CORE_ID) = V(S)', 12.0, 0.0, 'low point', 'forward'),
    ('V(CORE_ID) = V(S)', -0.5, 0.0, 'third quadrant', 'high point'),
    ('VDRIFT = 0', 0.358, 0.358, 'forward', 'high point'),
    ('VDRIFT = 0', 12.0, 12.0, 'forward', 'high point'),
    ('VDRIFT = 0', -0.5, -0.5, 'low point', 'third quadrant'),
)


def continuity():
    print('== continuity: drift row D -> CORE_ID (A) and its partial with'
          ' respect to V(CORE_ID) (S) at %g V below and above each crossing;'
          ' internal nodes at B; "jump I" takes each side\'s value carried'
          ' to the crossing along its partial' % DELTA)
    for vg in (0.0, 5.0):
        for what, vd, x, below, above in CROSSINGS:
            print('  %s at V(D) %g V(G) %g (%s below, %s above)'
                  % (what, vd, vg, below, above))
            print('    %-8s %12s %12s %11s %12s %12s %11s'
                  % ('form', 'I below', 'I above', 'jump I',
                     'dI below', 'dI above', 'jump dI'))
            for name, form in FORMS:
                i0, d0 = side(vg, vd, x - DELTA, form)
                i1, d1 = side(vg, vd, x + DELTA, form)
                jump = (i1 - DELTA * d1) - (i0 + DELTA * d0)
                print('    %-8s %+12.5e %+12.5e %+11.3e %+12.5e %+12.5e'
                      ' %+11.3e' % (name, i0, i1, jump, d0, d1, d1 - d0))
    print()


def main():
    print('# growing modes under forms of the drift depletion, written by'
          ' drift_depletion_modes.py')
    print()
    rng = np.random.default_rng(SEED)
    sets = {}
    for case in CASES:
        sets[case], worst = states(case, rng)
        print('%s: %d states from %d (V(G), V(D)) pairs, largest internal'
              ' residual %.1e A' % (case, len(sets[case]), PAIRS, worst))
    print()
    edge_table()
    results = [(name, scan(name, form, sets)) for name, form in FORMS]
    print('== states with a growing mode / states, largest Re s (1/s) of'
          ' the fastest mode over the states (negative: every state decays)')
    print('  %-8s' % 'form' + ''.join('%24s' % c for c in CASES))
    for name, rows in results:
        print('  %-8s' % name + ''.join(
            '%24s' % ('%d/%d %+.2e' % (n, t, top))
            for n, t, top, _, _, _ in (rows[c] for c in CASES)))
    print()
    print('== states with a mode of Re s > 0 that does not count (Re s <= %g'
          ' 1/s, or not found again with H / 10)' % FLOOR)
    print('  %-8s' % 'form' + ''.join('%16s' % c for c in CASES))
    for name, rows in results:
        print('  %-8s' % name + ''.join('%16d' % rows[c][4] for c in CASES))
    print()
    print('== growing states by the row with the largest share of s')
    for name, rows in results:
        print('  %-8s ' % name + '; '.join(
            '%s: %s' % (c, ' '.join('%s %d' % (k, x)
                                    for k, x in rows[c][5].items() if x)
                        or '-') for c in CASES))
    print()
    print('== fastest growing state per form and case')
    for name, rows in results:
        for case in CASES:
            n, _, top, where, _, _ = rows[case]
            if n:
                print('  %-8s %-15s %.3e  %s' % (name, case, top, where))
    print()
    continuity()


if __name__ == '__main__':
    main()
