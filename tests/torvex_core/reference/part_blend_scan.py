#!/usr/bin/python3
"""The PART blend above 0.5 on the transcription (torvex_core_reference.py):
its cost at the terminals and CORE_ID's channel capacitance through it.

Regenerate (from the repository root, a few minutes):
    /usr/bin/python3 tests/torvex_core/reference/part_blend_scan.py \
        > tests/torvex_core/reference/part_blend_scan.txt

Three blends are compared, each a function of the channel voltage VDSCH:
- built: the transcription's part_split (a steep part of at most 0.09 of
  the split, the rest over a wide window whose slope starts at 0);
- single: the whole split as u (3 - u^2) / 2 over the steep part's window,
  0.05 V + (PART - 0.5) (7 QI0 / GPOLY + 4.2 V);
- fixed: u (3 - u^2) / 2 over 80 V x (PART - 0.5).

Terminal capacitances: default parameters, S and B at 0, gate at 5 V, the
internal nodes solved, the small-signal admittance at 1 MHz reduced to the
terminals with the other terminals held; Cdg = -Im Y(D, G) / w,
Csg = -Im Y(S, G) / w, Cdd = Im Y(D, D) / w, each against the unblended
split (PARTE = PART). The temperature is held (TINT = TEXT = 0).

Channel capacitance: C_ID = dQIG / dV(CORE_ID) with S, CORE_B1 and B at 0
and D at CORE_ID, by central differences. The scan counts the points where
the single blend's C_ID is positive and the built one's is not; two more
tables give C_ID at PART = 5 far into forward conduction, beside the wide
window with its share capped at 1, and C_ID with the steep window narrowed.

Where the blend ends: at the same bias, the least V(CORE_ID, S) beyond
which the split is PART, found from the windows themselves ("end" lines,
which tests/torvex_core/reference_test.cpp compares with the loads).

Where C_ID is negative in forward conduction: the scan's biases on a grid
30 times finer beyond 3 V, each stretch's bounds found by root finding.

The blend's value at reversal (QI0 / GPOLY at V(CORE_ID, S) = 0) is taken
with CORE_ID moved to S; in reverse conduction the channel's source end is
CORE_ID, and the scan counts the states where reading it with that end's
body bias instead changes the split.

The source's self capacitance C[S,S] = dq(S)/dV(S) with every other node
held (the channel charge at S and TYPE x CSRC), built against the
unblended split, over both orientations, and in reverse conduction with
the value at reversal read at the channel's source end; and four states
given alone. The bias is that of channel_charges.

At reversal: the two windows at VG = 5 V and 20 V, and the jump the
unblended split would make in the CORE_ID-gate charge.
"""
import functools
import math
import sys
import os

import numpy as np
from scipy.optimize import brentq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import torvex_core_reference as R  # noqa: E402
import overlap_capacitance as oc  # noqa: E402

BUILT = R.part_split
TSIM = 300.15
TERM = ('D', 'G', 'S', 'B')
INTERNAL = ('CORE_B1', 'CORE_B2', 'CORE_ID', 'IB_DIODE1', 'IB_DIODE3')
ELEC = TERM + INTERNAL


def cubic(u):
    return u * (1.5 - 0.5 * u * u)


def single(PART, VDSCH, QI0, GPOLY, *_):
    W = 0.05 + (PART - 0.5) * (7 * QI0 / GPOLY + 4.2)
    return 0.5 + (PART - 0.5) * cubic(min(VDSCH / W, 1.0))


def fixed(PART, VDSCH, QI0, GPOLY, *_):
    W = 80 * (PART - 0.5)
    return 0.5 + (PART - 0.5) * cubic(min(VDSCH / W, 1.0))


def unblended(PART, VDSCH, QI0, GPOLY, *_):
    return PART


def params(**kw):
    p = dict(R.DEFAULTS)
    p.update(kw)
    return p


class blend:
    """The transcription with another split for the duration of a block."""

    def __init__(self, split):
        self.split = split

    def __enter__(self):
        R.part_split = self.split

    def __exit__(self, *exc):
        R.part_split = BUILT


def operating_point(p, vd, vg):
    """The drift region pinches sharply: CORE_ID by bisection first, then
    Newton on every internal node."""
    v = dict.fromkeys(R.NODES, 0.0)
    v.update(D=vd, G=vg)

    def residual(x):
        w = dict(v)
        w['CORE_ID'] = x
        return oc.node_values(p, w, False)[0]['CORE_ID']
    v['CORE_ID'] = brentq(residual, 0.0, vd, xtol=1e-15, rtol=1e-15)
    for _ in range(30):
        current = oc.node_values(p, v, False)[0]
        G = oc.jacobians(p, v, INTERNAL, False)[0]
        step = np.linalg.solve(G, [-current[n] for n in INTERNAL])
        for j, node in enumerate(INTERNAL):
            v[node] += step[j]
        if np.max(np.abs(step)) < 1e-13:
            break
    return v


def terminal_caps(p, v, split, f=1e6):
    with blend(split):
        G, C = oc.jacobians(p, v, ELEC, False)
    w = 2 * math.pi * f
    Y = G + 1j * w * C
    T = [ELEC.index(n) for n in TERM]
    I = [ELEC.index(n) for n in INTERNAL]
    Yt = Y[np.ix_(T, T)] - Y[np.ix_(T, I)] @ np.linalg.solve(Y[np.ix_(I, I)], Y[np.ix_(I, T)])
    Cm = Yt.imag / w
    return {'Cdg': -Cm[0, 1], 'Csg': -Cm[2, 1], 'Cdd': Cm[0, 0]}


def terminal_table(out):
    out.write('# terminal effects at VG = 5 V, 1 MHz: Cdg Csg Cdd in %, '
              'against the unblended split\n')
    out.write('# PART VD V(CORE_ID,S) | built | single | fixed\n')
    for part, vd in ((0.6, 5.0), (0.7, 5.0), (0.8, 5.0), (0.95, 5.0),
                     (0.6, 20.0), (0.7, 20.0), (0.8, 20.0), (0.95, 20.0)):
        p = params(PART=part)
        v = operating_point(p, vd, 5.0)
        ref = terminal_caps(p, v, unblended)
        cells = []
        for split in (BUILT, single, fixed):
            got = terminal_caps(p, v, split)
            cells.append(' '.join('%+6.1f' % (100 * (got[k] / ref[k] - 1))
                                  for k in ('Cdg', 'Csg', 'Cdd')))
        out.write('%.2f %4.0f %.3f | %s\n' % (part, vd, v['CORE_ID'], ' | '.join(cells)))


def channel_charges(p, vg, vis, split):
    t = p['TYPE']
    v = R.volts(D=vis, G=vg, S=0.0, B=0.0, B1=0.0, B2=0.0, ID=vis)
    if t < 0:
        v = R.mirror(v)
    with blend(split):
        rhsq = R.evaluate(p, TSIM, v, R.ZERO_DDT)[1]
    return rhsq[0] * t, -rhsq[1] * t


def core_id_cap(p, vg, vis, split, h=1e-6):
    return (channel_charges(p, vg, vis + h, split)[0]
            - channel_charges(p, vg, vis - h, split)[0]) / (2 * h)


def channel_caps(p, vg, vis, split, h=1e-6):
    up = channel_charges(p, vg, vis + h, split)
    down = channel_charges(p, vg, vis - h, split)
    gu = channel_charges(p, vg + h, vis, split)
    gd = channel_charges(p, vg - h, vis, split)
    return ((up[0] - down[0]) / (2 * h), -(gu[0] - gd[0]) / (2 * h),
            (gu[1] - gd[1]) / (2 * h))


def channel_table(out):
    out.write('# channel at VG = 5 V: C_ID at reversal, least C_ID over '
              '[-0.3, 0.3] V (F per cell); at V(CORE_ID,S) = 2.554 V '
              'C_ID Cdg Csg in %, built | single\n')
    near = [0.005 * k for k in range(-60, 61) if k != 0]
    for part in (0.6, 0.7, 0.8, 0.95):
        p = params(PART=part)
        at0 = core_id_cap(p, 5.0, 1e-9, BUILT)
        least = min(core_id_cap(p, 5.0, x, BUILT) for x in near)
        ref = channel_caps(p, 5.0, 2.554, unblended)
        cells = []
        for split in (BUILT, single):
            got = channel_caps(p, 5.0, 2.554, split)
            cells.append(' '.join('%+6.1f' % (100 * (g / r - 1)) for g, r in zip(got, ref)))
        out.write('%.2f %.3e %.3e | %s\n' % (part, at0, least, ' | '.join(cells)))


SETS = (('defaults', {}), ('KPINV=0.2', {'KPINV': 0.2}), ('KPINV=1', {'KPINV': 1.0}),
        ('DELQ=0.2', {'DELQ': 0.2}), ('CS=0.1', {'CS': 0.1}))
SCAN_PARTS = (0.55, 0.6, 0.7, 0.8, 0.95, 1.2, 2.0, 5.0)
SCAN_VG = (0.0, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 40.0)
SCAN_V = ([-0.85 + 0.01 * k for k in range(85)] + [1e-9]
          + [0.02 * k for k in range(1, 150)] + list(np.geomspace(3.0, 150.0, 60))
          + list(np.geomspace(150.0, 5000.0, 25))[1:])


def scan(out):
    out.write('# C_ID scan: V(CORE_ID,S) from -0.85 V to 5000 V, PART %s, VG %s, '
              'both types\n' % (list(SCAN_PARTS), list(SCAN_VG)))
    out.write('# set: points where single > 0 | of them built <= 0 | '
              'least built / single there | least built C_ID where it is <= 0, '
              'and the range of those points (type VG PART V)\n')
    for name, kw in SETS:
        positive = lost = 0
        least = math.inf
        worst, where = math.inf, set()
        for typ in (1, -1):
            for vg in SCAN_VG:
                for part in SCAN_PARTS:
                    p = params(TYPE=typ, PART=part, **kw)
                    for x in SCAN_V:
                        try:
                            a = core_id_cap(p, vg, x, single)
                            b = core_id_cap(p, vg, x, BUILT)
                        except (ValueError, ZeroDivisionError):
                            continue
                        if not a > 0:
                            continue
                        positive += 1
                        lost += not b > 0
                        least = min(least, b / a)
                        if not b > 0:
                            worst = min(worst, b)
                            where.add((typ, vg, part, x))
        lost_at = ''
        if where:
            volts = [w[3] for w in where]
            lost_at = ' | %.2e F, %s VG %s PART %s V %.0f to %.0f' % (
                worst, sorted({w[0] for w in where}), sorted({w[1] for w in where}),
                sorted({w[2] for w in where}), min(volts), max(volts))
        out.write('%-10s %7d | %d | %.3f%s\n' % (name, positive, lost, least, lost_at))


def share_capped(PART, VDSCH, QI0, GPOLY, QI0R, GPOLYR):
    """The built blend with the wide window's share capped at 1."""
    wide = R.wide_window
    R.wide_window = lambda P, q, qr: 0.05 + min(P - 0.5, 1.0) / (P - 0.5) * (wide(P, q, qr) - 0.05)
    try:
        return BUILT(PART, VDSCH, QI0, GPOLY, QI0R, GPOLYR)
    finally:
        R.wide_window = wide


def large_share(out):
    out.write('# PART = 5, default parameters: least C_ID (F per cell) over V(CORE_ID,S) '
              'from 100 V to 5000 V, and where; the wide window widening with the share | '
              'its share capped at 1\n')
    for vg in (5.0, 20.0, 40.0):
        p = params(PART=5.0)
        cells = []
        for split in (BUILT, share_capped):
            least = min((core_id_cap(p, vg, x, split), x) for x in np.geomspace(100.0, 5000.0, 60))
            cells.append('%+.3e %.0f' % least)
        out.write('%4.1f | %s\n' % (vg, ' | '.join(cells)))


def charge_voltages(p, vg, vis):
    """QI0 / GPOLY at the bias of the channel scan and at reversal."""
    seen = {}

    def spy(PART, VDSCH, QI0, GPOLY, QI0R, GPOLYR):
        seen['q'], seen['qr'] = QI0 / GPOLY, QI0R / GPOLYR
        return BUILT(PART, VDSCH, QI0, GPOLY, QI0R, GPOLYR)
    channel_charges(p, vg, vis, spy)
    return seen['q'], seen['qr']


def following(PART, q, qr):
    """A wide window that follows QI0 / GPOLY, its share capped at 1."""
    return 0.05 + min(PART - 0.5, 1.0) * (25 * q + 15)


def outside(p, vg, vis, wide_window):
    """How far V(CORE_ID, S) is beyond the blend's windows (> 0: the split
    is PART); the wide one only where it has a share (PART > 0.59)."""
    q, qr = charge_voltages(p, vg, vis)
    windows = [R.steep_window(p['PART'], q)]
    if p['PART'] - 0.5 > 0.09:
        windows.append(wide_window(p['PART'], q, qr))
    return vis - max(windows)


END_VG = (0.0, 2.0, 5.0, 10.0, 20.0, 40.0)
END_PARTS = (0.55, 0.6, 0.95, 1.5, 5.0)
END_LIMIT = 1e4


def window_end(p, vg, wide_window):
    """The least V(CORE_ID, S) beyond which the split is PART, if below
    END_LIMIT, and the least margin over a grid from there to END_LIMIT."""
    grid = list(np.geomspace(0.01, END_LIMIT, 1201))
    for k, x in enumerate(grid):
        if outside(p, vg, x, wide_window) > 0:
            break
    else:
        return None, None
    end = brentq(lambda y: outside(p, vg, y, wide_window), grid[k - 1], x, xtol=1e-13, rtol=1e-15)
    beyond = [g for g in grid if g > end] + [END_LIMIT]
    return end, min(outside(p, vg, g, wide_window) for g in beyond)


def ends_table(out):
    out.write('# where the blend ends: drain at CORE_ID, S, B and CORE_B1 at 0, default '
              'parameters; V(CORE_ID,S) beyond which the split is PART, its least distance '
              'beyond the windows from there to %g V, the wide window at reversal; with a '
              'wide window following QI0 / GPOLY (share capped at 1): the end, or the split '
              'at %g V\n' % (END_LIMIT, END_LIMIT))
    out.write('# end VG PART end-V least-margin-V wide-window-at-reversal-V | following\n')
    for vg in END_VG:
        for part in END_PARTS:
            p = params(PART=part)
            end, margin = window_end(p, vg, R.wide_window)
            q, qr = charge_voltages(p, vg, 1e-9)
            w0 = '%.3f' % R.wide_window(part, qr, qr) if part - 0.5 > 0.09 else '-'
            old, _ = window_end(p, vg, following)
            if old is None:
                q1, _ = charge_voltages(p, vg, END_LIMIT)
                share, steep = part - 0.5, min(part - 0.5, 0.09)
                uw = END_LIMIT / following(part, q1, q1)
                split = 0.5 + steep + (share - steep) * (uw * uw * (3 - 2 * uw))
                old = 'no end, split %.4f' % split
            else:
                old = '%.1f' % old
            out.write('end %4.1f %4.2f %.10e %.3e %s | %s\n' % (vg, part, end, margin, w0, old))


def narrower_steep(k):
    """The built blend with the steep window k times as wide."""
    def split(PART, VDSCH, QI0, GPOLY, QI0R, GPOLYR):
        share = PART - 0.5
        steep = min(share, 0.09)
        q = QI0 / GPOLY
        ws = k * R.steep_window(PART, q)
        wide = R.wide_window(PART, q, QI0R / GPOLYR)
        us = min(VDSCH / ws, 1.0)
        uw = min(VDSCH / wide, 1.0)
        return (0.5 + steep * (us * (1.5 - 0.5 * us * us))
                + (share - steep) * (uw * uw * (3 - 2 * uw)))
    return split


STEEP_FACTORS = (1.0, 0.9, 0.8, 0.7, 0.6)
STEEP_VG = (0.6, 1.0, 2.0, 5.0, 10.0, 20.0, 40.0)
STEEP_RANGES = (('at reversal', [1e-9]),
                ('near reversal', [-0.3 + 0.01 * k for k in range(30)] + [1e-9]
                 + [0.01 * k for k in range(1, 31)]),
                ('0.3 V to 3 V', [0.3 + 0.05 * k for k in range(1, 55)]))


def steep_margin(out):
    out.write('# the steep window narrowed by a factor: least C_ID (F per cell) at '
              'reversal, over V(CORE_ID,S) from -0.3 V to 0.3 V and from 0.3 V to 3 V, '
              'PART %s, VG %s, both types, and where\n' % (list(SCAN_PARTS), list(STEEP_VG)))
    out.write('# set factor | %s\n' % ' | '.join(
        '%s: least-C_ID VG PART V' % name for name, _ in STEEP_RANGES))
    for name, kw in SETS:
        for k in STEEP_FACTORS:
            cells = []
            for _, volts in STEEP_RANGES:
                least = (math.inf, 0.0, 0.0, 0.0)
                for typ in (1, -1):
                    for vg in STEEP_VG:
                        for part in SCAN_PARTS:
                            p = params(TYPE=typ, PART=part, **kw)
                            for x in volts:
                                try:
                                    c = core_id_cap(p, vg, x, narrower_steep(k))
                                except (ValueError, ZeroDivisionError):
                                    continue
                                least = min(least, (c, vg, part, x))
                cells.append('%+.3e %4.1f %4.2f %+.2f' % least)
            out.write('%-10s %.1f | %s\n' % (name, k, ' | '.join(cells)))


def reverse_limit(out):
    out.write('# reverse conduction, default parameters: least C_ID (F per cell) over '
              'V(CORE_ID,S) from -0.85 V to -200 V and where, and the range where it is '
              '<= 0; built | single\n')
    volts = -np.geomspace(0.85, 200.0, 80)
    for vg in (5.0, 20.0):
        for part in (0.6, 0.7, 0.8, 0.95):
            p = params(PART=part)
            cells = []
            for split in (BUILT, single):
                caps = [(core_id_cap(p, vg, x, split), x) for x in volts]
                least = min(caps)
                negative = [x for c, x in caps if not c > 0]
                cells.append('%+.2e %+.2f, <= 0 from %+.2f to %+.1f' % (
                    least + (max(negative), min(negative))))
            out.write('%4.1f %.2f | %s\n' % (vg, part, ' | '.join(cells)))


FINE_V = list(np.geomspace(3.0, 5000.0, 1500))


def negative_runs(f, xs, values, xtol, below, above):
    """Each run of samples xs[k..j] where values (f at xs) is not above 0:
    (k, j, lo, hi), its ends found by brentq on f between the samples beside
    it; an end at the first or the last sample is below or above."""
    runs = []
    k = 0
    while k < len(xs):
        if values[k] > 0:
            k += 1
            continue
        j = k
        while j + 1 < len(xs) and not values[j + 1] > 0:
            j += 1
        lo = brentq(f, xs[k - 1], xs[k], xtol=xtol) if k else below
        hi = brentq(f, xs[j], xs[j + 1], xtol=xtol) if j + 1 < len(xs) else above
        runs.append((k, j, lo, hi))
        k = j + 1
    return runs


def negative_span(out):
    out.write('# forward conduction from 3 V to 5000 V on a grid 30 times finer than the '
              'scan\'s, default parameters, PART %s, VG %s, both types: each stretch where '
              'C_ID <= 0, its bounds by root finding, the least C_ID (F per cell) and where, '
              'and the least single-window C_ID over the stretch\n'
              % (list(SCAN_PARTS), list(SCAN_VG)))
    out.write('# negative type VG PART from-V to-V least-C_ID at-V | single\n')
    for typ in (1, -1):
        for vg in SCAN_VG:
            for part in SCAN_PARTS:
                p = params(TYPE=typ, PART=part)

                def cap(x):
                    return core_id_cap(p, vg, x, BUILT)
                caps = [cap(x) for x in FINE_V]
                for k, j, lo, hi in negative_runs(cap, FINE_V, caps, 1e-9, FINE_V[0], FINE_V[-1]):
                    least = min(zip(caps[k:j + 1], FINE_V[k:j + 1]))
                    single_least = min(core_id_cap(p, vg, x, single) for x in FINE_V[k:j + 1])
                    out.write('negative %+d %4.1f %4.2f %.1f %.1f %+.3e %.0f | %+.3e\n'
                              % ((typ, vg, part, lo, hi) + least + (single_least,)))


class reversal_at_source_end:
    """The transcription with the blend's value at reversal read at the
    channel's source end for the duration of a block."""

    def __enter__(self):
        self.plain = R.evaluate
        R.evaluate = functools.partial(self.plain, reversal_at_source_end=True)

    def __exit__(self, *exc):
        R.evaluate = self.plain


def source_states(p, vg, vis, h):
    """The state of channel_charges' bias and the two with V(S) moved by
    +-h, every other node held."""
    v = R.volts(D=vis, G=vg, S=0.0, B=0.0, B1=0.0, B2=0.0, ID=vis)
    if p['TYPE'] < 0:
        v = R.mirror(v)
    up, down = dict(v), dict(v)
    up['S'] += h
    down['S'] -= h
    return v, up, down


def source_cap(p, vg, vis, split, h=1e-6):
    """C[S,S]: the charge at S (QGS and TYPE x CSRC) over V(S), every other
    node held, at the bias of channel_charges."""
    _, up, down = source_states(p, vg, vis, h)
    with blend(split):
        qu = oc.node_values(p, up, False)[1]['S']
        qd = oc.node_values(p, down, False)[1]['S']
    return (qu - qd) / (2 * h)


SOURCE_VG = (-1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 40.0)
SOURCE_V = {'reverse': [-x for x in np.geomspace(0.01, 5000.0, 120)],
            'forward': list(np.geomspace(1e-4, 5000.0, 140))}
SOURCE_POINTS = (
    # (type, PART, V(G, S), V(CORE_ID, S))
    (1, 0.7391, -0.387, 0.029),
    (-1, 0.7391, -0.387, 0.029),
    (1, 5.0, 5.0, -100.0),
    (-1, 5.0, 5.0, -100.0),
)


def source_table(out):
    out.write('# C[S,S] (F per cell, TYPE x CSRC = +-%.3e F included): S, B, CORE_B1, '
              'CORE_B2 at 0, D at CORE_ID, VG %s, PART %s; per type, orientation and PART '
              'over V(CORE_ID,S) %s: states, built C[S,S] <= 0 | of them unblended > 0 | '
              'least built and where (VG V) | unblended C[S,S] <= 0, least unblended | '
              'reverse conduction, the value at reversal read at the channel\'s source '
              'end: C[S,S] <= 0, least\n'
              % (R.param_group(params()).CSRC, list(SOURCE_VG), list(SCAN_PARTS),
                 ', '.join('%s %.3g V to %.3g V' % (k, min(v), max(v))
                           for k, v in SOURCE_V.items())))
    for typ in (1, -1):
        for orient, volts in SOURCE_V.items():
            for part in SCAN_PARTS:
                p = params(TYPE=typ, PART=part)
                n = nb = lost = nu = 0
                least, least_u = (math.inf, 0.0, 0.0), math.inf
                for vg in SOURCE_VG:
                    for x in volts:
                        b = source_cap(p, vg, x, BUILT)
                        u = source_cap(p, vg, x, unblended)
                        n += 1
                        nb += not b > 0
                        lost += not b > 0 and u > 0
                        nu += not u > 0
                        least = min(least, (b, vg, x))
                        least_u = min(least_u, u)
                line = ('css %+d %-7s %4.2f %5d %5d | %5d | %+.3e %5.1f %+9.4g | %5d %+.3e'
                        % ((typ, orient, part, n, nb, lost) + least + (nu, least_u)))
                if orient == 'reverse':
                    with reversal_at_source_end():
                        caps = [source_cap(p, vg, x, BUILT) for vg in SOURCE_VG for x in volts]
                    line += ' | %5d %+.3e' % (sum(not c > 0 for c in caps), min(caps))
                out.write(line + '\n')
    out.write('# C[S,S] at single states: type PART V(G,S) V(CORE_ID,S) | built | unblended | '
              'built, the value at reversal read at the channel\'s source end\n')
    for typ, part, vg, x in SOURCE_POINTS:
        p = params(TYPE=typ, PART=part)
        with reversal_at_source_end():
            there = source_cap(p, vg, x, BUILT)
        out.write('cssat %+d %.4f %+.3f %+.3f | %+.4e | %+.4e | %+.4e\n'
                  % (typ, part, vg, x, source_cap(p, vg, x, BUILT),
                     source_cap(p, vg, x, unblended), there))


def with_split(p, vg, vis, at_source_end):
    """The split and (QIG, QGS) at the bias of channel_charges, the value at
    reversal read at S (as built) or at the channel's source end."""
    seen = {}

    def spy(*a):
        seen['split'] = BUILT(*a)
        return seen['split']
    t = p['TYPE']
    v = R.volts(D=vis, G=vg, S=0.0, B=0.0, B1=0.0, B2=0.0, ID=vis)
    if t < 0:
        v = R.mirror(v)
    with blend(spy):
        rhsq = R.evaluate(p, TSIM, v, R.ZERO_DDT, reversal_at_source_end=at_source_end)[1]
    return seen['split'], rhsq[0] * t, -rhsq[1] * t


def reading_caps(p, vg, vis, at_source_end, h=1e-6):
    up = with_split(p, vg, vis + h, at_source_end)
    down = with_split(p, vg, vis - h, at_source_end)
    return (up[1] - down[1]) / (2 * h), (up[2] - down[2]) / (2 * h)


def reversal_reading(out):
    volts = [-x for x in np.geomspace(0.01, 5000.0, 80)]
    out.write('# the value at reversal read with the channel source end\'s body bias '
              '(CORE_ID\'s in reverse conduction) instead of S\'s: default parameters, '
              'V(CORE_ID,S) %.3g V to %.3g V, VG %s, PART %s, both types; states, states '
              'whose split differs, largest change of the split (type VG PART V, built -> '
              'read so), largest change of dQIG/dV(CORE_ID,S) or dQGS/dV(CORE_ID,S) (F per '
              'cell) and where\n' % (max(volts), min(volts), list(SCAN_VG), list(SCAN_PARTS)))
    n = differ = 0
    split_change = (0.0,)
    cap_change = (0.0,)
    for typ in (1, -1):
        for vg in SCAN_VG:
            for part in SCAN_PARTS:
                p = params(TYPE=typ, PART=part)
                for x in volts:
                    n += 1
                    a = with_split(p, vg, x, False)[0]
                    b = with_split(p, vg, x, True)[0]
                    if a == b:
                        continue
                    differ += 1
                    split_change = max(split_change, (abs(b - a), typ, vg, part, x, a, b))
                    ca = reading_caps(p, vg, x, False)
                    cb = reading_caps(p, vg, x, True)
                    d = max(abs(cb[0] - ca[0]), abs(cb[1] - ca[1]))
                    cap_change = max(cap_change, (d, typ, vg, part, x))
    out.write('reading %d %d | %.4f %+d %.1f %.2f %.4g %.4f -> %.4f | %.3e %+d %.1f %.2f %.4g\n'
              % ((n, differ) + split_change + cap_change))


def windows_at_reversal(out):
    out.write('# at reversal, default parameters: the steep and the wide window (V), and the '
              'jump of the CORE_ID-gate charge across reversal per 0.1 of PART - 0.5 (C per '
              'cell) the unblended split would make\n')
    for vg in (5.0, 20.0):
        for part in (0.6, 0.7, 0.8, 0.95):
            p = params(PART=part)
            q, qr = charge_voltages(p, vg, 1e-9)
            jump = ((channel_charges(p, vg, 1e-9, unblended)[0]
                     - channel_charges(p, vg, -1e-9, unblended)[0]) / ((part - 0.5) / 0.1))
            out.write('window %4.1f %4.2f steep %.3f wide %.3f jump %+.4e\n'
                      % (vg, part, R.steep_window(part, q), R.wide_window(part, q, qr), jump))


def main():
    out = sys.stdout
    out.write('# written by part_blend_scan.py; do not edit by hand\n')
    terminal_table(out)
    channel_table(out)
    scan(out)
    large_share(out)
    reverse_limit(out)
    ends_table(out)
    steep_margin(out)
    negative_span(out)
    source_table(out)
    reversal_reading(out)
    windows_at_reversal(out)


if __name__ == '__main__':
    main()
