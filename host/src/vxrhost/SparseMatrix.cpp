/*
 * Keeps a growing set of matrix entries, each with a fixed slot number, found through an
 * open-addressing hash table keyed on (row, column). compressed and byRow derive cached column and
 * row views of those slots; each view is rebuilt only when version (the slot count) or n has
 * changed. allFinite and firstNonFiniteRow scan a pass's loaded values.
 */
#include "vxrhost/SparseMatrix.h"

#include <algorithm>

namespace vxr {

size_t MatrixPattern::bucket(int r, int c) const {
    // Row in the high 32 bits and column in the low. A multiplicative hash is then masked to the
    // table's power-of-two size.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(r)) << 32) | static_cast<uint32_t>(c);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (table_.size() - 1);
}

void MatrixPattern::growTable(size_t entries) {
    // Capacity is a power of two from 16, doubled until it is at least twice the entries: 9
    // entries give 32. An unchanged capacity keeps the table as it is.
    size_t cap = std::max<size_t>(table_.size(), 16);
    while (cap < 2 * entries) cap *= 2;
    if (cap == table_.size()) return;
    table_.assign(cap, -1);
    // Every slot is placed again, since its bucket depends on the table's size.
    for (int s = 0; s < size(); ++s) {
        size_t h = bucket(rows_[s], cols_[s]);
        while (table_[h] >= 0) h = (h + 1) & (cap - 1);
        table_[h] = s;
    }
}

int MatrixPattern::slot(int r, int c) {
    if (r < 0 || c < 0) return -1;
    // The table grows before probing, so an empty bucket always ends the probe.
    growTable(rows_.size() + 1);
    size_t h = bucket(r, c);
    for (; table_[h] >= 0; h = (h + 1) & (table_.size() - 1))
        if (rows_[table_[h]] == r && cols_[table_[h]] == c) return table_[h];
    // A new slot's number is the current count, so numbers run 0, 1, 2 and never move.
    table_[h] = size();
    rows_.push_back(r);
    cols_.push_back(c);
    return table_[h];
}

void MatrixPattern::reserve(size_t n) {
    rows_.reserve(rows_.size() + n);
    cols_.reserve(cols_.size() + n);
    growTable(rows_.size() + n);
}

Quartet MatrixPattern::quartet(int r1, int r2, int c1, int c2) {
    return {slot(r1, c1), slot(r1, c2), slot(r2, c1), slot(r2, c2)};
}

int MatrixPattern::diagonal(int i) {
    if (i < 0) return -1;
    // Fills every diagonal below i + 1, so diagonal_ is indexed by unknown without gaps.
    addDiagonal(i + 1);
    return diagonal_[i];
}

void MatrixPattern::addDiagonal(int n) {
    for (int i = static_cast<int>(diagonal_.size()); i < n; ++i) diagonal_.push_back(slot(i, i));
}

const CompressedPattern& MatrixPattern::compressed(int n) {
    addDiagonal(n);
    // The empty colStart forces a first build even when version and n both match their defaults.
    if (csc_.version == version() && csc_.n == n && !csc_.colStart.empty()) return csc_;
    const int nnz = size();
    csc_.n = n;
    csc_.version = version();
    csc_.colStart.assign(n + 1, 0);
    // Counting sort: each column's count goes into colStart[c + 1], then prefix sums. Every column
    // must lie below n.
    for (int s = 0; s < nnz; ++s) ++csc_.colStart[cols_[s] + 1];
    for (int c = 0; c < n; ++c) csc_.colStart[c + 1] += csc_.colStart[c];
    // Slots by column, then each column's rows in ascending order.
    std::vector<int> order(nnz), next(csc_.colStart.begin(), csc_.colStart.end() - 1);
    for (int s = 0; s < nnz; ++s) order[next[cols_[s]]++] = s;
    for (int c = 0; c < n; ++c)
        std::sort(order.begin() + csc_.colStart[c], order.begin() + csc_.colStart[c + 1],
                  [&](int a, int b) { return rows_[a] < rows_[b]; });
    csc_.rowIndex.resize(nnz);
    csc_.position.resize(nnz);
    for (int k = 0; k < nnz; ++k) {
        csc_.rowIndex[k] = rows_[order[k]];
        // position is the inverse of order: slot to place.
        csc_.position[order[k]] = k;
    }
    csc_.slot = std::move(order);
    return csc_;
}

const RowSlots& MatrixPattern::byRow(int n) {
    RowSlots& r = byRow_;
    if (r.version == version() && r.n == n) return r;
    const int slots = size();
    r.n = n;
    r.version = version();
    r.start.assign(n + 1, 0);
    r.diagonal.assign(n, -1);
    for (int s = 0; s < slots; ++s)
        if (rows_[s] < n) ++r.start[rows_[s] + 1];
    for (int i = 0; i < n; ++i) r.start[i + 1] += r.start[i];
    r.slot.resize(r.start[n]);
    r.col.resize(r.start[n]);
    std::vector<int> next(r.start.begin(), r.start.end() - 1);
    for (int s = 0; s < slots; ++s) {
        const int row = rows_[s];
        if (row >= n) continue;
        r.col[next[row]] = cols_[s];
        r.slot[next[row]++] = s;
        if (cols_[s] == row) r.diagonal[row] = s;
    }
    return r;
}

bool allFinite(const double* v, size_t size) {
    // A sweep without branches: v - v is 0 for every finite v and NaN
    // otherwise, so the sums stay 0 while every value is finite.
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    size_t k = 0;
    for (; k + 4 <= size; k += 4) {
        a0 += v[k] - v[k];
        a1 += v[k + 1] - v[k + 1];
        a2 += v[k + 2] - v[k + 2];
        a3 += v[k + 3] - v[k + 3];
    }
    for (; k < size; ++k) a0 += v[k] - v[k];
    return (a0 + a1) + (a2 + a3) == 0.0;
}

int firstNonFiniteRow(const MatrixPattern& p, const std::vector<double>& m, int n) {
    // Returns n without scanning slots when everything is finite. A non-finite entry in a row at
    // or beyond n also yields n.
    if (allFinite(m.data(), m.size())) return n;
    int first = n;
    for (int s = 0; s < static_cast<int>(m.size()); ++s)
        if (!std::isfinite(m[s])) first = std::min(first, p.row(s));
    return first;
}

} // namespace vxr
