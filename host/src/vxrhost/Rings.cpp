#include "vxrhost/Rings.h"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxr {

namespace {

// A mode rings when omega exceeds this many times its decay rate sigma: it
// keeps more than e^(-2 pi / kLeastRingRatio) of its amplitude over a period.
constexpr double kLeastRingRatio = 2.0;
// An unknown is one the ring moves when its share of the eigenvector is at
// least this fraction of the largest of its kind.
constexpr double kMovedShare = 0.1;
// Sweeps of the power-of-two scaling that evens the pencil's rows and columns.
constexpr int kScalingSweeps = 4;

double powerOfTwoBelow(double v) { return v > 0 && std::isfinite(v) ? std::exp2(std::floor(std::log2(v))) : 1.0; }

} // namespace

std::vector<Ring> findRings(const MatrixPattern& p, const std::vector<Unknown>& u, const std::vector<RingRole>& role,
                            const std::vector<double>& J, const std::vector<double>& C, double a0, double shortest,
                            double longest) {
    const int n = static_cast<int>(u.size());
    if (n == 0 || static_cast<int>(role.size()) < n || !(longest > shortest)) return {};
    // Time in units of tau: the modes sought have |s tau| of order one.
    const double tau = longest / (2 * std::numbers::pi);
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(n, n), B = Eigen::MatrixXd::Zero(n, n);
    const int slots = p.size();
    for (int s = 0; s < slots; ++s) {
        const int r = p.row(s), c = p.col(s);
        if (r < 0 || c < 0 || r >= n || c >= n) continue;
        const double cs = s < static_cast<int>(C.size()) ? C[s] : 0.0;
        if (s < static_cast<int>(J.size())) A(r, c) -= J[s] - a0 * cs;
        B(r, c) += cs / tau;
    }
    if (!A.allFinite() || !B.allFinite() || B.isZero()) return {};
    // Rows and columns scaled by powers of two to even out their size: the
    // eigenvalues are unchanged, their accuracy is not.
    Eigen::VectorXd dc = Eigen::VectorXd::Ones(n);
    for (int sweep = 0; sweep < kScalingSweeps; ++sweep) {
        for (int i = 0; i < n; ++i) {
            const double f = powerOfTwoBelow(1.0 / std::max(A.row(i).cwiseAbs().maxCoeff(), B.row(i).cwiseAbs().maxCoeff()));
            A.row(i) *= f;
            B.row(i) *= f;
        }
        for (int j = 0; j < n; ++j) {
            const double f = powerOfTwoBelow(1.0 / std::max(A.col(j).cwiseAbs().maxCoeff(), B.col(j).cwiseAbs().maxCoeff()));
            A.col(j) *= f;
            B.col(j) *= f;
            dc[j] *= f;
        }
    }
    Eigen::GeneralizedEigenSolver<Eigen::MatrixXd> qz(A, B, true);
    if (qz.info() != Eigen::Success) return {};
    const auto alphas = qz.alphas();
    const auto betas = qz.betas();
    const auto vectors = qz.eigenvectors();
    std::vector<Ring> rings;
    for (int k = 0; k < n; ++k) {
        if (!(std::abs(betas[k]) > 0)) continue;
        const std::complex<double> s = alphas[k] / betas[k] / tau;
        const double omega = s.imag(), sigma = -s.real();
        if (!(omega > 0 && omega > kLeastRingRatio * sigma)) continue;
        const double period = 2 * std::numbers::pi / omega;
        if (!(period > shortest && period < longest)) continue;
        Ring ring;
        ring.period = period;
        Eigen::VectorXd share(n);
        for (int i = 0; i < n; ++i) share[i] = std::abs(vectors(i, k)) * dc[i];
        double largest[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < n; ++i)
            if (role[i] != RingRole::NONE) largest[u[i].kind] = std::max(largest[u[i].kind], share[i]);
        bool circuits = false;
        for (int i = 0; i < n; ++i) {
            if (role[i] == RingRole::NONE || !(share[i] > 0 && share[i] >= kMovedShare * largest[u[i].kind])) continue;
            ring.unknowns.push_back(i);
            circuits = circuits || role[i] == RingRole::CIRCUIT;
        }
        if (!circuits) continue;
        std::stable_sort(ring.unknowns.begin(), ring.unknowns.end(), [&](int a, int b) {
            return share[a] / largest[u[a].kind] > share[b] / largest[u[b].kind];
        });
        rings.push_back(std::move(ring));
    }
    std::sort(rings.begin(), rings.end(), [](const Ring& a, const Ring& b) { return a.period > b.period; });
    return rings;
}

} // namespace vxr
