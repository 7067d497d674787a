#include "vxrhost/StepControl.h"
#include "vxrhost/BuiltinElements.h"
#include "vxrhost/instance/InstanceBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace vxr {

namespace {

// The largest step when .tran gives none: the print step, or the run over
// this many steps when that is shorter.
constexpr double kLeastStepsPerRun = 50.0;
// The smallest step that still resolves the circuit, as a fraction of its
// shortest time scale; below it the truncation error does not cut the step.
constexpr double kResolvedFraction = 1e-4;
// The floor and the first step after a restart are at least this many
// minimum steps.
constexpr double kShortestStepInMinSteps = 2.0;
// The first step after a restart takes at most this fraction of the way to
// the next breakpoint.
constexpr double kFirstStepFraction = 0.1;
// A step that would end within this fraction of itself short of the target
// is stretched onto the target.
constexpr double kStretch = 0.01;
// Tries in a row at or below the floor without a step taken at it (Newton
// failures, rejections, accepted steps cut below it) after which the run
// stops: a step that cannot be taken at the floor is a circuit that cannot go
// on, which steps below the floor only creep through. As many tries in a row
// without an accepted step at the floor or longer than the rounding of the
// stop time (rejected tries, slivers onto points closer than that) stop it
// too.
constexpr long kFloorStallTries = 1000;
// An error this many times its tolerance at the floor step is a tolerance
// that no step meets, not a fast mode: the step is cut further.
constexpr double kWaivedErrorLimit = 1e12;
// A Newton failure at second order and a step up to this many floor steps is
// retried with the damped method before the step is cut.
constexpr double kDampedRetry = 1.0;
// A Newton failure cuts the step by this factor.
constexpr double kNewtonCut = 8.0;
// The next step from the truncation error: its safety factor, the smallest
// error ratio it is computed from, and its bounds (a rejected step is cut to
// no less than kLargestCut of itself, an accepted one grows between
// kSmallestGrowth and kLargestGrowth times).
constexpr double kSafety = 0.9;
constexpr double kSmallestRatio = 1e-12;
constexpr double kLargestCut = 0.1;
constexpr double kSmallestGrowth = 0.5;
constexpr double kLargestGrowth = 2.0;
// The window holds the step only at this many steps a period of the
// fastest sine that moves, or fewer: far shorter steps follow something
// faster than the drive (a switching edge, a diode's charge), which a hold
// over the drive's period would only hold back.
constexpr double kMostHeldStepsPerPeriod = 800.0;
// A damped step's first-order error estimate below this share of its
// tolerance leaves the second-order plan alone.
constexpr double kDampedPlanShare = 0.5;
// Tries of a step onto an event it passed over before the step is taken.
constexpr int kMaxEventRetries = 20;
// A ring of a period below this fraction of the resolution the run asked for
// is damped: following it would take hundreds of steps for each row printed.
constexpr double kRingFraction = 1e-2;
// The floor while such a ring rings is this many of its periods: a damped
// step that long keeps at most a sixth of the ring's amplitude.
constexpr double kRingFloorPeriods = 1.0;
// A damping line gives the range of the rings' periods when they lie further
// apart than this factor, else the shortest.
constexpr double kRingPeriodsApart = 1.1;
// The shortest period a ring of a netlist has. The models' prescribed
// charges have fast modes of 1e13 1/s and faster (periods below a
// picosecond) that oscillate too, and reach the netlist's nodes and branches
// beside a device: no ring a netlist could resolve, they stay with the floor.
constexpr double kShortestRing = 5e-12;
// A step shorter than the accepted ones before they shrank is looked at for
// a ring it does not resolve (the first such step, then the 2nd, 4th, 8th,
// ... of them): one with a period shorter than this many of the step. Such
// a step is tried again at this fraction of the period, from which steps
// that double do not meet that bound on the dot.
constexpr double kRingResolvedSteps = 4.0;
constexpr double kRingRetryFraction = 0.1;
// Unknowns a damping line names; the rest are counted.
constexpr size_t kRingUnknownsNamed = 4;

// The step that meets the error ratio at the order, relative to the step that gave it.
double errorScale(double ratio, int order) {
    return kSafety * std::pow(std::max(ratio, kSmallestRatio), -1.0 / (order + 1));
}

// v rounded down to its first digits significant digits: a resolution said
// as one that follows a ring follows it as written.
double downToDigits(double v, int digits) {
    if (!(v > 0 && std::isfinite(v))) return v;
    const double unit = std::pow(10.0, std::floor(std::log10(v)) - (digits - 1));
    return std::floor(v / unit * (1 + 1e-12)) * unit;
}

// The cause in a step message.
std::string cutText(const Circuit& c, const StepCut& cut) {
    switch (cut.reason) {
    case StepCut::TRUNCATION: {
        char buf[96];
        std::snprintf(buf, sizeof buf, ": truncation error %.3g, tolerance %.3g", cut.err, cut.tol);
        return "worst: " + unknownLabel(c, cut.unknown) + buf;
    }
    case StepCut::NEWTON: return "cut by Newton failures: " + cut.newtonText;
    case StepCut::EVENT: return "cut onto a library's event";
    case StepCut::BREAKPOINT: return "held by a breakpoint";
    case StepCut::BOUND: return "held by a library's step bound";
    case StepCut::RING: return "cut to follow a ring of " + unknownLabel(c, cut.unknown);
    case StepCut::NONE: break;
    }
    return "no cut";
}

} // namespace

double minimumStep(const TranSpec& setup) { return setup.tstop * kMinStepFraction; }

double largestStep(const TranSpec& setup) {
    return setup.tmax > 0 ? setup.tmax : std::min(setup.tstep, setup.tstop / kLeastStepsPerRun);
}

double firstStep(const TranSpec& setup) { return std::min(largestStep(setup), setup.tstep) / kInitialStepDivisor; }

bool samePoint(double a, double b, double minStep) {
    return std::abs(a - b) <= std::max(minStep, kTimeRounding * std::max(std::abs(a), std::abs(b)));
}

bool landsOn(double time, double point, double h, double minStep) {
    return samePoint(time, point, minStep) || std::abs(time - point) <= kStepRounding * h;
}

StepController::StepController(Circuit& c, const TranSpec& setup, int methodOrder)
    : c_(c), setup_(setup), methodOrder_(methodOrder) {
    const Options& o = c.options();
    hmax_ = largestStep(setup);
    hmin_ = minimumStep(setup);
    // The circuit's own time scale: the print step, the largest step, the
    // period of a source that repeats and the shortest segment of a source's
    // waveform. A step below a small fraction of it resolves nothing the
    // circuit does; what still asks for one is a mode far faster than the
    // circuit, which the damped method follows. A source is no such mode:
    // the error a floor step above its period waived would be its answer.
    double timeScale = std::min(setup.tstep, hmax_);
    for (auto& e : c.elements()) {
        if (e->hasBreakpoints()) waveforms_.push_back(e.get());
        const Waveform* w = e->independentWaveform();
        if (!w) continue;
        const double still = w->still(o);
        if (const double period = w->period(setup.tstep, setup.tstop, still); period > 0) timeScale = std::min(timeScale, period);
        Waveform::Motion m;
        if (const double bound = w->largestStep(setup.tstop, still, m); bound > 0) drives_.push_back({m, bound});
    }
    for (Element* e : waveforms_) {
        std::vector<double> corners;
        e->breakpoints(0.0, setup.tstop, corners);
        std::sort(corners.begin(), corners.end());
        for (size_t k = 1; k < corners.size(); ++k)
            if (corners[k] - corners[k - 1] > kTimeRounding * corners[k]) timeScale = std::min(timeScale, corners[k] - corners[k - 1]);
    }
    hfloor_ = std::max(kResolvedFraction * timeScale, kShortestStepInMinSteps * hmin_);
    resolution_ = setup.tmax > 0 ? std::min(setup.tstep, setup.tmax) : setup.tstep;
    ringBound_ = kRingFraction * resolution_;
    // A run that advances has no limit on its steps but the user's.
    stepLimit_ = static_cast<double>(std::max(o.tranStepLimit, 0L));
    // A step no longer than the rounding of the stop time advances nothing,
    // unless it is taken at the floor.
    hstill_ = std::min(kTimeRounding * setup.tstop, hfloor_ * (1 - kStepRounding));
    // The span of the tolerances' magnitudes: the largest step, or the
    // period of the slowest sine that moves, so that it covers a whole
    // period of the drive.
    double span = hmax_;
    for (const Drive& d : drives_) span = std::max(span, d.motion.period);
    recent_ = RecentMagnitude(span);
    h_ = initialStep(0.0);
    drivenNow_ = std::isfinite(drivePeriod(0.0));
    driveOmega_ = drivenNow_ ? 2 * std::numbers::pi / drivePeriod(0.0) : 0.0;
}

// A drive counts from a time that is one point with its start, up to one
// that is one point with its end.
bool StepController::moves(const Drive& d, double time) const {
    return (d.motion.at(time) || samePoint(d.motion.from, time, hmin_)) && !samePoint(d.motion.to, time, hmin_);
}

double StepController::largestStepAt(double time) const {
    double h = hmax_;
    for (const Drive& d : drives_)
        if (moves(d, time)) h = std::min(h, d.h);
    return h;
}

double StepController::drivePeriod(double time) const {
    double period = std::numeric_limits<double>::infinity();
    for (const Drive& d : drives_)
        if (moves(d, time)) period = std::min(period, d.motion.period);
    return period;
}

void StepController::admitToWindow(double time, const PlannedStep& s, const TruncationError& e, int order,
                                   bool accepted) {
    if (!(e.estimated && !e.waived && order == methodOrder_)) return;
    const double period = drivePeriod(time);
    if (!(std::max(s.h, s.planned) * kMostHeldStepsPerPeriod >= period)) {
        window_.forgetSteps();
        return;
    }
    window_.admit(time, s.h * errorScale(e.ratio, order), accepted, period, order);
}

// firstStep, or a hundredth of the largest step where a source bounds it
// below the run's (but not below twice the minimum step).
double StepController::initialStep(double time) const {
    return std::min(firstStep(setup_), std::max(largestStepAt(time) / kInitialStepDivisor, kShortestStepInMinSteps * hmin_));
}

void StepController::collectRequests(const EvalContext& ctx, double at) {
    requestedBound_ = ctx.boundStep;
    corner_ = ctx.cornerStep > 0 ? at + ctx.cornerStep : -1.0;
    for (double b : ctx.breakRequests) pending_.push_back(b);
}

double StepController::nextBreak(double time, double tOut) {
    // Later ones cannot be the target; one that is a rounding error past
    // the print point is one point with it.
    const double horizon = tOut + std::max(hmin_, kTimeRounding * tOut);
    double tBreak = setup_.tstop, tCorner = setup_.tstop;
    auto take = [&](double b, bool corner) {
        if (!(b > time && !samePoint(b, time, hmin_))) return;
        tBreak = std::min(tBreak, b);
        if (corner) tCorner = std::min(tCorner, b);
    };
    // Each element's first corner past time (a corner a rounding error from
    // time is time itself): the step's cost does not grow with the corners
    // up to the horizon. Every corner up to time + near is time itself, so
    // the search starts there, however many corners a short period puts
    // between.
    const double near = std::max(hmin_, kTimeRounding * std::abs(time));
    for (Element* e : waveforms_) {
        double b = e->nextBreakpoint(time + near, horizon);
        while (b <= horizon && samePoint(b, time, hmin_)) b = e->nextBreakpoint(b, horizon);
        if (b <= horizon) take(b, true);
    }
    // The sources' corners and the event's time restart the step; the
    // points only the libraries asked for do not.
    take(eventTarget_, true);
    for (double b : pending_) take(b, false);
    take(corner_, false);
    askedOnly_ = tBreak < tCorner && !samePoint(tBreak, tCorner, hmin_);
    return tBreak;
}

PlannedStep StepController::plan(double time, double target, double tBreak, bool fresh) const {
    const double hmax = largestStepAt(time);
    const double planned = std::min(h_, hmax);
    double hh = std::min(planned, target - time);
    StepCut::Reason heldBy = target - time < planned ? StepCut::BREAKPOINT : StepCut::NONE;
    // A damped step goes on to the point when its error estimate admits the
    // step there (its size carries the safety factor; reaching the point
    // saves the sliver after it).
    if (target - time > hh && target - time <= std::min(dampedReach_, hmax)) hh = target - time;
    // The first step after the start or a discontinuity has no history
    // for a truncation-error estimate: it takes at most a fraction of the
    // way to the next breakpoint, so that a source's fast first segment
    // is not crossed in one or two unchecked steps (a segment of a few
    // minimum steps still gets steps of twice the minimum).
    if (fresh && tBreak < setup_.tstop)
        hh = std::min(hh, std::max(kFirstStepFraction * (tBreak - time), kShortestStepInMinSteps * hmin_));
    if (requestedBound_ > 0 && requestedBound_ < hh) {
        hh = requestedBound_;
        heldBy = StepCut::BOUND;
    }
    // A step just short of the target is stretched onto it, unless a
    // bound forbids; no step leaves less than the minimum step to the target.
    const double asked = hh;
    const double rest = target - (time + hh);
    if (rest < std::max(kStretch * hh, hmin_)) {
        if (!(requestedBound_ > 0 && target - time > requestedBound_) || rest < hmin_) hh = target - time;
    }
    if (hh < hmin_) tooSmall(time, hh, heldBy == StepCut::NONE ? cut_ : StepCut(heldBy));
    // A step that ends on the target lands on it exactly, so that a
    // requested corner or breakpoint is itself the accepted time.
    return {hh, hh == target - time ? target : time + hh, planned, heldBy == StepCut::BREAKPOINT, hh - asked};
}

void StepController::tooSmall(double time, double h, const StepCut& why) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "; step %.3g s, minimum %.3g s)", h, hmin_);
    failAtUnknown(c_, why.unknown, "time step too small at t = " + timeText(time) + " (" + cutText(c_, why) + buf);
}

void StepController::countTry(double time, double h) {
    ++stepsTried_;
    if (stepLimit_ > 0 && stepsTried_ > stepLimit_) {
        char buf[160];
        std::snprintf(buf, sizeof buf, " (limit %.0f steps tried, set by .options tranlimit; step %.3g s; ", stepLimit_, h);
        failAtUnknown(c_, cut_.unknown, "too many time steps at t = " + timeText(time) + buf + cutText(c_, cut_) + ")");
    }
    if (floorStall_ > kFloorStallTries) {
        char buf[160];
        std::snprintf(buf, sizeof buf, " (%ld steps tried in a row at or below the floor step %.3g s without one taken at it; step %.3g s; ",
                      floorStall_, hfloor_, h);
        failAtUnknown(c_, cut_.unknown, "too many time steps at t = " + timeText(time) + buf + cutText(c_, cut_) + ")");
    }
    if (stillTries_ > kFloorStallTries) {
        char buf[160];
        std::snprintf(buf, sizeof buf, " (%ld steps tried in a row without one accepted longer than %.3g s; step %.3g s; ",
                      stillTries_, hstill_, h);
        failAtUnknown(c_, cut_.unknown, "too many time steps at t = " + timeText(time) + buf + cutText(c_, cut_) + ")");
    }
    ++stillTries_;
}

// A floor step stretched onto a point just beyond it (plan) stays one: were
// it judged by its stretched size, a truncation error that the floor waives
// would cut it back to the floor, and the plan stretch it again, without end.
bool StepController::atFloor(const PlannedStep& s) const {
    return s.unstretched() <= hfloor_ * (1 + kStepRounding);
}

void StepController::newtonFailed(std::string text, int unknown, const PlannedStep& s, bool secondOrder) {
    cut_ = StepCut(StepCut::NEWTON, unknown);
    cut_.newtonText = std::move(text);
    dampedReach_ = 0.0;
    if (atFloor(s)) ++floorStall_;
    // At a small step the damped method is tried before the step is cut.
    if (!(secondOrder && s.unstretched() <= kDampedRetry * hfloor_)) h_ = s.h / kNewtonCut;
}

bool StepController::cutOntoEvent(double crossPoint, double time, double h) {
    if (!(crossPoint > time + hmin_ && crossPoint < time + h * (1 - kStepRounding))) return false;
    h_ = crossPoint - time;
    dampedReach_ = 0.0;
    cut_ = StepCut(StepCut::EVENT);
    return true;
}

TruncationError StepController::truncationError(const IntegrationMethod& method, const std::vector<char>& stateful,
                                                const Eigen::VectorXd& xn, const Eigen::VectorXd& xp,
                                                const Eigen::VectorXd& x, const Eigen::VectorXd& q, double h) const {
    return truncationError(method.errorFactor(h), method, stateful, xn, xp, x, q, h);
}

TruncationError StepController::truncationError(double factor, const IntegrationMethod& method,
                                                const std::vector<char>& stateful, const Eigen::VectorXd& xn,
                                                const Eigen::VectorXd& xp, const Eigen::VectorXd& x,
                                                const Eigen::VectorXd& q, double h) const {
    const Options& o = c_.options();
    const auto& u = c_.unknowns();
    TruncationError e;
    e.estimated = true;
    // While a sine holds the step even, an unknown that follows a sine at
    // the drive's frequency is measured by its amplitude, no more than its
    // largest magnitude over the recent span (RecentMagnitude.h).
    const bool held = evenSteps();
    for (Eigen::Index i = 0; i < xn.size(); ++i) {
        if (!stateful[i]) continue;
        double err = std::abs(xn[i] - xp[i]) * factor;
        double magnitude = std::max(std::abs(xn[i]), std::abs(x[i]));
        if (held) magnitude = std::max(magnitude, std::min(recent_.sineAmplitude(i, xn[i], h, driveOmega_), recent_(i)));
        double tol = o.reltol * magnitude + u[i].valueTol(o);
        if (u[i].kind == Unknown::DERIVATIVE) {
            // The variable is s times a charge's current: the charge's own
            // tolerance over the step may be the looser one.
            double qi = std::max({std::abs(q[i]), std::abs(method.lastCharges()[i]), u[i].chargeTol(o)});
            tol = std::max(tol, o.reltol * qi / h);
        }
        if (err / (o.trtol * tol) > e.ratio) {
            e.ratio = err / (o.trtol * tol);
            e.worst = static_cast<int>(i);
            e.err = err;
            e.tol = o.trtol * tol;
        }
    }
    return e;
}

bool StepController::admits(TruncationError& e, const PlannedStep& s, int order, bool& damp, bool& restart) {
    const double h = s.h;
    const bool floor = atFloor(s);
    if (e.ratio > 1.0 && e.ratio < kWaivedErrorLimit && floor && order == 1) {
        // At the floor the error comes from a mode far faster than the
        // circuit: the damped step is taken.
        e.waived = true;
        return true;
    }
    if (!(e.ratio > 1.0)) return true;
    // Where the circuit rings within the resolution, a floor step keeps the
    // method's order: the damped method would end the ring, which the floor
    // resolves. A mode far faster than the circuit that such a step leaves
    // ringing is damped by the order rule (IntegrationMethod::ringing).
    const bool keepOrder = followsRing() && order == 2 && e.ratio < kWaivedErrorLimit;
    if (floor && keepOrder) {
        e.waived = true;
        return true;
    }
    if (floor) ++floorStall_;
    admitToWindow(s.tNew - h, s, e, order, false);
    cut_ = StepCut(StepCut::TRUNCATION, e.worst, e.err, e.tol);
    dampedReach_ = 0.0;
    h_ = h * std::max(kLargestCut, errorScale(e.ratio, order));
    // The first step after a point a library asked for fails on the slope
    // the history carries across it: the step starts afresh from the point.
    if (slopeCheck_) {
        slopeCheck_ = false;
        h_ = std::min(h_, initialStep(s.tNew - h));
        window_.forgetSteps();
        restart = true;
        return false;
    }
    if (h_ < hfloor_ && e.ratio < kWaivedErrorLimit) {
        h_ = std::min(hfloor_, h);
        damp = !keepOrder;
    }
    return false;
}

void StepController::record(double time, const Eigen::VectorXd& x) { recent_.record(time, x); }

const std::vector<RingRole>& StepController::ringRoles(const std::vector<char>& stateful) {
    const int n = static_cast<int>(stateful.size());
    if (static_cast<int>(roles_.size()) == n) return roles_;
    roles_.assign(n, RingRole::NONE);
    for (int i = 0; i < n; ++i) {
        if (!stateful[i]) continue;
        roles_[i] = dynamic_cast<const instance::InstanceBase*>(c_.ownerOf(i)) ? RingRole::INTERNAL : RingRole::CIRCUIT;
    }
    return roles_;
}

// The search costs a dense eigenvalue problem around the unknown whose
// error set the step: it runs at the first step of each stretch of steps
// below the ring bound, then after 2, 4, 8, ... of them.
void StepController::checkRings(const EvalContext& ctx, const std::vector<char>& stateful, double h, double a0,
                                int worst) {
    if (!(h < ringBound_ && ringBound_ > kShortestRing)) {
        smallSteps_.reset();
        return;
    }
    if (!smallSteps_.due()) return;
    const std::vector<Ring> rings =
        findRings(c_.pattern(), c_.unknowns(), ringRoles(stateful), ctx.G, ctx.C, a0, worst, kShortestRing, ringBound_);
    for (const Ring& r : rings) {
        dampedShortest_ = dampedUnknowns_.empty() ? r.period : std::min(dampedShortest_, r.period);
        dampedLongest_ = std::max(dampedLongest_, r.period);
        for (int i : r.unknowns)
            if (std::ranges::find(dampedUnknowns_, i) == dampedUnknowns_.end()) dampedUnknowns_.push_back(i);
        hfloor_ = std::max(hfloor_, kRingFloorPeriods * r.period);
    }
}

bool StepController::unresolvedRing(const EvalContext& ctx, const std::vector<char>& stateful, const PlannedStep& s,
                                    double a0, int worst) {
    const double shortest = std::max(ringBound_, kShortestRing), longest = kRingResolvedSteps * s.h;
    if (!(worst >= 0 && s.h < shrunkFrom_ && longest > shortest)) return false;
    // A ring of the circuit shows in the circuit's own unknowns: a step whose
    // error a device's own unknown sets follows the device.
    if (ringRoles(stateful)[worst] != RingRole::CIRCUIT) return false;
    // A step that resolves the fastest ring found so far follows it.
    if (resolvedRing_ > 0 && longest <= resolvedRing_) return false;
    if (!shrunkSteps_.due()) return false;
    const std::vector<Ring> rings =
        findRings(c_.pattern(), c_.unknowns(), ringRoles(stateful), ctx.G, ctx.C, a0, worst, shortest, longest);
    if (rings.empty()) return false;
    const Ring& fastest = rings.back();
    resolvedRing_ = resolvedRing_ > 0 ? std::min(resolvedRing_, fastest.period) : fastest.period;
    h_ = std::min(h_, kRingRetryFraction * fastest.period);
    dampedReach_ = 0.0;
    cut_ = StepCut(StepCut::RING, fastest.unknowns.front());
    return true;
}

void StepController::checkFloorRings(const EvalContext& ctx, const std::vector<char>& stateful, const PlannedStep& s,
                                     double a0, const TruncationError& e) {
    const double shortest = std::max(ringBound_, kShortestRing);
    if (resolvedRing_ > 0 || !(atFloor(s) && e.ratio > 1.0 && e.worst >= 0 && resolution_ > shortest)) return;
    if (ringRoles(stateful)[e.worst] != RingRole::CIRCUIT) return;
    if (!floorSteps_.due()) return;
    const std::vector<Ring> rings =
        findRings(c_.pattern(), c_.unknowns(), ringRoles(stateful), ctx.G, ctx.C, a0, e.worst, shortest, resolution_);
    if (!rings.empty()) resolvedRing_ = rings.back().period;
}

std::string StepController::dampedRings() const {
    if (dampedUnknowns_.empty()) return {};
    std::string text = "damped a ring of ";
    // The circuit's unknowns before the instances' own, nodes before
    // branches, each in the order they were found.
    std::vector<int> named;
    const auto& u = c_.unknowns();
    for (RingRole role : {RingRole::CIRCUIT, RingRole::INTERNAL})
        for (Unknown::Kind kind : {Unknown::VOLTAGE, Unknown::CURRENT, Unknown::DERIVATIVE})
            for (int i : dampedUnknowns_)
                if (roles_[i] == role && u[i].kind == kind) named.push_back(i);
    const size_t shown = std::min(named.size(), kRingUnknownsNamed);
    for (size_t k = 0; k < shown; ++k)
        text += (k == 0 ? "" : k + 1 == shown && shown == named.size() ? " and " : ", ") + unknownLabel(c_, named[k]);
    if (named.size() > shown) text += " and " + std::to_string(named.size() - shown) + " more";
    char buf[320];
    const bool byTmax = setup_.tmax > 0 && setup_.tmax < setup_.tstep;
    if (dampedLongest_ > kRingPeriodsApart * dampedShortest_)
        std::snprintf(buf, sizeof buf, ", periods %.3g to %.3g s", dampedShortest_, dampedLongest_);
    else
        std::snprintf(buf, sizeof buf, ", period %.3g s", dampedShortest_);
    text += buf;
    std::snprintf(buf, sizeof buf, ", far below the %s (%.6g s); a print step or tmax of %.3g s or less follows it",
                  byTmax ? "largest step tmax" : "print step", resolution_, downToDigits(dampedShortest_ / kRingFraction, 3));
    return text + buf;
}

void StepController::dampedNext(double h, const TruncationError& e) {
    if (!e.estimated) return;
    const double scale = std::clamp(errorScale(e.ratio, 1), kSmallestGrowth, kLargestGrowth);
    dampedReach_ = std::min(h_, h * scale / kSafety);
    // An estimate well within its tolerance leaves the plan alone; one near
    // it caps the growth without cutting below h; one beyond it cuts.
    if (!(e.ratio > kDampedPlanShare)) return;
    h_ = std::min(h_, e.ratio > 1.0 ? std::max(h * scale, hfloor_) : std::max(h, h * scale));
}

bool StepController::retryOntoEvent(double crossPoint, double time, double tNew) {
    if (crossPoint > time + hmin_ && crossPoint < tNew && eventRetries_ < kMaxEventRetries) {
        eventTarget_ = crossPoint;
        ++eventRetries_;
        return true;
    }
    eventTarget_ = -1.0;
    eventRetries_ = 0;
    return false;
}

bool StepController::accepted(double time, const PlannedStep& s, int order, const TruncationError& e, double tBreak,
                              bool backToPlanned) {
    const double h = s.h;
    if (h > hfloor_ * (1 + kStepRounding)) floorSteps_.reset();
    if (!(h < lastStep_)) {
        shrunkFrom_ = h;
        shrunkSteps_.reset();
    }
    lastStep_ = h;
    dampedReach_ = 0.0;
    slopeCheck_ = false;
    // A step below the floor that a point did not hold is one Newton
    // failures cut there: the step has not got back to the floor.
    if (h < hfloor_ * (1 - kStepRounding) && !(h < s.planned * (1 - kStepRounding))) ++floorStall_;
    else floorStall_ = 0;
    if (h > hstill_) stillTries_ = 0;
    const double grow = e.estimated ? std::min(kLargestGrowth, errorScale(e.ratio, order)) : kLargestGrowth;
    h_ = h * std::max(grow, kSmallestGrowth);
    // A step cut short onto a point says nothing against the step planned
    // before it: the next one returns to it as far as this step's error allows.
    if (s.heldByPoint && e.estimated && backToPlanned) h_ = std::max(h_, std::min(s.planned, h * errorScale(e.ratio, order)));
    // While a sine moves, the step is the one the window holds, from the
    // step planned before a point held it short where the method returns to it.
    if (drivenNow_) {
        admitToWindow(time - h, s, e, order, true);
        if (window_.holding()) h_ = window_.next(s.heldByPoint && backToPlanned ? s.planned : h, kLargestGrowth);
    }
    drivenNow_ = std::isfinite(drivePeriod(time));
    driveOmega_ = drivenNow_ ? 2 * std::numbers::pi / drivePeriod(time) : 0.0;
    if (!drivenNow_) window_.forgetSteps();
    // The truncation error cuts no step below the floor, an accepted step's
    // no more than a rejected one's: the next is no shorter than the floor,
    // nor than this one where a point or Newton's cuts put it below.
    h_ = std::max(h_, std::min(hfloor_, h));
    if (e.waived) h_ = hfloor_;
    if (!(landsOn(time, tBreak, h, hmin_) && tBreak < setup_.tstop)) return false;
    std::erase_if(pending_, [&](double b) { return b <= time * (1 + kTimeRounding); });
    // A point only a library asked for keeps the step and the history,
    // unless the truncation error of the step after it finds that the
    // solution's slope changes there.
    if (askedOnly_) {
        slopeCheck_ = true;
        return false;
    }
    // Restart after a discontinuity: small step, no history.
    h_ = initialStep(time);
    window_.forgetSteps();
    return true;
}

} // namespace vxr
