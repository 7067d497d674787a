/*
 * Keeps a residual tolerance per row. prepare recomputes the per-unknown tolerances only when the
 * unknowns' version or vntol/abstol change; finish sums |J| times each column's value tolerance
 * along a row and keeps the smaller of that sum and the row kind's tolerance; rebuild recombines
 * without summing again.
 */
#include "vxrhost/RowTolerances.h"

#include <algorithm>

namespace vxr {

void RowTolerances::prepare(const std::vector<Unknown>& u, uint64_t unknownsVersion, const Options& o) {
    if (unknowns_ == unknownsVersion && kind_.size() == u.size() && vntol_ == o.vntol && abstol_ == o.abstol) return;
    unknowns_ = unknownsVersion;
    vntol_ = o.vntol;
    abstol_ = o.abstol;
    const size_t n = u.size();
    kind_.resize(n);
    value_.resize(n);
    voltage_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        kind_[i] = u[i].rowTol(o);
        value_[i] = u[i].valueTol(o);
        voltage_[i] = u[i].kind == Unknown::VOLTAGE;
    }
    // Nothing resolved yet: every row at its kind's tolerance.
    resolved_.assign(n, 0.0);
    absolute_ = kind_;
    gshunt_ = 0.0;
}

double RowTolerances::sumRow(const RowSlots& rows, const double* J, int i) const {
    double r = 0.0;
    for (int k = rows.start[i]; k < rows.start[i + 1]; ++k) r += std::abs(J[rows.slot[k]]) * value_[rows.col[k]];
    return r;
}

double RowTolerances::combine(int i, double unit) const {
    const double kind = kind_[i] * unit;
    double resolved = resolved_[i];
    // With a shunt, voltage rows also allow gshunt times vntol.
    if (gshunt_ > 0 && voltage_[i]) resolved += gshunt_ * vntol_;
    // Kind 1e-12 and resolved 3e-13 give 3e-13; a resolved value of 0 keeps the kind's tolerance.
    return resolved > 0.0 ? std::min(kind, resolved) : kind;
}

void RowTolerances::finish(const RowSlots& rows, const double* J, const StiffRows& stiff, double gshunt) {
    gshunt_ = gshunt;
    if (!stiff.empty()) {
        for (int i = 0; i < static_cast<int>(resolved_.size()); ++i) {
            resolved_[i] = sumRow(rows, J, i);
            absolute_[i] = combine(i, stiff.unit(i));
        }
        return;
    }
    // Without stiff rows, only the rows in unsummed_ are summed again; every other row keeps its
    // earlier value.
    for (int i : unsummed_) {
        resolved_[i] = sumRow(rows, J, i);
        absolute_[i] = combine(i, 1.0);
    }
}

void RowTolerances::rebuild(const StiffRows& stiff, double gshunt) {
    gshunt_ = gshunt;
    for (int i = 0; i < static_cast<int>(resolved_.size()); ++i) absolute_[i] = combine(i, stiff.unit(i));
}

} // namespace vxr
