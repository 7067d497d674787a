/*
 * Turns accepted transient points into table rows at the print points. The constructor picks the
 * first print index; during the run, target aims each step. Then passed records the print points a
 * step crossed, from its interpolant; landed records the one it ended on; and catchUp records
 * those the accepted time already stands on.
 */
#include "vxrhost/OutputSampler.h"
#include "vxrhost/StepControl.h"

#include <algorithm>
#include <cmath>

namespace vxr {

OutputSampler::OutputSampler(const TranSpec& setup, const std::vector<Probe>& probes, Table& table)
    : setup_(setup), probes_(probes), table_(table), minStep_(minimumStep(setup)) {
    // The steps before tstart aim at no print point: they are held to the
    // largest step alone, as the check of the run's step count assumes.
    const double from = setup.tstart * (1 - kTimeRounding);
    // ceil gives a first index, and the two loops correct rounding in from / tstep. For example,
    // tstart 0 gives index 1, so the first row is at one tstep.
    next_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(from / setup.tstep)));
    while (next_ > 1 && static_cast<double>(next_ - 1) * setup.tstep >= from) --next_;
    while (static_cast<double>(next_) * setup.tstep < from) ++next_;
    table_.columns.push_back("time");
    table_.columns.reserve(table_.columns.size() + probes_.size());
    for (auto& p : probes_) table_.columns.push_back(p.label);
}

void OutputSampler::record(double time, const Eigen::VectorXd& x) {
    if (time < setup_.tstart * (1 - kTimeRounding)) return;
    std::vector<double> row{time};
    for (auto& p : probes_) row.push_back(p.value(x));
    table_.addRow(std::move(row));
}

void OutputSampler::catchUp(double time, const Eigen::VectorXd& x) {
    for (double tOut = next(); samePoint(time, tOut, minStep_) && tOut < setup_.tstop; tOut = next()) {
        record(tOut, x);
        ++next_;
    }
}

double OutputSampler::target(double tBreak, bool interpolated) const {
    if (interpolated) return tBreak;
    const double tOut = next();
    return samePoint(tOut, tBreak, minStep_) ? tBreak : std::min(tOut, tBreak);
}

void OutputSampler::passed(double time, double h, const std::function<Eigen::VectorXd(double)>& at) {
    // The print point the step lands on is left to landed, which records it with the accepted x
    // rather than the interpolant.
    for (double tOut = next(); tOut < time && !landsOn(time, tOut, h, minStep_) && tOut < setup_.tstop; tOut = next()) {
        record(tOut, at(tOut));
        ++next_;
    }
}

double OutputSampler::landed(double time, double h, const Eigen::VectorXd& x) {
    const double tOut = next();
    if (!landsOn(time, tOut, h, minStep_)) return time;
    record(tOut, x);
    ++next_;
    return tOut;
}

} // namespace vxr
