// The assembly's parts on small hand-made Jacobians: the rows' absolute
// tolerances (RowTolerances) and the transient rows whose a0 C swamps their
// conductances (StiffRows).
#include "vxrhost/RowTolerances.h"
#include "vxrhost/StiffRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

using namespace vxr;

namespace {

Unknown unknown(Unknown::Kind kind) {
    Unknown u;
    u.kind = kind;
    return u;
}

// Entries (row, column, value) into a pattern's slots, with every diagonal.
std::vector<double> stamp(MatrixPattern& p, int n, const std::vector<std::tuple<int, int, double>>& entries) {
    p.addDiagonal(n);
    for (auto [r, c, v] : entries) p.slot(r, c);
    std::vector<double> m(p.size(), 0.0);
    for (auto [r, c, v] : entries) m[p.slot(r, c)] += v;
    return m;
}

// The definition the screen stands for: min(kind, sum |J(i,j)| valueTol(j)
// + gshunt vntol at a node), or the kind's where nothing resolves the row.
double definedTolerance(const MatrixPattern& p, const std::vector<double>& J, const std::vector<Unknown>& u,
                        const Options& o, int i, double gshunt) {
    double resolved = 0.0;
    for (int s = 0; s < p.size(); ++s)
        if (p.row(s) == i) resolved += std::abs(J[s]) * u[p.col(s)].valueTol(o);
    if (gshunt > 0 && u[i].kind == Unknown::VOLTAGE) resolved += gshunt * o.vntol;
    return resolved > 0.0 ? std::min(u[i].rowTol(o), resolved) : u[i].rowTol(o);
}

// Rows of every kind the screen tells apart: a node its diagonal resolves, a
// node held by leaks alone, a node whose diagonal is tiny but whose tie to
// another node is not, a source's branch row with no diagonal, a node with
// no entry. Two Jacobians in turn on one pattern (the second leaves the
// first node to leaks), each under gshunt 0, a shunt and 0 again: every
// row's tolerance is the defined one, to the bit.
TEST(RowTolerances, EveryRowHoldsItsDefinedTolerance) {
    const std::vector<Unknown> u{unknown(Unknown::VOLTAGE), unknown(Unknown::VOLTAGE), unknown(Unknown::VOLTAGE),
                                 unknown(Unknown::CURRENT), unknown(Unknown::VOLTAGE)};
    const int n = static_cast<int>(u.size());
    Options o;
    const std::vector<std::vector<std::tuple<int, int, double>>> jacobians{
        {{0, 0, 2.0}, {0, 3, 1.0}, {1, 1, 3e-9}, {1, 2, -1e-9}, {2, 2, 1e-9}, {2, 0, -0.5}, {3, 0, 1.0}},
        {{0, 0, 3e-9}, {0, 3, 1e-3}, {1, 1, 3e-9}, {1, 2, -1e-9}, {2, 2, 1e-9}, {2, 0, -0.5}, {3, 0, 1.0}},
    };
    MatrixPattern p;
    RowTolerances tolerances;
    const StiffRows none;
    tolerances.prepare(u, 1, o);
    for (size_t k = 0; k < jacobians.size(); ++k) {
        const std::vector<double> J = stamp(p, n, jacobians[k]);
        const RowSlots& rows = p.byRow(n);
        tolerances.screen(n, [&](int i) { return J[rows.diagonal[i]]; });
        tolerances.finish(rows, J.data(), none, 0.0);
        for (double gshunt : {0.0, 1e-3, 0.0}) {
            const std::vector<double>& tol = tolerances.absolute(gshunt, none);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(tol[i], definedTolerance(p, J, u, o, i, gshunt))
                    << "Jacobian " << k << ", row " << i << ", gshunt " << gshunt;
        }
    }
}

// One node's row: a capacitance to ground, or one to a second node that a
// conductance of 1 S holds, beside 1 kohm to ground, at a0 = 1e9. The row is
// grouped where a0 C swamps what holds the node's mode, and always where a0 C
// is beyond the doubles (only the charge form keeps that row finite), to
// ground as much as between the nodes.
TEST(StiffRows, GroupsTheRowsWhoseConductanceIsLost) {
    struct Case {
        double c;
        bool grounded;
        bool grouped;
    };
    const Case cases[] = {
        {1e-9, true, false},  {1e-9, false, false}, // a0 C beside siemens
        {1e15, true, false},                        // swamped, but a0 C to ground holds the node
        {1e15, false, true},                        // swamped, and the pair's common mode is left to the conductances
        {1e300, true, true},  {1e300, false, true}, // a0 C beyond the doubles
    };
    const double a0 = 1e9;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "C = " << c.c << (c.grounded ? " to ground" : " between the nodes"));
        const std::vector<Unknown> u{unknown(Unknown::VOLTAGE), unknown(Unknown::VOLTAGE)};
        MatrixPattern p;
        std::vector<std::tuple<int, int, double>> g{{1, 1, 1e-3}, {0, 0, 1.0}}, cap{{1, 1, c.c}};
        if (!c.grounded) cap.insert(cap.end(), {{0, 0, c.c}, {0, 1, -c.c}, {1, 0, -c.c}});
        std::vector<std::tuple<int, int, double>> all = g;
        all.insert(all.end(), cap.begin(), cap.end());
        stamp(p, 2, all); // every slot first, so both take the same pattern
        const std::vector<double> G = stamp(p, 2, g), C = stamp(p, 2, cap);
        const RowSlots& rows = p.byRow(2);
        const bool screened = std::ranges::any_of(rows.diagonal, [&](int s) {
            return StiffRows::swamps(std::abs(G[s]), std::abs(a0 * C[s]));
        });
        StiffRows stiff;
        stiff.find(p, u, G, C, a0);
        EXPECT_EQ(stiff.holds(1), c.grouped);
        EXPECT_EQ(stiff.unit(1), c.grouped ? 1.0 / a0 : 1.0);
        // The screen passes every row the search may group.
        EXPECT_TRUE(screened || !c.grouped);
    }
}

} // namespace
