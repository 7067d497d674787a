// The transient's step while a sine drives the circuit: held steady over the
// drive's last period instead of following its phase.
//
// A step chosen afresh at each point follows the phase: long where the
// drive bends little, short where it bends most, grown again and rejected
// at the same phases period after period. The local errors then no longer
// cancel over a period; a slow node (an RC or RL far slower than the drive)
// sums them period after period into an offset many times its tolerance.
// Held to the smallest step that the errors of the drive's last period
// admit, the step meets every phase of the drive, the worst included, at
// the size that phase allows: the steps are even, and their errors, which
// change sign with the drive's curvature, cancel.
#pragma once

#include <deque>

namespace vxr {

class StepWindow {
public:
    // Forgets the steps: after a restart the step grows afresh.
    void forgetSteps();
    // A step tried from `time`, at the order, whose error admits the step
    // `admitted`; accepted: the step was taken; period: the drive's, the
    // span of time the window keeps.
    void admit(double time, double admitted, bool accepted, double period, int order);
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

private:
    // The steps admitted over the last period whose value no later step
    // undercuts: the front is the smallest.
    struct Admitted {
        double time, step;
    };
    std::deque<Admitted> least_;
    bool holding_ = false;
    double lastAdmitted_ = 0.0; // the last accepted step's (0: none since the restart)
    int released_ = 0;          // accepted steps in a row that admit far more than the smallest
};

} // namespace vxr
