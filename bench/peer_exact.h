// Reference answers for the peer benchmark's circuits, computed apart from
// either simulator: the RC ladder and a small RC mesh exactly in the
// eigenbasis of their linear equations, a large mesh in the Laplace domain
// of its separable modes, the diode network's DC sweep by
// Newton's method to rounding on its tridiagonal equations, a rectifier's
// stage (each one sees only the ideal source) by BDF2 at a step far below
// the simulators' own. bench/rc_ladder_exact.py computes the ladder's
// independently, bench/peer_exact_check.py the others' (SciPy's Radau for the
// rectifier).
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace peer_exact {

// The diode of both dialects: IS = 1e-14, N = 1 at 27 C, constant CJ = 1 pF.
constexpr double kIs = 1e-14, kCj = 1e-12;
constexpr double kVt = 1.380649e-23 * 300.15 / 1.602176634e-19;

// PULSE(0 1 0 0.5u 0.5u 4u 20u) over the benchmarks' 10 us.
constexpr double kCorners[] = {0.0, 0.5e-6, 4.5e-6, 5e-6, 20e-6};
constexpr double kLevels[] = {0.0, 1.0, 1.0, 0.0, 0.0};
constexpr int kPieces = 4;

// C v' = -G v + g u(t) e_src for a symmetric G and one C on every node, at
// each of the sorted times: v(probe) per time, per probe.
inline std::vector<std::vector<double>> linearPulseResponse(const Eigen::MatrixXd& G, double C, int src, double g,
                                                            const std::vector<int>& probes,
                                                            const std::vector<double>& times) {
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(-G / C);
    const Eigen::VectorXd lam = es.eigenvalues();
    const Eigen::MatrixXd& Q = es.eigenvectors();
    const Eigen::VectorXd b = Q.row(src).transpose() * (g / C);
    Eigen::VectorXd z = Eigen::VectorXd::Zero(lam.size());
    double now = 0.0;
    auto advance = [&](double t1, int piece) {
        const double tau = t1 - now;
        if (tau <= 0) return;
        const double slope = (kLevels[piece + 1] - kLevels[piece]) / (kCorners[piece + 1] - kCorners[piece]);
        const double u0 = kLevels[piece] + slope * (now - kCorners[piece]);
        for (int k = 0; k < lam.size(); ++k) {
            const double l = lam[k], lt = l * tau, em1 = std::expm1(lt);
            const double ramp = std::abs(lt) < 1e-4 ? tau * tau / 2 * (1 + lt / 3) : (em1 - lt) / (l * l);
            z[k] = std::exp(lt) * z[k] + b[k] * (u0 * em1 / l + slope * ramp);
        }
        now = t1;
    };
    std::vector<std::vector<double>> out;
    for (double t : times) {
        for (;;) {
            int piece = 0;
            while (piece + 1 < kPieces && kCorners[piece + 1] <= now) ++piece;
            if (t <= kCorners[piece + 1] || piece == kPieces - 1) {
                advance(t, piece);
                break;
            }
            advance(kCorners[piece + 1], piece);
        }
        std::vector<double> row;
        for (int p : probes) row.push_back(p >= 0 ? Q.row(p).dot(z) : 0.0);
        out.push_back(std::move(row));
    }
    return out;
}

// A ladder far longer than the pulse's reach (about sqrt(t / RC) = 100
// sections in 10 us) answers at its first nodes as this many sections do,
// to within exp(-25); its far node stays at 0 to far below rounding.
constexpr long kLadderSections = 1000;

// rc_ladder/N's node numbers (1-based) at the times.
inline std::vector<std::vector<double>> rcLadder(long n, const std::vector<long>& nodes, const std::vector<double>& times) {
    const long m = std::min(n, kLadderSections);
    const double g = 1.0 / 100.0;
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(m, m);
    for (long k = 0; k < m; ++k) {
        G(k, k) += g;
        if (k > 0) {
            G(k - 1, k - 1) += g;
            G(k, k - 1) -= g;
            G(k - 1, k) -= g;
        }
    }
    std::vector<int> probes;
    for (long p : nodes) probes.push_back(p <= m ? static_cast<int>(p - 1) : -1);
    return linearPulseResponse(G, 10e-12, 0, g, probes, times);
}

// The largest mesh solved in its dense eigenbasis.
constexpr long kMeshMaxNodes = 1100;

// Nodes of Talbot's contour: its error falls as about 10^(-0.6 M) while
// rounding grows as exp(2 M / 5); at 24 both stay near 1e-12 of the answer.
constexpr int kTalbotNodes = 24;

// A k x k mesh of conductance g between neighbours, C on every node and g
// from the source into node 0, at flattened nodes (i * k + j). Without the
// source's conductance the mesh is separable: its modes are products of the
// path's cosines, at rates g (mu_i + mu_j) / C. The source's conductance is
// a rank-one term, so in the Laplace domain V_p = g h_p U / (1 + g h_0) with
// h_p(s) = sum over modes of phi(p) phi(0) / (g (mu_i + mu_j) + s C). Each
// ramp's response is inverted on Talbot's fixed contour.
inline std::vector<std::vector<double>> meshBySeparableModes(long k, double g, double C, const std::vector<long>& nodes,
                                                             const std::vector<double>& times) {
    std::vector<double> mu(k);
    for (long m = 0; m < k; ++m) mu[m] = 2.0 - 2.0 * std::cos(M_PI * static_cast<double>(m) / static_cast<double>(k));
    auto phi = [k](long m, long n) {
        const double norm = std::sqrt((m == 0 ? 1.0 : 2.0) / static_cast<double>(k));
        return norm * std::cos(M_PI * static_cast<double>(m) * (static_cast<double>(n) + 0.5) / static_cast<double>(k));
    };
    // Row 0 holds h_0's weights, row 1 + p the probe p's.
    const size_t P = nodes.size(), modes = static_cast<size_t>(k * k);
    std::vector<double> rate(modes);
    std::vector<std::vector<double>> w(P + 1, std::vector<double>(modes));
    for (long i = 0; i < k; ++i)
        for (long j = 0; j < k; ++j) {
            const size_t at = static_cast<size_t>(i * k + j);
            const double source = phi(i, 0) * phi(j, 0);
            rate[at] = g * (mu[i] + mu[j]);
            w[0][at] = source * source;
            for (size_t p = 0; p < P; ++p) w[p + 1][at] = source * phi(i, nodes[p] / k) * phi(j, nodes[p] % k);
        }
    using cd = std::complex<double>;
    // The response at every probe to the unit ramp u = t, at tau > 0.
    auto ramp = [&](double tau) {
        const int M = kTalbotNodes;
        const double r = 2.0 * M / (5.0 * tau);
        std::vector<double> y(P, 0.0);
        std::vector<cd> h(P + 1);
        for (int n = 0; n < M; ++n) {
            const double th = M_PI * n / M;
            cd s = r, weight = 0.5;
            if (n > 0) {
                const double cot = 1.0 / std::tan(th);
                s = cd(r * th * cot, r * th);
                weight = cd(1.0, th + (th * cot - 1.0) * cot);
            }
            std::fill(h.begin(), h.end(), cd(0.0));
            for (size_t m = 0; m < modes; ++m) {
                const cd inv = 1.0 / (rate[m] + s * C);
                for (size_t p = 0; p <= P; ++p) h[p] += w[p][m] * inv;
            }
            const cd common = std::exp(s * tau) * weight / ((1.0 + g * h[0]) * s * s);
            for (size_t p = 0; p < P; ++p) y[p] += (g * h[p + 1] * common).real();
        }
        for (double& v : y) v *= r / M;
        return y;
    };
    // The pulse (from 0 at t = 0) is a sum of ramps, one from each corner
    // by the change of slope there.
    std::vector<std::vector<double>> out;
    for (double t : times) {
        std::vector<double> v(P, 0.0);
        double before = 0.0;
        for (int piece = 0; piece < kPieces; ++piece) {
            const double slope = (kLevels[piece + 1] - kLevels[piece]) / (kCorners[piece + 1] - kCorners[piece]);
            if (t > kCorners[piece] && slope != before) {
                const std::vector<double> y = ramp(t - kCorners[piece]);
                for (size_t p = 0; p < P; ++p) v[p] += (slope - before) * y[p];
            }
            before = slope;
        }
        out.push_back(std::move(v));
    }
    return out;
}

// rc_mesh's k x k grid at nodes (i, j) flattened as i * k + j: in the dense
// eigenbasis up to kMeshMaxNodes, by the separable modes above that.
inline std::vector<std::vector<double>> rcMesh(long k, const std::vector<long>& nodes, const std::vector<double>& times) {
    const double g = 1e-3;
    if (k * k > kMeshMaxNodes) return meshBySeparableModes(k, g, 1e-12, nodes, times);
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(k * k, k * k);
    auto tie = [&](long a, long b) {
        G(a, a) += g, G(b, b) += g, G(a, b) -= g, G(b, a) -= g;
    };
    for (long i = 0; i < k; ++i)
        for (long j = 0; j < k; ++j) {
            if (j + 1 < k) tie(i * k + j, i * k + j + 1);
            if (i + 1 < k) tie(i * k + j, (i + 1) * k + j);
        }
    G(0, 0) += g; // from the source through 1 kohm
    std::vector<int> probes(nodes.begin(), nodes.end());
    return linearPulseResponse(G, 1e-12, 0, g, probes, times);
}

// diode_net/N at each source voltage: the voltages of the given nodes
// (1-based). Newton on the tridiagonal equations from the last point's answer.
inline std::vector<std::vector<double>> diodeNet(long n, const std::vector<long>& nodes, const std::vector<double>& sweep) {
    std::vector<double> a(n, 0.0), F(n), d(n), lo(n), up(n), dx(n);
    const double gc = 1e-4;
    std::vector<std::vector<double>> out;
    for (double vin : sweep) {
        for (int it = 0; it < 200; ++it) {
            for (long i = 0; i < n; ++i) {
                const double ga = 1.0 / (1000.0 + 100.0 * ((i + 1) % 10));
                const double e = std::exp(a[i] / kVt);
                F[i] = (a[i] - vin) * ga + kIs * (e - 1.0);
                d[i] = ga + kIs * e / kVt;
                lo[i] = up[i] = 0.0;
                if (i > 0) F[i] += (a[i] - a[i - 1]) * gc, d[i] += gc, lo[i] = -gc;
                if (i + 1 < n) F[i] += (a[i] - a[i + 1]) * gc, d[i] += gc, up[i] = -gc;
            }
            // Thomas elimination of J dx = -F.
            for (long i = 0; i < n; ++i) dx[i] = -F[i];
            for (long i = 1; i < n; ++i) {
                const double w = lo[i] / d[i - 1];
                d[i] -= w * up[i - 1];
                dx[i] -= w * dx[i - 1];
            }
            dx[n - 1] /= d[n - 1];
            for (long i = n - 2; i >= 0; --i) dx[i] = (dx[i] - up[i] * dx[i + 1]) / d[i];
            double big = 0.0;
            for (long i = 0; i < n; ++i) {
                // A junction's step held to a few thermal voltages upward.
                const double s = std::min(dx[i], 4.0 * kVt);
                a[i] += s;
                big = std::max(big, std::abs(s));
            }
            if (big < 1e-15) break;
        }
        std::vector<double> row;
        for (long p : nodes) row.push_back(a[p - 1]);
        out.push_back(std::move(row));
    }
    return out;
}

// One rectifier stage: 5 V, 1 MHz sine, 1 ohm into the diode (with its CJ)
// onto 10 nF || rl; V(out) at the sorted times. BDF2 with step h.
inline std::vector<double> rectifierStage(double rl, const std::vector<double>& times, double h = 1e-12) {
    const double w = 2.0 * M_PI * 1e6, C = 10e-9, Rs = 1.0;
    // x = (va, vo); f(x, t) as currents, with charges qd = CJ (va - vo), qo = C vo.
    double va = 0, vo = 0, va1 = 0, vo1 = 0, t = 0;
    bool first = true;
    std::vector<double> out;
    size_t next = 0;
    while (next < times.size() && times[next] <= 0) out.push_back(0.0), ++next;
    while (next < times.size()) {
        const double tn = t + h, vin = 5.0 * std::sin(w * tn);
        // BDF1 for the first step, BDF2 after: q' = (a0 q_n + a1 q_{n-1} + a2 q_{n-2}) / h.
        const double a0 = first ? 1.0 : 1.5, a1 = first ? -1.0 : -2.0, a2 = first ? 0.0 : 0.5;
        double xa = va, xo = vo;
        for (int it = 0; it < 50; ++it) {
            const double vd = xa - xo, e = std::exp(vd / kVt), id = kIs * (e - 1.0), gd = kIs * e / kVt;
            const double dq = kCj * (a0 * vd + a1 * (va - vo) + a2 * (va1 - vo1)) / h;
            const double dqo = C * (a0 * xo + a1 * vo + a2 * vo1) / h;
            const double fa = (xa - vin) / Rs + id + dq; // KCL at a
            const double fo = -id - dq + dqo + xo / rl; // KCL at o
            const double cd = kCj * a0 / h;
            const double j11 = 1.0 / Rs + gd + cd, j12 = -gd - cd, j21 = -gd - cd, j22 = gd + cd + C * a0 / h + 1.0 / rl;
            const double det = j11 * j22 - j12 * j21;
            const double da = -(fa * j22 - j12 * fo) / det, dO = -(j11 * fo - j21 * fa) / det;
            xa += da, xo += dO;
            if (std::abs(da) + std::abs(dO) < 1e-15) break;
        }
        va1 = va, vo1 = vo, va = xa, vo = xo, t = tn, first = false;
        while (next < times.size() && times[next] <= t) {
            // Linear between the last two steps: far below h's own error at h.
            const double f = (times[next] - (t - h)) / h;
            out.push_back(vo1 + f * (vo - vo1));
            ++next;
        }
    }
    return out;
}

} // namespace peer_exact
