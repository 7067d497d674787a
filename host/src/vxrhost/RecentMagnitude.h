// The measure of the relative part of each unknown's truncation-error
// tolerance while a sine holds the step even: the amplitude of the sine at
// the drive's frequency that the unknown follows, where it follows one, no
// more than its largest magnitude over a recent span.
//
// A tolerance relative to the value at the point shrinks wherever a signal
// passes near zero: a sine's ripple meets a tolerance that follows its
// phase, tight at each zero crossing, and the steps cut there, at the same
// phase period after period, leave an error that a node far slower than the
// drive sums. A sine's amplitude is the same at every phase: fitted from
// the slope and curvature of the last points (|x'| / omega and |x''| /
// omega^2, whatever the offset), it keeps the signal's scale through its
// crossings. Where two consecutive fits disagree, the unknown follows no
// such sine (a node a diode clamps, the corner where it lets go) and is held
// to its value at the point, as outside a held step. A signal far faster
// than the drive, whose fit overstates it, is held to no more than its
// largest magnitude over the span.
#pragma once

#include <Eigen/Dense>
#include <cmath>

namespace vxr {

class RecentMagnitude {
public:
    // span: the shortest stretch of the run the largest magnitude covers.
    explicit RecentMagnitude(double span) : span_(span) {}

    // The unknowns x of the point accepted at time.
    void record(double time, const Eigen::VectorXd& x) {
        if (last_.size() == x.size() && time > lastTime_) {
            const double h = time - lastTime_;
            const Eigen::VectorXd slope = (x - last_) / h;
            curvatureBefore_ = curvature_;
            curvature_ = lastStep_ > 0 ? Eigen::VectorXd((slope - slope_) / (0.5 * (h + lastStep_)))
                                       : Eigen::VectorXd::Zero(x.size());
            slope_ = slope;
            lastStep_ = h;
        } else {
            slope_ = curvature_ = curvatureBefore_ = Eigen::VectorXd::Zero(x.size());
            lastStep_ = 0.0;
        }
        last_ = x;
        lastTime_ = time;
        if (current_.size() != x.size()) {
            current_ = previous_ = x.cwiseAbs();
            start_ = time;
        } else if (time - start_ >= span_) {
            previous_ = current_;
            current_ = x.cwiseAbs();
            start_ = time;
        } else {
            current_ = current_.cwiseMax(x.cwiseAbs());
        }
    }
    // The largest magnitude of unknown i over the last span to twice the span
    // (0 before any point).
    double operator()(Eigen::Index i) const {
        return i < current_.size() ? std::max(current_[i], previous_[i]) : 0.0;
    }
    // The amplitude of the sine of angular frequency omega that unknown i
    // follows over a step h from the last point to xNew and the points
    // before it: the fits at the last point and at xNew, where they agree
    // within kAgree; 0 where they do not, or before three points.
    double sineAmplitude(Eigen::Index i, double xNew, double h, double omega) const {
        if (!(i < curvature_.size() && lastStep_ > 0 && omega > 0)) return 0.0;
        const double slope = (xNew - last_[i]) / h;
        const double curvature = (slope - slope_[i]) / (0.5 * (h + lastStep_));
        const double before = fit(slope_[i], curvature_[i], curvatureBefore_[i], omega);
        const double now = fit(slope, curvature, curvature_[i], omega);
        return std::max(before, now) <= kAgree * std::min(before, now) ? std::min(before, now) : 0.0;
    }

private:
    // Two fits of one sine agree within this factor (their difference
    // quotients' error at the steps a held drive takes).
    static constexpr double kAgree = 1.5;
    // A sine's amplitude from its slope and curvature at angular frequency
    // omega; a curvature of the other sign than the one before it is a
    // corner, not a sine's bend, and counts as none.
    static double fit(double slope, double curvature, double curvatureBefore, double omega) {
        const double bend = curvature * curvatureBefore > 0 ? std::abs(curvature) : 0.0;
        return std::hypot(slope / omega, bend / (omega * omega));
    }

    double span_;
    // The last point recorded, the slope of the step to it, the curvature
    // from that slope and the one before, the curvature before that, and
    // the step's length (0 before two points).
    Eigen::VectorXd last_, slope_, curvature_, curvatureBefore_;
    double lastTime_ = 0.0, lastStep_ = 0.0;
    double start_ = 0.0; // the time the current block starts
    // Magnitudes in blocks of one span: the current block and the one before.
    Eigen::VectorXd current_, previous_;
};

} // namespace vxr
