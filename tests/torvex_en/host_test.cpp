// The transistor libraries through the test host: each opened through the
// adapter of its revision, side by side in one process with the others.
#include "vxrhost/ModelLibrary.h"
#include "vxrhost/Netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <complex>
#include <map>
#include <string>
#include <vector>

using namespace vxr;

TEST(TorvexEnHost, LibrariesOfThreeRevisionsSideBySide)
{
    struct Expect {
        const char* path;
        int revision;
        const char* module;
        std::vector<std::string> terminals;
        size_t params;
    };
    const std::vector<Expect> libs = {
        {TORVEX_EN_LIBRARY, 160, "TORVEX_EN", {"D", "G", "B", "TINT", "TEXT", "VIDS", "IIDS"}, 168},
        {TORVEX_LIBRARY, 142, "TORVEX", {"D", "G", "B", "TINT", "TEXT"}, 168},
#ifdef OTHER_LIBRARIES
        {TORVEX_CORE_LIBRARY, 160, "TORVEX_CORE", {"D", "G", "S", "B", "TINT", "TEXT"}, 122},
        {LAMBRET_LIBRARY, 187, "LAMBRET", {"EXT", "INT", "BULK"}, 0},
#endif
    };
    std::vector<std::shared_ptr<ModelLibrary>> open;
    for (const Expect& e : libs) {
        SCOPED_TRACE(e.module);
        std::shared_ptr<ModelLibrary> lib = ModelLibrary::open(e.path);
        ASSERT_NE(lib, nullptr);
        EXPECT_EQ(lib->revision(), e.revision);
        EXPECT_EQ(lib->moduleName(), e.module);
        EXPECT_EQ(lib->terminals(), e.terminals);
        if (e.params) {
            EXPECT_EQ(lib->params().size(), e.params);
        }
        open.push_back(lib);
    }
    // A default instance of each transistor library, read back through its get slots.
    for (int k = 0; k < 2; ++k) {
        std::map<std::string, std::string> defaults;
        for (const ParamDefault& d : open[k]->readDefaults()) defaults[d.info.name] = d.value;
        EXPECT_EQ(defaults.size(), 168u);
        EXPECT_EQ(defaults["DISTR3"], "10");
        EXPECT_EQ(defaults["TYPE"], "1");
        EXPECT_EQ(defaults["LEVEL"], "602");
        ASSERT_NE(open[k]->findParam("NGATECON"), nullptr);
        EXPECT_EQ(open[k]->findParam("NGATECON")->location, 89);
        EXPECT_EQ(open[k]->findParam("ngatecon"), nullptr);
    }
}

namespace {

// The tables of a netlist's analyses, solved quietly.
std::vector<vxr::Table> solve(const std::string& body)
{
    const std::string net = std::string(".lib ") + TORVEX_EN_LIBRARY + "\n.lib " + TORVEX_LIBRARY +
                            "\n.options abstol=1e-9\n" + body + ".end\n";
    auto nl = vxr::Netlist::parse("* TORVEX_EN test circuit\n" + net);
    nl->circuit().host().echoMessages = false;
    return nl->run();
}

std::vector<double> column(const vxr::Table& t, const std::string& label)
{
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (t.columns[i] != label) continue;
        std::vector<double> out;
        for (const auto& r : t.rows) out.push_back(r.at(i));
        return out;
    }
    ADD_FAILURE() << "no column " << label;
    return {};
}

// A transistor of either library on drain d, gate g, bulk (the source side)
// at ground; TORVEX_EN's current monitor into a 0 V ammeter.
std::string device(const std::string& name, bool en, const std::string& d, const std::string& g,
                   const std::string& t, const std::string& params)
{
    if (!en) return name + " " + d + " " + g + " 0 " + t + " 0 TORVEX " + params + "\n";
    return name + " " + d + " " + g + " 0 " + t + " 0 " + name + "v " + name + "i TORVEX_EN " + params + "\nV" + name +
           "i " + name + "i 0 DC 0\n";
}

// DC output and transfer sweeps from zero bias, n and p type: the drain
// current grows with the drive, the device takes power, and V(VIDS) is the
// channel voltage's magnitude |V(CORE_ID, S)| at every point.
TEST(TorvexEnHost, DcSweepsConvergeFromZeroBias)
{
    for (int type : {1, -1}) {
        SCOPED_TRACE(type);
        const std::string t = std::to_string(type);
        const std::string params = "TYPE=" + t + " RTHCALC=2 RTH=2 VDEP=0";
        for (const std::string& sweep : {"VD 0 " + std::to_string(20 * type) + " " + std::to_string(type),
                                         "VG 0 " + std::to_string(8 * type) + " " + std::to_string(0.25 * type)}) {
            SCOPED_TRACE(sweep);
            const bool output = sweep[1] == 'D';
            const std::vector<vxr::Table> r = solve(
                "VD d 0 DC " + std::to_string(output ? 0 : 10 * type) + "\nVG g 0 DC " +
                std::to_string(output ? 5 * type : 0) + "\n" + device("N1", true, "d", "g", "t", params) + ".dc " +
                sweep + "\n.print dc i(VD) v(t) v(N1v) v(N1.CORE_ID) v(N1.S)\n");
            ASSERT_EQ(r.size(), 1u);
            const auto id = column(r[0], "i(VD)"), temp = column(r[0], "v(t)"), vids = column(r[0], "v(N1v)");
            const auto ci = column(r[0], "v(N1.CORE_ID)"), cs = column(r[0], "v(N1.S)");
            ASSERT_GT(id.size(), 20u);
            for (size_t k = 0; k < id.size(); ++k) {
                EXPECT_TRUE(std::isfinite(id[k]) && std::isfinite(temp[k])) << k;
                if (k > 0) {
                    EXPECT_GT(-type * id[k], -type * id[k - 1]) << k;
                }
                EXPECT_GE(temp[k], -1e-12) << k;
                EXPECT_NEAR(vids[k], std::fabs(ci[k] - cs[k]), 1e-9 * (1.0 + vids[k])) << k;
            }
        }
    }
}

// TORVEX (1.42) in the same circuit solves to TORVEX_EN's node voltages.
TEST(TorvexEnHost, TorvexAndTorvexEnGiveTheSameNodeVoltages)
{
    for (int type : {1, -1}) {
        SCOPED_TRACE(type);
        const std::string s = type > 0 ? "" : "-";
        const std::string params = "TYPE=" + std::to_string(type) + " RTHCALC=2 RTH=1 VDEP=0 CGDO=1e-11 CGSO=1e-11";
        std::string body;
        for (bool en : {true, false}) {
            const std::string k = en ? "1" : "2";
            body += "RL" + k + " dd d" + k + " 10\nRG" + k + " gg g" + k + " 10\n" +
                    device("N" + k, en, "d" + k, "g" + k, "t" + k, params);
        }
        body += "VDD dd 0 DC " + s + "20\nVGG gg 0 DC " + s + "6\n.dc VGG 0 " + s + "8 " + s + "0.5\n" +
                ".print dc v(d1) v(d2) v(g1) v(g2) v(t1) v(t2)\n";
        const vxr::Table t = solve(body).at(0);
        for (const char* n : {"d", "g", "t"}) {
            const auto a = column(t, std::string("v(") + n + "1)"), b = column(t, std::string("v(") + n + "2)");
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-10) << n << " " << i;
        }
    }
}

// DC energy balance with RTHSW = 0 (TEXT held at ground inside the model), a
// constant thermal resistance and the monitors drawing nothing: the
// temperature rise is RTH times the electrical power the sources deliver to
// D, G and B. Knows nothing of the model's equations.
TEST(TorvexEnHost, TemperatureRiseIsRthTimesDeliveredPower)
{
    const double rth = 0.8;
    struct Point {
        int type;
        double vd, vg, vb;
        const char* extra;
    };
    for (const Point& p : {Point{1, 5.0, 4.0, 0.0, ""}, Point{1, 15.0, 6.0, 0.0, "A1CH=0.2 A2CH=2 A1DR=0.1 A2DR=3"},
                           Point{1, -0.8, 3.0, 0.0, ""}, Point{-1, -5.0, -4.0, 0.0, ""},
                           Point{-1, -15.0, -6.0, 0.3, "A1CH=0.2 A2CH=2"}}) {
        SCOPED_TRACE(std::to_string(p.type) + " " + std::to_string(p.vd) + " " + std::to_string(p.vg));
        const vxr::Table t =
            solve("VD d 0 DC " + std::to_string(p.vd) + "\nVG g 0 DC " + std::to_string(p.vg) + "\nVB b 0 DC " +
                  std::to_string(p.vb) + "\nN1 d g b t tx vids iids TORVEX_EN TYPE=" + std::to_string(p.type) +
                  " RTHSW=0 RTHCALC=2 ATH=0 RTH=" + std::to_string(rth) + " VDEP=0 " + p.extra +
                  "\nVM iids 0 DC 0\n.op\n.print op v(t) v(tx) i(VD) i(VG) i(VB)\n")
                .at(0);
        const double power =
            -(p.vd * column(t, "i(VD)")[0] + p.vg * column(t, "i(VG)")[0] + p.vb * column(t, "i(VB)")[0]);
        EXPECT_GT(power, 0.0);
        EXPECT_LT(std::fabs(column(t, "v(tx)")[0]), 1e-6);
        EXPECT_NEAR(column(t, "v(t)")[0] - column(t, "v(tx)")[0], rth * power, 1e-6 * rth * power + 1e-12);
    }
}

// A gate-charge transient (constant gate current switching a resistive
// load) and an AC analysis run: the drain falls while the gate charges, and
// the drain follows the supply's small signal by at most the load divider.
TEST(TorvexEnHost, GateChargeTransientAndAcRun)
{
    const std::vector<vxr::Table> r =
        solve("VDD dd 0 DC 20 AC 1\nRL dd dq 10k\nIG 0 gq PULSE(0 20u 10n 10n 10n 1 2)\nRG gq 0 100meg\n" +
              device("N1", true, "dq", "gq", "tq", "RTHCALC=2 RTH=1e-3 VDEP=0 CGDO=1e-11 CGSO=1e-11 COX=1e-12") +
              ".tran 20n 8u\n.print tran v(gq) v(dq)\n.ac dec 2 1k 1meg\n.print ac VM(dq)\n");
    ASSERT_EQ(r.size(), 2u);
    const auto vg = column(r[0], "v(gq)"), vd = column(r[0], "v(dq)");
    ASSERT_GT(vg.size(), 10u);
    EXPECT_NEAR(vd.front(), 20.0, 1e-3);
    EXPECT_LT(vd.back(), 5.0);
    EXPECT_GT(vg.back(), 1.0);
    for (double x : column(r[1], "VM(dq)")) EXPECT_TRUE(std::isfinite(x) && x > 0.0 && x <= 1.0 + 1e-12);
}

// AC input admittance at the gate and drain pins, with the intrinsic
// device's charges off (COX, CGDO, CDIODE1-3, CSOURCE at 0), its currents off
// (BET, GMIN at 0, zero bias) and every pad capacitance but the two finger
// bars at 0: each pin sees its bar's capacitance in series with its
// resistance (the ratios at 1), Y = 1 / (R + 1 / (j w C)).
TEST(TorvexEnHost, PinAdmittanceOfTheBarsAlone)
{
    const std::vector<vxr::Table> r = solve(
        "VG g 0 DC 0 AC 1\nVD d 0 DC 0 AC 1\n"
        "N1 d g 0 t 0 v i TORVEX_EN COX=0 CGDO=0 CDIODE1=0 CDIODE2=0 CDIODE3=0 CSOURCE=0 BET=0 GMIN=0 "
        "INCGATEBARCAP=1 INCDRAINBARCAP=1 CIGB1=1e-12 RIGB1=50 CIDB1=2e-12 RIDB1=30 CIGB2=0 CIGB3=0 CIGB41=0 "
        "CIGB42=0 CIGGS=0 CIDB2=0 CIDB3=0 CIGD11=0 CIGD12=0 CIGD2=0 CIGD3=0 CIGD4=0 WVBARGATER=1e-5 "
        "WVBARDRAINR=1e-5 WVBARGATE=1e-5 WVBARDRAIN=1e-5\nVI i 0 DC 0\n"
        ".ac dec 2 1meg 1g\n.print ac IR(VG) II(VG) IR(VD) II(VD)\n");
    const vxr::Table& t = r.at(0);
    const auto f = column(t, "frequency");
    ASSERT_EQ(f.size(), 7u);
    struct Pin {
        const char* source;
        double R, C;
    };
    for (const Pin& pin : {Pin{"VG", 50.0, 1e-12}, Pin{"VD", 30.0, 2e-12}}) {
        const auto re = column(t, std::string("IR(") + pin.source + ")");
        const auto im = column(t, std::string("II(") + pin.source + ")");
        for (size_t k = 0; k < f.size(); ++k) {
            // The source's current flows into the pin as -I.
            const std::complex<double> y = 1.0 / std::complex<double>(pin.R, -1.0 / (2.0 * M_PI * f[k] * pin.C));
            const std::complex<double> got(-re[k], -im[k]);
            EXPECT_LT(std::abs(got - y), 1e-6 * std::abs(y)) << pin.source << " at " << f[k] << " Hz: " << got << " vs " << y;
        }
    }
}

} // namespace

// Off-state output conductance at 48 V on NCELL = 1e4: a device's
// sub-nanosiemens beside the terasiemens its network ties the drain with.
// The real part of the AC drain admittance at frequencies well below the
// device's first corner is the slope of the DC drain current, taken here as
// a central difference of two operating points, with every solver and both
// types.
TEST(TorvexEnHost, OffStateOutputConductanceIsTheSlopeOfTheDcCurrent)
{
    struct Lib {
        const char* name;
        const char* pins; // after drain and gate: source side at ground, TINT at t, TEXT at ground
        std::string lib;  // a .lib line where solve() opens none
    };
    std::vector<Lib> libs = {{"TORVEX_EN", "0 t 0 v i", ""}, {"TORVEX", "0 t 0", ""}};
#ifdef OTHER_LIBRARIES
    libs.push_back({"TORVEX_CORE", "0 0 t 0", std::string(".lib ") + TORVEX_CORE_LIBRARY + "\n"});
#endif
    std::vector<SolverKind> solvers = {SolverKind::SPARSELU, SolverKind::DENSE};
    if (solverAvailable(SolverKind::KLU)) solvers.push_back(SolverKind::KLU);
    constexpr double kStep = 0.1;
    for (const Lib& lib : libs)
        for (int type : {1, -1})
            for (SolverKind solver : solvers) {
                const double vd = 48.0 * type;
                SCOPED_TRACE(std::string(lib.name) + " TYPE=" + std::to_string(type) + " " + solverName(solver));
                std::string body = lib.lib + ".options solver=" + std::string(solverName(solver)) + "\nVD d 0 DC " +
                                   std::to_string(vd) + " AC 1\nVG g 0 DC 0\nVI i 0 DC 0\nN1 d g " + lib.pins + " " +
                                   lib.name + " NCELL=1e4 TYPE=" + std::to_string(type) + "\n";
                body += ".dc VD " + std::to_string(vd - kStep) + " " + std::to_string(vd + kStep) + " " +
                        std::to_string(kStep) + "\n.print dc i(VD)\n.ac dec 1 1 10\n.print ac IR(VD)\n";
                const std::vector<vxr::Table> r = solve(body);
                ASSERT_EQ(r.size(), 2u);
                const vxr::Table& dc = r[0];
                ASSERT_EQ(dc.rows.size(), 3u);
                const auto id = column(dc, "i(VD)");
                const double slope = (id[2] - id[0]) / (dc.rows[2][0] - dc.rows[0][0]);
                ASSERT_GT(std::fabs(slope), 1e-10);
                const auto re = column(r[1], "IR(VD)");
                ASSERT_EQ(re.size(), 2u);
                for (double g : re) EXPECT_NEAR(g, slope, 2e-3 * std::fabs(slope));
            }
}

namespace {

// Runs a netlist that is expected to stop: the failure's text ("" when it
// runs) and what went to stderr meanwhile.
struct Stopped {
    std::string what, err;
};

Stopped runCapturingStderr(const std::string& net)
{
    Stopped r;
    testing::internal::CaptureStderr();
    try {
        vxr::Netlist::parse(net)->run();
    } catch (const vxr::SimError& e) {
        r.what = e.what();
    }
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

} // namespace

// A value outside its range is refused naming the value and the range as
// the library's range check tests it (open and closed ends, infinite ends,
// integer sets), in every library; several values are all named, in the
// refusal only: the library's reports are not echoed besides.
TEST(TorvexEnHost, OutOfRangeValueIsRefusedWithValueAndRange)
{
    struct Case {
        const char* library;
        const char* model;
        const char* pins;
        const char* params;
        const char* refusal;
    };
    std::vector<Case> cases = {
        {TORVEX_EN_LIBRARY, "TORVEX_EN", "d g 0 t 0 v i", "NCELL=-1",
         "parameter 'NCELL' = -1 is out of range [1e-08, inf)"},
        {TORVEX_EN_LIBRARY, "TORVEX_EN", "d g 0 t 0 v i", "RTHCALC=3",
         "parameter 'RTHCALC' = 3 is out of range {0, 1, 2}"},
        {TORVEX_EN_LIBRARY, "TORVEX_EN", "d g 0 t 0 v i", "REDDYON=10.5",
         "parameter 'REDDYON' = 10.5 is out of range [1e-06, 10]"},
        {TORVEX_LIBRARY, "TORVEX", "d g 0 t 0", "$mfactor=0", "parameter '$mfactor' = 0 is out of range (0, inf)"},
        {TORVEX_LIBRARY, "TORVEX", "d g 0 t 0", "DEPEPI1=1", "parameter 'DEPEPI1' = 1 is out of range [0, 1)"},
        {TORVEX_LIBRARY, "TORVEX", "d g 0 t 0", "TYPE=2 PCELL=3e-9",
         "parameter 'TYPE' = 2 is out of range {-1, 0, 1}; parameter 'PCELL' = 3e-09 is out of range [1e-08, inf)"},
        // An infinite value reaches the range check, which names it.
        {TORVEX_EN_LIBRARY, "TORVEX_EN", "d g 0 t 0 v i", "RTH=inf", "parameter 'RTH' = inf is out of range [1e-08, inf)"},
        {TORVEX_LIBRARY, "TORVEX", "d g 0 t 0", "VDEP=-INF", "parameter 'VDEP' = -inf is out of range [0, inf]"},
#ifdef OTHER_LIBRARIES
        {LAMBRET_LIBRARY, "LAMBRET", "d g 0", "LPAD1=+inf", "parameter 'LPAD1' = inf is out of range (-inf, inf)"},
        {TORVEX_CORE_LIBRARY, "TORVEX_CORE", "d g 0 0 t 0", "VDEP=-0.25",
         "parameter 'VDEP' = -0.25 is out of range [0, inf]"},
        {TORVEX_CORE_LIBRARY, "TORVEX_CORE", "d g 0 0 t 0", "$angle=360",
         "parameter '$angle' = 360 is out of range [0, 360)"},
        {LAMBRET_LIBRARY, "LAMBRET", "d g 0", "$hflip=0", "parameter '$hflip' = 0 is out of range {-1, 1}"},
        {LAMBRET_LIBRARY, "LAMBRET", "d g 0", "CPAD=9.5e-19 RPAD2=0",
         "parameter 'CPAD' = 9.5e-19 is out of range [1e-18, inf); parameter 'RPAD2' = 0 is out of range [1e-12, inf)"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.params);
        const std::string net = std::string("* out of range\n.lib ") + c.library +
                                "\nVD d 0 1\nVG g 0 0\nVI i 0 0\nN1 " + c.pins + " " + c.model + " " + c.params +
                                "\n.op\n.end\n";
        const auto [what, err] = runCapturingStderr(net);
        EXPECT_EQ(err.find("out of range"), std::string::npos) << err;
        // The refusal ends the message: nothing else is named.
        const std::string tail = std::string("instance 'N1': ") + c.refusal;
        EXPECT_TRUE(what.size() >= tail.size() && what.compare(what.size() - tail.size(), tail.size(), tail) == 0)
            << what;
    }
}

// Several values refused at once, by their ranges, their usable ranges and
// a conflict, are all named in the failure line, in the order the library
// reported them, whether its messages are echoed or not (-q); none is
// echoed besides.
TEST(TorvexEnHost, EveryRefusalOfAnInstanceIsInTheFailureLine)
{
    struct Case {
        const char* params;
        std::vector<std::string> refusals; // in order
    } cases[] = {
        {"CS=-1 NCELL=-1",
         {"parameter 'NCELL' = -1 is out of range [1e-08, inf)",
          "parameter 'CS' = -1 is outside its usable range [0, inf): a negative CS"}},
        {"VDEP=inf CS=-1 TR=-273.15",
         {"parameter 'TR' = -273.15 is outside its usable range (-273.15, 1e+14]",
          "parameter 'CS' = -1 is outside its usable range [0, inf)",
          "parameter 'VDEP' = inf is outside its usable range [0, 1e+92]"}},
        {"CS=-1 LEPI=3e-5 PCELL=4e-5",
         {"parameter 'CS' = -1 is outside its usable range [0, inf)",
          "parameter 'LEPI' = 3e-05 is outside its usable range [PCELL / 4503599627370496, PCELL / 2)"}},
    };
    for (const Case& c : cases)
        for (const bool echo : {true, false}) {
            SCOPED_TRACE(std::string(c.params) + (echo ? "" : ", quiet"));
            const std::string net = std::string("* refused values\n.lib ") + TORVEX_EN_LIBRARY +
                                    "\nVD d 0 15\nVG g 0 6\nVI i 0 0\nN1 d g 0 t 0 v i TORVEX_EN " + c.params +
                                    "\n.op\n.end\n";
            testing::internal::CaptureStderr();
            std::string what;
            try {
                vxr::Netlist::parse(net, ".", echo)->run();
            } catch (const vxr::SimError& e) {
                what = e.what();
            }
            const std::string err = testing::internal::GetCapturedStderr();
            size_t at = what.find("instance 'N1': ");
            EXPECT_NE(at, std::string::npos) << what;
            for (const std::string& r : c.refusals) {
                const size_t next = what.find(r, at == std::string::npos ? 0 : at);
                EXPECT_NE(next, std::string::npos) << r << " in " << what;
                at = next;
            }
            EXPECT_EQ(err.find("parameter"), std::string::npos) << err;
            EXPECT_EQ(err.find("Parameter"), std::string::npos) << err;
        }
}

namespace {

// A transistor library with its model name and the pins of an instance
// whose source is grounded, with the thermal node t.
struct Library {
    const char* path;
    const char* model;
    const char* pins;
};

std::vector<Library> transistorLibraries()
{
    std::vector<Library> libraries = {{TORVEX_EN_LIBRARY, "TORVEX_EN", "d g 0 t 0 v i"},
                                      {TORVEX_LIBRARY, "TORVEX", "d g 0 t 0"}};
#ifdef OTHER_LIBRARIES
    libraries.push_back({TORVEX_CORE_LIBRARY, "TORVEX_CORE", "d g 0 0 t 0"});
#endif
    return libraries;
}

} // namespace

// A value the range admits but the equations cannot use (an infinite VDEP,
// which a netlist writes as inf; a negative CS; TR at absolute zero; an
// unranged parameter that is not finite; a DTA that leaves the thermal law
// at or below 0 K; a p-well resistance without a finite conductance) stops
// the run when the instance is made, in every transistor library alike,
// with the model's reason.
TEST(TorvexEnHost, ValuesTheEquationsCannotUseAreRefusedInEveryLibrary)
{
    const std::vector<Library> libraries = transistorLibraries();
    struct Case {
        const char* params;
        const char* refusal; // "" when the run succeeds
    } cases[] = {
        {"VDEP=inf", "parameter 'VDEP' = inf is outside its usable range [0, 1e+92]: far above any device's "
                     "depletion voltage"},
        {"VDEP=1e308", "parameter 'VDEP' = 1e+308 is outside its usable range [0, 1e+92]"},
        {"VDEP=1e93", "parameter 'VDEP' = 1e+93 is outside its usable range [0, 1e+92]"},
        {"VDEP=1e92", ""},
        {"CS=-1", "parameter 'CS' = -1 is outside its usable range [0, inf): a negative CS can make the mobility-reduction factor"},
        {"CS=0.1", ""},
        {"TR=-273.15", "parameter 'TR' = -273.15 is outside its usable range (-273.15, 1e+14]: the temperature laws divide by"},
        {"TR=-273", ""},
        {"TR=1e14", ""},
        {"VFB=-inf", "parameter 'VFB' = -inf is outside its usable range [-1e+06, 1e+151]: beyond it the equations' "
                     "terms overflow"},
        {"$xposition=inf", ""},
        {"DTA=-400", "parameter 'DTA' = -400 is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] = "
                     "(-300.15, 1e+78] at the host temperature T = 300.15 K and EXRTH = 0"},
        {"DTA=-350 EXRTH=1", "parameter 'DTA' = -350 is outside its usable range (-(T + 0.0999933328888889 EXRTH), "
                             "1e+78] = (-300.249993332889, 1e+78] at the host temperature T = 300.15 K and EXRTH = 1"},
        {"DTA=-300", ""},
        {"RPW=5e-324", "parameter 'RPW' = 5e-324 is outside its usable range [1e-20, 1e+20] x 2 LGF NCELL / (NCELLR "
                       "LPW) = [2e-19, 2e+21] at LPW = 1e-05"},
        {"LPW=5e-324", "parameter 'LPW' = 5e-324 is outside its usable range [1e-20, 1e+20] x 2 LGF NCELL / (NCELLR "
                       "RPW) = [2e-26, 2e+14] at RPW = 100"},
        {"RPW=1e-300", "parameter 'RPW' = 1e-300 is outside its usable range"},
        {"RPW=1e300", "parameter 'RPW' = 1e+300 is outside its usable range"},
        {"RPW=2.1e-19", ""},
        {"RPW=1.9e21", ""},
        // Products that underflow or overflow: a gain factor down to the least
        // double runs (the drift field takes the current per unit gain); a
        // tiny positive pinch voltage, diode 2 limit or mobility field weight
        // is refused.
        {"BET=5e-324", ""},
        {"BET=1e-310", ""},
        {"BET=1e-300", ""},
        {"VPDR=1e-310", "parameter 'VPDR' = 1e-310 is outside its usable range [-1, 0] or [1e-100, inf) where DSUB "
                        ">= 0"},
        {"VPDR=1e-100", ""},
        {"VPDR=1e-310 DSUB=-1", ""},
        {"VPDR1=1e-300", "parameter 'VPDR1' = 1e-300 is outside its usable range [-1, -1e-40], 0 or [1e-40, inf) "
                         "where DSUB >= 0"},
        {"VPDR1=-1e-300", "parameter 'VPDR1' = -1e-300 is outside its usable range [-1, -1e-40], 0 or [1e-40, inf)"},
        {"VPDR1=1e-40", ""},
        {"VPDR1=-1e-40", ""},
        {"VPDR1=-1e-300 DSUB=-1", ""},
        {"ETAMOB=1e-300", "parameter 'ETAMOB' = 1e-300 is outside its usable range 0 or [1e-50, inf): the effective "
                          "oxide capacitance weighs the mobility charge by 1 / ETAMOB^2"},
        {"ETAMOB=1e-50", ""},
        {"ETAMOB=0", ""},
        // Magnitudes where the equations' terms overflow or swamp their
        // neighbours: each end of a usable range runs, beyond it is refused.
        {"COX=1e20", ""},
        {"COX=1e21", "parameter 'COX' = 1e+21 is outside its usable range [0, 1e+20]: beyond it the equations' "
                     "terms overflow, or outweigh the terms beside them by more than the doubles resolve"},
        {"CDIODE3=-1e16", ""},
        {"CDIODE3=-1e17", "parameter 'CDIODE3' = -1e+17 is outside its usable range [-1e+16, 1e+16]"},
        {"VFB=-1e6", ""},
        {"VFB=1e151", ""},
        {"VFB=-1e7", "parameter 'VFB' = -1e+07 is outside its usable range [-1e+06, 1e+151]"},
        {"LGF=1e4", ""},
        {"LGF=1e5", "parameter 'LGF' = 100000 is outside its usable range [1e-08, 10000]"},
        {"RTH=1e17 RTHCALC=2", ""},
        {"RTH=1e18 RTHCALC=2", "parameter 'RTH' = 1e+18 is outside its usable range [1e-08, 1e+17]"},
        // Exponents: the temperature laws' and the saturation laws' powers.
        {"ETAPH=100", ""},
        {"ETAPH=101", "parameter 'ETAPH' = 101 is outside its usable range [0, 100]: the equations raise a ratio of "
                      "temperatures or voltages to it"},
        {"ETABET=-100", ""},
        {"ETABET=-1e4", "parameter 'ETABET' = -10000 is outside its usable range [-100, 100]"},
        {"MEXP=10", ""},
        {"MEXP=1e3", "parameter 'MEXP' = 1000 is outside its usable range [1, 10]"},
        {"PSAT=20", ""},
        {"ATH=100 RTHCALC=2 RTH=1", ""},
        {"NDIODE2=20", ""},
    };
    for (const Library& l : libraries)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(l.model) + " " + c.params);
            const std::string net = std::string("* refused values\n.lib ") + l.path +
                                    "\nVD d 0 15\nVG g 0 6\nVI i 0 0\nN1 " + l.pins + " " + l.model + " " + c.params +
                                    "\n.op\n.end\n";
            const std::string what = runCapturingStderr(net).what;
            if (*c.refusal)
                EXPECT_NE(what.find(std::string("instance 'N1': ") + c.refusal),
                          std::string::npos)
                    << what;
            else
                EXPECT_EQ(what, "");
        }
}

// $mfactor m scales every load of the instance: with the drain resistance
// scaled by 1 / m the circuit is the m = 1 one scaled, and each run gives
// its node voltages and AC response and m times its drain current, from an
// instance that carries attoamperes (whose rows no absolute current
// tolerance resolves) to one of 1e15 devices. A value whose products with
// the loads' ties leave the normal numbers is refused with its usable range.
TEST(TorvexEnHost, MfactorScalesTheRunOrIsRefusedWithItsUsableRange)
{
    const std::vector<Library> libraries = transistorLibraries();
    const std::string usable = "is outside its usable range [2.2250738585072014e-308 / c, 1.7976931348623157e+308 / "
                               "C] = [3.3376107877608016e-289, 1.797693134862316e+299] at c = 6.666666666666667e-20 "
                               "and C = 999999999.9999999: every derivative loaded is $mfactor times";
    struct Case {
        const char* mfactor;
        const char* refused; // the value as the refusal writes it, nullptr when the run scales
    } cases[] = {
        {"1e-16", nullptr}, {"1e-30", nullptr},  {"1e-200", nullptr},    {"4e-289", nullptr},
        {"1e15", nullptr},  {"3e-289", "3e-289"}, {"5e-324", "5e-324"}, {"1.8e299", "1.8e+299"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
    };
    auto netlist = [](const Library& l, const std::string& mfactor) {
        // A refused value leaves the drain resistance at 10 ohm.
        const double m = std::strtod(mfactor.c_str(), nullptr);
        const double r = 10.0 / m;
        char rd[32];
        std::snprintf(rd, sizeof rd, "%.17g", std::isnormal(r) ? r : 10.0);
        return std::string("* mfactor\n.lib ") + l.path + "\nVD dd 0 DC 10\nRD dd d " + rd +
               "\nVG g 0 DC 5 AC 1\nVI i 0 0\nN1 " + l.pins + " " + l.model +
               " RTHCALC=2 RTH=1 CTH=1e-6 $mfactor=" + mfactor +
               "\n.op\n.ac lin 1 1meg 1meg\n.print op v(d) v(t) i(VD)\n.print ac vr(d) vi(d)\n.end\n";
    };
    // v(d), v(t), i(VD) / m, vr(d), vi(d).
    auto results = [&](const Library& l, const std::string& mfactor) {
        std::vector<double> out;
        try {
            auto nl = vxr::Netlist::parse(netlist(l, mfactor));
            nl->circuit().host().echoMessages = false;
            const std::vector<vxr::Table> t = nl->run();
            const double m = std::strtod(mfactor.c_str(), nullptr);
            out = {column(t.at(0), "v(d)").at(0), column(t.at(0), "v(t)").at(0),
                   column(t.at(0), "i(VD)").at(0) / m, column(t.at(1), "vr(d)").at(0), column(t.at(1), "vi(d)").at(0)};
        } catch (const vxr::SimError& e) {
            ADD_FAILURE() << e.what();
        }
        return out;
    };
    for (const Library& l : libraries) {
        const std::vector<double> one = results(l, "1");
        ASSERT_EQ(one.size(), 5u) << l.model;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(l.model) + " $mfactor=" + c.mfactor);
            if (c.refused) {
                const std::string what = runCapturingStderr(netlist(l, c.mfactor)).what;
                EXPECT_NE(what.find(std::string("instance 'N1': parameter '$mfactor' = ") + c.refused + " " + usable),
                          std::string::npos)
                    << what;
                continue;
            }
            const std::vector<double> got = results(l, c.mfactor);
            ASSERT_EQ(got.size(), one.size());
            for (size_t k = 0; k < one.size(); ++k) EXPECT_NEAR(got[k], one[k], 1e-6 * std::abs(one[k])) << k;
        }
    }
}

// A warning the model gives at every point above its breakdown voltage is
// kept and echoed once per analysis, with the instance and the point it
// first came at, and its repeats counted and echoed at the analysis's end.
TEST(TorvexEnHost, RepeatedWarningIsEchoedOnceWithItsPointAndCounted)
{
    const std::string net = std::string("* repeated breakdown warning\n.lib ") + TORVEX_EN_LIBRARY + "\nVD d 0 DC 30\nVG g 0 DC 5\n" +
                            device("N1", true, "d", "g", "t", "VDSBR=20 RTHCALC=2 RTH=2") +
                            ".dc VD 0 30 1\n.tran 1n 100n\n.end\n";
    auto nl = vxr::Netlist::parse(net);
    testing::internal::CaptureStderr();
    const std::vector<vxr::Table> tables = nl->run();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(tables.size(), 2u);
    const std::string text = "Warning: voltage applied above breakdown voltage (20 V).";
    struct Case {
        const char* analysis;
        const char* at; // the point's prefix
        size_t points;
    } cases[] = {{"DC sweep", "VD = ", tables[0].rows.size()}, {"transient", "t = ", tables[1].rows.size()}};
    std::vector<const vxr::Message*> kept;
    for (const vxr::Message& m : nl->circuit().host().messages)
        if (m.text == text) kept.push_back(&m);
    ASSERT_EQ(kept.size(), 2u) << err;
    size_t from = 0;
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(cases[k].analysis);
        EXPECT_EQ(kept[k]->instance, "N1");
        EXPECT_EQ(kept[k]->where.rfind(cases[k].at, 0), 0u) << kept[k]->where;
        EXPECT_GT(kept[k]->repeats, 3);
        EXPECT_LT(static_cast<size_t>(kept[k]->repeats), 4 * cases[k].points);
        // Echoed once at its first point, then counted.
        const std::string first = "instance 'N1' at " + kept[k]->where + ": " + text;
        const std::string count = "instance 'N1' repeated \"" + text + "\" " + std::to_string(kept[k]->repeats) +
                                  " more times in this analysis";
        const size_t at = err.find(first, from), counted = err.find(count, from);
        ASSERT_NE(at, std::string::npos) << err;
        ASSERT_NE(counted, std::string::npos) << err;
        EXPECT_LT(at, counted);
        EXPECT_EQ(err.find(text, at + first.size()), counted + count.find(text));
        from = counted + count.size();
    }
    EXPECT_EQ(err.find(text, from), std::string::npos);
}
