#!/usr/bin/python3
"""The drift-region avalanche law at the parameter reference's quoted state
(docs/circuits/avalanche_breakdown_aim.cir: TORVEX_CORE, NCELL = 1e4,
2.5 A into the drain, the gate through 10 ohm to 0 V, the rise held at
11 K), from the independent transcription in torvex_core_reference.py (not
from the C++).

At the host's operating point of each device (HOST_OP, its node voltages
as vxrsim prints them) the transcription gives VDRC, the drift voltage the
pinched part holds (hypfm1(VDRX + VXB, VPDRE, 8), captured from its
pinch_limit), the drift current and the avalanche current. The law's
breakdown voltage beyond VDRC, E = A2DR / ln(A1DR x the drift current / I)
at I = the avalanche current, is printed beside the drain voltage less VDRC
(A3DR = 0: no resistive term).

Then the law aimed: with VDRC and the drift current of the first device
held, the A2DR that aims a breakdown voltage BV at a current I is
(BV - VDRC) x ln(A1DR x IDRIFT / I), and the A2DR that scales the whole
voltage is 3000 x BV / V(D); docs/circuits/avalanche_breakdown_knee.cir
runs both.

Run from the repository root:
    /usr/bin/python3 tests/torvex_core/reference/avalanche_breakdown_law.py \\
        > tests/torvex_core/reference/avalanche_breakdown_law.txt
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import torvex_core_reference as R  # noqa: E402

TSIM = 300.15
RISE = 11.0
CURRENT = 2.5
DEVICE = {'NCELL': 1e4, 'RTHCALC': 2, 'RTH': 1.0, 'CTH': 1e-4}
# (A1DR, A2DR, V(D), V(CORE_ID)) of N1, N2, N3; gate, S, B, CORE_B1,
# CORE_B2, IB_DIODE1 and IB_DIODE3 at 0
HOST_OP = (
    (5e13, 3000.0, 289.34448033831558, 3.1119979717379076),
    (5e13, 3300.0, 307.94311543317394, 3.2071289557477609),
    (5e14, 3000.0, 265.6355961723084, 2.9861786053818711),
)
AIMS = ((220.0, 2.5), (350.0, 2.5), (500.0, 2.5), (650.0, 1e-3))


def law(a1dr, a2dr, vd, vid):
    p = dict(R.DEFAULTS, A1DR=a1dr, A2DR=a2dr, **DEVICE)
    v = R.volts(D=vd, ID=vid, TINT=RISE)
    seen = []
    plain = R.pinch_limit

    def capture(vdry, vpdre):
        result = plain(vdry, vpdre)
        seen.append(result[0])
        return result
    R.pinch_limit = capture
    try:
        out = R.evaluate(p, TSIM, v, R.ZERO_DDT)[2]
    finally:
        R.pinch_limit = plain
    return seen[-1], out['IDRIFT'], out['IAVDR']


def main():
    print('# written by avalanche_breakdown_law.py; do not edit by hand')
    print('# A1DR A2DR | V(D) | VDRC | drift current | avalanche current | '
          'V(D) - VDRC | A2DR / ln(A1DR IDRIFT / IAVDR)')
    first = None
    for a1dr, a2dr, vd, vid in HOST_OP:
        vdrc, idrift, iavdr = law(a1dr, a2dr, vd, vid)
        log = math.log(a1dr * idrift / iavdr)
        first = first or (vdrc, log)
        print('law %.0e %.0f | %.4f V | %.4f V | %.4e A | %.6f A | %.4f V | %.4f V'
              % (a1dr, a2dr, vd, vdrc, idrift, iavdr, vd - vdrc, a2dr / log))
    vdrc, log = first
    print('# A2DR aiming BV at a current I: by the law with the first device\'s VDRC and drift '
          'current | scaling the whole voltage (at 2.5 A)')
    for bv, current in AIMS:
        aimed = (bv - vdrc) * (log + math.log(CURRENT / current))
        scaled = '%.1f' % (3000.0 * bv / HOST_OP[0][2]) if current == CURRENT else '-'
        print('aim %.0f V at %g A | %.1f | %s' % (bv, current, aimed, scaled))


if __name__ == '__main__':
    main()
