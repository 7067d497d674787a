#include "vxrhost/StiffRows.h"

#include <algorithm>
#include <cmath>

namespace vxr {

namespace {

// A row's own conductance is swamped when it is below this share of the
// a0 C beside it: their sum keeps a dozen of its bits at most, and a mode
// the conductance alone determines loses all but a few digits in
// elimination. A group's lost conductance below this share of what holds
// its common mode otherwise is negligible.
constexpr double kSwamped = 0x1p-40;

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

void StiffRows::find(MatrixPattern& p, const std::vector<Unknown>& u, const std::vector<double>& G,
                     const std::vector<double>& C, double a0) {
    const int n = static_cast<int>(u.size());
    const int slots = std::min(static_cast<int>(C.size()), p.size());
    const int given = static_cast<int>(G.size());
    const int* row = p.rowData();
    const int* col = p.colData();
    // The rows whose own conductance a0 C swamps, or with an a0 C beyond the
    // doubles; each row's own conductance.
    std::vector<char> swamped, overflows;
    std::vector<double> own;
    for (int s = 0; s < slots; ++s) {
        if (C[s] == 0.0) continue;
        const double charge = std::abs(a0 * C[s]);
        const bool overflow = !std::isfinite(charge);
        const double g = s < given ? std::abs(G[s]) : 0.0;
        if (!overflow && !(row[s] == col[s] && g > 0.0 && g < kSwamped * charge)) continue;
        if (swamped.empty()) {
            swamped.assign(n, 0);
            overflows.assign(n, 0);
        }
        swamped[row[s]] = 1;
        overflows[row[s]] = overflows[row[s]] || overflow;
    }
    if (swamped.empty()) return clear();
    scale_ = 1.0 / a0;

    // A swamped node row is grouped with the node rows its charges couple to.
    std::vector<int> parent(n);
    for (int i = 0; i < n; ++i) parent[i] = i;
    std::vector<char> member = swamped;
    own.assign(n, 0.0);
    for (int s = 0; s < slots; ++s) {
        const int r = row[s], c = col[s];
        if (r == c && s < given) own[r] = std::abs(G[s]);
        if (C[s] == 0.0 || r == c || !swamped[r] || u[r].kind != Unknown::VOLTAGE || u[c].kind != Unknown::VOLTAGE)
            continue;
        member[c] = 1;
        const int a = rootOf(parent, r), b = rootOf(parent, c);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    // A group matters where the conductance its swamped rows lose is not
    // negligible beside what holds the mode in which all its rows move
    // together: the conductances its other rows keep and a0 times its
    // capacitance to the rest of the circuit (none for a capacitance between
    // two of its rows). A node beside a large capacitance to ground, or a
    // leakage beside a load, loses nothing its solution notices.
    std::vector<double> lost(n, 0.0), held(n, 0.0), outward(n, 0.0);
    std::vector<char> overflowing(n, 0);
    for (int i = 0; i < n; ++i) {
        if (!member[i]) continue;
        const int k = rootOf(parent, i);
        (swamped[i] ? lost[k] : held[k]) += own[i];
        overflowing[k] = overflowing[k] || overflows[i];
    }
    for (int s = 0; s < slots; ++s)
        if (C[s] != 0.0 && member[row[s]] && member[col[s]] && rootOf(parent, row[s]) == rootOf(parent, col[s]))
            outward[rootOf(parent, row[s])] += C[s];
    // Each row's group by its least row: the signature of the grouping.
    std::vector<int> classOf(n, -1);
    for (int i = 0; i < n; ++i) {
        if (!member[i]) continue;
        const int k = rootOf(parent, i);
        if (overflowing[k] || lost[k] > kSwamped * (held[k] + std::abs(a0 * outward[k]))) classOf[i] = k;
    }
    if (std::ranges::none_of(classOf, [](int k) { return k >= 0; })) return clear();
    if (classOf == signature_ && version_ == p.version()) return;

    signature_ = std::move(classOf);
    groups_.clear();
    rows_.clear();
    inGroup_.assign(n, 0);
    std::vector<int> groupOf(n, -1);
    for (int i = 0; i < n; ++i) {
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
    // The row that takes a group's sum is its row with the most entries (a
    // node many devices share), which the others' columns fill the least.
    const int listed = p.size();
    std::vector<int> entries(n, 0);
    for (int s = 0; s < listed; ++s) ++entries[row[s]];
    for (Group& g : groups_)
        for (int i : g.members)
            if (entries[i] > entries[g.first]) g.first = i;
    // Each slot of a group row adds into its own entry and into the entry of
    // its column in the group's first row (which it is, in the first row).
    std::vector<int> into(listed, -1); // per slot listed: that entry of the first row
    // (The pattern may grow here: its rows and columns are read afresh.)
    for (int s = 0; s < listed; ++s)
        if (const int r = p.row(s); inGroup_[r]) into[s] = p.slot(groups_[groupOf[r]].first, p.col(s));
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
                         const Eigen::VectorXd& x, std::vector<double>& J, double* t) {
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
        t[p.row(s)] += std::abs(v) * std::abs(x[p.col(s)]);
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
