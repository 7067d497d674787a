#!/usr/bin/python3
"""Where the real part of TORVEX_EN's drain impedance at the avalanche clamp
state turns negative, on the transcriptions (avalanche_clamp_modes.py's
circuit and state: 2.5 A forced into the drain, the gate through 10 ohm to
0 V, the rise held at 11 K, every digit at 50 digits).

Z = V(D) / I into D, the drain fed by a current source, as
avalanche_clamp_modes.impedance computes it; the frequency where Re Z = 0
is found by root finding in log f between 10 MHz and 1 GHz, and Z is
printed at a few frequencies around it for the host's .ac to be set beside
(bench/switching/uis_avalanche_clamp_state.cir with its .ac changed, as
docs/models.md gives it).

Run from the repository root (about a minute):
    /usr/bin/python3 tests/torvex_core/reference/avalanche_drain_impedance.py \\
        > tests/torvex_core/reference/avalanche_drain_impedance.txt
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import avalanche_clamp_modes as acm  # noqa: E402

SHOWN = (1e8, 1.5e8, 2e8, 2.5e8, 3e8, 1e9, 1e10)


def main():
    print('# written by avalanche_drain_impedance.py; do not edit by hand')
    en = acm.Case('TORVEX_EN as built')
    x, r0, r1 = en.dc_state()
    print('# clamp state of TORVEX_EN: largest current residual at the host\'s point %.3e A, '
          'solved %.3e A' % (r0, r1))

    def re_z(u):
        return mp.re(acm.impedance(en, x, mp.power(10, u)))
    u0 = mp.findroot(re_z, (7, 9), solver='anderson', tol=mp.mpf('1e-30'))
    print('zero Re Z = 0 at %.6g Hz' % mp.power(10, u0))
    print('# f (Hz)  Re Z (ohm)  Im Z (ohm)')
    for f in SHOWN:
        z = acm.impedance(en, x, f)
        print('z %8.3e %+.6e %+.6e' % (f, mp.re(z), mp.im(z)))


if __name__ == '__main__':
    main()
