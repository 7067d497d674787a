#!/usr/bin/python3
"""The device's self-heating rise against V(TINT), from the independent
transcription in torvex_core_reference.py (not from the C++): the rise is
V(TINT) x TSCALE bounded smoothly to (0, 1500) K, hypf(x, 0.1) less
hypf(hypf(x, 0.1) - 1500, 0.1), so it is about 0.1 K where V(TINT) is 0.

At no power and at V(TINT) of docs/circuits/self_heating_default.cir
(TORVEX_CORE, NCELL = 1e4, RTHCALC = 0, 20 V on the drain and 4 V on the
gate: 765 W), as vxrsim prints it.

Run from the repository root:
    /usr/bin/python3 tests/torvex_core/reference/self_heating_rise.py \\
        > tests/torvex_core/reference/self_heating_rise.txt
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import torvex_core_reference as R  # noqa: E402

V_TINT = 7.6462591895803137e-05  # V: the circuit's operating point


def rise(x):
    r1 = R.hypf(x, 0.1)
    return r1 - R.hypf(r1 - 1500, 0.1)


def main():
    print('# written by self_heating_rise.py; do not edit by hand')
    print('# V(TINT) (V) | the device\'s rise (K)')
    for v in (0.0, V_TINT):
        print('rise %.4e | %.6f' % (v, rise(v)))
    print('the power adds %.2e K' % (rise(V_TINT) - rise(0.0)))


if __name__ == '__main__':
    main()
