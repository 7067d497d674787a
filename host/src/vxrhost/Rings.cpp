#include "vxrhost/Rings.h"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vxr {

namespace {

// A mode rings when omega exceeds this many times its decay rate sigma: it
// keeps more than e^(-2 pi / kLeastRingRatio) of its amplitude over a period.
constexpr double kLeastRingRatio = 2.0;
// An unknown is one the ring moves when its share of the eigenvector is at
// least this fraction of the largest of its kind.
constexpr double kMovedShare = 0.1;
// A ring keeps at least this share of its nodes' energy in its branches'
// inductance.
constexpr double kLeastMagneticShare = 0.1;
// The most unknowns of a search: its cost grows with their cube.
constexpr int kMostUnknowns = 48;
// Sweeps of the power-of-two scaling that evens the pencil's rows and columns.
constexpr int kScalingSweeps = 4;

// The generalized eigenvalue solver, which says whether it found the
// eigenvalues and vectors (its own info() may not be asked when it did not).
struct Pencil : Eigen::GeneralizedEigenSolver<Eigen::MatrixXd> {
    Pencil(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, bool vectors)
        : GeneralizedEigenSolver(A, B, vectors), vectors_(vectors) {}
    bool solved() const { return m_valuesOkay && (m_vectorsOkay || !vectors_); }
    bool vectors_;
};

// The period of the pencil's eigenvalue alpha / beta (in units of 1 / tau)
// where it is a mode that rings with a period in (shortest, longest); 0
// where it is not.
double ringPeriod(std::complex<double> alpha, double beta, double tau, double shortest, double longest) {
    if (!(std::abs(beta) > 0)) return 0.0;
    const std::complex<double> s = alpha / beta / tau;
    const double omega = s.imag(), sigma = -s.real();
    if (!(omega > 0 && omega > kLeastRingRatio * sigma)) return 0.0;
    const double period = 2 * std::numbers::pi / omega;
    return period > shortest && period < longest ? period : 0.0;
}

double powerOfTwoBelow(double v) { return v > 0 && std::isfinite(v) ? std::exp2(std::floor(std::log2(v))) : 1.0; }

} // namespace

std::vector<Ring> findRings(const MatrixPattern& p, const std::vector<Unknown>& u, const std::vector<RingRole>& role,
                            const std::vector<double>& J, const std::vector<double>& C, double a0, int around,
                            double shortest, double longest) {
    const int all = static_cast<int>(u.size());
    if (around < 0 || around >= all || static_cast<int>(role.size()) < all || !(longest > shortest)) return {};
    // The unknowns nearest `around` through the matrix's entries, breadth
    // first, up to kMostUnknowns; the rest are held where they are.
    const int slots = p.size();
    std::vector<std::vector<int>> next(all);
    for (int s = 0; s < slots; ++s) {
        const int r = p.row(s), c = p.col(s);
        if (r < 0 || c < 0 || r >= all || c >= all || r == c) continue;
        next[r].push_back(c);
        next[c].push_back(r);
    }
    std::vector<int> local(all, -1), global{around};
    local[around] = 0;
    for (size_t k = 0; k < global.size() && static_cast<int>(global.size()) < kMostUnknowns; ++k)
        for (int j : next[global[k]])
            if (local[j] < 0 && static_cast<int>(global.size()) < kMostUnknowns) {
                local[j] = static_cast<int>(global.size());
                global.push_back(j);
            }
    const int n = static_cast<int>(global.size());
    // Time in units of tau: the modes sought have |s tau| of order one.
    const double tau = longest / (2 * std::numbers::pi);
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(n, n), B = Eigen::MatrixXd::Zero(n, n);
    for (int s = 0; s < slots; ++s) {
        const int r = p.row(s), c = p.col(s);
        if (r < 0 || c < 0 || r >= all || c >= all || local[r] < 0 || local[c] < 0) continue;
        const double cs = s < static_cast<int>(C.size()) ? C[s] : 0.0;
        if (s < static_cast<int>(J.size())) A(local[r], local[c]) -= J[s] - a0 * cs;
        B(local[r], local[c]) += cs / tau;
    }
    if (!A.allFinite() || !B.allFinite() || B.isZero()) return {};
    const Eigen::MatrixXd Cl = B * tau; // C itself, for the energies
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
    // The eigenvalues alone first: most searches find no mode in range, and
    // the vectors cost as much again.
    {
        Pencil values(A, B, false);
        if (!values.solved()) return {};
        bool any = false;
        for (int k = 0; k < n && !any; ++k) any = ringPeriod(values.alphas()[k], values.betas()[k], tau, shortest, longest) > 0;
        if (!any) return {};
    }
    Pencil qz(A, B, true);
    if (!qz.solved()) return {};
    const auto alphas = qz.alphas();
    const auto betas = qz.betas();
    const auto vectors = qz.eigenvectors();
    std::vector<Ring> rings;
    for (int k = 0; k < n; ++k) {
        const double period = ringPeriod(alphas[k], betas[k], tau, shortest, longest);
        if (!(period > 0)) continue;
        Ring ring;
        ring.period = period;
        // The eigenvector in the unknowns' own units, and how far it moves each.
        Eigen::VectorXcd v(n);
        for (int i = 0; i < n; ++i) v[i] = vectors(i, k) * dc[i];
        const Eigen::VectorXd share = v.cwiseAbs();
        double largest[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < n; ++i) {
            const int g = global[i];
            if (role[g] != RingRole::NONE) largest[u[g].kind] = std::max(largest[u[g].kind], share[i]);
        }
        // A ring of the circuit trades energy between an inductance (a
        // branch whose flux its current sets) and capacitance: the energy
        // the mode keeps in branches is a fair share of what it keeps on
        // nodes. A device's own mode (its charges against a negative
        // resistance) keeps next to none in the branches it moves.
        double magnetic = 0.0, electric = 0.0;
        for (int i = 0; i < n; ++i) {
            const Unknown::Kind ki = u[global[i]].kind;
            if (ki == Unknown::CURRENT) magnetic += std::abs(Cl(i, i)) * std::norm(v[i]);
            if (ki != Unknown::VOLTAGE) continue;
            for (int j = 0; j < n; ++j)
                if (u[global[j]].kind == Unknown::VOLTAGE) electric += (std::conj(v[i]) * Cl(i, j) * v[j]).real();
        }
        if (!(magnetic >= kLeastMagneticShare * std::abs(electric))) continue;
        bool circuits = false;
        std::vector<std::pair<double, int>> moved; // (share of its kind's largest, unknown)
        for (int i = 0; i < n; ++i) {
            const int g = global[i];
            if (role[g] == RingRole::NONE || !(share[i] > 0 && share[i] >= kMovedShare * largest[u[g].kind])) continue;
            moved.push_back({share[i] / largest[u[g].kind], g});
            circuits = circuits || role[g] == RingRole::CIRCUIT;
        }
        if (!circuits) continue;
        std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& m : moved) ring.unknowns.push_back(m.second);
        rings.push_back(std::move(ring));
    }
    std::sort(rings.begin(), rings.end(), [](const Ring& a, const Ring& b) { return a.period > b.period; });
    return rings;
}

} // namespace vxr
