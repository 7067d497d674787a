// The absolute part of each row's residual tolerance: that of the row's
// kind, but no more than the residual its unknowns' own absolute tolerances
// make (the sum over the row of |J(i,j)| x valueTol(j), with gshunt's tie of
// a node). A row whose every term is far below its kind's tolerance (an
// instance scaled to a tiny share of a device: its nodes carry attoamperes
// against picoampere tolerances) would otherwise hold any value of its
// unknowns within tolerance, and the test of a step by its rows' residuals
// would pass every step. A row that nothing resolves (no Jacobian entry)
// keeps its kind's tolerance. Both are in the row's own units (a stiff
// row's charge form, StiffRows).
//
// The terms of that sum are not negative, so it is at least any one of them
// (rounding to nearest is monotone): a row whose diagonal term alone reaches
// its kind's tolerance keeps the kind's, and only the rows whose diagonal
// does not (a voltage source's branch row, a node held by leaks alone) are
// summed. The kinds and value tolerances are kept per row while the
// unknowns and tolerances stay; the tolerances are made at each pass that
// loads the Jacobian and kept for the passes that do not.
#pragma once

#include "vxrhost/EvalContext.h"
#include "vxrhost/SparseMatrix.h"
#include "vxrhost/StiffRows.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vxr {

class RowTolerances {
public:
    // The rows' kinds and value tolerances, kept while the unknowns' version
    // and the tolerances are those of the last call.
    void prepare(const std::vector<Unknown>& u, uint64_t unknownsVersion, const Options& o);
    // Screens the n rows of a loaded pass's Jacobian by their diagonal
    // entries J(i,i) = diagonal(i): a row is resolved by that entry alone
    // where it reaches the kind's tolerance, and left for finish() otherwise.
    template <class Diagonal> void screen(int n, Diagonal diagonal) {
        const double* kind = kind_.data();
        const double* value = value_.data();
        double* resolved = resolved_.data();
        double* absolute = absolute_.data();
        unsummed_.clear();
        for (int i = 0; i < n; ++i) {
            if (std::abs(diagonal(i)) * value[i] >= kind[i]) {
                resolved[i] = HUGE_VAL;
                absolute[i] = kind[i];
            } else {
                unsummed_.push_back(i);
            }
        }
    }
    // The tolerances of the screened Jacobian J: the rows the screen left
    // summed in their slot order (every row where stiff has groups: their
    // rows changed form).
    void finish(const RowSlots& rows, const double* J, const StiffRows& stiff, double gshunt);
    // Each row's absolute tolerance under gshunt.
    const std::vector<double>& absolute(double gshunt, const StiffRows& stiff) {
        if (gshunt != gshunt_) rebuild(stiff, gshunt);
        return absolute_;
    }

private:
    double sumRow(const RowSlots& rows, const double* J, int i) const;
    double combine(int i, double unit) const;
    void rebuild(const StiffRows& stiff, double gshunt);

    std::vector<double> kind_, value_; // per row: its kind's tolerance, its unknown's value tolerance
    std::vector<char> voltage_;        // per row: a node's (gshunt ties it)
    // Per row, at the Jacobian screened last: the residual that moving each
    // unknown by its value tolerance makes (HUGE_VAL where the diagonal term
    // alone reaches the kind's tolerance), and the absolute tolerance it
    // gives under gshunt_.
    std::vector<double> resolved_, absolute_;
    std::vector<int> unsummed_; // the rows the screen left for finish()
    double gshunt_ = 0.0;
    uint64_t unknowns_ = ~uint64_t{0};
    double vntol_ = 0.0, abstol_ = 0.0;
};

} // namespace vxr
