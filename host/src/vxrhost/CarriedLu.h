// Dense LU in double-double arithmetic of a matrix given per slot as a
// rounded value and its carried rounding (EvalContext::carryRounding).
#pragma once

#include "vxrhost/SparseMatrix.h"

#include <Eigen/Dense>

#include <vector>

namespace vxr {

// The largest matrix factored this way: it holds n^2 double-doubles.
inline constexpr int kCarriedLuMaxSize = 400;
// A pivot vanishes when it is not above this fraction of its column's largest
// entry: with the double-double's 32 digits, a smaller one keeps fewer than 8
// (a circuit that merely floats has pivots of its rounding, near 1e-28).
inline constexpr double kCarriedVanishingPivot = 1e-24;

// A leak of nanosiemens beside a cluster of nodes tied by hundreds of
// megasiemens (a gate held by a bleed resistor behind a metal line's
// conductances) is below the rounding of the cluster's diagonal sums: a
// factorisation in double precision sees that cluster float, whatever its
// pivoting or scaling. With each slot's rounding carried beside it and the
// elimination in double-double, the cluster's Schur complement keeps the leak.
// The elimination is dense LU with partial pivoting over the nonzero entries
// alone: each row and column lists where it holds entries, so a circuit's
// sparse matrix costs what its factors' entries cost, not n^3.
class CarriedLu {
public:
    // Factors hi + lo (per slot of p; lo may be shorter). Returns -1 when
    // regular, else the first column, in elimination order, whose pivot vanishes.
    int factor(const MatrixPattern& p, int n, const std::vector<double>& hi, const std::vector<double>& lo);
    // b := A^-1 b with the last factorisation.
    void solve(Eigen::VectorXd& b) const;

private:
    struct DD {
        double hi = 0.0, lo = 0.0;
    };
    static DD sum(DD a, DD b);
    static DD product(DD a, DD b);
    static DD quotient(DD a, DD b);
    // Zeroes the entries of the last factorisation (all of them when n changed).
    void clear(int n);
    // The entry of original row r, column c (held in the pattern or not).
    DD& at(int r, int c) { return lu_[static_cast<size_t>(r) * n_ + c]; }
    const DD& at(int r, int c) const { return lu_[static_cast<size_t>(r) * n_ + c]; }
    // Adds (r, c) to the entries held, where it is not yet.
    void hold(int r, int c) {
        char& h = held_[static_cast<size_t>(r) * n_ + c];
        if (h) return;
        h = 1;
        cols_[r].push_back(c);
        rows_[c].push_back(r);
    }

    int n_ = 0;
    // Indexed by original row, so that a row exchange moves no entry: the row
    // in pivot position i is perm_[i]; L (unit) left of its pivot column, U on
    // and right of it.
    std::vector<DD> lu_;
    std::vector<char> held_;             // per entry of lu_: listed in cols_ and rows_
    std::vector<std::vector<int>> cols_; // per original row: the columns it holds (ascending once factored)
    std::vector<std::vector<int>> rows_; // per column: the original rows that hold it
    std::vector<int> perm_;              // original row in each pivot position
    std::vector<int> position_;          // pivot position of each original row
    std::vector<int> candidates_;        // positions below the pivot that hold its column
};

} // namespace vxr
