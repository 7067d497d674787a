#include "vxrhost/Analysis.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/DcContinuation.h"
#include "vxrhost/FloatMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "VXR_Interface.h"

namespace vxr {

namespace {
// The first unknown whose entry of v is not finite (0 when all are).
int firstNonFinite(const Eigen::VectorXd& v) {
    for (Eigen::Index i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return static_cast<int>(i);
    return 0;
}

// Halvings of the line search before it settles for the best trial.
constexpr int kMaxHalvings = 20;
// A Newton step this small a fraction of its tolerance is x's own rounding.
constexpr double kNegligibleStep = 1e-9;
// Consecutive cut steps after which a Newton run gives up on its own.
constexpr int kMaxCutRun = 10;
// Steps in a row with every row within tolerance but the step not, after
// which a DC point's Newton carries the rounding of its matrix.
constexpr int kUnsettledSteps = 2;
// Quarterings of the internal nodes' part of a step.
constexpr int kMaxInternalCuts = 24;
// The fall of the largest row residual that counts as progress for
// Integration::stallLimit.
constexpr double kStallFall = 0.5;

} // namespace

Simulator::Simulator(Circuit& c) : c_(c) {
    c_.setup();
    for (auto& e : c_.elements())
        if (e->acceptsPoints()) pointElements_.push_back(e.get());
    for (auto& e : c_.elements()) {
        LimitGroup g;
        if (!e->limitGroup(g)) continue;
        std::erase_if(g.internals, [&](int i) { return i < 0 || i >= c_.size() || c_.unknowns()[i].isCurrent(); });
        g.own = g.internals.size();
        // A terminal nothing else connects to (a monitor output) is the
        // element's own node as much as an internal one.
        for (int& t : g.terminals)
            if (t >= 0 && c_.nodeUses(t) == 1 && !c_.unknowns()[t].isCurrent()) {
                g.internals.push_back(t);
                t = -2;
            }
        std::erase(g.terminals, -2);
        if (g.internals.empty()) continue;
        limitGroups_.push_back(std::move(g));
    }
}

EvalContext Simulator::makeContext(AnalysisKind kind, unsigned long mask) const {
    EvalContext ctx;
    ctx.analysis = kind;
    ctx.mask = mask;
    return ctx;
}

void Simulator::resetStatistics() {
    newtonIterations = 0;
    linearSolves = 0;
    loadPassBase_ = c_.loadPasses();
    points = 0;
    rejectedSteps = 0;
}

void Simulator::beginAnalysis(AnalysisKind kind, EvalContext& ctx) {
    for (auto& e : c_.elements()) {
        e->beginAnalysis(kind, ctx);
        c_.host().checkExit();
    }
}

void Simulator::acceptAndStrobe(EvalContext& ctx, const Eigen::VectorXd& x, bool accept) {
    const ElementFloatMode mode; // one switch for the pass, not one per library call
    ctx.x = &x;
    for (Element* e : pointElements_) {
        if (accept) e->accept(ctx);
        e->strobe(ctx);
        c_.host().checkExit();
    }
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
    const Eigen::VectorXd* anchor = in.anchor;
    c_.evaluate(ctx, x);
    const Options& o = c_.options();
    MatrixPattern& pattern = c_.pattern();
    if (ctx.loadMatrix) {
        pattern.addDiagonal(c_.size()); // gshunt's entries
        ctx.G.resize(pattern.size(), 0.0);
        ctx.C.resize(pattern.size(), 0.0);
    }
    // F = f + (a0 q + hist), its magnitudes summed into fmag in place (the
    // next pass clears it) and the rows' sums of |terms| started from them,
    // in one sweep; then G + a0 C and each row's sum of |G x| in another;
    // then gshunt, the tolerances and the norm in a third.
    const auto& u = c_.unknowns();
    const int rows = static_cast<int>(ctx.f.size());
    F.resize(rows);
    tol.resize(rows);
    Eigen::VectorXd& mag = ctx.fmag;
    Eigen::VectorXd& terms = terms_;
    terms.resize(rows);
    constexpr double kRoundoff = 8 * std::numeric_limits<double>::epsilon();
    const double a0 = in.a0;
    const double* xs = x.data();
    double* Fs = F.data();
    double* m = mag.data();
    double* t = terms.data();
    if (in.active) {
        const double a0mag = std::abs(a0);
        const double* f = ctx.f.data();
        const double* q = ctx.q.data();
        const double* qm = ctx.qmag.data();
        const double* h = in.hist.data();
        for (int i = 0; i < rows; ++i) {
            Fs[i] = f[i] + (a0 * q[i] + h[i]);
            const double mi = m[i] + (a0mag * qm[i] + std::abs(h[i]));
            m[i] = mi;
            t[i] = mi;
        }
    } else {
        F = ctx.f;
        terms = mag;
    }
    if (ctx.loadMatrix) {
        const int* slotRow = pattern.rowData();
        const int* slotCol = pattern.colData();
        double* G = ctx.G.data();
        const int slots = static_cast<int>(ctx.G.size());
        if (in.active) {
            const double* C = ctx.C.data();
            for (int s = 0; s < slots; ++s) {
                const double g = G[s] + a0 * C[s];
                G[s] = g;
                t[slotRow[s]] += std::abs(g) * std::abs(xs[slotCol[s]]);
            }
        } else {
            for (int s = 0; s < slots; ++s) t[slotRow[s]] += std::abs(G[s]) * std::abs(xs[slotCol[s]]);
        }
    }
    double largest = 0.0;
    for (int i = 0; i < rows; ++i) {
        double Fi = Fs[i];
        if (gshunt > 0 && u[i].kind == Unknown::VOLTAGE) {
            Fi += gshunt * (anchor ? x[i] - (*anchor)[i] : x[i]);
            ctx.addAt(ctx.G, pattern.diagonal(i), gshunt);
            Fs[i] = Fi;
        }
        tol[i] = o.reltol * m[i] + u[i].rowTol(o) + kRoundoff * t[i];
        double r = std::abs(Fi) / tol[i];
        if (!std::isfinite(r)) r = HUGE_VAL;
        largest = std::max(largest, r);
    }
    norm = largest;
    // A branch current closes the KCL rows of its nodes, so it is determined
    // no better than their rounding: the smaller the time step, the more a
    // gate's charges leave its source's current uncertain.
    currentNoise_.setConstant(F.size(), HUGE_VAL);
    if (ctx.loadMatrix) {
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
            currentNoise_[e.col] = std::min(currentNoise_[e.col], kRoundoff * terms[e.row] / std::abs(ctx.G[e.slot]));
        }
    }
    for (Eigen::Index i = 0; i < currentNoise_.size(); ++i)
        if (currentNoise_[i] == HUGE_VAL) currentNoise_[i] = 0.0;
}

// The largest Newton step of unknown i that counts as converged at a value of
// the given magnitude. A time-derivative variable is its charge's change over
// the time step: once that charge is within its own tolerance the variable is
// as well determined as the charge (a charge's rounding, divided by a small
// step, is a sizeable current), and its row's residual keeps it consistent with it. A
// branch current is as well determined as its nodes' rows (currentNoise_).
inline double Simulator::stepTolerance(int i, double magnitude, const EvalContext& ctx, const Integration& in) const {
    const Options& o = c_.options();
    const Unknown& u = c_.unknowns()[i];
    double t = o.reltol * magnitude + u.valueTol(o);
    if (u.kind == Unknown::CURRENT && i < currentNoise_.size()) t = std::max(t, currentNoise_[i]);
    if (in.active && u.kind == Unknown::DERIVATIVE)
        t = std::max(t, std::abs(in.a0) * (o.reltol * std::abs(ctx.q[i]) + u.chargeTol(o)));
    return t;
}

// Newton iterations from x. The step of each internal node of a nonlinear
// element is first held near its terminals' steps (limitInternalSteps). A
// trial is measured by the natural level function: the size, in units of the
// value tolerances, of the correction that x's own Jacobian gives at the
// trial. Unlike a residual norm it does not depend on how rows are scaled
// (volts on a source's row against picoamperes on a node's), so a sweep's
// new source value is not traded against a device row's kink. The whole
// step is taken when it passes the monotonicity test on that level or its
// residual is within tolerance. Otherwise the internal nodes' part of the
// step is cut while the rest is taken whole: the network's own equations,
// linear in the terminals, stay solved while an internal node barely
// determined between two saturated branches creeps onto a solution that may
// sit microvolts beside a kink. When that does not get there either, the
// whole step is halved, and the best finite trial is taken. The point is
// accepted when the last step was the whole, unlimited Newton step and
// within the value tolerances, and the residual after it within the row
// tolerances.
bool Simulator::newton(Eigen::VectorXd& x, EvalContext& ctx, const Integration& in, int maxIter, double gshunt) {
    const Options& o = c_.options();
    const auto& u = c_.unknowns();
    const int n = c_.size();
    fault_ = {};
    evaluatedAtResult_ = false;
    if (n == 0) return true;
    Eigen::VectorXd F, Ft, tol, tolt, xt, dx, dxWhole, dxInternal, bestX;
    double norm = 0, normt = 0;
    ctx.loadMatrix = true;
    MatrixSolver<double>& solver = MatrixSolver<double>::of(realSolver_, o.solver);
    // A DC point whose matrix is singular in double precision, or whose
    // residuals stay within tolerance while its steps do not settle, is
    // solved from then on (in this run and the point's later ones) with each
    // slot's rounding carried and a double-double factorisation (CarriedLu):
    // a leak far below the rounding of a stiff cluster's diagonal sums still
    // holds the cluster.
    const bool carriable = !in.active && n <= kCarriedLuMaxSize;
    bool carried = carriable && in.carried && *in.carried, carryFailed = false;
    // A step limit held an internal node that the whole step threw further
    // than in.strayLimit out of its terminals' range.
    bool held = false;
    int unsettled = 0; // consecutive steps with the rows within tolerance, the step not
    struct Restore {
        EvalContext& ctx;
        bool value;
        ~Restore() { ctx.carryRounding = value; }
    } restore{ctx, ctx.carryRounding};
    if (carried) ctx.carryRounding = true;
    auto linearSolve = [&](Eigen::VectorXd& v) {
        if (carried) carriedLu_.solve(v);
        else solver.solve(v);
    };
    auto carry = [&] {
        carried = true;
        if (in.carried) *in.carried = true;
        ctx.carryRounding = true;
        assemble(ctx, x, in, gshunt, F, tol, norm);
    };
    assemble(ctx, x, in, gshunt, F, tol, norm);
    bool small = false;
    int damped = 0, stalled = 0;
    double lowest = norm; // the lowest row residual so far, for in.stallLimit
    for (int it = 0; it < maxIter; ++it) {
        if (small && norm <= 1.0 && !ctx.prohibitConvergence) return evaluatedAtResult_ = true;
        if (carriable && !carried && !carryFailed && unsettled >= kUnsettledSteps) carry();
        ++newtonIterations; // factorisations
        for (int r = 0, bad = firstNonFiniteRow(c_.pattern(), ctx.G, n); r < n; ++r)
            if (r == bad || !std::isfinite(F[r])) {
                fault_ = {NewtonFault::NON_FINITE, r};
                return false;
            }
        std::shared_ptr<const SingularMatrix<double>> singular;
        if (!carried) {
            singular = solver.factor(c_.pattern(), n, ctx.G);
            if (singular && carriable && !carryFailed) carry();
        }
        if (carried && carriedLu_.factor(c_.pattern(), n, ctx.G, ctx.Glo) >= 0) {
            // Singular with the rounding carried too: named, or solved, as
            // the double factorisation has it.
            carried = false;
            carryFailed = true;
            if (in.carried) *in.carried = false;
            singular = solver.factor(c_.pattern(), n, ctx.G);
        } else if (carried) {
            singular = nullptr;
        }
        if (singular) {
            fault_ = {NewtonFault::SINGULAR, singular->column};
            fault_.singular = std::move(singular);
            return false;
        }
        dx = -F;
        linearSolve(dx);
        ++linearSolves;
        if (!dx.allFinite()) {
            fault_ = {NewtonFault::NON_FINITE, firstNonFinite(dx)};
            return false;
        }
        // The natural level function: the size of the Newton correction that
        // x's own Jacobian gives at a point, in units of the value
        // tolerances. Unlike a weighted residual it does not depend on how
        // rows are scaled (volts on a source's row, picoamperes on a node's).
        Eigen::VectorXd w(n);
        for (int i = 0; i < n; ++i) w[i] = o.reltol * std::abs(x[i]) + u[i].valueTol(o);
        Eigen::VectorXd correction;
        // A run with its nodes tied through gshunt measures its level on the
        // unknowns the rest of the circuit depends on: a model's monitor
        // output copies a current that a step turning a channel on changes
        // by orders of magnitude, and with its tolerance of picoamperes it
        // would refuse every step that gets there.
        const std::vector<char>* outputs = gshunt > 0 ? &outputUnknowns() : nullptr;
        auto dropOutputs = [&](Eigen::VectorXd& v) {
            if (outputs)
                for (int i = 0; i < n; ++i)
                    if ((*outputs)[i]) v[i] = 0.0;
        };
        auto level = [&](const Eigen::VectorXd& r) {
            correction = r;
            linearSolve(correction);
            ++linearSolves;
            dropOutputs(correction);
            double m = correction.cwiseQuotient(w).squaredNorm();
            return std::isfinite(m) ? m : HUGE_VAL;
        };
        small = true;
        bool negligible = true;
        for (int i = 0; i < n && small; ++i) {
            const double t = stepTolerance(i, std::max(std::abs(x[i]), std::abs(x[i] + dx[i])), ctx, in);
            if (!(std::abs(dx[i]) <= t)) small = false;
            if (!(std::abs(dx[i]) <= kNegligibleStep * t)) negligible = false;
        }
        // A step at the rounding of x (a linear circuit's second solve) is
        // taken without a load at x + dx: x's evaluation stands for it.
        if (small && negligible && norm <= 1.0 && !ctx.prohibitConvergence) {
            x += dx;
            return evaluatedAtResult_ = true;
        }
        double m0 = dx.cwiseQuotient(w).squaredNorm(); // level(F), before the limits
        if (outputs) {
            correction = dx;
            dropOutputs(correction);
            m0 = correction.cwiseQuotient(w).squaredNorm();
        }
        const double r0 = F.cwiseQuotient(tol).squaredNorm(); // the rows' residuals, for in.residualSearch
        dxWhole = dx;
        const bool clamped = limitInternalSteps(x, dx, dxInternal, in.terminalSpan);
        if (clamped && in.strayLimit > 0 && !held) held = internalStrays(x + dxWhole, in.strayLimit);
        // A limited step whose whole, unlimited form already solves the
        // equations (a linear element's internal node, a differentiator's
        // output after a fast input) takes the unlimited one.
        if (clamped) {
            xt = x + dxWhole;
            assemble(ctx, xt, in, gshunt, Ft, tolt, normt);
            if (normt <= 1.0 && xt.allFinite()) {
                x = xt;
                F = Ft;
                tol = tolt;
                norm = normt;
                damped = 0;
                continue;
            }
        }
        double best = HUGE_VAL;
        bool whole = false, lastIsBest = false;
        // Trial 0 is the whole step, then the internal nodes' part cut by
        // quarters (down to 1e-14 of it: such a node's solution may sit
        // microvolts beside a kink), then the whole step halved.
        const int partial = limitGroups_.empty() ? 0 : kMaxInternalCuts;
        for (int k = 0; k <= partial + kMaxHalvings; ++k) {
            const double lambda = k == 0 ? 1.0 : k <= partial ? std::ldexp(1.0, -2 * k) : std::ldexp(1.0, partial - k);
            if (k == 0) xt = x + dx;
            else if (k <= partial) xt = x + dx - (1.0 - lambda) * dxInternal;
            else xt = x + lambda * dx;
            assemble(ctx, xt, in, gshunt, Ft, tolt, normt);
            // A trial within the row tolerances passes whatever its level.
            const double m = normt <= 1.0 && xt.allFinite() ? 0.0 : level(Ft);
            lastIsBest = m < best;
            if (lastIsBest) {
                best = m;
                bestX = xt;
            }
            if (!(m < HUGE_VAL)) continue;
            // Deuflhard's monotonicity test on the natural level, or the
            // same decrease of the rows' residuals in units of their tolerances.
            const double shrink = (1.0 - 0.25 * lambda) * (1.0 - 0.25 * lambda);
            const bool residualFalls = in.residualSearch && Ft.cwiseQuotient(tolt).squaredNorm() <= shrink * r0;
            if (normt <= 1.0 || m <= shrink * m0 || residualFalls) {
                whole = k == 0;
                break;
            }
        }
        if (!(best < HUGE_VAL)) {
            fault_ = {NewtonFault::NON_FINITE, firstNonFinite(Ft)};
            return false;
        }
        if (!lastIsBest) {
            xt = bestX;
            assemble(ctx, xt, in, gshunt, Ft, tolt, normt);
        }
        unsettled = norm <= 1.0 && !small ? unsettled + 1 : 0;
        small = small && !clamped && whole;
        x = xt;
        F = Ft;
        tol = tolt;
        norm = normt;
        if (!x.allFinite()) {
            fault_ = {NewtonFault::NON_FINITE, firstNonFinite(x)};
            return false;
        }
        if (in.strayLimit > 0 && internalStrays(x, in.strayLimit)) {
            noteNonConvergence(F, tol, dx, x, ctx, in);
            fault_.strayed = true;
            fault_.held = held;
            return false;
        }
        if (norm < kStallFall * lowest) {
            lowest = norm;
            stalled = 0;
        } else if (in.stallLimit > 0 && ++stalled >= in.stallLimit) {
            noteNonConvergence(F, tol, dx, x, ctx, in);
            fault_.stalled = true;
            return false;
        }
        // A long run of cut steps is crawling: the caller's continuation
        // (gmin or source stepping) gets there sooner. When a run on the DC
        // point's own equations (no shunt, sources at full value) crawls,
        // the point's later runs carry its rounding: steps that no cut makes
        // fall are what a Jacobian gives whose double sums lost a leak below
        // them (a gate held by a bleed resistor), even when no pivot vanished.
        damped = whole ? 0 : damped + 1;
        if (damped >= kMaxCutRun) {
            if (carriable && !carried && !carryFailed && in.carried && gshunt == 0.0 && ctx.srcScale == 1.0)
                *in.carried = true;
            break;
        }
    }
    if (small && norm <= 1.0 && !ctx.prohibitConvergence) return evaluatedAtResult_ = true;
    noteNonConvergence(F, tol, dx, x, ctx, in);
    fault_.held = held;
    return false;
}

// Holds the step of each internal node of a nonlinear element (and of a
// terminal nothing else connects to) within vlimit, plus half its present
// magnitude, of the range its terminals step over, unless it lands within
// vlimit of a terminal's new value: an internal node between
// two saturated branches (a channel's end under a depleted drift region) is
// barely determined, and a whole Newton step throws it kilovolts away, while
// it still follows its terminals wherever the network takes them, and a
// large value (a temperature rise of hundreds of kelvin) still moves
// geometrically. dxInternal gets the (limited) steps of the nodes that do not
// follow a terminal. Returns whether a step was cut.
bool Simulator::limitInternalSteps(const Eigen::VectorXd& x, Eigen::VectorXd& dx, Eigen::VectorXd& dxInternal,
                                   bool terminalSpan) const {
    const double L = c_.options().vlimit;
    dxInternal.setZero(dx.size());
    bool cut = false;
    for (const LimitGroup& g : limitGroups_) {
        double lo = 0.0, hi = 0.0, vlo = 0.0, vhi = 0.0;
        for (size_t k = 0; k < g.terminals.size(); ++k) {
            const int t = g.terminals[k];
            const double d = t >= 0 ? dx[t] : 0.0, v = t >= 0 ? x[t] + dx[t] : 0.0;
            lo = k ? std::min(lo, d) : d;
            hi = k ? std::max(hi, d) : d;
            vlo = k ? std::min(vlo, v) : v;
            vhi = k ? std::max(vhi, v) : v;
        }
        for (int i : g.internals) {
            // A time-derivative variable is known as such after its first load.
            if (c_.unknowns()[i].kind != Unknown::VOLTAGE) continue;
            const double Li = L + 0.5 * std::abs(x[i]);
            // A node that lands beside one of its terminals follows it through
            // a small resistance: its step stands.
            bool beside = false;
            for (int t : g.terminals)
                if (std::abs(x[i] + dx[i] - (t >= 0 ? x[t] + dx[t] : 0.0)) <= L) beside = true;
            if (beside) continue;
            double dlo = lo - Li, dhi = hi + Li;
            if (terminalSpan) {
                dlo = std::min(dlo, vlo - L - x[i]);
                dhi = std::max(dhi, vhi + L - x[i]);
            }
            const double d = L > 0 ? std::clamp(dx[i], dlo, dhi) : dx[i];
            if (d != dx[i]) {
                dx[i] = d;
                cut = true;
            }
            dxInternal[i] = d;
        }
    }
    return cut;
}

// Whether a model's own internal node lies further than margin outside the
// range of its terminals' values.
bool Simulator::internalStrays(const Eigen::VectorXd& x, double margin) const {
    for (const LimitGroup& g : limitGroups_) {
        double vlo = HUGE_VAL, vhi = -HUGE_VAL;
        for (int t : g.terminals) {
            const double v = t >= 0 ? x[t] : 0.0;
            vlo = std::min(vlo, v);
            vhi = std::max(vhi, v);
        }
        for (size_t k = 0; k < g.own; ++k) {
            const int i = g.internals[k];
            if (c_.unknowns()[i].kind == Unknown::VOLTAGE && (x[i] < vlo - margin || x[i] > vhi + margin)) return true;
        }
    }
    return false;
}

// Names the unknown furthest outside its tolerance after the last step: its
// row's residual, or, when every residual is within tolerance, its step.
void Simulator::noteNonConvergence(const Eigen::VectorXd& F, const Eigen::VectorXd& tol, const Eigen::VectorXd& step,
                                   const Eigen::VectorXd& x, const EvalContext& ctx, const Integration& in) {
    double worst = 0.0;
    fault_ = {NewtonFault::NOT_CONVERGED, -1};
    for (int i = 0; i < F.size(); ++i) {
        double r = std::abs(F[i]) / tol[i];
        if (!(r <= worst)) {
            worst = std::isfinite(r) ? r : HUGE_VAL;
            fault_.unknown = i;
            fault_.value = F[i];
            fault_.tol = tol[i];
        }
    }
    if (worst > 1.0 || step.size() != x.size()) return;
    worst = 0.0;
    for (int i = 0; i < x.size(); ++i) {
        const double t = stepTolerance(i, std::abs(x[i]), ctx, in);
        double r = std::abs(step[i]) / t;
        if (!(r <= worst)) {
            worst = r;
            fault_ = {.kind = NewtonFault::NOT_CONVERGED, .unknown = i, .byStep = true, .value = step[i], .tol = t};
        }
    }
}

} // namespace vxr
