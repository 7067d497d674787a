#!/usr/bin/python3
"""Error of a transient against the exact response of the peer benchmark's RC ladder.

The ladder (bench_host_peer's rc_ladder/N: N sections of 100 ohm and 10 pF
behind PULSE(0 1 0 0.5u 0.5u 4u 20u)) is linear: C v' = -G v + g u(t) e1.
With G symmetric and C the same on every node, v = Q z with z' = L z + b u(t)
in the eigenbasis, solved exactly over each linear piece of u.

  rc_ladder_exact.py N vxrsim.tran.csv [ngspice.raw ...]

prints the largest error over V(n1), V(n10), V(n30), V(nN) of each file at
its own time points (the CSV as printed, an ASCII raw file, from ngspice -b -r
with SPICE_ASCIIRAWFILE=1, at the points the peer accepted).
"""
import csv
import sys

import numpy as np

R, C = 100.0, 10e-12
CORNERS = [0.0, 0.5e-6, 4.5e-6, 5e-6, 20e-6]
LEVELS = [0.0, 1.0, 1.0, 0.0, 0.0]


def ladder(n):
    g = 1.0 / R
    G = np.zeros((n, n))
    for k in range(n):  # section k: from node k-1 (the source for k = 0) to node k
        G[k, k] += g
        if k > 0:
            G[k - 1, k - 1] += g
            G[k, k - 1] -= g
            G[k - 1, k] -= g
    lam, Q = np.linalg.eigh(-G / C)
    return lam, Q, Q[0, :] * g / C


def exact(n, times, probes):
    lam, Q, b = ladder(n)

    def advance(z, t0, t1, piece):
        tau = t1 - t0
        if tau <= 0:
            return z
        slope = (LEVELS[piece + 1] - LEVELS[piece]) / (CORNERS[piece + 1] - CORNERS[piece])
        u0 = LEVELS[piece] + slope * (t0 - CORNERS[piece])
        lt = lam * tau
        em1 = np.expm1(lt)
        ramp = np.where(np.abs(lt) < 1e-4, tau * tau / 2 * (1 + lt / 3), (em1 - lt) / lam**2)
        return np.exp(lt) * z + b * (u0 * em1 / lam + slope * ramp)

    out = np.zeros((len(times), len(probes)))
    z, now = np.zeros(n), 0.0
    for i in np.argsort(times):
        t = times[i]
        while True:
            piece = max(k for k in range(len(CORNERS) - 1) if CORNERS[k] <= now)
            end = CORNERS[piece + 1]
            if t <= end or piece == len(CORNERS) - 2:
                z, now = advance(z, now, t, piece), t
                break
            z, now = advance(z, now, end, piece), end
        v = Q @ z
        out[i] = [v[p - 1] for p in probes]
    return out


def read_csv(path, probes):
    rows = list(csv.reader(open(path)))
    head = [h.strip('"').lower() for h in rows[0]]
    cols = [head.index("v(n%d)" % p) for p in probes]
    data = np.array([[float(x) for x in r] for r in rows[1:] if r])
    return data[:, 0], data[:, cols]


def raw_table(path):
    """An ASCII raw file's variable names (lower case) and its points, one row each."""
    lines = open(path, errors="replace").read().split("\n")
    field = lambda key: int(next(l for l in lines if l.startswith(key)).split(":")[1])
    nvars, npoints = field("No. Variables"), field("No. Points")
    at = lines.index("Variables:") + 1
    names = [lines[at + k].split()[1].lower() for k in range(nvars)]
    tokens = " ".join(lines[lines.index("Values:") + 1:]).split()
    data = np.array([[float(x) for x in tokens[p * (nvars + 1) + 1:(p + 1) * (nvars + 1)]] for p in range(npoints)])
    return names, data


def read_raw(path, probes):
    names, data = raw_table(path)
    return data[:, 0], data[:, [names.index("v(n%d)" % p) for p in probes]]


def main():
    n = int(sys.argv[1])
    probes = [1, 10, 30, n]
    for path in sys.argv[2:]:
        t, v = (read_raw if path.endswith(".raw") else read_csv)(path, probes)
        err = np.abs(v - exact(n, t, probes)).max(axis=0)
        print("%s: %d points, largest error %.2e (per probe %s)" % (path, len(t), err.max(),
                                                                     " ".join("%.1e" % e for e in err)))


if __name__ == "__main__":
    main()
