#include "vxrhost/StepWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
// Accepted steps in a row, each admitting more than the release spread
// times the window's smallest step, after which the window lets go: what
// held the step is behind (an event's decay), not the drive, whose
// curvature returns within the period. At order p a step admits
// |curvature|^(-1/(p+1)) times the smallest, and the drive's curvature
// passes zero twice a period: spread^-(p+1) of the period, near each zero,
// admits more than the spread. The spread is therefore at least
// kReleaseSpread and grows with the steps a period so that those phases
// hold fewer than kReleaseRun / kReleaseMargin steps.
constexpr double kReleaseSpread = 4.0;
constexpr int kReleaseRun = 4;
constexpr double kReleaseMargin = 2.0;

} // namespace

void StepWindow::forgetSteps() {
    least_.clear();
    holding_ = false;
    lastAdmitted_ = 0.0;
    released_ = 0;
}

void StepWindow::admit(double time, double admitted, bool accepted, double period, int order) {
    if (holding_ && accepted) {
        const double perPeriod = period / least_.front().step;
        const double spread = std::max(
            kReleaseSpread, std::pow(perPeriod / (kReleaseRun / kReleaseMargin * std::numbers::pi), 1.0 / (order + 1)));
        released_ = admitted > spread * least_.front().step ? released_ + 1 : 0;
        if (released_ >= kReleaseRun) forgetSteps();
    }
    if (!holding_) {
        const bool bends = accepted && lastAdmitted_ > 0 && admitted < lastAdmitted_;
        if (accepted) lastAdmitted_ = admitted;
        if (!bends) return;
        holding_ = true;
    }
    while (!least_.empty() && least_.back().step >= admitted) least_.pop_back();
    least_.push_back({time, admitted});
    while (least_.front().time < time - period) least_.pop_front();
}

double StepWindow::next(double base, double largestGrowth) const {
    const double h = std::min(largestGrowth * base, least_.front().step);
    if (h >= kHeldCut * base && h < kHeldGrowth * base) return base;
    return std::exp2(std::floor(std::log2(h) * kRungsPerOctave + kRungRounding) / kRungsPerOctave);
}

} // namespace vxr
