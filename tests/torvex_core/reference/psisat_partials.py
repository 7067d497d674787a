#!/usr/bin/python3
"""What psisat_val's zero derivative slots would do to the small-signal
matrices of TORVEX_CORE, from the independent transcription in
torvex_core_reference.py (not from the C++).

The loads differentiate psisat_val exactly in all its arguments; its
exported derivative entry point gives zero slots. Values are the same
either way. Here the partials are central differences of the
transcription: "exact" as they come, "zero slots" with every psisat_val
call of a displaced evaluation returning its value at the operating point
(the chain rule through psisat_val then gives 0).

Operating points: SEED's POINTS draws of V(G) in [-2, 15] V and V(D) in
[-5, 50] V, S and B at 0, NCELL = 1e4, every other parameter at its
default, the temperature held at 27 C; the internal nodes solved for zero
static current. At each, the admittance at 1 MHz reduced to the terminals
D, G, S, B (internal nodes eliminated); the conductance matrix is its real
part, the capacitance matrix its imaginary part over w. Entries at least
0.1 of their matrix's largest magnitude (exact) are compared.

Run from the repository root:
    /usr/bin/python3 tests/torvex_core/reference/psisat_partials.py \\
        > tests/torvex_core/reference/psisat_partials.txt
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import overlap_capacitance as oc  # noqa: E402
import torvex_core_reference as ref  # noqa: E402

POINTS = 44
SEED = 20261213
FREQ = 1e6
SIGNIFICANT = 0.1
TERMINALS = oc.TERMINALS
NODES = oc.TERMINALS + oc.INTERNAL
PARAMS = dict(ref.DEFAULTS, NCELL=1e4)


class frozen_psisat:
    """Within the block, record psisat_val's values in the evaluation at
    the operating point and return them, in call order, in the displaced
    ones."""

    def __init__(self):
        self.plain = ref.psisat_val
        self.values = []
        self.next = None

    def __call__(self, *args):
        if self.next is None:
            value = self.plain(*args)
            self.values.append(value)
            return value
        value = self.values[self.next]
        self.next += 1
        return value

    def __enter__(self):
        ref.psisat_val = self
        return self

    def __exit__(self, *exc):
        ref.psisat_val = self.plain


def matrices(v, zero_slots):
    """G and C over NODES by central differences."""
    n = len(NODES)
    g, c = np.zeros((n, n)), np.zeros((n, n))
    if zero_slots:
        frozen = frozen_psisat()
        with frozen:
            oc.node_values(PARAMS, v, False)
    for j, node in enumerate(NODES):
        sides = []
        for step in (oc.H, -oc.H):
            w = dict(v)
            w[node] += step
            if zero_slots:
                frozen.next = 0
                with frozen:
                    sides.append(oc.node_values(PARAMS, w, False))
            else:
                sides.append(oc.node_values(PARAMS, w, False))
        (iu, qu), (idn, qd) = sides
        for k, m in enumerate(NODES):
            g[k, j] = (iu[m] - idn[m]) / (2 * oc.H)
            c[k, j] = (qu[m] - qd[m]) / (2 * oc.H)
    return g, c


def terminal_matrices(v, zero_slots):
    g, c = matrices(v, zero_slots)
    w = 2 * np.pi * FREQ
    y = g + 1j * w * c
    t, i = slice(0, len(TERMINALS)), slice(len(TERMINALS), None)
    yt = y[t, t] - y[t, i] @ np.linalg.solve(y[i, i], y[i, t])
    return yt.real, yt.imag / w


def largest_change(exact, zero):
    """Largest |zero / exact - 1| over the significant entries, and which."""
    big = np.abs(exact) >= SIGNIFICANT * np.max(np.abs(exact))
    change = np.where(big, np.abs(zero / np.where(big, exact, 1.0) - 1), 0.0)
    k = np.unravel_index(np.argmax(change), change.shape)
    return change[k], k


def main():
    print('# psisat_val exact against zero derivative slots, written by psisat_partials.py')
    print('# per point: V(G) V(D) | largest change of a significant capacitance entry, '
          'the entry, exact and zero-slot values (F) | the same for the conductances (S)')
    rng = np.random.default_rng(SEED)
    worst_c, worst_g, residual = (0.0,), (0.0,), 0.0
    for _ in range(POINTS):
        vg, vd = rng.uniform(-2.0, 15.0), rng.uniform(-5.0, 50.0)
        v, r = oc.operating_point(PARAMS, vd, vg, False)
        residual = max(residual, r)
        ge, ce = terminal_matrices(v, False)
        gz, cz = terminal_matrices(v, True)
        dc, kc = largest_change(ce, cz)
        dg, kg = largest_change(ge, gz)
        name = 'C[%s,%s]' % (TERMINALS[kc[0]], TERMINALS[kc[1]])
        gname = 'dI(%s)/dV(%s)' % (TERMINALS[kg[0]], TERMINALS[kg[1]])
        print('%6.2f %6.2f | %8.1f %% %-8s %+.4e %+.4e | %8.1f %% %-12s %+.4e %+.4e'
              % (vg, vd, 100 * dc, name, ce[kc], cz[kc], 100 * dg, gname, ge[kg], gz[kg]))
        worst_c = max(worst_c, (dc, name, vg, vd))
        worst_g = max(worst_g, (dg, gname, vg, vd))
    print('largest capacitance change %.1f %% (%s at V(G) %.2f V, V(D) %.2f V)'
          % ((100 * worst_c[0],) + worst_c[1:]))
    print('largest conductance change %.1f %% (%s at V(G) %.2f V, V(D) %.2f V)'
          % ((100 * worst_g[0],) + worst_g[1:]))
    print('largest internal residual %.1e A' % residual)


if __name__ == '__main__':
    main()
