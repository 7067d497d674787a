// Each unknown's largest magnitude over a recent span of the transient: the
// measure of the relative part of its truncation-error tolerance.
//
// A tolerance relative to the value at the point shrinks wherever a signal
// passes near zero: a branch that carries amperes for part of a period and
// microamperes for the rest is then held to its absolute tolerance there, and
// the step follows whatever rings on it, however small beside the signal's
// own scale. A sine's ripple likewise meets a tolerance that follows its
// phase. Measured against the largest magnitude the unknown had over the
// last span, the tolerance keeps the signal's scale through its quiet
// stretches, and still forgets a start-up transient or an event a few spans
// later.
#pragma once

#include <Eigen/Dense>

namespace vxr {

class RecentMagnitude {
public:
    // span: the shortest stretch of the run the largest magnitude covers.
    explicit RecentMagnitude(double span) : span_(span) {}

    // The unknowns x of the point accepted at time.
    void record(double time, const Eigen::VectorXd& x) {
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

private:
    double span_;
    double start_ = 0.0; // the time the current block starts
    // Magnitudes in blocks of one span: the current block and the one before.
    Eigen::VectorXd current_, previous_;
};

} // namespace vxr
