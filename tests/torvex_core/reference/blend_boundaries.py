#!/usr/bin/python3
"""Where the PART blend's capacitances turn negative, found by root finding
and minimisation on the transcription (torvex_core_reference.py) instead of
read off a grid; the bias is that of part_blend_scan.py (S, B, CORE_B1,
CORE_B2 at 0, D at CORE_ID).

C_ID = dQIG / dV(CORE_ID) in forward conduction: for each parameter set of
part_blend_scan.py and both types, m(VG, PART) = the least C_ID over
V(CORE_ID, S) from 0.01 V to 5 kV (a grid, then a bounded minimisation in
log V around the grid's least point). The map of its sign over the gate and
PART; at PART = 5 the gate voltage and at VG = 40 V the PART where m
crosses 0 (brentq on m); the curve that bounds the negative region, as the
gate voltage where m crosses 0 at PARTs below 5; m and where it is reached
at two states inside and beside the curve.

C[S,S] = dq(S)/dV(S), every other node held, in forward conduction with
PART from 0.55 to 0.95: per type and PART the gate voltages between which
the least C[S,S] over V(CORE_ID, S) in (0, 5 V] is negative (brentq on that
least), and the least C[S,S] found by minimising over the gate,
V(CORE_ID, S) and PART together (Nelder-Mead from the grid's least point).

C[S,S] in reverse conduction on part_blend_scan.py's grid (the gate from
-1 V to 40 V, V(CORE_ID, S) from -0.01 V to -5 kV): the states where it is
negative, per type and PART, built, with the plain split (PARTE = PART,
the XDEP1 share on the drain-end charge as built) and as written (the plain
split with the XDEP1 share on QG), the last with psisat_val differentiated
exactly, as the loads do, and with its prescribed zero derivative slots
(psisat_partials.py's frozen values), and the four at PART = 5, VG = 5 V,
V(CORE_ID, S) = -100 V.

Regenerate (from the repository root, a few minutes):
    /usr/bin/python3 tests/torvex_core/reference/blend_boundaries.py \\
        > tests/torvex_core/reference/blend_boundaries.txt
"""
import functools
import math
import os
import sys

import numpy as np
from scipy.optimize import brentq, minimize, minimize_scalar

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import part_blend_scan as pb  # noqa: E402
import psisat_partials as pp  # noqa: E402
import torvex_core_reference as R  # noqa: E402

FORWARD_V = np.geomspace(0.01, 5000.0, 240)
CURVE_PARTS = (4.2, 4.4, 4.6, 4.8, 5.0)
ROOT_TOL = 1e-6


def cid(p, vg, x):
    """C_ID, +inf where the transcription has no value (as the scan skips
    such states)."""
    try:
        return pb.core_id_cap(p, vg, x, pb.BUILT)
    except (ValueError, ZeroDivisionError):
        return math.inf


def least_cid(p, vg):
    """The least C_ID over FORWARD_V and where (F per cell, V)."""
    caps = [cid(p, vg, x) for x in FORWARD_V]
    k = int(np.argmin(caps))
    lo, hi = math.log(FORWARD_V[max(k - 1, 0)]), math.log(FORWARD_V[min(k + 1, len(FORWARD_V) - 1)])
    r = minimize_scalar(lambda u: cid(p, vg, math.exp(u)),
                        bounds=(lo, hi), method='bounded', options={'xatol': 1e-7})
    if r.fun < caps[k]:
        return r.fun, math.exp(r.x)
    return caps[k], FORWARD_V[k]


def cid_sign_map(out, name, kw):
    out.write('# %s: sign of the least C_ID over V(CORE_ID,S) 0.01 V to 5 kV; rows VG, columns PART\n'
              % name)
    parts = (0.55, 0.6, 0.8, 0.95, 1.2, 1.5, 2.0, 3.0, 3.5, 4.0, 4.2, 4.4, 4.6, 4.8, 5.0)
    out.write('cidmap %s VG\\PART %s\n' % (name, ' '.join('%.2f' % q for q in parts)))
    for typ in (1, -1):
        for vg in (0.0, 1.0, 2.0, 5.0, 10.0, 15.0, 20.0, 25.0, 27.0, 28.0, 30.0, 32.0, 35.0, 40.0):
            signs = ''.join('-' if least_cid(pb.params(TYPE=typ, PART=q, **kw), vg)[0] <= 0 else '+'
                            for q in parts)
            out.write('cidmap %s %+d %4.1f %s\n' % (name, typ, vg, signs))


def cid_boundaries(out):
    out.write('# C_ID in forward conduction: at PART = 5 the gate voltage, at VG = 40 V the PART, '
              'above which the least C_ID over V(CORE_ID,S) is negative (root finding); '
              '"-" where it stays positive; the least C_ID at (VG 40 V, PART 5) and where\n')
    out.write('# cid set type | VG at PART 5 | PART at VG 40 | least at the corner (F per cell, V)\n')
    for name, kw in pb.SETS:
        for typ in (1, -1):
            def m(vg, part):
                return least_cid(pb.params(TYPE=typ, PART=part, **kw), vg)[0]
            corner = least_cid(pb.params(TYPE=typ, PART=5.0, **kw), 40.0)
            vg_root = part_root = '-'
            if corner[0] < 0 and m(0.0, 5.0) > 0:
                vg_root = '%.4f V' % brentq(lambda g: m(g, 5.0), 0.0, 40.0, xtol=ROOT_TOL)
            if corner[0] < 0 and m(40.0, 0.55) > 0:
                part_root = '%.5f' % brentq(lambda q: m(40.0, q), 0.55, 5.0, xtol=ROOT_TOL)
            out.write('cid %-9s %+d | %s | %s | %+.4e %.1f\n' % ((name, typ, vg_root, part_root) + corner))
    out.write('# the curve bounding the negative region, default parameters: per type and PART the gate '
              'voltage above which the least C_ID is negative (root finding); "-" where it stays '
              'positive up to 40 V\n')
    for typ in (1, -1):
        cells = []
        for part in CURVE_PARTS:
            def m(vg):
                return least_cid(pb.params(TYPE=typ, PART=part), vg)[0]
            root = '-'
            if m(40.0) < 0:
                root = '%.2f V' % brentq(m, 0.0, 40.0, xtol=ROOT_TOL)
            cells.append('PART %.1f %s' % (part, root))
        out.write('cidcurve %+d | %s\n' % (typ, ' | '.join(cells)))
    out.write('# least C_ID (F per cell) and where (V), default parameters\n')
    for typ in (1, -1):
        for vg, part in ((30.0, 5.0), (40.0, 4.5), (34.0, 4.4), (28.5, 4.8)):
            least = least_cid(pb.params(TYPE=typ, PART=part), vg)
            out.write('cidat %+d VG %.1f PART %.2f | %+.4e %.1f\n' % ((typ, vg, part) + least))


SOURCE_FORWARD_V = np.geomspace(1e-4, 5.0, 160)
SOURCE_PARTS = (0.55, 0.6, 0.7, 0.8, 0.95)


def least_css_forward(p, vg):
    return min(pb.source_cap(p, vg, x, pb.BUILT) for x in SOURCE_FORWARD_V)


def forward_grid(p, gates):
    """C[S,S] over the gates and SOURCE_FORWARD_V."""
    return [[pb.source_cap(p, g, x, pb.BUILT) for x in SOURCE_FORWARD_V] for g in gates]


def css_forward(out):
    out.write('# C[S,S] in forward conduction, default parameters: per type and PART the gate '
              'voltages between which the least C[S,S] over V(CORE_ID,S) in 1e-4 V to 5 V is '
              'negative (root finding); then the least C[S,S] (F per cell) over the gate, '
              'V(CORE_ID,S) and PART 0.55 to 0.95 (minimisation) and where\n')
    gates = np.linspace(-1.5, 0.5, 81)
    for typ in (1, -1):
        best = (math.inf,)
        for part in SOURCE_PARTS:
            p = pb.params(TYPE=typ, PART=part)
            grid = forward_grid(p, gates)
            least = [min(row) for row in grid]
            runs = pb.negative_runs(functools.partial(least_css_forward, p), gates, least, ROOT_TOL,
                                    -math.inf, math.inf)
            spans = ['%.4f V to %.4f V' % (lo, hi) for _, _, lo, hi in runs]
            for g, row in zip(gates, grid):
                for x, c in zip(SOURCE_FORWARD_V, row):
                    if c < best[0]:
                        best = (c, part, g, x)
            out.write('cssfwd %+d %.2f | %s\n' % (typ, part, ', '.join(spans) or '-'))

        def f(z):
            part = min(max(z[0], SOURCE_PARTS[0]), SOURCE_PARTS[-1])
            return pb.source_cap(pb.params(TYPE=typ, PART=part), z[1], math.exp(z[2]), pb.BUILT)
        r = minimize(f, [best[1], best[2], math.log(best[3])], method='Nelder-Mead',
                     options={'xatol': 1e-7, 'fatol': 1e-26, 'maxiter': 4000})
        part = min(max(r.x[0], SOURCE_PARTS[0]), SOURCE_PARTS[-1])
        out.write('cssfwdleast %+d | grid %+.4e | minimised %+.4e at PART %.4f VG %+.4f V '
                  'V(CORE_ID,S) %.4f V\n' % (typ, best[0], r.fun, part, r.x[1], math.exp(r.x[2])))


class written_share:
    """The transcription with the XDEP1 share left on QG for a block."""

    def __enter__(self):
        self.plain = R.evaluate
        R.evaluate = functools.partial(self.plain, xdep1_share_on_gate=True)

    def __exit__(self, *exc):
        R.evaluate = self.plain


def source_cap_zero_slots(p, vg, vis, split, h=1e-6):
    """pb.source_cap with psisat_val's derivative slots zero: the displaced
    evaluations take its values at the state itself."""
    v, up, down = pb.source_states(p, vg, vis, h)
    frozen = pp.frozen_psisat()
    with pb.blend(split):
        with frozen:
            pb.oc.node_values(p, v, False)
        charges = []
        for w in (up, down):
            frozen.next = 0
            with frozen:
                charges.append(pb.oc.node_values(p, w, False)[1]['S'])
    return (charges[0] - charges[1]) / (2 * h)


def css_reverse(out):
    volts = pb.SOURCE_V['reverse']
    out.write('# C[S,S] in reverse conduction, default parameters, VG %s, V(CORE_ID,S) %.3g V to '
              '%.3g V (%d states per type and PART): states where it is <= 0 and the least '
              '(F per cell), built | plain split | as written (plain split, XDEP1 share on QG), '
              'psisat_val differentiated exactly | as written, psisat_val\'s zero slots\n'
              % (list(pb.SOURCE_VG), max(volts), min(volts), len(volts) * len(pb.SOURCE_VG)))
    for typ in (1, -1):
        for part in pb.SCAN_PARTS:
            p = pb.params(TYPE=typ, PART=part)
            cells = []
            for split, written, cap in ((pb.BUILT, False, pb.source_cap),
                                        (pb.unblended, False, pb.source_cap),
                                        (pb.unblended, True, pb.source_cap),
                                        (pb.unblended, True, source_cap_zero_slots)):
                if written:
                    with written_share():
                        caps = [cap(p, g, x, split) for g in pb.SOURCE_VG for x in volts]
                else:
                    caps = [pb.source_cap(p, g, x, split) for g in pb.SOURCE_VG for x in volts]
                cells.append('%4d %+.3e' % (sum(not c > 0 for c in caps), min(caps)))
            out.write('cssrev %+d %.2f | %s\n' % (typ, part, ' | '.join(cells)))
    out.write('# C[S,S] at PART 5, VG 5 V, V(CORE_ID,S) -100 V: built | plain split | as written | '
              'as written, zero slots\n')
    for typ in (1, -1):
        p = pb.params(TYPE=typ, PART=5.0)
        built = pb.source_cap(p, 5.0, -100.0, pb.BUILT)
        plain = pb.source_cap(p, 5.0, -100.0, pb.unblended)
        with written_share():
            written = pb.source_cap(p, 5.0, -100.0, pb.unblended)
            zero = source_cap_zero_slots(p, 5.0, -100.0, pb.unblended)
        out.write('cssrevat %+d | %+.4e | %+.4e | %+.4e | %+.4e\n' % (typ, built, plain, written, zero))


def main():
    out = sys.stdout
    out.write('# written by blend_boundaries.py; do not edit by hand\n')
    cid_boundaries(out)
    cid_sign_map(out, 'defaults', {})
    css_forward(out)
    css_reverse(out)


if __name__ == '__main__':
    main()
