#!/usr/bin/python3
"""Reference output voltage of a half-wave rectifier fed through a line impedance.

Circuit: vs = 10 sin(2*pi*60*t) -> RS -> LS -> diode (anode in, cathode out)
-> out, with C1 = 1 mF and R1 = 50 ohm from out to ground, everything at rest
at t = 0.  The diode is i = IS (exp(vd/(N Vt)) - 1), IS = 1e-14, N = 1,
T = 300.15 K.

The diode junction capacitance is taken in the CJ -> 0 limit, which turns the
circuit into a piecewise problem:

  conducting:  LS di/dt = vs - RS i - vd(i) - vout,  C1 dvout/dt = i - vout/R1,
               vd(i) = N Vt ln(1 + i/IS); integrated with Radau and an
               analytic Jacobian (stiff near i = 0).
  off:         i = 0 and vout = v0 exp(-(t - t0)/(R1 C1)) exactly.

Conduction ends when i has fallen below I_OFF while vs < vout, or when vs
drops below vout while i < I_OFF (quasi-static low-level conduction).  It
restarts from i = 0 at the root of vs(t) = vout(t), found by bisection-type
root finding to full double precision.

The table lists v(out) for each (RS, LS) at two solver tolerances; the
difference column is the convergence check.

  --cj RS LS [PERIODS]  also integrates the full model with CJ = 1 pF for the
                        given number of mains periods and prints the change in
                        v(out) against the CJ -> 0 result.  While the diode is
                        reverse biased the LS-CJ-C1 loop is linear and is
                        propagated in closed form; only the stretches around
                        conduction are integrated numerically.
"""

import math
import sys
import time

import numpy as np
from scipy.integrate import solve_ivp
from scipy.optimize import brentq

K_BOLTZ = 1.380649e-23
Q_E = 1.602176634e-19
TEMP = 300.15
IS = 1e-14
N_EMIS = 1.0
NVT = N_EMIS * K_BOLTZ * TEMP / Q_E

VA = 10.0
FREQ = 60.0
OMEGA = 2.0 * math.pi * FREQ
C1 = 1e-3
R1 = 50.0
TAU = R1 * C1
CJ = 1e-12

I_OFF = 1e-9  # A; below this, with vs < vout, the diode counts as off
SCAN = 1.0 / FREQ / 4000.0  # grid for bracketing the restart instant


def vs(t):
    return VA * math.sin(OMEGA * t)


def vd_of_i(i):
    x = i / IS
    if x > -0.5:
        return NVT * math.log1p(x)
    # C1-continuous linear extension, only reached by Newton iterates
    return NVT * (math.log(0.5) + 2.0 * (x + 0.5))


def dvd_di(i):
    x = i / IS
    if x > -0.5:
        return NVT / (IS * (1.0 + x))
    return 2.0 * NVT / IS


def vout_cj0(rs, ls, t_end, rtol, atol):
    """v(out) at t_end in the CJ -> 0 limit."""

    def rhs(t, y):
        i, v = y
        return [(vs(t) - rs * i - vd_of_i(i) - v) / ls, (i - v / R1) / C1]

    def jac(t, y):
        i, _ = y
        return [[-(rs + dvd_di(i)) / ls, -1.0 / ls], [1.0 / C1, -1.0 / TAU]]

    def turn_off(t, y):
        return max(y[0] - I_OFF, vs(t) - y[1])

    turn_off.terminal = True
    turn_off.direction = -1

    t, y = 0.0, [0.0, 0.0]
    while True:
        sol = solve_ivp(rhs, (t, t_end), y, method="Radau", jac=jac,
                        rtol=rtol, atol=[atol, atol], events=turn_off,
                        first_step=1e-12)
        if sol.status == 0:
            return sol.y[1, -1]
        if sol.status != 1:
            raise RuntimeError(sol.message)
        t_off = sol.t_events[0][0]
        v_off = sol.y_events[0][0][1]

        def gap(tt):
            return vs(tt) - v_off * math.exp(-(tt - t_off) / TAU)

        a = t_off
        while True:
            b = min(a + SCAN, t_end)
            if gap(b) >= 0.0:
                break
            if b >= t_end:
                return v_off * math.exp(-(t_end - t_off) / TAU)
            a = b
        t = brentq(gap, a, b, xtol=1e-18, rtol=8.9e-16, maxiter=200)
        y = [0.0, v_off * math.exp(-(t - t_off) / TAU)]


class WithJunctionCap:
    """Full model with CJ: state (inductor current, vd, vout)."""

    V_LIN = -0.1  # V; upper envelope of vd below this -> diode is a constant -IS

    def __init__(self, rs, ls, cj):
        self.rs, self.ls, self.cj = rs, ls, cj
        a = np.array([[-rs / ls, -1.0 / ls, -1.0 / ls],
                      [1.0 / cj, 0.0, 0.0],
                      [1.0 / C1, 0.0, -1.0 / TAU]])
        self.phasor = np.linalg.solve(1j * OMEGA * np.eye(3) - a,
                                      np.array([VA / ls, 0.0, 0.0], complex))
        self.x_dc = -np.linalg.solve(a, np.array([0.0, IS / cj, 0.0]))
        self.lam, self.vec = np.linalg.eig(a)
        self.vec_inv = np.linalg.inv(self.vec)
        self.ring = [k for k in range(3) if self.lam[k].imag > 0][0]
        self.slow = [k for k in range(3) if self.lam[k].imag == 0]

    def forced(self, t):
        return (self.phasor * np.exp(1j * OMEGA * t)).imag + self.x_dc

    def linear_from(self, t0, x0):
        """Closed-form state and upper envelope of vd while reverse biased."""
        c = self.vec_inv @ (x0 - self.forced(t0))

        def state(t):
            return (self.vec @ (c * np.exp(self.lam * (t - t0)))).real + self.forced(t)

        def vd_envelope(t):
            d = t - t0
            slow = sum((self.vec[1, k] * c[k] * np.exp(self.lam[k] * d)).real
                       for k in self.slow)
            k = self.ring
            ring = 2.0 * abs(self.vec[1, k] * c[k]) * math.exp(self.lam[k].real * d)
            return self.forced(t)[1] + slow + ring

        return state, vd_envelope

    def rhs(self, t, y):
        i, u, v = y
        e = math.exp(min(u / NVT, 200.0))
        return [(vs(t) - self.rs * i - u - v) / self.ls,
                (i - IS * (e - 1.0)) / self.cj,
                (i - v / R1) / C1]

    def jac(self, t, y):
        u = y[1]
        e = math.exp(min(u / NVT, 200.0))
        return [[-self.rs / self.ls, -1.0 / self.ls, -1.0 / self.ls],
                [1.0 / self.cj, -IS * e / NVT / self.cj, 0.0],
                [1.0 / C1, 0.0, -1.0 / TAU]]

    def vout(self, t_end, rtol=1e-9, chunk=2e-5):
        t, x, numeric = 0.0, np.zeros(3), True
        while t < t_end:
            if numeric:
                t1 = min(t + chunk, t_end)
                sol = solve_ivp(self.rhs, (t, t1), x, method="Radau",
                                jac=self.jac, rtol=rtol,
                                atol=[1e-12, 1e-9, 1e-12], first_step=1e-12)
                if sol.status != 0:
                    raise RuntimeError(sol.message)
                t, x = t1, sol.y[:, -1]
                if abs(x[0]) < 1e-3 and vs(t) < x[2] and x[1] < self.V_LIN:
                    _, env = self.linear_from(t, x)
                    numeric = env(t) >= self.V_LIN - 0.05
            else:
                state, env = self.linear_from(t, x)
                a = t
                while True:
                    b = min(a + SCAN, t_end)
                    if env(b) >= self.V_LIN or b >= t_end:
                        break
                    a = b
                if env(b) < self.V_LIN:
                    return state(t_end)[2]
                t = brentq(lambda tt: env(tt) - self.V_LIN, a, b, xtol=1e-15)
                x, numeric = state(t), True
        return x[2]


def main(argv):
    if len(argv) >= 3 and argv[0] == "--cj":
        rs, ls = float(argv[1]), float(argv[2])
        periods = int(argv[3]) if len(argv) > 3 else 2
        t_end = periods / FREQ
        start = time.time()
        v0 = vout_cj0(rs, ls, t_end, 1e-10, 1e-13)
        v1 = WithJunctionCap(rs, ls, CJ).vout(t_end)
        print(f"RS={rs:g} LS={ls:g} t={t_end:.6g} s: v(CJ->0)={v0:.12f} "
              f"v(CJ={CJ:g})={v1:.12f} diff={v1 - v0:+.3e} V "
              f"({time.time() - start:.1f} s)")
        return

    tols = ((1e-10, 1e-13), (1e-11, 1e-14))
    cases = [(rs, ls, 0.5) for rs in (0.1, 1.0, 5.0) for ls in (100e-6, 1e-3, 10e-3)]
    cases.append((1.0, 1e-3, 2.0))
    start = time.time()
    print(f"{'RS':>5} {'LS':>7} {'t/s':>4} {'v(out) rtol=1e-10':>19} "
          f"{'v(out) rtol=1e-11':>19} {'difference':>11}")
    for rs, ls, t_end in cases:
        coarse, fine = (vout_cj0(rs, ls, t_end, *tol) for tol in tols)
        print(f"{rs:5g} {ls:7g} {t_end:4g} {coarse:19.12f} {fine:19.12f} "
              f"{fine - coarse:+11.2e}", flush=True)
    print(f"runtime {time.time() - start:.1f} s")


if __name__ == "__main__":
    main(sys.argv[1:])
