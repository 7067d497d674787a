// How analyses end when they cannot go on: a transient whose step cannot
// progress at its floor, solutions that overflow, a circuit with nothing to
// solve. Each fails at once with a message naming the cause, and keeps the
// rows it accepted before.
#include "vxrhost/Analysis.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/Netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vxr;

namespace {

struct Outcome {
    std::string error; // empty: the analysis ran
    Table table;       // its rows, or those accepted before the failure
    long tried = 0;    // transient steps tried
};

// Runs the netlist's first analysis.
Outcome runFirst(const std::string& text) {
    setenv("VXR_LIBRARY_PATH", VXR_TORVEX_PATH, 1);
    auto nl = Netlist::parse(text);
    nl->circuit().host().echoMessages = false;
    const AnalysisCmd& a = nl->analyses().at(0);
    const auto probes = nl->probesFor(a.kind);
    Simulator sim(nl->circuit());
    Outcome out;
    try {
        switch (a.kind) {
        case AnalysisCmd::OP: out.table = sim.op(probes); break;
        case AnalysisCmd::DC: out.table = sim.dcSweep(SweepSpec{a.source, a.a, a.b, a.c}, probes); break;
        case AnalysisCmd::AC: out.table = sim.ac(a.acType, a.points, a.a, a.b, probes); break;
        case AnalysisCmd::TRAN: out.table = sim.tran(a.tran, probes); break;
        }
    } catch (const SimError& e) {
        out.error = e.what();
        out.table = sim.table();
    }
    out.tried = sim.points + sim.rejectedSteps;
    return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(AnalysisEnd, StepThatCannotProgressAtTheFloorEndsTheRun) {
    // A body diode's built-in voltage of 1e300 (inside its range) leaves
    // Newton no solution once the pulse on the drain rises: the run ends
    // after a bounded number of tries at the floor, not at a step limit of a
    // million, with the step limit's message naming the rule and what cut
    // the step.
    const Outcome o = runFirst("* stall\n.lib TORVEX_CORE.so\nV1 in 0 PULSE(0 5 1n 1n 1n 1n 4n)\nR1 in d 10\n"
                               "VG g 0 10\nN1 d g 0 0 t 0 TORVEX_CORE VBIDIODE1=1e300\n.tran 1n 5n\n");
    // Which rule ends it (the floor step, or tries in a row at the floor)
    // depends on the search path; either names itself and what cut the step.
    EXPECT_TRUE(has(o.error, "time step too small at t = ") ||
                (has(o.error, "too many time steps at t = ") && has(o.error, "in a row at or below the floor step")))
        << o.error;
    EXPECT_TRUE(has(o.error, "cut by Newton failures: no convergence (worst: node 'N1.")) << o.error;
    EXPECT_LT(o.tried, 2000) << o.error;
    EXPECT_FALSE(o.table.rows.empty());
}

TEST(AnalysisEnd, OverflowingSolutionsFailTheAnalysisAndKeepTheRowsBefore) {
    // Each overflows at a later point of its analysis: the points before it
    // are rows (all finite), and the failure names what overflowed.
    struct Case {
        std::string circuit;
        size_t rowsBefore;
        std::string expect;
    } cases[] = {
        {"I1 0 a DC 0 AC 1e308\nR1 a 0 1k\n.ac dec 1 1 10\n", 0,
         ".ac at 1 Hz: a non-finite value in the equation of node 'a'"},
        // |V(a)| = 2 pi f 1e300: beyond the largest double from 1e8 Hz.
        {"I1 0 a DC 0 AC 1e300\nL1 a 0 1\n.ac dec 1 1 1e10\n", 8,
         ".ac at 100000000 Hz: a non-finite value in the equation of node 'a'"},
        {"I1 0 a DC 0\nR1 a 0 1k\n.dc I1 0 1e306 1e305\n", 2, ".dc: no convergence at I1 = "},
        {"I1 0 a PWL(0 0 0.25n 0 0.35n 1e306)\nR1 a 0 1k\n.tran 0.1n 1n\n", 3,
         "a non-finite value in the equation of node 'a'"},
    };
    for (auto& c : cases) {
        const Outcome o = runFirst("* overflow\n" + c.circuit);
        EXPECT_TRUE(has(o.error, c.expect)) << c.circuit << o.error;
        EXPECT_EQ(o.table.rows.size(), c.rowsBefore) << c.circuit << o.error;
        EXPECT_LT(o.tried, 2000) << c.circuit;
        for (auto& row : o.table.rows)
            for (double v : row) EXPECT_TRUE(std::isfinite(v)) << c.circuit;
    }
}

TEST(AnalysisEnd, CircuitWithNothingToSolveSaysSo) {
    for (std::string analysis : {".op", ".dc I1 0 1 1", ".ac dec 1 1 10", ".tran 1n 10n"}) {
        const Outcome o = runFirst("* nothing\nI1 0 0 DC 1 AC 1\n" + analysis + "\n");
        EXPECT_TRUE(has(o.error, analysis.substr(0, analysis.find(' ')) + ": nothing to solve")) << o.error;
        EXPECT_TRUE(o.table.rows.empty());
    }
}

TEST(AnalysisEnd, TransientOutputLimitCountsTheRowsWritten) {
    // Rows before tstart are not written: 9.5u to 9.52u at 1p is 20,000 rows.
    // The steps before tstart are counted: none is longer than the print step.
    struct Case {
        TranSpec t;
        double rows; // 0: refused
    } cases[] = {
        {{.tstep = 1e-12, .tstop = 9.52e-6, .tstart = 9.5e-6}, 20001},
        {{.tstep = 1e-12, .tstop = 11.52e-6, .tstart = 11.5e-6}, 0},
        {{.tstep = 1e-12, .tstop = 11.52e-6, .tstart = 11.5e-6, .tmax = 1e-11}, 20001},
        {{.tstep = 1e-12, .tstop = 11.52e-6}, 0},
        {{.tstep = 1e-12, .tstop = 20e-6, .tstart = 9e-6}, 0},
    };
    for (auto& c : cases) {
        if (c.rows > 0) {
            EXPECT_NEAR(tranRows(c.t), c.rows, 1e-3 * c.rows);
        } else {
            EXPECT_THROW(tranRows(c.t), SimError) << c.t.tstop;
        }
    }
}
