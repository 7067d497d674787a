#include "vxrhost/Newton.h"
#include "vxrhost/StopRequest.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vxr {

namespace {

// The first unknown whose entry of v is not finite (0 when all are).
int firstNonFinite(const Eigen::VectorXd& v) {
    for (Eigen::Index i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return static_cast<int>(i);
    return 0;
}

// The deepest cut of the whole step, 2^-kLeastStepExponent of it, before the
// line search settles for the best trial (or, in a transient, gives up):
// deeper trials only creep along a direction no cut makes good.
constexpr int kLeastStepExponent = 14;
// A Newton step this small a fraction of its tolerance is x's own rounding.
constexpr double kNegligibleStep = 1e-9;
// Consecutive cut steps after which a Newton run gives up on its own.
constexpr int kMaxCutRun = 10;
// Steps in a row with every row within tolerance but the step not, after
// which a DC point's Newton carries the rounding of its matrix.
constexpr int kUnsettledSteps = 2;
// Steps in a row with every row within tolerance but the step not, after
// which a transient point whose rows hold to kSettledResidual of their
// tolerances is taken as it stands: its equations hold, and the steps only
// cycle through what the rows leave undetermined (the currents of a stiff
// cluster at a time step far below the circuit's own time scales). A run
// that converges gets there well before; a point barely within its
// tolerances may still be on its way, and is not taken.
constexpr int kSettledResidualSteps = 12;
constexpr double kSettledResidual = 1e-2;
// A transient point taken at x + dx without a load there moves its charges
// by C dx. Its current through the integration, a0 C dx, must stay within
// this share of each row's tolerance: the charges' curvature, a small part
// of that move, then leaves the next step's history well within tolerance,
// however short the step.
constexpr double kUnloadedChargeMove = 1.0;
// Quarterings of the internal nodes' part of a step (down to 1e-14 of it:
// such a node's solution may sit microvolts beside a kink).
constexpr int kMaxInternalCuts = 24;
// The fall of the largest row residual that counts as progress for
// Integration::stallLimit.
constexpr double kStallFall = 0.5;
// The restricted monotonicity test of a trial at step fraction lambda: its
// level at most (1 - kMonotonicMargin lambda)^2 of the whole step's.
constexpr double kMonotonicMargin = 0.25;
// A cut whose level moved by at most this share of the cut's before it has
// reached the level the cuts tend to as they deepen. Along the rest of the
// ladder only the test's margin changes, growing as the fraction falls: the
// deepest cut passes if any does, and where it does, a bisection finds the
// shallowest that passes.
constexpr double kSettledLevel = 1e-3;
// Consecutive searches, in a run that takes the best trial where none passes,
// with no trial passing and none below (1 - kSettledLevel) of the level the
// step started from, after which the run gives up as crawling: its steps no
// longer move it, and the caller's continuation gets there sooner.
constexpr int kStuckSearches = 3;

} // namespace

// How a run searches along a step that fails its test. A transient step
// starts from the predictor's point, close to the solution: it leaves the
// internal nodes' cuts as soon as they stop helping, and a search that finds
// no trial passing down to the least fraction ends the run, since a shorter
// time step gets there sooner than more iterations from a point whose
// direction no cut makes good. A DC point's run, far from its solution,
// creeps onto it through every internal cut and takes the best trial, the
// search its continuation strategies were tuned with. Both take the largest
// power-of-two fraction of the whole step that passes (a deeper fraction
// takes smaller steps, and a switching circuit then needs more iterations
// and time steps). A transient step's search, which beside a device's sharp
// corner often passes only at a small fraction, gets there by cuts of 16 and
// bisects back between the passing trial and the failed one before it; a DC
// point's search halves, and where a ladder's level has settled it goes
// straight to the ladder's deepest cut (kSettledLevel): its ladders are long
// (every internal cut, then halvings), while a transient's are short.
//
// A transient run cuts the internal nodes' part first only in its first
// search: after it, a step still in doubt is held back by a device's sharp
// corner, which cuts of the whole step get past in fewer iterations, while
// internal cuts leave the nodes lagging their terminals and the run crawling.
// It tries a step's whole, unlimited form only on its first limited
// iteration: a step that the unlimited form solves at once (a linear
// element's internal node after a fast input) comes there.
const Simulator::NewtonRun::SearchPolicy Simulator::NewtonRun::kTransientSearch{0.5, 4, false, true, 1, 1};
const Simulator::NewtonRun::SearchPolicy Simulator::NewtonRun::kDcSearch{HUGE_VAL, 1, true, false, INT_MAX, INT_MAX};

// The largest Newton step of unknown i that counts as converged at a value of
// the given magnitude. A time-derivative variable is its charge's change over
// the time step: once that charge is within its own tolerance the variable is
// as well determined as the charge (a charge's rounding, divided by a small
// step, is a sizeable current), and its row's residual keeps it consistent with it. A
// branch current is as well determined as its nodes' rows (currentNoise_).
double Simulator::stepTolerance(int i, double magnitude, const EvalContext& ctx, const Integration& in) const {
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
// whole step is cut (lineSearch), and the best finite trial is taken. Only
// the whole step and the point taken are loaded with their Jacobian. The point is
// accepted when the last step was the whole, unlimited Newton step and
// within the value tolerances, and the residual after it within the row
// tolerances. A transient run may instead take that step from a loaded
// point unloaded (takeStepUnloaded).
bool Simulator::newton(Eigen::VectorXd& x, EvalContext& ctx, const Integration& in, int maxIter, double gshunt) {
    NewtonRun run(*this, x, ctx, in, gshunt);
    return run.run(maxIter);
}

Simulator::NewtonRun::NewtonRun(Simulator& sim, Eigen::VectorXd& x, EvalContext& ctx, const Integration& in,
                                double gshunt)
    : sim_(sim), x_(x), ctx_(ctx), in_(in), gshunt_(gshunt), n_(sim.c_.size()),
      carryRoundingBefore_(ctx.carryRounding), carriable_(!in.active && n_ <= kCarriedLuMaxSize),
      policy_(in.active ? kTransientSearch : kDcSearch),
      solver_(MatrixSolver<double>::of(sim.realSolver_, sim.c_.options().solver)) {
    carried_ = carriable_ && in.carried && *in.carried;
    sim_.fault_ = {};
    sim_.evaluatedAtResult_ = false;
}

bool Simulator::NewtonRun::run(int maxIter) {
    if (n_ == 0) return true;
    stopIfRequested();
    ctx_.loadMatrix = true;
    if (carried_ || (carriable_ && in_.roundingLoaded && *in_.roundingLoaded)) ctx_.carryRounding = true;
    assembleAt(x_);
    lowest_ = norm_;
    for (int it = 0; it < maxIter; ++it) {
        if (converged()) return sim_.evaluatedAtResult_ = true;
        stopIfRequested();
        const Step step = iterate();
        if (step == Step::CONVERGED) return sim_.evaluatedAtResult_ = true;
        if (step == Step::FAILED) return false;
        if (step == Step::CRAWLING) break;
    }
    if (converged()) return sim_.evaluatedAtResult_ = true;
    sim_.noteNonConvergence(F_, tol_, dx_, x_, ctx_, in_);
    sim_.fault_.held = held_;
    return false;
}

// One factorisation and the step it gives, limited, searched and taken.
Simulator::NewtonRun::Step Simulator::NewtonRun::iterate() {
    if (carriable_ && !carried_ && !carryFailed_ && unsettled_ >= kUnsettledSteps) carry();
    ++sim_.newtonIterations; // factorisations
    if (!factor() || !solveNewtonStep()) return Step::FAILED;
    const Options& o = sim_.c_.options();
    const auto& u = sim_.c_.unknowns();
    w_.resize(n_);
    for (int i = 0; i < n_; ++i) w_[i] = o.reltol * std::abs(x_[i]) + u[i].valueTol(o);
    // A run with its nodes tied through gshunt measures its level on the
    // unknowns the rest of the circuit depends on: a model's monitor output
    // copies a current that a step turning a channel on changes by orders
    // of magnitude, and with its tolerance of picoamperes it would refuse
    // every step that gets there.
    outputs_ = gshunt_ > 0 ? &sim_.outputUnknowns() : nullptr;
    bool negligible = false;
    testStep(negligible);
    // A step at the rounding of x (a linear circuit's second solve) is taken
    // without a load at x + dx: x's evaluation stands for it.
    if (small_ && negligible && norm_ <= 1.0 && !ctx_.prohibitConvergence) {
        x_ += dx_;
        return Step::CONVERGED;
    }
    // A transient point whose whole step and residuals are within their
    // tolerances is taken at x + dx without a load there, unless an element
    // must be loaded at the point it accepts.
    if (in_.active && !in_.loadAtResult && converged() && takeStepUnloaded()) return Step::CONVERGED;
    // x is loaded: its evaluation stands for the result.
    if (in_.active && norm_ <= kSettledResidual && unsettled_ >= kSettledResidualSteps && !ctx_.prohibitConvergence)
        return Step::CONVERGED;
    const double m0 = wholeLevel();
    const double r0 = F_.cwiseQuotient(tol_).squaredNorm(); // the rows' residuals, for in.residualSearch
    dxWhole_ = dx_;
    clamped_ = sim_.limitInternalSteps(x_, dx_, dxInternal_, in_.terminalSpan);
    if (clamped_ && in_.strayLimit > 0 && !held_) held_ = sim_.internalStrays(x_ + dxWhole_, in_.strayLimit);
    if (clamped_ && unlimitedTries_++ < policy_.unlimitedTries && tryUnlimitedStep()) {
        damped_ = 0;
        return Step::TAKEN;
    }
    return adopt(lineSearch(m0, r0));
}

// A DC point whose matrix is singular in double precision (or factored only
// on the solver's second try, MatrixSolver::retried), or whose residuals stay
// within tolerance while its steps do not settle, is solved from then on (in
// this run and the point's later ones) with each slot's rounding carried and
// a double-double factorisation (CarriedLu): a leak far below the rounding of
// a stiff cluster's diagonal sums still holds the cluster.
void Simulator::NewtonRun::carry() {
    carried_ = true;
    if (in_.carried) *in_.carried = true;
    if (in_.roundingLoaded) *in_.roundingLoaded = true;
    if (ctx_.carryRounding) return; // x's load holds the rounding already
    ctx_.carryRounding = true;
    assembleAt(x_);
}

// Takes x + dx with x's evaluation standing for it, where the charges' move
// along the step is small enough (kUnloadedChargeMove). The charges follow
// the step along x's capacitances, so the integration history and the
// truncation error see x + dx's charges to second order in the step.
bool Simulator::NewtonRun::takeStepUnloaded() {
    const MatrixPattern& pattern = sim_.c_.pattern();
    const int* row = pattern.rowData();
    const int* col = pattern.colData();
    const int slots = std::min(static_cast<int>(ctx_.C.size()), pattern.size());
    correction_.setZero(n_);
    for (int s = 0; s < slots; ++s) correction_[row[s]] += ctx_.C[s] * dx_[col[s]];
    // The move's current in the rows' own form, as their tolerances are.
    moved_ = in_.a0 * correction_;
    sim_.stiff_.transform(moved_);
    for (int i = 0; i < n_; ++i)
        if (!(std::abs(moved_[i]) <= kUnloadedChargeMove * tol_[i])) return false;
    x_ += dx_;
    ctx_.q += correction_;
    return true;
}

// Factors the Jacobian at x, in double precision or with its rounding carried.
// A matrix that the double factorisation solves only on a second try is
// carried as a singular one is: its step in double precision moves a node
// tied by a leak below its diagonal's rounding (a switch node between two
// channels that are off) by that rounding, and whether the second try
// escapes the vanishing pivot is chance. A matrix singular with the rounding
// carried too is this iterate's (a device's node left floating by the state
// the run passed through): this run goes on in double precision, the point's
// later runs carry again.
bool Simulator::NewtonRun::factor() {
    MatrixPattern& pattern = sim_.c_.pattern();
    const int bad = sim_.jacobianFinite() ? n_ : firstNonFiniteRow(pattern, ctx_.G, n_);
    for (int r = 0; r < n_; ++r)
        if (r == bad || !std::isfinite(F_[r])) {
            fail(NewtonFault::NON_FINITE, r);
            return false;
        }
    std::shared_ptr<const SingularMatrix<double>> singular;
    if (!carried_) {
        singular = solver_.factor(pattern, n_, ctx_.G);
        if ((singular || solver_.retried()) && carriable_ && !carryFailed_) carry();
    }
    if (carried_ && sim_.carriedLu_.factor(pattern, n_, ctx_.G, ctx_.Glo) >= 0) {
        // Singular with the rounding carried too: named, or solved, as the
        // double factorisation has it.
        carried_ = false;
        carryFailed_ = true;
        singular = solver_.factor(pattern, n_, ctx_.G);
    } else if (carried_) {
        singular = nullptr;
    }
    if (singular) {
        sim_.fault_ = {NewtonFault::SINGULAR, singular->column};
        sim_.fault_.singular = std::move(singular);
        return false;
    }
    return true;
}

void Simulator::NewtonRun::linearSolve(Eigen::VectorXd& v) {
    if (carried_) sim_.carriedLu_.solve(v);
    else solver_.solve(v);
}

bool Simulator::NewtonRun::solveNewtonStep() {
    dx_ = -F_;
    linearSolve(dx_);
    ++sim_.linearSolves;
    if (dx_.allFinite()) return true;
    fail(NewtonFault::NON_FINITE, firstNonFinite(dx_));
    return false;
}

void Simulator::NewtonRun::fail(NewtonFault::Kind kind, int unknown) { sim_.fault_ = {kind, unknown}; }

// small_: every unknown's step within its value tolerance; negligible: within
// kNegligibleStep of it.
void Simulator::NewtonRun::testStep(bool& negligible) {
    small_ = true;
    negligible = true;
    for (int i = 0; i < n_ && small_; ++i) {
        const double t = sim_.stepTolerance(i, std::max(std::abs(x_[i]), std::abs(x_[i] + dx_[i])), ctx_, in_);
        if (!(std::abs(dx_[i]) <= t)) small_ = false;
        if (!(std::abs(dx_[i]) <= kNegligibleStep * t)) negligible = false;
    }
}

void Simulator::NewtonRun::dropOutputs(Eigen::VectorXd& v) const {
    if (outputs_)
        for (int i = 0; i < n_; ++i)
            if ((*outputs_)[i]) v[i] = 0.0;
}

// The natural level function: the size of the Newton correction that x's own
// Jacobian gives at a point, in units of the value tolerances. Unlike a
// weighted residual it does not depend on how rows are scaled (volts on a
// source's row, picoamperes on a node's).
double Simulator::NewtonRun::level(const Eigen::VectorXd& r) {
    correction_ = r;
    linearSolve(correction_);
    ++sim_.linearSolves;
    dropOutputs(correction_);
    const double m = correction_.cwiseQuotient(w_).squaredNorm();
    return std::isfinite(m) ? m : HUGE_VAL;
}

// The level of x itself (its correction is the whole step), before the limits.
double Simulator::NewtonRun::wholeLevel() {
    if (!outputs_) return dx_.cwiseQuotient(w_).squaredNorm();
    correction_ = dx_;
    dropOutputs(correction_);
    return correction_.cwiseQuotient(w_).squaredNorm();
}

// A limited step whose whole, unlimited form already solves the equations (a
// linear element's internal node, a differentiator's output after a fast
// input) takes the unlimited one.
bool Simulator::NewtonRun::tryUnlimitedStep() {
    xt_ = x_ + dxWhole_;
    sim_.assemble(ctx_, xt_, in_, gshunt_, Ft_, tolt_, normt_);
    if (!(normt_ <= 1.0 && xt_.allFinite())) return false;
    x_ = xt_;
    F_ = Ft_;
    tol_ = tolt_;
    norm_ = normt_;
    return true;
}

// Loads a trial point xt_ into Ft_, tolt_, normt_: with its Jacobian where
// the point is likely taken, from the right-hand sides alone where it is in
// doubt (a point taken after such a load is loaded again in full).
void Simulator::NewtonRun::loadTrial(bool full) {
    ctx_.loadMatrix = full;
    ctx_.rhsOnly = !full;
    sim_.assemble(ctx_, xt_, in_, gshunt_, Ft_, tolt_, normt_);
    ctx_.loadMatrix = true;
    ctx_.rhsOnly = false;
    trialFull_ = full;
}

// Loads xt_ as a trial at step fraction lambda and applies the restricted
// monotonicity test (Deuflhard's) on the natural level, or the same decrease
// of the rows' residuals in units of their tolerances; a trial within the
// row tolerances passes whatever its level. Keeps the best finite trial.
bool Simulator::NewtonRun::tryPoint(double lambda, bool full, double m0, double r0) {
    loadTrial(full);
    const double m = normt_ <= 1.0 && xt_.allFinite() ? 0.0 : level(Ft_);
    trialLevel_ = m;
    lastIsBest_ = m < best_;
    if (lastIsBest_) {
        best_ = m;
        bestX_ = xt_;
    }
    if (!(m < HUGE_VAL)) return false;
    const double shrink = (1.0 - kMonotonicMargin * lambda) * (1.0 - kMonotonicMargin * lambda);
    const bool residualFalls = in_.residualSearch && Ft_.cwiseQuotient(tolt_).squaredNorm() <= shrink * r0;
    return normt_ <= 1.0 || m <= shrink * m0 || residualFalls;
}

// The line search: the whole (limited) step first, loaded in full since it
// is taken on most iterations; then, where the step moves internal nodes,
// their part cut by quarters while the cuts lower the level; then the whole
// step cut. The first trial that passes is taken, or else the best finite
// one. Leaves the point taken assembled in full in xt_, Ft_, tolt_, normt_.
Simulator::NewtonRun::Search Simulator::NewtonRun::lineSearch(double m0, double r0) {
    best_ = HUGE_VAL;
    lastIsBest_ = false;
    xt_ = x_ + dx_;
    Search result = Search::WHOLE;
    if (!tryPoint(1.0, true, m0, r0)) {
        result = Search::CUT;
        const bool passed = searchCuts(m0, r0);
        if (!passed && policy_.endsOnExhaustedSearch && best_ < HUGE_VAL) return Search::EXHAUSTED;
        stuck_ = !passed && best_ >= (1.0 - kSettledLevel) * m0 ? stuck_ + 1 : 0;
    }
    if (!(best_ < HUGE_VAL)) return Search::FAILED;
    if (!lastIsBest_ || !trialFull_) {
        xt_ = bestX_;
        loadTrial(true);
    }
    return result;
}

// The cuts of a step in doubt: the internal nodes' part first in a run's
// first searches (SearchPolicy::internalSearches), the whole step first
// after them, with the internal nodes' part still tried where no cut of
// the whole step passes (a node that must creep onto its solution beside a
// kink).
bool Simulator::NewtonRun::searchCuts(double m0, double r0) {
    if (sim_.limitGroups_.empty() || dxInternal_.isZero(0.0)) return cutWholeStep(m0, r0);
    if (internalSearches_ >= policy_.internalSearches) return cutWholeStep(m0, r0) || cutInternalPart(m0, r0);
    ++internalSearches_;
    return cutInternalPart(m0, r0) || cutWholeStep(m0, r0);
}

// The k-th cut of a ladder into xt_: the whole step cut to 2^-k of it, or its
// internal nodes' part to 4^-k while the rest is taken whole. Returns the
// cut's fraction.
double Simulator::NewtonRun::cutPoint(Ladder ladder, int k) {
    if (ladder == Ladder::WHOLE) {
        const double lambda = std::ldexp(1.0, -k);
        xt_ = x_ + lambda * dx_;
        return lambda;
    }
    const double fraction = std::ldexp(1.0, -2 * k);
    xt_ = x_ + dx_ - (1.0 - fraction) * dxInternal_;
    return fraction;
}

bool Simulator::NewtonRun::tryCut(Ladder ladder, int k, double m0, double r0) {
    const double fraction = cutPoint(ladder, k);
    return tryPoint(fraction, false, m0, r0);
}

// Whether the last trial's level moved by at most kSettledLevel of previous.
bool Simulator::NewtonRun::levelSettled(double previous) const {
    return std::abs(trialLevel_ - previous) <= kSettledLevel * previous;
}

// The internal nodes' part of the step cut by quarters (down to 1e-14 of
// it: such a node's solution may sit microvolts beside a kink) while the
// rest is taken whole, as long as each cut makes progress: the network's own
// equations, linear in the terminals, stay solved while an internal node
// barely determined between two saturated branches creeps onto its solution.
// searchCuts calls it only where the step moves internal nodes.
bool Simulator::NewtonRun::cutInternalPart(double m0, double r0) {
    double previous = trialLevel_;
    for (int k = 1; k <= kMaxInternalCuts; ++k) {
        if (tryCut(Ladder::INTERNAL, k, m0, r0)) return true;
        if (!(trialLevel_ < policy_.internalProgress * previous)) return false;
        if (policy_.skipsSettledCuts && k < kMaxInternalCuts && levelSettled(previous))
            return passesDeepest(Ladder::INTERNAL, k, kMaxInternalCuts, m0, r0);
        previous = trialLevel_;
    }
    return false;
}

// The whole step cut by the policy's factor down to 2^-kLeastStepExponent of
// it (the last cut stopping there). A trial that passes after a cut deeper
// than half is refined toward the failed trial before it.
bool Simulator::NewtonRun::cutWholeStep(double m0, double r0) {
    double previous = trialLevel_;
    for (int failed = 0; failed < kLeastStepExponent;) {
        const int k = std::min(failed + policy_.cutExponent, kLeastStepExponent);
        if (tryCut(Ladder::WHOLE, k, m0, r0)) {
            refineCut(Ladder::WHOLE, k, failed, m0, r0);
            return true;
        }
        if (policy_.skipsSettledCuts && k < kLeastStepExponent && levelSettled(previous))
            return passesDeepest(Ladder::WHOLE, k, kLeastStepExponent, m0, r0);
        failed = k;
        previous = trialLevel_;
    }
    return false;
}

// A ladder whose level has settled after its failed cut: its deepest cut is
// tried, and where it passes, refined toward the failed one (kSettledLevel).
bool Simulator::NewtonRun::passesDeepest(Ladder ladder, int failed, int deepest, double m0, double r0) {
    if (!tryCut(ladder, deepest, m0, r0)) return false;
    refineCut(ladder, deepest, failed, m0, r0);
    return true;
}

// Bisects the exponents of a ladder's cuts between a passing cut and a failed
// shallower one, keeping the shallowest that passes: where the test passes
// monotonically along the ladder, the one that cutting a step at a time from
// the failed one would have taken.
void Simulator::NewtonRun::refineCut(Ladder ladder, int passed, int failed, double m0, double r0) {
    if (passed - failed <= 1) return; // the next cut: the passing trial stands
    do {
        const int mid = (passed + failed) / 2;
        (tryCut(ladder, mid, m0, r0) ? passed : failed) = mid;
    } while (passed - failed > 1);
    // The passing point is taken, loaded again with its Jacobian.
    cutPoint(ladder, passed);
    bestX_ = xt_;
    lastIsBest_ = false;
}

// Takes the point the line search settled on, then applies the give-up rules.
Simulator::NewtonRun::Step Simulator::NewtonRun::adopt(Search search) {
    if (search == Search::EXHAUSTED) {
        sim_.noteNonConvergence(F_, tol_, dx_, x_, ctx_, in_);
        return Step::FAILED;
    }
    if (search == Search::FAILED) {
        fail(NewtonFault::NON_FINITE, firstNonFinite(Ft_));
        return Step::FAILED;
    }
    const bool whole = search == Search::WHOLE;
    unsettled_ = norm_ <= 1.0 && !small_ ? unsettled_ + 1 : 0;
    small_ = small_ && !clamped_ && whole;
    x_ = xt_;
    F_ = Ft_;
    tol_ = tolt_;
    norm_ = normt_;
    if (!x_.allFinite()) {
        fail(NewtonFault::NON_FINITE, firstNonFinite(x_));
        return Step::FAILED;
    }
    if (strayed() || stalled()) return Step::FAILED;
    return crawling(whole) ? Step::CRAWLING : Step::TAKEN;
}

// A run that throws a model's own internal node out of its terminals' range
// (Integration::strayLimit) has left the solution's basin.
bool Simulator::NewtonRun::strayed() {
    if (!(in_.strayLimit > 0 && sim_.internalStrays(x_, in_.strayLimit))) return false;
    sim_.noteNonConvergence(F_, tol_, dx_, x_, ctx_, in_);
    sim_.fault_.strayed = true;
    sim_.fault_.held = held_;
    return true;
}

// Residuals pinned beside a fold of a device's curve (Integration::stallLimit).
bool Simulator::NewtonRun::stalled() {
    if (norm_ < kStallFall * lowest_) {
        lowest_ = norm_;
        stalled_ = 0;
        return false;
    }
    if (!(in_.stallLimit > 0 && ++stalled_ >= in_.stallLimit)) return false;
    sim_.noteNonConvergence(F_, tol_, dx_, x_, ctx_, in_);
    sim_.fault_.stalled = true;
    return true;
}

// A long run of cut steps, or of searches that do not move the run
// (kStuckSearches), is crawling: the caller's continuation (gmin or
// source stepping) gets there sooner. When a run on the DC point's own
// equations (no shunt, sources at full value) crawls, the point's later runs
// carry its rounding: steps that no cut makes fall are what a Jacobian gives
// whose double sums lost a leak below them (a gate held by a bleed
// resistor), even when no pivot vanished.
bool Simulator::NewtonRun::crawling(bool whole) {
    damped_ = whole ? 0 : damped_ + 1;
    if (whole) stuck_ = 0;
    if (damped_ < kMaxCutRun && stuck_ < kStuckSearches) return false;
    if (carriable_ && !carried_ && !carryFailed_ && in_.carried && gshunt_ == 0.0 && ctx_.srcScale == 1.0)
        *in_.carried = true;
    return true;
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
            // In the row's original units (a stiff row is in charge form).
            fault_.value = F[i] / stiff_.unit(i);
            fault_.tol = tol[i] / stiff_.unit(i);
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
