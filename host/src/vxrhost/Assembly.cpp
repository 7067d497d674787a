// Assembly of the Newton system from one load pass: the residual F, the
// Jacobian G + a0 C (+ gshunt), each row's residual tolerance and the
// rounding of each branch current.
#include "vxrhost/Analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vxr {

namespace {

// The rounding a row's arithmetic carries, per unit of the sum of its terms'
// magnitudes: a few unit roundoffs of the additions that formed it.
constexpr double kRoundoff = 8 * std::numeric_limits<double>::epsilon();

} // namespace

// F = f + (a0 q + hist), its magnitudes summed into fmag in place (the next
// pass clears it) and the rows' sums of |terms| started from them.
void Simulator::assembleResidual(EvalContext& ctx, const Integration& in, Eigen::VectorXd& F) {
    const int rows = static_cast<int>(ctx.f.size());
    F.resize(rows);
    terms_.resize(rows);
    double* m = ctx.fmag.data();
    double* t = terms_.data();
    if (!in.active) {
        F = ctx.f;
        terms_ = ctx.fmag;
        return;
    }
    const double a0 = in.a0, a0mag = std::abs(a0);
    const double* f = ctx.f.data();
    const double* q = ctx.q.data();
    const double* qm = ctx.qmag.data();
    const double* h = in.hist.data();
    double* Fs = F.data();
    // The stiff rows first, from the load pass's magnitudes as they came.
    if (!stiff_.empty()) stiff_.residual(ctx, in.hist, Fs, m, t);
    for (int i = 0; i < rows; ++i) {
        if (stiff_.holds(i)) continue;
        Fs[i] = f[i] + (a0 * q[i] + h[i]);
        const double mi = m[i] + (a0mag * qm[i] + std::abs(h[i]));
        m[i] = mi;
        t[i] = mi;
    }
}

// G + a0 C into G, and each row's sum of |G x| into terms_. A pass without
// the matrix measures the terms with the Jacobian assembled last. A pass
// with it also sums each row's |G| x valueTol of its column into resolved_.
void Simulator::assembleJacobian(EvalContext& ctx, const Eigen::VectorXd& x, const Integration& in, bool loaded) {
    const MatrixPattern& pattern = c_.pattern();
    const int* slotRow = pattern.rowData();
    const int* slotCol = pattern.colData();
    const double* xs = x.data();
    double* t = terms_.data();
    double* G = ctx.G.data();
    const int slots = std::min(static_cast<int>(ctx.G.size()), pattern.size());
    if (loaded && in.active && !stiff_.empty()) {
        stiff_.jacobian(pattern, ctx.G, ctx.C, x, ctx.G, t);
        const double a0 = in.a0;
        const double* C = ctx.C.data();
        for (int s = 0; s < slots; ++s) {
            if (stiff_.holds(slotRow[s])) continue;
            const double g = G[s] + a0 * C[s];
            G[s] = g;
            t[slotRow[s]] += std::abs(g) * std::abs(xs[slotCol[s]]);
        }
    } else if (loaded && in.active) {
        const double a0 = in.a0;
        const double* C = ctx.C.data();
        for (int s = 0; s < slots; ++s) {
            const double g = G[s] + a0 * C[s];
            G[s] = g;
            t[slotRow[s]] += std::abs(g) * std::abs(xs[slotCol[s]]);
        }
    } else {
        for (int s = 0; s < slots; ++s) t[slotRow[s]] += std::abs(G[s]) * std::abs(xs[slotCol[s]]);
    }
    if (!loaded) return;
    const Options& o = c_.options();
    const auto& u = c_.unknowns();
    resolved_.setZero(terms_.size());
    double* r = resolved_.data();
    for (int s = 0; s < slots; ++s) r[slotRow[s]] += std::abs(G[s]) * u[slotCol[s]].valueTol(o);
}

// The absolute part of row i's residual tolerance: that of the row's kind,
// but no more than the residual its unknowns' own absolute tolerances make
// (resolved_, with gshunt's tie of a node). A row whose every term is far
// below its kind's tolerance (an instance scaled to a tiny share of a
// device: its nodes carry attoamperes against picoampere tolerances) would
// otherwise hold any value of its unknowns within tolerance, and the test of
// a step by its rows' residuals would pass every step. A row that nothing
// resolves (no Jacobian entry) keeps its kind's tolerance. Both are in the
// row's own units (a stiff row's charge form, StiffRows).
double Simulator::absoluteRowTol(int i, double gshunt) const {
    const Options& o = c_.options();
    const Unknown& u = c_.unknowns()[i];
    const double kind = u.rowTol(o) * stiff_.unit(i);
    double resolved = i < resolved_.size() ? resolved_[i] : 0.0;
    if (gshunt > 0 && u.kind == Unknown::VOLTAGE) resolved += gshunt * o.vntol;
    return resolved > 0.0 ? std::min(kind, resolved) : kind;
}

// F = f + (a0 q + hist) + gshunt * v; tol[i] is the residual tolerance of
// row i: reltol of the row's largest contribution plus the absolute
// tolerance of the row's kind plus the rounding the row's own arithmetic
// carries. A row cannot resolve less than a unit roundoff of each term
// J(i,j) x(j) (a 2.7 kS resistor across 9 V rounds to picoamperes), so that
// floor keeps the test from asking for a residual no representable x gives.
// norm is the largest |F[i]| / tol[i].
void Simulator::assemble(EvalContext& ctx, const Eigen::VectorXd& x, const Integration& in, double gshunt,
                         Eigen::VectorXd& F, Eigen::VectorXd& tol, double& norm) {
    c_.evaluate(ctx, x);
    const Options& o = c_.options();
    MatrixPattern& pattern = c_.pattern();
    const bool loaded = ctx.loadMatrix;
    if (!in.active) stiff_.clear();
    if (loaded) {
        pattern.addDiagonal(c_.size()); // gshunt's entries
        ctx.G.resize(pattern.size(), 0.0);
        ctx.C.resize(pattern.size(), 0.0);
        if (in.active) {
            stiff_.find(pattern, c_.unknowns(), ctx.G, ctx.C, in.a0);
            ctx.G.resize(pattern.size(), 0.0);
            ctx.C.resize(pattern.size(), 0.0);
        }
    }
    assembleResidual(ctx, in, F);
    assembleJacobian(ctx, x, in, loaded);
    const auto& u = c_.unknowns();
    const int rows = static_cast<int>(F.size());
    tol.resize(rows);
    const Eigen::VectorXd* anchor = in.anchor;
    const double* m = ctx.fmag.data();
    const double* t = terms_.data();
    double largest = 0.0;
    for (int i = 0; i < rows; ++i) {
        double Fi = F[i];
        if (gshunt > 0 && u[i].kind == Unknown::VOLTAGE) {
            Fi += gshunt * (anchor ? x[i] - (*anchor)[i] : x[i]);
            ctx.addAt(ctx.G, pattern.diagonal(i), gshunt);
            F[i] = Fi;
        }
        tol[i] = o.reltol * m[i] + absoluteRowTol(i, gshunt) + kRoundoff * t[i];
        double r = std::abs(Fi) / tol[i];
        if (!std::isfinite(r)) r = HUGE_VAL;
        largest = std::max(largest, r);
    }
    norm = largest;
    // A pass without the matrix (a trial point) keeps the last one's.
    if (loaded) noteCurrentNoise(ctx);
}

// A branch current closes the KCL rows of its nodes, so it is determined no
// better than their rounding: the smaller the time step, the more a gate's
// charges leave its source's current uncertain.
void Simulator::noteCurrentNoise(const EvalContext& ctx) {
    const MatrixPattern& pattern = c_.pattern();
    const auto& u = c_.unknowns();
    currentNoise_.setConstant(terms_.size(), HUGE_VAL);
    if (closingSlotsPattern_ != pattern.version() || closingSlotsUnknowns_ != c_.unknownsVersion()) {
        closingSlots_.clear();
        for (int s = 0; s < pattern.size(); ++s) {
            const int r = pattern.row(s), c = pattern.col(s);
            if (u[c].kind == Unknown::CURRENT && u[r].kind == Unknown::VOLTAGE) closingSlots_.push_back({s, r, c});
        }
        closingSlotsPattern_ = pattern.version();
        closingSlotsUnknowns_ = c_.unknownsVersion();
    }
    const int given = static_cast<int>(ctx.G.size());
    for (const ClosingSlot& e : closingSlots_) {
        if (e.slot >= given || ctx.G[e.slot] == 0.0) continue;
        currentNoise_[e.col] = std::min(currentNoise_[e.col], kRoundoff * terms_[e.row] / std::abs(ctx.G[e.slot]));
    }
    for (Eigen::Index i = 0; i < currentNoise_.size(); ++i)
        if (currentNoise_[i] == HUGE_VAL) currentNoise_[i] = 0.0;
}

} // namespace vxr
