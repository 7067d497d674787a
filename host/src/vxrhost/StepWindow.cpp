#include "vxrhost/StepWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vxr {

namespace {

// A held step grows only to at least this many times itself and is cut only
// below this fraction of itself: smaller changes, at the phases where the
// window's smallest step enters or leaves it, would make the steps uneven
// again, and each change of step moves the sum of the local errors.
constexpr double kHeldGrowth = 1.2;
constexpr double kHeldCut = 0.9;
// A held step that changes takes the next value below it of a ladder of
// steps this many to a factor of 2: two runs whose steps differ by rounding
// (another linear solver, another machine) then hold the same step, where
// the difference would otherwise stay in every step held and move the
// points they land on.
constexpr double kRungsPerOctave = 8.0;
// A step a rounding error below a rung stays on it.
constexpr double kRungRounding = 1e-9;
// Accepted steps in a row, each admitting more than kReleaseSpread times the
// window's smallest step, after which the window lets go: what held the step
// is behind (an event's decay), not the drive, whose curvature returns
// within the window. Over a drive's period the steps' errors swing between
// its worst phase and the zeros of its curvature; they stay below a 64th of
// the worst (a quarter of the step at second order) for 4 steps in a row
// only at hundreds of steps a period.
constexpr double kReleaseSpread = 4.0;
constexpr int kReleaseRun = 4;
// Points in a block of magnitudes.
constexpr size_t kMagnitudeBlock = kWindowSteps / 2;

} // namespace

void StepWindow::forgetSteps() {
    count_ = head_ = 0;
    holding_ = false;
    lastAdmitted_ = 0.0;
    released_ = 0;
}

void StepWindow::clear() {
    forgetSteps();
    current_.resize(0);
    previous_.resize(0);
    inBlock_ = 0;
}

double StepWindow::smallest() const {
    double h = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < count_; ++k) h = std::min(h, admitted_[k]);
    return h;
}

void StepWindow::admit(double admitted, bool accepted) {
    if (holding_ && accepted) {
        released_ = admitted > kReleaseSpread * smallest() ? released_ + 1 : 0;
        if (released_ >= kReleaseRun) forgetSteps();
    }
    if (!holding_) {
        const bool bends = accepted && lastAdmitted_ > 0 && admitted < lastAdmitted_;
        if (accepted) lastAdmitted_ = admitted;
        if (!bends) return;
        holding_ = true;
    }
    admitted_[head_] = admitted;
    head_ = (head_ + 1) % kWindowSteps;
    count_ = std::min(count_ + 1, kWindowSteps);
}

double StepWindow::next(double base, double largestGrowth) const {
    const double h = std::min(largestGrowth * base, smallest());
    if (h >= kHeldCut * base && h < kHeldGrowth * base) return base;
    return std::exp2(std::floor(std::log2(h) * kRungsPerOctave + kRungRounding) / kRungsPerOctave);
}

void StepWindow::record(const Eigen::VectorXd& x) {
    if (current_.size() != x.size() || inBlock_ == kMagnitudeBlock) {
        previous_ = current_.size() == x.size() ? current_ : x.cwiseAbs();
        current_ = x.cwiseAbs();
        inBlock_ = 1;
        return;
    }
    current_ = current_.cwiseMax(x.cwiseAbs());
    ++inBlock_;
}

double StepWindow::magnitude(Eigen::Index i) const {
    return current_.size() > i ? std::max(current_[i], previous_[i]) : 0.0;
}

} // namespace vxr
