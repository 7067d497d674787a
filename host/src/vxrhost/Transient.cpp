// The transient driver: the integration method, the step controller and
// the output sampler around Newton's solve of each step.
#include "vxrhost/Analysis.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/FloatMode.h"
#include "vxrhost/StopRequest.h"
#include "vxrhost/OutputSampler.h"
#include "vxrhost/StepControl.h"
#include "vxrhost/TranMethod.h"

#include <algorithm>
#include <optional>

#include "VXR_Interface.h"

namespace vxr {

// One transient run: the state its steps share.
class Simulator::TransientRun {
public:
    TransientRun(Simulator& sim, const TranSpec& setup, const std::vector<Probe>& probes)
        : sim_(sim), c_(sim.c_), o_(c_.options()), setup_(setup), n_(c_.size()),
          sampler_(setup, probes, sim.startTable("Transient analysis")),
          ctx_(sim.makeContext(AnalysisKind::TRAN, VXR_ANALYSIS_TRAN | VXR_ANALYSIS_IC | VXR_ANALYSIS_STATIC)),
          method_(IntegrationMethod::fromOptions(o_)) {}

    void run() {
        start();
        steps_.emplace(c_, setup_, method_.order());
        steps_->collectRequests(ctx_, 0.0);
        steps_->record(time_, x_);
        try {
            while (time_ < setup_.tstop * (1 - kTimeRounding)) step();
        } catch (...) {
            sim_.dampedRings = steps_->dampedRings();
            throw;
        }
        sim_.dampedRings = steps_->dampedRings();
        ctx_.finalStep = false;
        count();
    }

private:
    // The initial point: the operating point (or zero under uic), loaded and
    // accepted under the initial analysis mask.
    void start() {
        sim_.beginAnalysis(AnalysisKind::TRAN, ctx_);
        ctx_.time = 0.0;
        ctx_.initialStep = true;
        x_ = Eigen::VectorXd::Zero(n_);
        if (!setup_.uic && !sim_.solveDc(x_, ctx_))
            sim_.fail("no convergence at the initial transient point");
        ctx_.loadMatrix = false;
        c_.evaluate(ctx_, x_);
        method_.restart(0.0, x_, ctx_.q);
        sim_.acceptAndStrobe(ctx_, x_, true);
        loadAtResult_ = std::ranges::any_of(c_.elements(), [](const auto& e) { return e->needsLoadAtAccept(); });
        ctx_.mask = VXR_ANALYSIS_TRAN;
        ctx_.initialStep = false;
        sampler_.record(0.0, x_);
        if (sim_.onAccept) sim_.onAccept(0.0, x_);
    }

    void count() {
        sim_.rejectedSteps = steps_->tried() - static_cast<long>(sim_.acceptedSteps.size());
        sim_.points = static_cast<long>(sim_.acceptedSteps.size());
    }

    // Tries one step toward the next print point, breakpoint or the stop
    // time, and accepts it when Newton converges and its error admits it.
    void step() {
        stopIfRequested();
        sampler_.catchUp(time_, x_);
        const double tBreak = steps_->nextBreak(time_, sampler_.next());
        const PlannedStep s =
            steps_->plan(time_, sampler_.target(tBreak, steps_->evenSteps()), tBreak, method_.fresh());
        count();
        steps_->countTry(time_, s.h);

        const int order = method_.stepOrder();
        Integration in;
        in.active = true;
        in.loadAtResult = loadAtResult_;
        method_.coefficients(order, s.h, in.a0, in.hist);
        const Eigen::VectorXd xp = method_.predict(time_ + s.h);
        ctx_.time = s.tNew;
        ctx_.minStep = steps_->minStep();
        ctx_.finalStep = s.tNew >= setup_.tstop * (1 - kTimeRounding);
        // After a failure Newton starts from the last accepted point: the
        // prediction from points before a sharp turn is what failed.
        Eigen::VectorXd xn = newtonFailed_ ? x_ : xp;
        if (!sim_.newton(xn, ctx_, in, o_.itl4, 0.0)) {
            steps_->newtonFailed(sim_.failure("no convergence"), sim_.failureUnknown(), s, order == 2);
            newtonFailed_ = true;
            method_.damp();
            return;
        }
        newtonFailed_ = false;
        // A library found that the step went past a point it must not skip.
        if (steps_->cutOntoEvent(ctx_.crossPoint, time_, s.h)) return;
        const std::vector<char> stateful = statefulUnknowns(ctx_, n_);
        TruncationError lte;
        if (method_.canEstimate()) {
            lte = steps_->truncationError(method_, stateful, xn, xp, x_, ctx_.q, s.h);
            if (!sim_.jacobianStiff_) steps_->checkFloorRings(ctx_, stateful, s, sim_.jacobianA0_, lte);
            bool damp = false, restart = false;
            if (!steps_->admits(lte, s, order, damp, restart)) {
                if (restart) method_.restart(time_, x_, method_.lastCharges());
                else if (damp) method_.damp();
                return;
            }
            if (!sim_.jacobianStiff_ && steps_->unresolvedRing(ctx_, stateful, s, sim_.jacobianA0_, lte.worst)) return;
        }
        // Newton's last load pass stands for xn (it was at xn, or at the
        // point one negligible or unloaded step before it).
        ctx_.loadMatrix = false;
        if (!sim_.evaluatedAtResult_) c_.evaluate(ctx_, xn);
        if (steps_->retryOntoEvent(ctx_.crossPoint, time_, s.tNew)) {
            method_.damp();
            return;
        }
        accept(s, order, in, xn, stateful, lte, tBreak);
    }

    void accept(const PlannedStep& s, int order, const Integration& in, const Eigen::VectorXd& xn,
                const std::vector<char>& stateful, const TruncationError& lte, double tBreak) {
        method_.accept(s.tNew, xn, ctx_.q, s.h, in.a0, in.hist);
        const Eigen::VectorXd xBefore = std::move(x_);
        x_ = xn;
        time_ = s.tNew;
        sim_.acceptedSteps.push_back({s.h, order});
        sim_.acceptAndStrobe(ctx_, x_, true);
        steps_->collectRequests(ctx_, time_);
        if (sim_.onAccept) sim_.onAccept(time_, x_);
        // A floor step whose error was waived damps the next too: a mode far
        // faster than the circuit. Where the circuit rings within the
        // resolution, the next step is the method's own again, which does
        // not end the ring.
        method_.chooseOrder(lte.waived && !steps_->followsRing(), stateful, c_.unknowns(), o_, s.h);
        sampler_.passed(time_, s.h, [&](double t) { return method_.interpolate(t); });
        time_ = sampler_.landed(time_, s.h, x_);
        const bool restart = steps_->accepted(time_, s, order, lte, tBreak, method_.returnsToPlannedStep());
        steps_->record(time_, x_);
        // The Jacobian of the step's last load holds G + a0 C in place; stiff
        // rows in their charge form leave no G to search.
        if (!sim_.jacobianStiff_) steps_->checkRings(ctx_, stateful, s.h, sim_.jacobianA0_, lte.worst);
        if (restart) method_.restart(time_, x_, method_.lastCharges());
        // A damped step after a second-order one is sized by the first-order
        // error the accepted points show, not by the second-order growth.
        else if (order == 2 && method_.stepOrder() == 1 && !lte.waived && method_.canEstimateFirstOrder())
            steps_->dampedNext(s.h, steps_->truncationError(method_.latestFirstOrderFactor(), method_, stateful, x_,
                                                            method_.predictLatestLinearly(), xBefore, ctx_.q, s.h));
    }

    Simulator& sim_;
    Circuit& c_;
    const Options& o_;
    const TranSpec& setup_;
    const int n_;
    OutputSampler sampler_;
    EvalContext ctx_;
    IntegrationMethod method_;
    std::optional<StepController> steps_; // made after the initial point, as its checks need
    Eigen::VectorXd x_;  // the last accepted point
    double time_ = 0.0;  // and its time
    bool newtonFailed_ = false; // the last try's Newton iteration failed
    bool loadAtResult_ = true;  // Integration::loadAtResult
};

Table Simulator::tran(const TranSpec& setup, const std::vector<Probe>& probes) {
    const SolverFloatMode mode;
    tranRows(setup);
    checkSourceTimes(c_, setup);
    checkSomethingToSolve(c_, ".tran");
    resetStatistics();
    acceptedSteps.clear();
    dampedRings.clear();
    TransientRun(*this, setup, probes).run();
    return std::move(table_);
}

} // namespace vxr
