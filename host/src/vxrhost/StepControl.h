// The transient's step control: the time points a step lands on
// (breakpoints, source corners, the libraries' requests and events), the
// minimum step and the floor tied to the circuit's own time scale, the step's
// growth and cuts, the restart after a discontinuity, and the decisions that
// end a run whose step collapses.
#pragma once

#include "vxrhost/Analysis.h"
#include "vxrhost/BuiltinElements.h"
#include "vxrhost/RecentMagnitude.h"
#include "vxrhost/Rings.h"
#include "vxrhost/StepWindow.h"
#include "vxrhost/TranMethod.h"

#include <string>
#include <vector>

namespace vxr {

// Relative rounding of a time: points closer than this (or than the
// minimum step) are one point.
constexpr double kTimeRounding = 1e-12;
// Relative rounding of a step: a step that ends within this fraction of
// itself from a point ends on it.
constexpr double kStepRounding = 1e-9;

// The minimum step as a fraction of the run.
constexpr double kMinStepFraction = 1e-15;
// The step after the start or a restart, as a fraction of the print step
// (or of the largest step when that is smaller).
constexpr double kInitialStepDivisor = 100.0;

// The run's minimum step.
double minimumStep(const TranSpec& setup);
// The run's largest step: tmax, or when .tran gives none the print step or
// a fiftieth of the run, whichever is shorter.
double largestStep(const TranSpec& setup);
// The step after the start or a restart.
double firstStep(const TranSpec& setup);
// Whether two time points are one point: no step is planned between them.
bool samePoint(double a, double b, double minStep);
// Whether an accepted step h that ended at time ended on the point.
bool landsOn(double time, double point, double h, double minStep);

// What cut or held the transient's step last.
struct StepCut {
    enum Reason { NONE, TRUNCATION, NEWTON, EVENT, BREAKPOINT, BOUND, RING } reason = NONE;
    // TRUNCATION: the unknown, its error and tolerance; NEWTON: the unknown
    // its text names; RING: the unknown the ring moves most
    int unknown = -1;
    double err = 0.0, tol = 0.0;
    std::string newtonText; // NEWTON: Newton's failure text
    StepCut(Reason r = NONE, int u = -1, double e = 0.0, double t = 0.0) : reason(r), unknown(u), err(e), tol(t) {}
};

// A step's truncation error, from the difference of corrector and predictor
// over the unknowns that carry the integration's state.
struct TruncationError {
    bool estimated = false; // the history gave an estimate
    double ratio = 0.0;     // the largest error over its tolerance
    int worst = -1;         // the unknown of that ratio, its error and tolerance
    double err = 0.0, tol = 0.0;
    bool waived = false; // taken at the floor step although above its tolerance
};

// A step from the last accepted time.
struct PlannedStep {
    double h = 0.0;       // its size
    double tNew = 0.0;    // where it ends: the target itself when it reaches it
    double planned = 0.0; // the step asked for before a point held it
    bool heldByPoint = false; // cut short onto a print point or breakpoint
    // How far it was stretched onto a point just beyond it: a floor step so
    // stretched is still a floor step.
    double stretch = 0.0;
    // The step as planned before that stretch.
    double unstretched() const { return h - stretch; }
};

class StepController {
public:
    // methodOrder: the order the integration method runs at.
    StepController(Circuit& c, const TranSpec& setup, int methodOrder = 2);

    double minStep() const { return hmin_; }
    // The smallest step that resolves the circuit.
    double floorStep() const { return hfloor_; }

    // The step requests the elements made in the pass that accepted the
    // time at: a bound on the next step, a corner to step onto next, and
    // breakpoints that stand until they are reached.
    void collectRequests(const EvalContext& ctx, double at);

    // The next point after time that a step must not cross (the stop time
    // when there is none before it); print points beyond tOut are not asked.
    double nextBreak(double time, double tOut);
    // The step from time toward the target (a breakpoint or a print point;
    // tBreak the next breakpoint). fresh: the integration has no history yet.
    // Throws SimError when it is below the minimum step.
    PlannedStep plan(double time, double target, double tBreak, bool fresh) const;
    // Counts a step tried; throws SimError beyond the user's limit on steps,
    // or when the run cannot progress: tries in a row that take no step at the
    // floor, or none that advances time.
    void countTry(double time, double h);
    long tried() const { return static_cast<long>(stepsTried_); }

    // Newton failed on the step s; secondOrder: it ran at second order, and
    // the next try is damped (first order), at the same step when it is small.
    void newtonFailed(std::string text, int unknown, const PlannedStep& s, bool secondOrder);
    // A library's event time (0: none) within the converged step h from
    // time: the step is tried again onto it. Returns whether it was.
    bool cutOntoEvent(double crossPoint, double time, double h);
    // The step's truncation error (method: its error constant and history).
    TruncationError truncationError(const IntegrationMethod& method, const std::vector<char>& stateful,
                                    const Eigen::VectorXd& xn, const Eigen::VectorXd& xp, const Eigen::VectorXd& x,
                                    const Eigen::VectorXd& q, double h) const;
    // The same with the error factor given (factor times corrector minus predictor).
    TruncationError truncationError(double factor, const IntegrationMethod& method, const std::vector<char>& stateful,
                                    const Eigen::VectorXd& xn, const Eigen::VectorXd& xp, const Eigen::VectorXd& x,
                                    const Eigen::VectorXd& q, double h) const;
    // Whether the error admits the step s taken at the order (sets e.waived
    // when it is admitted at the floor). A rejected step sets the next size;
    // damp: the next try runs at first order; restart: the step was the
    // first after a point a library asked for, and the integration restarts
    // there as after a discontinuity.
    bool admits(TruncationError& e, const PlannedStep& s, int order, bool& damp, bool& restart);
    // After the evaluation that accepts the step from time to tNew: an event
    // the step passed over is retried onto, a bounded number of times.
    // Returns whether the step is retried.
    bool retryOntoEvent(double crossPoint, double time, double tNew);
    // The step s at the order, with its error, was accepted and now ends at
    // time. backToPlanned: a step held by a point may return to the step
    // planned before it. Returns whether it ended on the breakpoint tBreak
    // (the last nextBreak) and the integration restarts there: a source's
    // corner or an event's time, not a point only a library asked for.
    bool accepted(double time, const PlannedStep& s, int order, const TruncationError& e, double tBreak,
                  bool backToPlanned);
    // The step is held even, below the run's largest step: a sine sets it.
    // Print points then neither cut nor stretch it; their rows are
    // interpolated.
    bool evenSteps() const { return drivenNow_ && window_.holding() && h_ < hmax_ * (1 - kStepRounding); }
    // The unknowns x of the point just accepted at time.
    void record(double time, const Eigen::VectorXd& x);

    // After the step h accepted at the point whose last Jacobian is ctx's G
    // and C (G + a0 C in G; stateful: the unknowns that carry the
    // integration's state; worst: the unknown whose truncation error set the
    // step, -1 for none): while the steps are far below the resolution the
    // run asked for, the circuit around that unknown is searched for rings
    // far below it, and the floor is raised to the longest one's period,
    // where the damped method ends them in a few steps.
    void checkRings(const EvalContext& ctx, const std::vector<char>& stateful, double h, double a0, int worst);
    // Before the step s is accepted (its Jacobian as for checkRings): a step
    // shorter than the accepted steps before they shrank may end where
    // something started that the longer steps did not see (the first of
    // them whose error an unknown of the circuit's own sets is looked at,
    // then the 2nd, 4th, 8th, ..., unless the step resolves the fastest ring
    // found so far). When the circuit around worst rings there with a period
    // within the resolution that the step does not resolve, the step is
    // tried again at a small part of that period, so that the ring starts as
    // the circuit starts it. Returns whether it is.
    bool unresolvedRing(const EvalContext& ctx, const std::vector<char>& stateful, const PlannedStep& s, double a0,
                        int worst);
    // Before the error of the step s at the floor decides whether it is
    // damped (the Jacobian as for checkRings): where an unknown of the
    // circuit's own sets an error above its tolerance there, the circuit
    // around it is searched for rings within the resolution (the first such
    // step of a stretch at the floor, then the 2nd, 4th, 8th, ...), which
    // the floor resolves and the damped method would end.
    void checkFloorRings(const EvalContext& ctx, const std::vector<char>& stateful, const PlannedStep& s, double a0,
                         const TruncationError& e);
    // A ring of the circuit within the resolution was found, and none far
    // below it: the floor resolves the ring, and its steps are not damped
    // (a ring far below the resolution is damped at the floor).
    bool followsRing() const { return resolvedRing_ > 0 && dampedUnknowns_.empty(); }
    // The line that says which rings were damped (empty: none).
    std::string dampedRings() const;

    // The accepted step h is followed by a damped (first-order) one: its
    // size from e, the first-order error estimate of step h (at least half
    // of h), unless the step planned is smaller; it goes on to a point
    // within the step that estimate admits.
    void dampedNext(double h, const TruncationError& e);

private:
    // The largest step from time on.
    double largestStepAt(double time) const;
    struct Drive;
    // Whether the drive moves at time.
    bool moves(const Drive& d, double time) const;
    // The period of the fastest sine that moves at time (infinity: none).
    double drivePeriod(double time) const;
    // The window takes the error of the step s from time at the order
    // (accepted: the step was taken), when the order is the method's own (a
    // damped step's first-order error says nothing of the steps the method
    // takes) and the error was not waived at the floor.
    void admitToWindow(double time, const PlannedStep& s, const TruncationError& e, int order, bool accepted);
    // The step after the start or a restart at time.
    double initialStep(double time) const;
    // The step s is the floor step (or below it), or one stretched onto a
    // point from it.
    bool atFloor(const PlannedStep& s) const;
    [[noreturn]] void tooSmall(double time, double h, const StepCut& why) const;
    // Per unknown: what it is to a ring (made at the first search).
    const std::vector<RingRole>& ringRoles(const std::vector<char>& stateful);

    Circuit& c_;
    const TranSpec& setup_;
    std::vector<Element*> waveforms_; // the elements that may have breakpoints
    double hmax_ = 0.0;      // the largest step
    // The sines that move, each with its bound on the largest step while it moves.
    struct Drive {
        Waveform::Motion motion;
        double h;
    };
    std::vector<Drive> drives_;
    StepWindow window_;
    RecentMagnitude recent_{0.0}; // the tolerances' measure of each unknown
    bool drivenNow_ = false; // a sine moves at the last accepted time
    double driveOmega_ = 0.0; // and the fastest moving one's angular frequency
    int methodOrder_;
    double hmin_ = 0.0;      // the minimum step
    double hfloor_ = 0.0;    // the smallest step that resolves the circuit
    // The time resolution the run asked for (the print step, or tmax where
    // that is smaller), and the period below which a ring is damped.
    double resolution_ = 0.0, ringBound_ = 0.0;
    // The accepted step before the last ones shrank, each shorter than the one
    // before it (the last accepted step when it did not).
    double shrunkFrom_ = 0.0;
    double lastStep_ = 0.0; // the last accepted step
    double resolvedRing_ = 0.0; // the shortest period of a ring within the resolution found (0: none)
    // The 1st, 2nd, 4th, 8th, ... of the events counted since the last
    // reset: the ring searches' schedules over a stretch of steps.
    struct Doublings {
        long count = 0, next = 1;
        bool due() {
            if (++count < next) return false;
            next *= 2;
            return true;
        }
        void reset() { *this = {}; }
    };
    Doublings smallSteps_;   // accepted steps in a row below ringBound_ (checkRings)
    Doublings shrunkSteps_;  // steps since the steps shrank (unresolvedRing)
    Doublings floorSteps_;   // floor steps since one above the floor (checkFloorRings)
    std::vector<RingRole> roles_;
    // The rings damped: their shortest and longest periods and unknowns.
    double dampedShortest_ = 0.0, dampedLongest_ = 0.0;
    std::vector<int> dampedUnknowns_;
    double stepLimit_ = 0.0; // steps tried before the run stops (0: no limit)
    double stepsTried_ = 0;
    // Tries in a row at or below the floor without a step taken at it.
    long floorStall_ = 0;
    double hstill_ = 0.0; // an accepted step this long or shorter does not advance time
    // Tries since the last accepted step that advanced time.
    long stillTries_ = 0;
    double h_ = 0.0; // the next step asked for
    double dampedReach_ = 0.0; // a damped next step may end on a point this far away (0: none)
    // Why the step was last cut, for the message when it becomes too small
    // or the run takes too many steps.
    StepCut cut_;
    // The libraries' requests.
    double requestedBound_ = 0.0;
    double corner_ = -1.0;
    std::vector<double> pending_;
    double eventTarget_ = -1.0; // a passed-over event time the step is retried onto
    bool askedOnly_ = false;  // the last nextBreak is a point only a library asked for
    bool slopeCheck_ = false; // the step tried is the first after a point only a library asked for
    int eventRetries_ = 0;
};

} // namespace vxr
