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
// The least |x(j)| a row's rounding counts: the least normal number over
// epsilon, so that kRoundoff |J(i,j)| times it is a few times the step an
// unknown next to zero takes at once (the least normal number).
constexpr double kLeastMagnitude = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();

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
// the matrix measures the terms with the Jacobian assembled last. Each |x|
// counts as at least kLeastMagnitude: an analysis takes subnormal results as
// zero, so next to zero an unknown moves by the least normal number at once,
// and a row resolves no less than its terms' share of that step (a node on
// 1e300 F to ground holds charges that its voltage, below the least normal
// number, shows as zero).
void Simulator::assembleJacobian(EvalContext& ctx, const Eigen::VectorXd& x, const Integration& in, bool loaded) {
    const MatrixPattern& pattern = c_.pattern();
    const int* slotRow = pattern.rowData();
    const int* slotCol = pattern.colData();
    magnitudes_.resize(x.size());
    for (Eigen::Index i = 0; i < x.size(); ++i) magnitudes_[i] = std::max(std::abs(x[i]), kLeastMagnitude);
    const double* xm = magnitudes_.data();
    double* t = terms_.data();
    double* G = ctx.G.data();
    const int slots = std::min(static_cast<int>(ctx.G.size()), pattern.size());
    if (loaded) {
        jacobianA0_ = in.active ? in.a0 : 0.0;
        jacobianStiff_ = in.active && !stiff_.empty();
    }
    if (loaded && in.active && !stiff_.empty()) {
        stiff_.jacobian(pattern, ctx.G, ctx.C, xm, ctx.G, t);
        const double a0 = in.a0;
        const double* C = ctx.C.data();
        for (int s = 0; s < slots; ++s) {
            if (stiff_.holds(slotRow[s])) continue;
            const double g = G[s] + a0 * C[s];
            G[s] = g;
            t[slotRow[s]] += std::abs(g) * xm[slotCol[s]];
        }
    } else if (loaded && in.active) {
        const double a0 = in.a0;
        const double* C = ctx.C.data();
        for (int s = 0; s < slots; ++s) {
            const double g = G[s] + a0 * C[s];
            G[s] = g;
            t[slotRow[s]] += std::abs(g) * xm[slotCol[s]];
        }
    } else {
        for (int s = 0; s < slots; ++s) t[slotRow[s]] += std::abs(G[s]) * xm[slotCol[s]];
    }
}

// One pass over the rows' diagonal entries of a load pass's G and C, before
// the Jacobian is assembled (G and C hold every slot, and every row its
// diagonal): whether a0 C may swamp a row's own conductance
// (StiffRows::swamps; the rows are searched only then), and which rows the
// diagonal entry of G + a0 C alone resolves (RowTolerances::screen), formed
// as the Jacobian's slot forms it.
bool Simulator::screenDiagonals(const EvalContext& ctx, const Integration& in, const RowSlots& rows) {
    const int* diagonal = rows.diagonal.data();
    const double* G = ctx.G.data();
    const double* C = ctx.C.data();
    if (!in.active) {
        rowTols_.screen(rows.n, [&](int i) { return G[diagonal[i]]; });
        return false;
    }
    const double a0 = in.a0;
    bool swamped = false;
    rowTols_.screen(rows.n, [&](int i) {
        const int s = diagonal[i];
        const double charge = a0 * C[s];
        swamped |= StiffRows::swamps(std::abs(G[s]), std::abs(charge));
        return G[s] + charge;
    });
    return swamped;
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
    const int n = c_.size();
    rowTols_.prepare(c_.unknowns(), c_.unknownsVersion(), o);
    if (!in.active) stiff_.clear();
    if (loaded) {
        pattern.addDiagonal(n); // gshunt's entries
        ctx.G.resize(pattern.size(), 0.0);
        ctx.C.resize(pattern.size(), 0.0);
        const bool swamped = screenDiagonals(ctx, in, pattern.byRow(n));
        if (in.active && swamped) {
            stiff_.find(pattern, c_.unknowns(), ctx.G, ctx.C, in.a0);
            ctx.G.resize(pattern.size(), 0.0);
            ctx.C.resize(pattern.size(), 0.0);
        } else if (in.active) {
            stiff_.clear();
        }
    }
    assembleResidual(ctx, in, F);
    assembleJacobian(ctx, x, in, loaded);
    if (loaded) rowTols_.finish(pattern.byRow(n), ctx.G.data(), stiff_, gshunt);
    const double* absTol = rowTols_.absolute(gshunt, stiff_).data();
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
        tol[i] = o.reltol * m[i] + absTol[i] + kRoundoff * t[i];
        double r = std::abs(Fi) / tol[i];
        if (!std::isfinite(r)) r = HUGE_VAL;
        largest = std::max(largest, r);
    }
    norm = largest;
    // A pass without the matrix (a trial point) keeps the last one's.
    if (loaded) noteCurrentNoise(ctx);
}

// Whether the Jacobian the last pass measured its rows' terms with holds
// finite entries alone, where that shows without a pass over the matrix: a
// row's sum of |J(i,j) x(j)| is finite only where each of its entries is
// (|inf| x 0 is NaN). A sum that is not finite says nothing; false then.
bool Simulator::jacobianFinite() const { return allFinite(terms_.data(), static_cast<size_t>(terms_.size())); }

// A branch current closes the KCL rows of its nodes, so it is determined no
// better than their rounding: the smaller the time step, the more a gate's
// charges leave its source's current uncertain. Only the currents a slot
// closes are written at each pass; every other entry stays 0 from the
// listing.
void Simulator::noteCurrentNoise(const EvalContext& ctx) {
    const MatrixPattern& pattern = c_.pattern();
    const auto& u = c_.unknowns();
    if (closingSlotsPattern_ != pattern.version() || closingSlotsUnknowns_ != c_.unknownsVersion() ||
        currentNoise_.size() != terms_.size()) {
        closingSlots_.clear();
        closingColumns_.clear();
        for (int s = 0; s < pattern.size(); ++s) {
            const int r = pattern.row(s), c = pattern.col(s);
            if (u[c].kind != Unknown::CURRENT || u[r].kind != Unknown::VOLTAGE) continue;
            closingSlots_.push_back({s, r, c});
            closingColumns_.push_back(c);
        }
        std::ranges::sort(closingColumns_);
        closingColumns_.erase(std::unique(closingColumns_.begin(), closingColumns_.end()), closingColumns_.end());
        currentNoise_.setZero(terms_.size());
        closingSlotsPattern_ = pattern.version();
        closingSlotsUnknowns_ = c_.unknownsVersion();
    }
    for (int c : closingColumns_) currentNoise_[c] = HUGE_VAL;
    const int given = static_cast<int>(ctx.G.size());
    for (const ClosingSlot& e : closingSlots_) {
        if (e.slot >= given || ctx.G[e.slot] == 0.0) continue;
        currentNoise_[e.col] = std::min(currentNoise_[e.col], kRoundoff * terms_[e.row] / std::abs(ctx.G[e.slot]));
    }
    for (int c : closingColumns_)
        if (currentNoise_[c] == HUGE_VAL) currentNoise_[c] = 0.0;
}

} // namespace vxr
