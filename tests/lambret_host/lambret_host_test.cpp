// LAMBRET driven by the host: operating point, AC and transient of a pad in a
// small circuit against the same network built from the host's own R, L and C
// elements, and against the network's closed-form response.
#include "vxrhost/Netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

using namespace vxr;
using cd = std::complex<double>;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRmin = 1e-12; // series resistance of each inductor row

// Element values of one pad.
struct Pad {
    double cpad = 82e-15, rsub = 6.0;
    double l1 = 86.12e-12, r1 = 0.6634, l2 = 48.84e-12, r2 = 0.8146, l3 = 86.12e-12, r3 = 3.605;
};

// The test circuit: source with 50 ohm, load 100 ohm || 200 fF on INT, BULK
// to ground directly (rbulk 0) or through rbulk.
constexpr double kRsrc = 50.0, kRload = 100.0, kCload = 200e-15;

struct Case {
    const char* name;
    Pad pad;
    bool giveParams; // pass every pad value on the instance line
    double m;
    double rbulk;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Distinct values everywhere, so that swapped parameters change the answer
// (the defaults have LPAD1 = LPAD3).
constexpr Pad kOddPad{150e-15, 3.0, 120e-12, 1.5, 60e-12, 0.9, 40e-12, 2.2};

const Case kCases[] = {
    {"defaults", Pad{}, false, 1.0, 2.0},
    {"defaults_bulk_grounded", Pad{}, false, 1.0, 0.0},
    {"defaults_m2", Pad{}, false, 2.0, 2.0},
    {"given_m2", kOddPad, true, 2.0, 2.0},
    {"given_m3_5_bulk_grounded", kOddPad, true, 3.5, 0.0},
};

std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string bulkNode(const Case& c) { return c.rbulk > 0 ? "bulk" : "0"; }

// Source, load and bulk resistor shared by both forms of the circuit.
std::string surroundings(const Case& c, const std::string& source) {
    std::string s = "VIN src 0 " + source + "\nRSRC src ext " + num(kRsrc) + "\nRLOAD int 0 " + num(kRload) +
                    "\nCLOAD int 0 " + num(kCload) + "\n";
    if (c.rbulk > 0) s += "RBULK bulk 0 " + num(c.rbulk) + "\n";
    return s;
}

std::string padInstance(const Case& c) {
    std::string s = ".lib " LAMBRET_LIBRARY "\nN1 ext int " + bulkNode(c) + " LAMBRET";
    if (c.m != 1.0) s += " $mfactor=" + num(c.m);
    if (c.giveParams) {
        const Pad& p = c.pad;
        s += " CPAD=" + num(p.cpad) + " RPADSUB=" + num(p.rsub) + " LPAD1=" + num(p.l1) + " RPAD1=" + num(p.r1) +
             " LPAD2=" + num(p.l2) + " RPAD2=" + num(p.r2) + " LPAD3=" + num(p.l3) + " RPAD3=" + num(p.r3);
    }
    return s + "\n";
}

// m parallel copies of the pad share their inner nodes by symmetry, so they
// are one network with every admittance scaled by m. The inductors' 1e-12 ohm
// series resistance is left out here: it moves no voltage by more than
// 1e-12 x the inductor current.
std::string padElements(const Case& c) {
    const Pad& p = c.pad;
    const double m = c.m;
    return "CPAD ext bi " + num(p.cpad * m) + "\nRSUB bi " + bulkNode(c) + " " + num(p.rsub / m) + "\nL3 ext n3 " +
           num(p.l3 / m) + "\nR3 n3 int " + num(p.r3 / m) + "\nL2 n3 n2 " + num(p.l2 / m) + "\nR2 n2 int " +
           num(p.r2 / m) + "\nL1 n2 n1 " + num(p.l1 / m) + "\nR1 n1 int " + num(p.r1 / m) + "\n";
}

std::unique_ptr<Netlist> quiet(const std::string& text) {
    auto nl = Netlist::parse("* LAMBRET test circuit\n" + text);
    nl->circuit().host().echoMessages = false;
    return nl;
}

cd par(cd a, cd b) { return a * b / (a + b); }

struct Response {
    cd vext, vint, vbulk, isrc;
};

// Closed-form response to a unit source at angular frequency w (0: DC).
Response closedForm(const Case& c, double w) {
    const Pad& p = c.pad;
    const double m = c.m;
    const cd jw(0.0, w);
    auto inductor = [&](double l) { return (kRmin + jw * l) / m; };
    cd zN2 = par(p.r2 / m, inductor(p.l1) + p.r1 / m);  // N2 to INT
    cd zN3 = par(p.r3 / m, inductor(p.l2) + zN2);        // N3 to INT
    cd zLadder = inductor(p.l3) + zN3;                   // EXT to INT
    cd zLoad = kRload / (1.0 + jw * kRload * kCload);
    cd yPad = jw * p.cpad * m / (1.0 + jw * p.cpad * m * (p.rsub / m + c.rbulk)); // EXT to ground
    cd zIn = 1.0 / (yPad + 1.0 / (zLadder + zLoad));
    Response r;
    r.vext = zIn / (kRsrc + zIn);
    r.vint = r.vext * zLoad / (zLadder + zLoad);
    r.vbulk = r.vext * yPad * c.rbulk;
    r.isrc = -(1.0 - r.vext) / kRsrc; // the source's branch current runs from + through the source
    return r;
}

class LambretHost : public ::testing::TestWithParam<Case> {};

// Linear network, exact solves: both circuits and the closed form agree to
// rounding (the solution is of order 1 V and 10 mA; the largest difference seen
// is 4e-14 V, the left-out series resistance accounts for 1e-14 V).
constexpr double kVoltTol = 1e-12, kCurTol = 1e-13;

TEST_P(LambretHost, OperatingPointMatchesTheEquivalentNetwork) {
    const Case& c = GetParam();
    const std::string print = ".op\n.print V(ext) V(int) V(" + bulkNode(c) + ") I(VIN)\n";
    auto pad = quiet(padInstance(c) + surroundings(c, "DC 1") + print + ".print I(N1.br_EXT_N3_i) I(N1.br_N2_N1_i)\n");
    auto rlc = quiet(surroundings(c, "DC 1") + padElements(c) + print + ".print I(L3) I(L1)\n");
    Simulator simPad(pad->circuit()), simRlc(rlc->circuit());
    Eigen::VectorXd xPad = simPad.operatingPoint(), xRlc = simRlc.operatingPoint();
    auto probesPad = pad->probesFor(AnalysisCmd::OP), probesRlc = rlc->probesFor(AnalysisCmd::OP);
    ASSERT_EQ(probesPad.size(), 6u);
    ASSERT_EQ(probesRlc.size(), 6u);
    Response r = closedForm(c, 0.0);
    const double expect[4] = {r.vext.real(), r.vint.real(), r.vbulk.real(), r.isrc.real()};
    for (int i = 0; i < 4; ++i) {
        double tol = i == 3 ? kCurTol : kVoltTol;
        EXPECT_NEAR(probesPad[i].value(xPad), expect[i], tol) << probesPad[i].label;
        EXPECT_NEAR(probesRlc[i].value(xRlc), expect[i], tol) << probesRlc[i].label;
    }
    // The model's branch unknowns carry one copy's current: m of them make the
    // equivalent inductor's current.
    for (int i = 4; i < 6; ++i)
        EXPECT_NEAR(c.m * probesPad[i].value(xPad), probesRlc[i].value(xRlc), kCurTol) << probesPad[i].label;
    EXPECT_GT(std::abs(probesRlc[4].value(xRlc)), 1e-3); // the ladder carries the load current
}

TEST_P(LambretHost, AcResponseMatchesTheEquivalentNetworkAndTheClosedForm) {
    const Case& c = GetParam();
    const std::string b = bulkNode(c);
    const std::string ac = ".ac dec 2 1meg 100g\n.print ac VR(ext) VI(ext) VR(int) VI(int) VR(" + b + ") VI(" + b +
                           ") IR(VIN) II(VIN)\n";
    auto tPad = quiet(padInstance(c) + surroundings(c, "DC 0 AC 1") + ac)->run()[0];
    auto tRlc = quiet(surroundings(c, "DC 0 AC 1") + padElements(c) + ac)->run()[0];
    ASSERT_EQ(tPad.rows.size(), 11u);
    ASSERT_EQ(tRlc.rows.size(), tPad.rows.size());
    double spread = 0; // how far the pad moves V(int) away from its 1 MHz value
    for (size_t k = 0; k < tPad.rows.size(); ++k) {
        const auto& p = tPad.rows[k];
        const auto& q = tRlc.rows[k];
        Response r = closedForm(c, 2 * kPi * p[0]);
        const cd expect[4] = {r.vext, r.vint, r.vbulk, r.isrc};
        for (int i = 0; i < 4; ++i) {
            double tol = i == 3 ? kCurTol : kVoltTol;
            cd got(p[1 + 2 * i], p[2 + 2 * i]), ref(q[1 + 2 * i], q[2 + 2 * i]);
            EXPECT_NEAR(std::abs(got - expect[i]), 0.0, tol) << tPad.columns[1 + 2 * i] << " f=" << p[0];
            EXPECT_NEAR(std::abs(ref - expect[i]), 0.0, tol) << tRlc.columns[1 + 2 * i] << " f=" << p[0];
        }
        spread = std::max(spread, std::abs(r.vint - closedForm(c, 2 * kPi * 1e6).vint));
    }
    EXPECT_GT(spread, 0.1); // the sweep reaches where the pad matters
}

struct TranRun {
    Table table;
    std::vector<std::pair<double, int>> steps;
};

TranRun transient(const std::string& netlist) {
    auto nl = quiet(netlist);
    Simulator sim(nl->circuit());
    TranRun r{sim.tran(nl->analyses()[0].tran, nl->probesFor(AnalysisCmd::TRAN)), {}};
    r.steps = sim.acceptedSteps;
    return r;
}

// The same step sequence: the same orders, and sizes equal but for rounding,
// which the truncation-error estimate (a difference of nearly equal
// solutions) magnifies to about 5e-8 of a step here.
bool sameSteps(const std::vector<std::pair<double, int>>& a, const std::vector<std::pair<double, int>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].second != b[i].second || std::abs(a[i].first - b[i].first) > 1e-6 * a[i].first) return false;
    return true;
}

// A 1 V pulse with 50 ps edges; V(ext) and V(int) ring at the ladder's
// resonance (about 20 GHz) after each edge.
TEST_P(LambretHost, TransientMatchesTheEquivalentNetwork) {
    const Case& c = GetParam();
    const std::string src = "PULSE(0 1 0.2n 50p 50p 1n 3n)";
    const std::string tran = ".options reltol=1e-5\n.tran 10p 3n\n.print tran V(ext) V(int) I(VIN)\n";
    TranRun pad = transient(padInstance(c) + surroundings(c, src) + tran);
    TranRun rlc = transient(surroundings(c, src) + padElements(c) + tran);
    // Reference: the same host elements with 0.25 ps steps and a tight step control.
    TranRun ref = transient(surroundings(c, src) + padElements(c) +
                            ".options reltol=1e-8\n.tran 10p 3n 0 0.25p\n.print tran V(ext) V(int) I(VIN)\n");
    ASSERT_EQ(pad.table.rows.size(), 301u);
    ASSERT_EQ(rlc.table.rows.size(), 301u);
    ASSERT_EQ(ref.table.rows.size(), 301u);

    double worstPad = 0, worstRlc = 0, worstSame = 0, swing = 0;
    for (size_t k = 0; k < ref.table.rows.size(); ++k) {
        const auto& p = pad.table.rows[k];
        const auto& q = rlc.table.rows[k];
        const auto& e = ref.table.rows[k];
        ASSERT_DOUBLE_EQ(p[0], e[0]);
        for (int i = 1; i <= 3; ++i) {
            double scale = i == 3 ? kRsrc : 1.0; // currents in volts across the source resistor
            worstPad = std::max(worstPad, std::abs(p[i] - e[i]) * scale);
            worstRlc = std::max(worstRlc, std::abs(q[i] - e[i]) * scale);
            worstSame = std::max(worstSame, std::abs(p[i] - q[i]) * scale);
            swing = std::max(swing, std::abs(e[i]) * scale);
        }
    }
    EXPECT_GT(swing, 0.5);
    // The step control bounds each step's local error by trtol (7) x reltol
    // (1e-5) of the signal, about 1e-4 V here; the network is damped, so the
    // global error stays near that local bound (5e-5 to 9e-5 V seen).
    EXPECT_LT(worstPad, 1e-3) << "steps " << pad.steps.size();
    EXPECT_LT(worstRlc, 1e-3) << "steps " << rlc.steps.size();
    // With m = 1 the step control sees the same unknowns in both circuits and
    // takes the same steps, the same discrete equations, but where it looks
    // for the circuit's rings: it looks among the netlist's own unknowns (a
    // model's own may be its fast modes), which hold the equivalent network's
    // inductor and not the model's. Same steps agree to rounding; other steps
    // still solve the same equations, within a tenth of the bound above.
    // With m > 1 the equivalent inductor carries m x the model's branch current,
    // the steps differ, and the two meet only through the bound above.
    const bool same = sameSteps(pad.steps, rlc.steps);
    EXPECT_LT(worstSame, same ? 1e-10 : c.m == 1.0 ? 1e-4 : 2e-3);
    RecordProperty("worst_pad", std::to_string(worstPad));
    RecordProperty("worst_rlc", std::to_string(worstRlc));
    RecordProperty("worst_pad_vs_rlc", std::to_string(worstSame));
    RecordProperty("same_steps", same ? "yes" : "no");
}

INSTANTIATE_TEST_SUITE_P(Pads, LambretHost, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// BULK left unconnected: the model gives it an isolated node of its own, which
// the host ties to ground through gmin. The pad branch then ends in 1/gmin:
// exactly the closed form with that bulk resistor, and within gmin's reach of
// the bare ladder.
TEST(LambretHostTerminals, BulkLeftUnconnected) {
    const Case noBulkResistor{"bulk_open", Pad{}, false, 1.0, 0.0};
    Case viaGmin = noBulkResistor, open = noBulkResistor;
    viaGmin.rbulk = 1.0 / Options{}.gmin;
    open.rbulk = 1e300;
    const std::string net = std::string(".lib " LAMBRET_LIBRARY "\nN1 ext int LAMBRET\n") +
                            surroundings(noBulkResistor, "DC 0 AC 1") + ".ac dec 1 1g 100g\n.print ac VR(int) VI(int)\n";
    auto t = quiet(net)->run()[0];
    ASSERT_EQ(t.rows.size(), 3u);
    for (auto& row : t.rows) {
        const cd vint(row[1], row[2]);
        const double w = 2 * kPi * row[0];
        EXPECT_NEAR(std::abs(vint - closedForm(viaGmin, w).vint), 0.0, kVoltTol) << row[0];
        EXPECT_NEAR(std::abs(vint - closedForm(open, w).vint), 0.0, 1e-10) << row[0];
    }
}

// A $mfactor far below 1 scales every derivative the pad loads: down to the
// least that keeps each at least 1e-298 (the least coefficient, CPAD here,
// times it at 1e-298) the 1 GHz response follows the closed form, reactive
// parts included; below, where the host's sums lose digits and, further
// down, would take the capacitance and inductances as 0, the run is refused
// naming $mfactor.
TEST(LambretHostMfactor, TinyMfactorKeepsTheReactivePartsOrIsRefused) {
    struct MCase {
        double m;
        const char* refusal; // "" when the run follows the closed form
    };
    const MCase cases[] = {
        {1e-280, ""},
        {1.22e-285, ""},
        {1.2e-285, "parameter '$mfactor' = 1.2e-285 is outside its usable range"},
        {1e-298, "parameter '$mfactor' = 1e-298 is outside its usable range"},
        {5e-324, "parameter '$mfactor' = 5e-324 is outside its usable range"},
    };
    for (const MCase& mc : cases) {
        SCOPED_TRACE(num(mc.m));
        const Case c{"tiny_m", Pad{}, false, mc.m, 2.0};
        const std::string net = padInstance(c) + surroundings(c, "DC 0 AC 1") + ".ac lin 1 1g 1g\n.print ac VR(int) VI(int)\n";
        std::vector<Table> tables;
        std::string what;
        try {
            tables = quiet(net)->run();
        } catch (const SimError& e) {
            what = e.what();
        }
        if (*mc.refusal) {
            EXPECT_NE(what.find(mc.refusal), std::string::npos) << what;
            continue;
        }
        ASSERT_EQ(what, "");
        ASSERT_EQ(tables.at(0).rows.size(), 1u);
        const cd vint(tables[0].rows[0][1], tables[0].rows[0][2]);
        // At such m V(int) is linear in m to far below rounding; the closed
        // form's products of impedances overflow there, so it is taken at
        // 1e-20 and scaled.
        Case linear = c;
        linear.m = 1e-20;
        const cd expect = closedForm(linear, 2 * kPi * 1e9).vint * (mc.m / linear.m);
        EXPECT_LT(std::abs(vint - expect), 1e-9 * std::abs(expect)) << vint << " against " << expect;
        EXPECT_GT(std::abs(expect.imag()), 0.1 * std::abs(expect)); // the reactive parts matter at 1 GHz
    }
}

} // namespace
