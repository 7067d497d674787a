// The transient's rows in which the integration's a0 C swamps the
// conductances beside it, and the exact row operations that keep those
// conductances in the Newton system.
//
// A slot's Jacobian entry is G + a0 C. Where a0 C exceeds G by more than a
// double resolves (a capacitance of farads at a picosecond step beside
// siemens), the sum holds a0 C alone: a node pair tied by such a capacitance
// keeps its difference in the matrix, but the mode in which both move
// together, which only the conductances determine, is left to rounding. Its
// factorisation is then noise and Newton's steps grow without bound.
//
// A row whose own conductance is lost so is grouped with the node rows its
// charges couple to. Where the group's lost conductance is not negligible
// beside what else holds its common mode (the conductances its other rows
// keep, a0 times its capacitance to the rest of the circuit), one row of the
// group is replaced by the sum of the group's rows, built from G and C
// apart: the charges of a capacitance inside the group cancel there exactly,
// and the conductances remain. The group's rows are also divided by a0 (the
// step's charge form, G / a0 + C), so a capacitance whose a0 C exceeds the
// largest double still gives finite entries; a row with such an a0 C is
// always taken so. The row operations leave Newton's step unchanged.
#pragma once

#include "vxrhost/EvalContext.h"
#include "vxrhost/SparseMatrix.h"

#include <Eigen/Dense>
#include <limits>
#include <vector>

namespace vxr {

class StiffRows {
public:
    // Whether a row's own conductance g (its diagonal |G|) is swamped by the
    // a0 C beside it (charge, its diagonal |a0 C|), or that a0 C is beyond
    // the doubles: the test that puts a row into a group. Branch-free, so a
    // pass over every row's diagonal can screen for it.
    static bool swamps(double g, double charge) {
        const bool overflows = !(charge <= std::numeric_limits<double>::max());
        return overflows | ((g > 0.0) & (g < kSwamped * charge));
    }
    // Finds the groups from one load pass's G and C at the coefficient a0
    // (both hold every slot of p, and every row below u.size() its diagonal
    // slot); a group's first row gets a slot for every column of its rows.
    void find(MatrixPattern& p, const std::vector<Unknown>& u, const std::vector<double>& G,
              const std::vector<double>& C, double a0);
    void clear();
    bool empty() const { return rows_.empty(); }
    // Whether row i belongs to a group.
    bool holds(int i) const { return i < static_cast<int>(inGroup_.size()) && inGroup_[i]; }
    // A row's units over its original ones: 1 / a0 in a group, else 1.
    double unit(int i) const { return holds(i) ? scale_ : 1.0; }
    // The group rows of F and of the residual magnitudes m (reltol's share)
    // and t (the rounding's share), from the load pass's parts.
    void residual(const EvalContext& ctx, const Eigen::VectorXd& hist, double* F, double* m, double* t) const;
    // The group rows' Jacobian entries into J (per slot; J may be G itself)
    // from G and C, and their sums of |J| times the unknowns' magnitudes xm
    // added to t.
    void jacobian(const MatrixPattern& p, const std::vector<double>& G, const std::vector<double>& C,
                  const double* xm, std::vector<double>& J, double* t);
    // A vector of per-row values in the original rows' units, in the group
    // rows' form.
    void transform(Eigen::VectorXd& v) const;

private:
    // A row's own conductance is swamped when it is below this share of the
    // a0 C beside it: their sum keeps a dozen of its bits at most, and a mode
    // the conductance alone determines loses all but a few digits in
    // elimination. A group's lost conductance below this share of what holds
    // its common mode otherwise is negligible.
    static constexpr double kSwamped = 0x1p-40;

    // The pieces of find().
    bool listSwamped(const RowSlots& rows, const std::vector<double>& G, const std::vector<double>& C, double a0);
    void groupCoupled(const RowSlots& rows, const std::vector<Unknown>& u, const std::vector<double>& C, double a0);
    bool classifyGroups(const RowSlots& rows, const std::vector<double>& G, const std::vector<double>& C, double a0);
    void listGroups(const RowSlots& rows);
    void listEntries(MatrixPattern& p);

    struct Contribution {
        int from, to; // a slot of a group row; its place in the group rows' entries
    };
    struct Group {
        int first;                // the row that takes the group's sum (its row with the most entries)
        std::vector<int> members; // every row of the group, first included
    };
    std::vector<Group> groups_;
    std::vector<int> rows_;             // every group row
    std::vector<char> inGroup_;         // per row
    std::vector<int> slots_;            // the group rows' slots
    std::vector<Contribution> contributions_;
    std::vector<double> sumG_, sumC_;   // per entry of slots_
    double scale_ = 1.0;                // 1 / a0
    uint64_t version_ = ~uint64_t{0};   // the pattern's version the slots were listed for
    std::vector<int> signature_;        // each row's group by its least row (-1: none), for that listing
    // find()'s work, kept between passes: the rows touched, their marks,
    // union-find parents and per group the conductance lost and held, the
    // capacitance to the rest and whether a row's own a0 C overflows.
    enum Mark : char { NONE, COUPLED, SWAMPED, OVERFLOWING };
    std::vector<int> swamped_, touched_, parent_, classOf_;
    std::vector<Mark> mark_;
    std::vector<double> lost_, held_, outward_;
    std::vector<char> overflows_;
};

} // namespace vxr
