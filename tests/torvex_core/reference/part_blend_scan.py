#!/usr/bin/python3
"""The PART blend above 0.5 on the transcription (torvex_core_reference.py):
its cost at the terminals and CORE_ID's channel capacitance through it.

Regenerate (from the repository root, about a minute):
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
the single blend's C_ID is positive and the built one's is not.
"""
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


def single(PART, VDSCH, QI0, GPOLY):
    W = 0.05 + (PART - 0.5) * (7 * QI0 / GPOLY + 4.2)
    return 0.5 + (PART - 0.5) * cubic(min(VDSCH / W, 1.0))


def fixed(PART, VDSCH, QI0, GPOLY):
    W = 80 * (PART - 0.5)
    return 0.5 + (PART - 0.5) * cubic(min(VDSCH / W, 1.0))


def unblended(PART, VDSCH, QI0, GPOLY):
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
          + [0.02 * k for k in range(1, 150)] + list(np.geomspace(3.0, 150.0, 60)))


def scan(out):
    out.write('# C_ID scan: V(CORE_ID,S) from -0.85 V to 150 V, PART %s, VG %s, '
              'both types\n' % (list(SCAN_PARTS), list(SCAN_VG)))
    out.write('# set: points where single > 0 | of them built <= 0 | '
              'least built / single there\n')
    for name, kw in SETS:
        positive = lost = 0
        least = math.inf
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
        out.write('%-10s %7d | %d | %.3f\n' % (name, positive, lost, least))


def main():
    out = sys.stdout
    out.write('# written by part_blend_scan.py; do not edit by hand\n')
    terminal_table(out)
    channel_table(out)
    scan(out)


if __name__ == '__main__':
    main()
