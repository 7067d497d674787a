#include "vxrhost/StiffRows.h"

#include <algorithm>
#include <cmath>

namespace vxr {

namespace {

int rootOf(std::vector<int>& parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

} // namespace

void StiffRows::clear() {
    if (rows_.empty()) return;
    groups_.clear();
    rows_.clear();
    inGroup_.clear();
    slots_.clear();
    contributions_.clear();
    signature_.clear();
    version_ = ~uint64_t{0};
}

// The swamped rows, their groups and the groups that matter; the groups'
// rows and entries are listed again only where the grouping or the pattern
// changed since the last listing.
void StiffRows::find(MatrixPattern& p, const std::vector<Unknown>& u, const std::vector<double>& G,
                     const std::vector<double>& C, double a0) {
    const RowSlots& rows = p.byRow(static_cast<int>(u.size()));
    if (!listSwamped(rows, G, C, a0)) return clear();
    scale_ = 1.0 / a0;
    groupCoupled(rows, u, C, a0);
    if (!classifyGroups(rows, G, C, a0)) return clear();
    if (classOf_ == signature_ && version_ == p.version()) return;
    listGroups(rows);
    listEntries(p);
}

// The rows whose own conductance a0 C swamps, or whose own a0 C is beyond
// the doubles, into swamped_; whether there is one.
bool StiffRows::listSwamped(const RowSlots& rows, const std::vector<double>& G, const std::vector<double>& C,
                            double a0) {
    swamped_.clear();
    for (int i = 0; i < rows.n; ++i) {
        const int s = rows.diagonal[i];
        if (swamps(std::abs(G[s]), std::abs(a0 * C[s]))) swamped_.push_back(i);
    }
    return !swamped_.empty();
}

// A swamped node row is grouped with the node rows its charges couple to: a
// union-find over the rows touched (parent_), each marked by why it is in.
void StiffRows::groupCoupled(const RowSlots& rows, const std::vector<Unknown>& u, const std::vector<double>& C,
                             double a0) {
    parent_.resize(rows.n);
    mark_.assign(rows.n, NONE);
    touched_.clear();
    auto touch = [&](int i, Mark m) {
        if (mark_[i] == NONE) {
            parent_[i] = i;
            touched_.push_back(i);
        }
        mark_[i] = std::max(mark_[i], m);
    };
    for (int r : swamped_) touch(r, std::isfinite(a0 * C[rows.diagonal[r]]) ? SWAMPED : OVERFLOWING);
    for (int r : swamped_) {
        if (u[r].kind != Unknown::VOLTAGE) continue;
        for (int k = rows.start[r]; k < rows.start[r + 1]; ++k) {
            const int s = rows.slot[k], c = rows.col[k];
            if (c == r || C[s] == 0.0 || u[c].kind != Unknown::VOLTAGE) continue;
            touch(c, COUPLED);
            const int a = rootOf(parent_, r), b = rootOf(parent_, c);
            if (a != b) parent_[std::max(a, b)] = std::min(a, b);
        }
    }
}

// A group matters where the conductance its swamped rows lose is not
// negligible beside what holds the mode in which all its rows move
// together: the conductances its other rows keep and a0 times its
// capacitance to the rest of the circuit (none for a capacitance between
// two of its rows). A node beside a large capacitance to ground, or a
// leakage beside a load, loses nothing its solution notices. A group with a
// row whose own a0 C is beyond the doubles always matters: only its charge
// form keeps that row finite. Each row of a group that matters gets its
// group's root in classOf_ (-1 for the others); whether any does.
bool StiffRows::classifyGroups(const RowSlots& rows, const std::vector<double>& G, const std::vector<double>& C,
                               double a0) {
    lost_.resize(rows.n);
    held_.resize(rows.n);
    outward_.resize(rows.n);
    overflows_.resize(rows.n);
    for (int i : touched_) {
        lost_[i] = held_[i] = outward_[i] = 0.0;
        overflows_[i] = 0;
    }
    for (int i : touched_) {
        const int k = rootOf(parent_, i);
        const double own = std::abs(G[rows.diagonal[i]]);
        (mark_[i] == COUPLED ? held_[k] : lost_[k]) += own;
        if (mark_[i] == OVERFLOWING) overflows_[k] = 1;
        for (int j = rows.start[i]; j < rows.start[i + 1]; ++j) {
            const int t = rows.slot[j], c = rows.col[j];
            if (C[t] != 0.0 && mark_[c] != NONE && rootOf(parent_, c) == k) outward_[k] += C[t];
        }
    }
    classOf_.assign(rows.n, -1);
    bool any = false;
    for (int i : touched_) {
        const int k = rootOf(parent_, i);
        if (!overflows_[k] && !(lost_[k] > kSwamped * (held_[k] + std::abs(a0 * outward_[k])))) continue;
        classOf_[i] = k;
        any = true;
    }
    return any;
}

// The groups of the grouping classOf_ (kept as signature_), their rows, and
// the row that takes each group's sum: its row with the most entries (a node
// many devices share), which the others' columns fill the least.
void StiffRows::listGroups(const RowSlots& rows) {
    signature_ = classOf_;
    groups_.clear();
    rows_.clear();
    inGroup_.assign(rows.n, 0);
    std::vector<int> groupOf(rows.n, -1);
    for (int i = 0; i < rows.n; ++i) {
        const int f = signature_[i];
        if (f < 0) continue;
        if (groupOf[f] < 0) {
            groupOf[f] = static_cast<int>(groups_.size());
            groups_.push_back({f, {}});
        }
        groupOf[i] = groupOf[f];
        groups_[groupOf[i]].members.push_back(i);
        rows_.push_back(i);
        inGroup_[i] = 1;
    }
    auto entries = [&](int i) { return rows.start[i + 1] - rows.start[i]; };
    for (Group& g : groups_)
        for (int i : g.members)
            if (entries(i) > entries(g.first)) g.first = i;
}

// Each slot of a group row adds into its own entry and into the entry of
// its column in the group's first row (which it is, in the first row); the
// first row gets a slot for each such column, so the pattern may grow here.
void StiffRows::listEntries(MatrixPattern& p) {
    std::vector<int> firstOf(inGroup_.size(), -1); // per group row: its group's first row
    for (const Group& g : groups_)
        for (int i : g.members) firstOf[i] = g.first;
    const int listed = p.size();
    std::vector<int> into(listed, -1); // per slot listed: that entry of the first row
    // (Each new slot may move the pattern's tables: rows and columns are read afresh.)
    for (int s = 0; s < listed; ++s)
        if (const int r = p.row(s); inGroup_[r]) into[s] = p.slot(firstOf[r], p.col(s));
    std::vector<int> entry(p.size(), -1);
    slots_.clear();
    contributions_.clear();
    auto entryOf = [&](int s) {
        if (entry[s] < 0) {
            entry[s] = static_cast<int>(slots_.size());
            slots_.push_back(s);
        }
        return entry[s];
    };
    for (int s = 0; s < listed; ++s) {
        if (into[s] < 0) continue;
        contributions_.push_back({s, entryOf(into[s])});
        if (into[s] != s) contributions_.push_back({s, entryOf(s)});
    }
    sumG_.assign(slots_.size(), 0.0);
    sumC_.assign(slots_.size(), 0.0);
    version_ = p.version();
}

void StiffRows::residual(const EvalContext& ctx, const Eigen::VectorXd& hist, double* F, double* m, double* t) const {
    const double k = scale_;
    for (const Group& g : groups_) {
        const bool alone = g.members.size() == 1;
        double sumF = 0.0, sumMag = 0.0, sumCharge = 0.0, cancelled = 0.0;
        for (int i : g.members) {
            const double charge = ctx.q[i] + hist[i] * k; // the charge form of a0 q + hist
            const double magnitude = ctx.qmag[i] + std::abs(hist[i]) * k;
            if (i != g.first || alone) {
                F[i] = ctx.f[i] * k + charge;
                m[i] = ctx.fmag[i] * k + magnitude;
                t[i] = m[i];
            }
            sumF += ctx.f[i] * k;
            sumMag += ctx.fmag[i] * k;
            sumCharge += charge;
            cancelled += magnitude;
        }
        if (alone) continue;
        // The charges of a capacitance inside the group cancel in the sum;
        // what they leave is the rounding of their terms.
        F[g.first] = sumF + sumCharge;
        m[g.first] = sumMag + std::abs(sumCharge);
        t[g.first] = m[g.first] + cancelled;
    }
}

void StiffRows::jacobian(const MatrixPattern& p, const std::vector<double>& G, const std::vector<double>& C,
                         const double* xm, std::vector<double>& J, double* t) {
    std::fill(sumG_.begin(), sumG_.end(), 0.0);
    std::fill(sumC_.begin(), sumC_.end(), 0.0);
    const int givenG = static_cast<int>(G.size()), givenC = static_cast<int>(C.size());
    for (const Contribution& c : contributions_) {
        if (c.from < givenG) sumG_[c.to] += G[c.from];
        if (c.from < givenC) sumC_[c.to] += C[c.from];
    }
    for (size_t k = 0; k < slots_.size(); ++k) {
        const int s = slots_[k];
        const double v = sumG_[k] * scale_ + sumC_[k];
        J[s] = v;
        t[p.row(s)] += std::abs(v) * xm[p.col(s)];
    }
}

void StiffRows::transform(Eigen::VectorXd& v) const {
    for (const Group& g : groups_) {
        double sum = 0.0;
        for (int i : g.members) {
            sum += v[i];
            v[i] *= scale_;
        }
        v[g.first] = sum * scale_;
    }
}

} // namespace vxr
