#!/usr/bin/python3
"""Errors of kept peer-benchmark outputs against references computed here, apart from peer_exact.h.

  peer_exact_check.py FAMILY N FILE...

FAMILY is rc_mesh (up to about 1e3 nodes in the mesh's dense eigenbasis,
above that by its separable modes in the Laplace domain), diode_net or
rectifier_bank; FILE a vxrsim CSV (FILE.KIND.csv) or an ASCII raw file of
ngspice's (bench_host_peer --keep=DIR). Prints each file's largest error
relative to the reference's largest magnitude, as bench_host_peer's columns.
The RC ladder's is bench/rc_ladder_exact.py.
"""
import csv
import math
import sys

import numpy as np
from scipy.integrate import solve_ivp
from scipy.linalg import eigh

from rc_ladder_exact import raw_table

IS, CJ = 1e-14, 1e-12
VT = 1.380649e-23 * 300.15 / 1.602176634e-19
CORNERS = [0.0, 0.5e-6, 4.5e-6, 5e-6, 20e-6]
LEVELS = [0.0, 1.0, 1.0, 0.0, 0.0]


def pulse(t):
    return float(np.interp(t, CORNERS, LEVELS))


DENSE_MESH_NODES = 1100  # the largest mesh solved in its dense eigenbasis
TALBOT_NODES = 24  # Talbot's contour: truncation and rounding both near 1e-12


def mesh_modes(k, times):
    """The k x k mesh in the Laplace domain: without the source's g into node 0
    it is separable (path cosines, rates g (mu_i + mu_j) / c); with it,
    V_p = g h_p U / (1 + g h_0), h_p(s) = sum of phi_p phi_0 / (g (mu_i + mu_j) + s c).
    The pulse is a sum of ramps at its corners, each ramp's response inverted
    on Talbot's fixed contour."""
    g, c = 1e-3, 1e-12
    m = np.arange(k)
    mu = 2 - 2 * np.cos(m * np.pi / k)
    norm = np.where(m == 0, math.sqrt(1.0 / k), math.sqrt(2.0 / k))

    def phi(node):
        return norm * np.cos(m * np.pi * (node + 0.5) / k)

    rates = (g * (mu[:, None] + mu[None, :])).ravel()
    p0 = phi(0)
    weights = np.array([np.outer(phi(a) * p0, phi(b) * p0).ravel() for a, b in [(0, 0), (k // 2, k // 2), (k - 1, k - 1)]])
    M = TALBOT_NODES
    th = np.arange(1, M) * np.pi / M
    cot = 1 / np.tan(th)

    def ramp(tau):
        r = 2 * M / (5 * tau)
        s = np.concatenate([[r], r * th * (cot + 1j)])
        w = np.concatenate([[0.5], 1 + 1j * (th + (th * cot - 1) * cot)])
        h = weights @ (1 / (rates[:, None] + c * s[None, :]))  # probes x nodes; probe 0 is node 0
        F = g * h / ((1 + g * h[0]) * s**2)
        return r / M * np.real(F @ (np.exp(s * tau) * w))

    slopes = [(LEVELS[p + 1] - LEVELS[p]) / (CORNERS[p + 1] - CORNERS[p]) for p in range(len(CORNERS) - 1)]
    kinks = [(CORNERS[p], slopes[p] - (slopes[p - 1] if p else 0.0)) for p in range(len(slopes))]
    out = []
    for t in times:
        out.append(sum((a * ramp(t - t0) for t0, a in kinks if t > t0 and a != 0), np.zeros(3)))
    return np.array(out)


def mesh(n, times):
    """rc_mesh/N at V(m0_0), V(mk/2_k/2), V(mk-1_k-1): C v' = -G v + g u e0, exact per linear piece."""
    k = max(2, int(round(math.sqrt(n))))
    g, c = 1e-3, 1e-12
    names = ["v(m0_0)", "v(m%d_%d)" % (k // 2, k // 2), "v(m%d_%d)" % (k - 1, k - 1)]
    if k * k > DENSE_MESH_NODES:
        return names, mesh_modes(k, times)
    G = np.zeros((k * k, k * k))

    def tie(a, b):
        G[a, a] += g
        G[b, b] += g
        G[a, b] -= g
        G[b, a] -= g

    for i in range(k):
        for j in range(k):
            if j + 1 < k:
                tie(i * k + j, i * k + j + 1)
            if i + 1 < k:
                tie(i * k + j, (i + 1) * k + j)
    G[0, 0] += g
    lam, Q = eigh(-G / c)
    b = Q[0, :] * g / c
    probes = [0, (k // 2) * k + k // 2, k * k - 1]
    out, z, now = [], np.zeros(k * k), 0.0
    for t in times:
        while True:
            piece = max(p for p in range(len(CORNERS) - 1) if CORNERS[p] <= now)
            end = CORNERS[piece + 1]
            t1 = min(t, end) if piece < len(CORNERS) - 2 else t
            tau = t1 - now
            if tau > 0:
                slope = (LEVELS[piece + 1] - LEVELS[piece]) / (CORNERS[piece + 1] - CORNERS[piece])
                u0 = LEVELS[piece] + slope * (now - CORNERS[piece])
                lt = lam * tau
                em1 = np.expm1(lt)
                ramp = np.where(np.abs(lt) < 1e-4, tau * tau / 2 * (1 + lt / 3), (em1 - lt) / lam**2)
                z = np.exp(lt) * z + b * (u0 * em1 / lam + slope * ramp)
                now = t1
            if t1 >= t:
                break
        v = Q @ z
        out.append([v[p] for p in probes])
    return names, np.array(out)


def diode_net(n, sweep):
    """diode_net/N at V(a1), V(a(N/2+1)): Newton on the tridiagonal equations to rounding."""
    from scipy.linalg import solve_banded
    idx = np.arange(1, n + 1)
    ga = 1.0 / (1000.0 + 100.0 * (idx % 10))
    gc = 1e-4
    a = np.zeros(n)
    probes = [0] + ([n // 2] if n >= 2 else [])
    out = []
    for vin in sweep:
        for _ in range(200):
            e = np.exp(a / VT)
            F = (a - vin) * ga + IS * (e - 1)
            d = ga + IS * e / VT
            F[1:] += (a[1:] - a[:-1]) * gc
            F[:-1] += (a[:-1] - a[1:]) * gc
            d[1:] += gc
            d[:-1] += gc
            ab = np.zeros((3, n))
            ab[0, 1:] = -gc
            ab[1] = d
            ab[2, :-1] = -gc
            dx = np.minimum(solve_banded((1, 1), ab, -F), 4 * VT)
            a += dx
            if np.abs(dx).max() < 1e-15:
                break
        out.append([a[p] for p in probes])
    return ["v(a1)", "v(a%d)" % (n // 2 + 1)][:len(probes)], np.array(out)


def rectifier(n, times):
    """rectifier_bank/N at V(o1), V(o(N/2+1)): one stage per probe, Radau at rtol 1e-12."""
    stages = [1] + ([n // 2 + 1] if n >= 2 else [])
    cols = []
    for s in stages:
        rl = 1000.0 + 100.0 * (s % 10)

        # x = (vd, vo): the junction's charge CJ vd; the node a between the 1 ohm and the diode.
        def f(t, x):
            vd, vo = x
            vin = 5.0 * math.sin(2 * math.pi * 1e6 * t)
            i_rs = vin - (vd + vo)  # through 1 ohm
            idd = IS * math.expm1(vd / VT)
            # a: i_rs = idd + CJ vd'; o: idd + CJ vd' = C vo' + vo / rl
            dvo = (i_rs - vo / rl) / 10e-9
            dvd = (i_rs - idd) / CJ - dvo
            return [dvd, dvo]

        sol = solve_ivp(f, (0, max(times)), [0.0, 0.0], method="Radau", rtol=1e-12, atol=1e-15, dense_output=True,
                        max_step=1e-9)
        cols.append(sol.sol(np.asarray(times))[1])
    return ["v(o%d)" % s for s in stages], np.array(cols).T


def read(path):
    if path.endswith(".raw"):
        return raw_table(path)
    rows = list(csv.reader(open(path)))
    names = [h.strip('"').lower() for h in rows[0]]
    return names, np.array([[float(x) for x in r] for r in rows[1:] if r])


def main():
    family, n = sys.argv[1], int(sys.argv[2])
    make = {"rc_mesh": mesh, "diode_net": diode_net, "rectifier_bank": rectifier}[family]
    for path in sys.argv[3:]:
        names, data = read(path)
        x = data[:, 0]
        probes, ref = make(n, x)
        got = np.array([data[:, names.index(p)] for p in probes]).T
        err = np.abs(got - ref).max() / np.abs(ref).max()
        print("%s: %d points, largest error %.2e" % (path, len(x), err))


if __name__ == "__main__":
    main()
