/*
 * Factors a matrix, given per slot as a rounded value and its carried rounding, into LU in
 * double-double arithmetic, then solves with those factors. factor clears the previous entries and
 * adds each slot into the dense lu_ array. It then eliminates column by column with partial
 * pivoting over only the rows that hold the column, and records fill-in as it goes. solve needs a
 * successful factor first: it reads perm_, the ascending cols_ lists and the stored L and U.
 */
#include "vxrhost/CarriedLu.h"

#include <algorithm>
#include <cmath>

namespace vxr {

// The rounding error of s joins both low parts, then hi becomes s + e rounded and lo keeps what
// that rounding drops.
CarriedLu::DD CarriedLu::sum(DD a, DD b) {
    const double s = a.hi + b.hi;
    const double e = roundingOfSum(a.hi, b.hi, s) + a.lo + b.lo;
    const double hi = s + e;
    return {hi, e - (hi - s)};
}

CarriedLu::DD CarriedLu::product(DD a, DD b) {
    const double p = a.hi * b.hi;
    const double e = roundingOfProduct(a.hi, b.hi, p) + (a.hi * b.lo + a.lo * b.hi);
    const double hi = p + e;
    return {hi, e - (hi - p)};
}

CarriedLu::DD CarriedLu::quotient(DD a, DD b) {
    const double q = a.hi / b.hi;
    // The remainder a - q b, then its quotient as the low part.
    const DD r = sum(a, product({-q, 0.0}, b));
    // One correction step: the remainder divided by b.hi alone supplies the low part.
    const double c = r.hi / b.hi;
    const double hi = q + c;
    return {hi, c - (hi - q)};
}

void CarriedLu::clear(int n) {
    // Memory is reallocated only when n changes; otherwise only the held entries are zeroed, so
    // clearing costs the last fill, not n^2.
    if (n != n_ || lu_.size() != static_cast<size_t>(n) * n) {
        n_ = n;
        lu_.assign(static_cast<size_t>(n) * n, DD{});
        held_.assign(static_cast<size_t>(n) * n, 0);
        cols_.assign(n, {});
        rows_.assign(n, {});
    } else {
        for (int r = 0; r < n; ++r) {
            for (int c : cols_[r]) {
                at(r, c) = DD{};
                held_[static_cast<size_t>(r) * n + c] = 0;
            }
            cols_[r].clear();
            rows_[r].clear();
        }
    }
    perm_.resize(n);
    position_.resize(n);
}

int CarriedLu::factor(const MatrixPattern& p, int n, const std::vector<double>& hi, const std::vector<double>& lo) {
    clear(n);
    // Slots past hi's length are ignored and missing low parts count as zero; slots naming the
    // same (r, c) add up.
    const int given = std::min(static_cast<int>(hi.size()), p.size());
    const int givenLow = std::min(static_cast<int>(lo.size()), given);
    for (int s = 0; s < given; ++s) {
        const int r = p.row(s), c = p.col(s);
        at(r, c) = sum(at(r, c), {hi[s], s < givenLow ? lo[s] : 0.0});
        hold(r, c);
    }
    // Taken before elimination, so the vanishing test scales with the assembled matrix.
    std::vector<double> colMax(n, 0.0);
    for (int r = 0; r < n; ++r)
        for (int c : cols_[r]) colMax[c] = std::max(colMax[c], std::abs(at(r, c).hi));
    for (int r = 0; r < n; ++r) perm_[r] = position_[r] = r;
    for (int k = 0; k < n; ++k) {
        // The first position of the column's largest entry at or below k.
        candidates_.clear();
        for (int r : rows_[k])
            if (position_[r] > k) candidates_.push_back(position_[r]);
        // Ascending order with a strict > keeps the first position among equal magnitudes.
        std::sort(candidates_.begin(), candidates_.end());
        int pivot = k;
        for (int q : candidates_)
            if (std::abs(at(perm_[q], k).hi) > std::abs(at(perm_[pivot], k).hi)) pivot = q;
        // The negated test also stops on NaN; with colMax 1e3 the pivot must exceed 1e-21.
        if (!(std::abs(at(perm_[pivot], k).hi) > kCarriedVanishingPivot * colMax[k])) return k;
        if (pivot != k) {
            std::swap(perm_[k], perm_[pivot]);
            position_[perm_[k]] = k;
            position_[perm_[pivot]] = pivot;
        }
        const int pr = perm_[k];
        const DD d = at(pr, k);
        for (int r : rows_[k]) {
            // Rows already pivoted and exact zeros need no elimination.
            if (position_[r] <= k || (at(r, k).hi == 0.0 && at(r, k).lo == 0.0)) continue;
            const DD l = quotient(at(r, k), d);
            at(r, k) = l;
            const DD m = {-l.hi, -l.lo};
            for (int c : cols_[pr])
                if (c > k && at(pr, c).hi != 0.0) {
                    at(r, c) = sum(at(r, c), product(m, at(pr, c)));
                    hold(r, c);
                }
        }
    }
    // solve relies on this order to stop at the first U column.
    for (auto& cols : cols_) std::sort(cols.begin(), cols.end());
    return -1;
}

void CarriedLu::solve(Eigen::VectorXd& b) const {
    const int n = n_;
    std::vector<DD> y(n);
    // b in pivot order; L is unit, so forward substitution needs no division.
    for (int i = 0; i < n; ++i) y[i] = {b[perm_[i]], 0.0};
    for (int i = 0; i < n; ++i)
        for (int j : cols_[perm_[i]]) {
            if (j >= i) break;
            const DD& l = at(perm_[i], j);
            if (l.hi != 0.0) y[i] = sum(y[i], product({-l.hi, -l.lo}, y[j]));
        }
    for (int i = n - 1; i >= 0; --i) {
        const int r = perm_[i];
        for (int j : cols_[r]) {
            if (j <= i) continue;
            const DD& u = at(r, j);
            if (u.hi != 0.0) y[i] = sum(y[i], product({-u.hi, -u.lo}, y[j]));
        }
        y[i] = quotient(y[i], at(r, i));
    }
    // Each result is rounded back to one double.
    for (int i = 0; i < n; ++i) b[i] = y[i].hi + y[i].lo;
}

} // namespace vxr
