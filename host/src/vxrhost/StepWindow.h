// The transient's step while a sine drives the circuit: held steady over a
// window of recent steps instead of following the drive's phase.
//
// A step chosen afresh at each point follows the phase: long where the
// drive bends little, short where it bends most, grown again and rejected
// at the same phases period after period. The local errors then no longer
// cancel over a period; a slow node (an RC or RL far slower than the drive)
// sums them period after period into an offset many times its tolerance.
// Held to the smallest step the window's errors admit, the steps are even
// over the drive's period, and their errors, which change sign with the
// drive's curvature, cancel. The relative tolerance is measured against each
// unknown's largest magnitude over the window, not its value at the point:
// a ripple's tolerance then does not shrink where it crosses zero and
// follow the phase as well.
#pragma once

#include <Eigen/Dense>

#include <array>
#include <cstddef>

namespace vxr {

// Steps the window holds: half a period of the drive at 80 steps a period,
// more than the tolerances of a run at its defaults or tightened a hundred
// times ask.
constexpr size_t kWindowSteps = 40;

class StepWindow {
public:
    // Forgets the steps: after a restart the step grows afresh.
    void forgetSteps();
    // Forgets the steps and the magnitudes: the drive has stopped.
    void clear();
    // A step tried at the drive's phase whose error admits the step
    // `admitted`; accepted: the step was taken.
    void admit(double admitted, bool accepted);
    // Whether the window holds the step. It starts to once an accepted
    // step admits less than the one before it (the drive bends more along
    // the step); before that, after a restart or an event, the step grows
    // freely, since what it follows then is a decay, not the drive. Steps
    // that admit far more than the window's smallest, several in a row, show
    // that what held it has passed (an event of the circuit's own, not the
    // drive's): the window lets go.
    bool holding() const { return holding_; }
    // The step after one planned at `base`, while the window holds: the
    // smallest the window admits, at most `largestGrowth` times base, taken
    // down to a rung of a ladder of steps. It stays at base unless that is a
    // real change (kHeldGrowth, kHeldCut in StepWindow.cpp), so that even
    // steps stay even.
    double next(double base, double largestGrowth) const;
    // An accepted point's unknowns.
    void record(const Eigen::VectorXd& x);
    // The largest magnitude of unknown i over the window's points (0 before
    // any): while the window holds the step, the measure of the unknown's
    // relative tolerance.
    double magnitude(Eigen::Index i) const;

private:
    double smallest() const;

    std::array<double, kWindowSteps> admitted_{};
    size_t count_ = 0, head_ = 0;
    bool holding_ = false;
    double lastAdmitted_ = 0.0; // the last accepted step's (0: none since the restart)
    int released_ = 0;          // accepted steps in a row that admit far more than the smallest
    // Magnitudes in blocks of half the window: the current block and the
    // one before it cover between half and all of the window's points.
    Eigen::VectorXd current_, previous_;
    size_t inBlock_ = 0;
};

} // namespace vxr
