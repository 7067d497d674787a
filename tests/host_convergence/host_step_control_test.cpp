// The transient's step control on circuits without devices: time points
// that lie closer together than the minimum step, and the messages of a
// step that cannot be taken.
#include "vxrhost/Analysis.h"
#include "vxrhost/Netlist.h"
#include "vxrhost/RecentMagnitude.h"
#include "vxrhost/StepControl.h"
#include "vxrhost/StepWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace vxr;

namespace {

// PULSE(0 1 td 20n 20n 2.48u 10u) at time t.
double pulse(double t, double td) {
    const double per = 10e-6, tr = 20e-9, pw = 2.48e-6;
    if (t < td) return 0.0;
    const double s = std::fmod(t - td, per);
    if (s < tr) return s / tr;
    if (s < tr + pw) return 1.0;
    if (s < tr + pw + tr) return 1.0 - (s - tr - pw) / tr;
    return 0.0;
}

// A step at or below every run's floor step, in minimum steps: the floor is
// at least twice the minimum step.
constexpr double kFloorTestSteps = 2.0;

// The largest |row - exact(t)| of a transient's first printed column, over
// the rows from `from` on.
double worstRowError(const std::string& netlist, const std::function<double(double)>& exact, double from = 0.0) {
    auto nl = Netlist::parse(netlist, ".");
    Simulator sim(nl->circuit());
    const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
    double worst = 0.0;
    for (const auto& r : t.rows)
        if (r[0] >= from) worst = std::max(worst, std::abs(r[1] - exact(r[0])));
    return worst;
}

} // namespace

TEST(StepControl, CornerOneUlpBesidePrintPoint) {
    // Two PULSE sources whose corners lie 30 ps apart, one of them a
    // rounding error before a print point (100n + 14 x 10u + 20n against
    // 14012 x 10n): the corner and the print point are one time point.
    auto nl = Netlist::parse("* corner beside a print point\n"
                             "V1 a 0 PULSE(0 1 100n 20n 20n 2.48u 10u)\nR1 a 0 1k\n"
                             "V2 b 0 PULSE(0 1 99.97n 20n 20n 2.48u 10u)\nR2 b 0 1k\n"
                             ".tran 10n 150u\n.print tran v(a) v(b)\n.end\n",
                             ".");
    Simulator sim(nl->circuit());
    const auto probes = nl->probesFor(AnalysisCmd::TRAN);
    const Table t = sim.tran(nl->analyses().at(0).tran, probes);
    ASSERT_EQ(t.rows.size(), 15001u);
    for (size_t k = 0; k < t.rows.size(); ++k) {
        const auto& r = t.rows[k];
        ASSERT_NEAR(r[0], 1e-8 * static_cast<double>(k), 1e-18) << k;
        EXPECT_NEAR(r[1], pulse(r[0], 100e-9), 1e-9) << r[0];
        EXPECT_NEAR(r[2], pulse(r[0], 99.97e-9), 1e-9) << r[0];
    }
    // Every step is at least the minimum step (tstop x 1e-15).
    for (auto& [h, order] : sim.acceptedSteps) EXPECT_GE(h, 150e-6 * 1e-15);
}

TEST(StepControl, RestartsAtACornerOnAPrintPoint) {
    // The falling edge ends at 0.5u + 4u + 0.5u, which rounds a little past
    // the print point 50 x 0.1u: the step after it still starts afresh with
    // backward Euler and a small step, as after every other corner.
    auto nl = Netlist::parse("* rc\nV1 in 0 PULSE(0 1 0 0.5u 0.5u 4u 20u)\nR1 in out 100\nC1 out 0 10p\n"
                             ".tran 0.1u 10u\n.print tran v(out)\n.end\n",
                             ".");
    Simulator sim(nl->circuit());
    std::vector<double> times;
    sim.onAccept = [&](double t, const Eigen::VectorXd&) { times.push_back(t); };
    sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
    ASSERT_EQ(times.size(), sim.acceptedSteps.size() + 1);
    for (double corner : {0.5e-6, 4.5e-6, 5e-6}) {
        const size_t k = std::lower_bound(times.begin(), times.end(), corner * (1 - 1e-12)) - times.begin();
        ASSERT_LT(k + 1, times.size()) << corner;
        EXPECT_NEAR(times[k], corner, 1e-18) << corner;
        EXPECT_EQ(sim.acceptedSteps[k].second, 1) << corner; // the step leaving the corner
        EXPECT_LT(sim.acceptedSteps[k].first, 0.1e-6) << corner;
    }
}

TEST(StepControl, MessagesNameWhatHeldTheStep) {
    // A step limit below what the run needs: the message gives the limit and
    // what cut the step last; a truncation tolerance no step meets names the
    // capacitor's node, with the line that brought it in, its error and
    // tolerance.
    struct Case {
        std::string options, expect;
    } cases[] = {
        {".options tranlimit=50\n", "too many time steps at t = "},
        {".options tranlimit=50\n", "limit 50 steps tried, set by .options tranlimit;"},
        {".options trtol=1e-30\n", "time step too small at t = "},
        {".options trtol=1e-30\n", "(worst: node 'out' of line 4: truncation error "},
    };
    for (auto& c : cases) {
        auto nl = Netlist::parse("* rc\n" + c.options + "V1 in 0 SIN(0 1 1meg)\nR1 in out 1k\nC1 out 0 1n\n.tran 10n 10u\n.end\n",
                                 ".");
        try {
            nl->run();
            ADD_FAILURE() << c.options << ": no error";
        } catch (const SimError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
}

TEST(StepControl, RunThatAdvancesIsNotStoppedByItsStepCount) {
    // A 250 MHz sine through 1k into 1p over 4 us at a 1 us print step needs
    // some 24,000 steps, thousands for each print step: the run ends at its
    // stop time, and there follows the sine's steady state.
    auto nl = Netlist::parse("* fast rc\nV1 in 0 SIN(0 1 250meg)\nR1 in out 1k\nC1 out 0 1p\n.tran 1u 4u\n"
                             ".print tran v(out)\n.end\n",
                             ".");
    Simulator sim(nl->circuit());
    const double w = 2 * M_PI * 250e6, rc = 1e-9;
    const double amp = 1 / std::sqrt(1 + w * w * rc * rc), lag = std::atan(w * rc);
    const int out = nl->circuit().findNode("out");
    ASSERT_GE(out, 0);
    double last = 0.0, worst = 0.0;
    sim.onAccept = [&](double t, const Eigen::VectorXd& x) {
        last = t;
        if (t > 3.9e-6) worst = std::max(worst, std::abs(x[out] - amp * std::sin(w * t - lag)));
    };
    const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
    EXPECT_EQ(last, 4e-6);
    EXPECT_EQ(t.rows.size(), 5u);
    EXPECT_LT(worst, 0.01);
}

TEST(StepControl, MethodsFollowAnRcStepToTheirOrder) {
    // A 1 ns ramp to 1 V into 1k and 1n: the capacitor's exact response.
    // The second-order methods (gear too, not backward Euler under its name)
    // stay well within the first-order error bound.
    const double tau = 1e-6, tr = 1e-9;
    auto exact = [&](double t) {
        if (t < tr) return (t - tau * (1 - std::exp(-t / tau))) / tr;
        const double v1 = (tr - tau * (1 - std::exp(-tr / tau))) / tr;
        return v1 * std::exp(-(t - tr) / tau) + (1 - std::exp(-(t - tr) / tau));
    };
    struct Case {
        std::string method;
        double bound;
    } cases[] = {{"be", 2e-2}, {"trap", 1e-3}, {"gear", 1e-3}};
    for (auto& c : cases) {
        const double worst = worstRowError("* rc\n.options method=" + c.method +
                                               "\nV1 in 0 PULSE(0 1 0 1n 1n 1 2)\nR1 in out 1k\nC1 out 0 1n\n"
                                               ".tran 0.1u 10u\n.print tran v(out)\n.end\n",
                                           exact);
        EXPECT_LT(worst, c.bound) << c.method;
    }
}

// A sine far faster than the print step, from its delay td late in the run,
// into 1k and 1p (tau 1 ns): the capacitor's exact response at the stop
// time. The sine has no corner to stop on, so a step from its start that
// crosses many of its periods unchecked, or a floor step above its period
// whose error is waived, would give the capacitor nearly nothing. Before
// td the step is not held to the sine.
TEST(StepControl, FollowsASineFasterThanThePrintStep) {
    const double tau = 1e-9;
    struct Case {
        const char* name;
        double amplitude, freq, td, tstep, tstop;
    } cases[] = {
        {"a period of 1e-5 print steps", 1, 1e9, 0.999897e-3, 1e-4, 1e-3},
        {"a period below the floor of the print step", 1e3, 1e11, 9.99897e-5, 1e-6, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[320];
        std::snprintf(text, sizeof text,
                      "* rc\n.options reltol=1e-6\nV1 in 0 SIN(0 %.17g %.17g %.17g)\nR1 in out 1k\nC1 out 0 1p\n"
                      ".tran %.17g %.17g\n.print tran v(out)\n.end\n",
                      c.amplitude, c.freq, c.td, c.tstep, c.tstop);
        auto nl = Netlist::parse(text, ".");
        Simulator sim(nl->circuit());
        std::vector<double> times;
        sim.onAccept = [&](double t, const Eigen::VectorXd&) { times.push_back(t); };
        const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
        const double w = 2 * kPi * c.freq, span = c.tstop - c.td;
        const double exact = c.amplitude / (1 + w * tau * w * tau) *
                             (std::sin(w * span) - w * tau * std::cos(w * span) + w * tau * std::exp(-span / tau));
        ASSERT_FALSE(t.rows.empty());
        EXPECT_NEAR(t.rows.back()[1], exact, 1e-3 * c.amplitude / (w * tau));
        EXPECT_LT(std::count_if(times.begin(), times.end(), [&](double x) { return x < c.td; }), 1000);
    }
}

namespace {

// A sine-driven filter whose slow mode (an RC or L/R far longer than the
// drive's period, or a lightly damped LC) sums the steps' local errors
// period after period. The closed form at a whole number of periods, once
// the start has died away: Im H(j w) for a unit sine through the response H,
// judged against the ripple's amplitude |H|.
struct SineFilter {
    const char* name;
    const char* circuit; // V1 drives node a; the probe is the response
    const char* probe;
    double freq, tstop;
    std::complex<double> (*response)(double w);
    bool tightened; // also run at reltol 1e-5, vntol 1e-8
};

struct SineRun {
    double value = 0.0, stepsPerPeriod = 0.0, newtonPerStep = 0.0;
};

SineRun runSineFilter(const SineFilter& f, const std::string& options) {
    char tran[96];
    std::snprintf(tran, sizeof tran, ".tran %.17g %.17g\n", f.tstop / 100, f.tstop);
    auto nl = Netlist::parse(std::string("* filter\n") + options + f.circuit + tran + ".print tran " + f.probe + "\n.end\n", ".");
    Simulator sim(nl->circuit());
    const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
    SineRun r;
    r.value = t.rows.back()[1];
    const double steps = static_cast<double>(sim.acceptedSteps.size());
    r.stepsPerPeriod = steps / (f.freq * f.tstop);
    r.newtonPerStep = static_cast<double>(sim.newtonIterations) / steps;
    return r;
}

} // namespace

// The steps held even over the drive's period: their local errors, which
// change sign with its curvature, cancel, where steps that follow the phase
// (long where it bends little, grown again and rejected where it bends
// most) leave a sum that a slow node gathers period after period into an
// offset of many times the ripple's own error. At default options the
// answer is within what the trapezoidal rule's error at the step the
// tolerances allow makes; it converges as they tighten; a linear circuit
// takes no more iterations a step than its solve and the check.
TEST(StepControl, SineDrivenFiltersFollowTheirTolerance) {
    using C = std::complex<double>;
    const SineFilter cases[] = {
        {"50 Hz into 1k and 1m", "V1 a 0 SIN(0 1 50)\nR1 a b 1k\nC1 b 0 1m\n", "V(b)", 50, 10,
         [](double w) { return 1.0 / C(1.0, w * 1.0); }, true},
        {"200 kHz into 10k and 100n", "V1 a 0 SIN(0 1 2e5)\nR1 a b 10k\nC1 b 0 100n\n", "V(b)", 2e5, 0.1,
         [](double w) { return 1.0 / C(1.0, w * 1e-3); }, true},
        {"1 MHz into 1k and 1u", "V1 a 0 SIN(0 1 1e6)\nR1 a b 1k\nC1 b 0 1u\n", "V(b)", 1e6, 0.02,
         [](double w) { return 1.0 / C(1.0, w * 1e-3); }, false},
        {"50 Hz into 1 ohm and 1 H", "V1 a 0 SIN(0 1 50)\nR1 a b 1\nL1 b 0 1\n", "I(L1)", 50, 10,
         [](double w) { return 1.0 / C(1.0, w * 1.0); }, false},
        // Run until its start-up ring (2 R C = 0.2 s) is below the
        // tightened run's error: the closed form is the steady state.
        {"1 kHz into 10 mH, 100 uF and 1k", "V1 a 0 SIN(0 1 1k)\nL1 a b 10m\nC1 b 0 100u\nR1 b 0 1k\n", "V(b)", 1e3, 4,
         [](double w) {
             const C load = 1.0 / (C(0.0, w * 1e-4) + 1e-3);
             return load / (C(0.0, w * 1e-2) + load);
         },
         true},
    };
    for (const SineFilter& f : cases) {
        SCOPED_TRACE(f.name);
        const std::complex<double> h = f.response(2 * kPi * f.freq);
        const double exact = h.imag(), amplitude = std::abs(h);
        const SineRun plain = runSineFilter(f, "");
        EXPECT_NEAR(plain.value, exact, 0.1 * amplitude);
        EXPECT_LE(plain.stepsPerPeriod, 40);
        EXPECT_LE(plain.newtonPerStep, 2.01);
        if (!f.tightened) continue;
        const SineRun tight = runSineFilter(f, ".options reltol=1e-5 vntol=1e-8\n");
        EXPECT_NEAR(tight.value, exact, 5e-3 * amplitude);
        EXPECT_LT(std::abs(tight.value - exact), std::abs(plain.value - exact));
    }
}

// A node a thousand periods slower than its drive gathers whatever the
// steps' local errors leave over each period: an RL whose L / R is 983
// periods of the sine, printed every two periods, so that every row falls on
// the same phase. Its current over the last quarter of the run, against the
// closed form, as a share of the ripple, at the defaults and with the
// tolerances tightened: within what each tolerance allows, and closer as
// they tighten.
TEST(StepControl, DeepNodeFollowsItsToleranceAtACommensuratePrintStep) {
    const double f = 223.344, R = 0.0696371, L = 0.30657, tstop = 8.9548, w = 2 * kPi * f;
    const double z = std::hypot(R, w * L), phi = std::atan2(w * L, R), amplitude = 1.0 / z;
    auto exact = [&](double t) { return (std::sin(w * t - phi) + std::sin(phi) * std::exp(-t * R / L)) / z; };
    const struct {
        const char* options;
        double within; // share of the ripple
    } cases[] = {
        {"", 0.05},
        {".options reltol=1e-5 vntol=1e-8 abstol=1e-14\n", 5e-3},
        {".options reltol=3e-6 vntol=3e-9 abstol=3e-15\n", 5e-3},
    };
    double last = HUGE_VAL;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const double worst = worstRowError(std::string("* deep rl\n") + c.options +
                                               "V1 a 0 SIN(0 1 223.344)\nR1 a b 0.0696371\nL1 b 0 0.30657\n"
                                               ".tran 0.0089548 8.9548\n.print tran I(L1)\n.end\n",
                                           exact, 0.75 * tstop) /
                             amplitude;
        EXPECT_LT(worst, c.within);
        EXPECT_LT(worst, last);
        last = worst;
    }
}

// While the step is held, print points are interpolated: each row sits on
// the print grid from the first multiple of the print step at tstart, once,
// with the filter's value there. A 50 Hz RC printed every tenth of a period
// from a tstart between two print points.
TEST(StepControl, HeldStepsInterpolateEveryRowOnThePrintGrid) {
    const double w = 2 * kPi * 50, phi = std::atan(w), amplitude = 1.0 / std::hypot(1.0, w);
    auto exact = [&](double t) { return amplitude * (std::sin(w * t - phi) + std::sin(phi) * std::exp(-t)); };
    auto nl = Netlist::parse("* rc\nV1 a 0 SIN(0 1 50)\nR1 a b 1k\nC1 b 0 1m\n.tran 2m 1 0.5013\n.print tran V(b)\n.end\n",
                             ".");
    Simulator sim(nl->circuit());
    const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
    ASSERT_EQ(t.rows.size(), 250u);
    for (size_t k = 0; k < t.rows.size(); ++k) {
        ASSERT_NEAR(t.rows[k][0], 2e-3 * static_cast<double>(k + 251), 1e-15) << k;
        EXPECT_NEAR(t.rows[k][1], exact(t.rows[k][0]), 0.05 * amplitude) << t.rows[k][0];
    }
}

// The tolerances' measure of an unknown: its largest magnitude over the last
// one to two spans, kept through a quiet stretch shorter than that and
// forgotten after it.
TEST(StepControl, RecentMagnitudeKeepsASignalsScaleForASpan) {
    RecentMagnitude m(1.0);
    EXPECT_EQ(m(0), 0.0); // nothing recorded yet
    auto at = [&](double time, double value) { m.record(time, Eigen::VectorXd::Constant(1, value)); };
    at(0.0, -2.0);
    at(0.4, 1e-6);
    EXPECT_EQ(m(0), 2.0);
    at(1.1, 1e-6); // a new span: the last one's peak still counts
    EXPECT_EQ(m(0), 2.0);
    at(1.9, -3e-6);
    EXPECT_EQ(m(0), 2.0);
    at(2.2, 1e-6); // two spans on, the peak is gone
    EXPECT_EQ(m(0), 3e-6);
}

// The amplitude of the drive-frequency sine an unknown follows, fitted from
// its last points: a sine's amplitude at every phase, whatever its offset;
// none for a value that stands still or on the step across a corner (a
// clamp let go).
TEST(StepControl, SineAmplitudeOfWhatFollowsTheDrive) {
    const double w = 2 * kPi * 50, h = 1.0 / 50 / 40; // 40 steps a period
    struct Case {
        const char* what;
        std::function<double(double t, double corner)> x; // corner: the time of the last point before the new one
        double amplitude;                                 // expected; 0: none
    };
    const Case cases[] = {
        {"a sine", [&](double t, double) { return 2.0 * std::sin(w * t); }, 2.0},
        {"a sine on an offset", [&](double t, double) { return 3.0 + 0.5 * std::cos(w * t + 1); }, 0.5},
        {"a value held still", [&](double, double) { return -0.7; }, 0.0},
        {"a clamp let go", [&](double t, double c) { return t <= c ? -0.7 : -0.7 + 100 * (t - c); }, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int start = 0; start < 40; start += 3) {
            const double corner = (start + 3) * h;
            RecentMagnitude m(1.0);
            for (int k = 0; k < 4; ++k)
                m.record((start + k) * h, Eigen::VectorXd::Constant(1, c.x((start + k) * h, corner)));
            const double a = m.sineAmplitude(0, c.x((start + 4) * h, corner), h, w);
            if (c.amplitude > 0) {
                EXPECT_NEAR(a, c.amplitude, 0.05 * c.amplitude) << start;
            } else {
                EXPECT_LT(a, 1e-9) << start;
            }
        }
    }
}

// A half-wave mains rectifier with a line inductance: while the diode is off
// the inductance rings with the junction capacitance, volts on the diode's
// node at a period of 2e-7 s. At the default print step (a 60th of a
// period of the mains) that ring is far below the resolution asked for: it
// is damped in a few steps at each turn-off and said, and the output is
// within 0.5 % of the exact one (reference/line_rectifier.py). At a print
// step that resolves it, the ring is followed and printed at its size, and
// nothing is said.
std::string lineRectifier(const std::string& tran, const std::string& options = "") {
    return "* rectifier\n.lib fixdiode_160.so\nV1 vs 0 SIN(0 10 60)\nRS vs vx 1\nLS vx in 1m\n"
           "N1 in out fixdiode IS=1e-14 N=1 CJ=1p\nC1 out 0 1m\nR1 out 0 50\n" +
           (options.empty() ? "" : ".options " + options + "\n") + tran + "\n.print tran V(out) V(in) V(vs)\n.end\n";
}

TEST(StepControl, RingFarBelowThePrintStepIsDampedAndSaid) {
    setenv("VXR_LIBRARY_PATH", VXR_TORVEX_PATH, 1);
    for (const std::string options : {"", "reltol=1e-5 vntol=1e-8"}) {
        SCOPED_TRACE(options);
        auto nl = Netlist::parse(lineRectifier(".tran 0.000333333 0.5", options), ".");
        nl->circuit().host().echoMessages = false;
        Simulator sim(nl->circuit());
        const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
        EXPECT_LT(sim.points, 20000);
        EXPECT_NEAR(t.rows.back()[1], 7.1301495, (options.empty() ? 0.005 : 0.0005) * 7.1301495);
        EXPECT_NE(sim.dampedRings.find("damped a ring of node 'in' and branch 'LS#branch', period 1.99e-07 s"),
                  std::string::npos)
            << sim.dampedRings;
        EXPECT_NE(sim.dampedRings.find("print step (0.000333333 s); a print step or tmax of 1.98e-05 s or less"),
                  std::string::npos)
            << sim.dampedRings;
    }
}

TEST(StepControl, RingWithinThePrintStepIsFollowed) {
    setenv("VXR_LIBRARY_PATH", VXR_TORVEX_PATH, 1);
    // Through the first turn-off of the diode, near 5.55 ms, at print steps
    // from 5 to 25 periods of the ring: the steps before the turn-off are that
    // long, and the one that crosses it must not start the ring short.
    const struct {
        const char* tran;
        const char* options;
    } runs[] = {
        {".tran 1e-6 6.3e-3 5.4e-3", "reltol=1e-5 vntol=1e-8"},
        {".tran 1e-6 6.0e-3 5.4e-3", ""},
        {".tran 5e-6 6.0e-3 5.4e-3", ""},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.tran) + " " + run.options);
        auto nl = Netlist::parse(lineRectifier(run.tran, run.options), ".");
        nl->circuit().host().echoMessages = false;
        Simulator sim(nl->circuit());
        const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
        EXPECT_EQ(sim.dampedRings, "");
        // The ring across the line, about 2.6 V peak to peak over the first
        // 0.2 ms after the turn-off, a period of 0.2 us, decaying over
        // milliseconds: the rows catch it at every phase.
        double least = HUGE_VAL, most = -HUGE_VAL;
        for (const auto& r : t.rows)
            if (r[0] > 5.6e-3 && r[0] < 5.8e-3) {
                least = std::min(least, r[2] - r[3]);
                most = std::max(most, r[2] - r[3]);
            }
        EXPECT_GT(most - least, 2.2);
        EXPECT_LT(most - least, 3.0);
    }
}

// With 10 mH and 100 pF the ring's period, 6.3 us, is within the default
// print step's resolution. Through the first off interval it is followed at
// every tolerance: a floor step that damped it at each crossing would end it
// (the tighter the tolerance, the sooner). Its rows, 0.33 ms apart, sample it
// at scattered phases; their rms is set against a run whose largest step
// resolves the ring.
TEST(StepControl, RingWithinThePrintStepKeepsItsSizeAsTheToleranceTightens) {
    setenv("VXR_LIBRARY_PATH", VXR_TORVEX_PATH, 1);
    auto offRms = [](const std::string& tran, const std::string& options) {
        std::string text = lineRectifier(tran, options);
        text.replace(text.find("LS vx in 1m"), 11, "LS vx in 10m");
        text.replace(text.find("CJ=1p"), 5, "CJ=100p");
        auto nl = Netlist::parse(text, ".");
        nl->circuit().host().echoMessages = false;
        Simulator sim(nl->circuit());
        const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
        EXPECT_EQ(sim.dampedRings, "");
        double sum = 0.0;
        int n = 0;
        for (const auto& r : t.rows)
            if (r[0] > 9.5e-3 && r[1] > r[2]) {
                sum += (r[2] - r[3]) * (r[2] - r[3]);
                ++n;
            }
        EXPECT_GT(n, 15);
        return std::sqrt(sum / std::max(n, 1));
    };
    const double resolved = offRms(".tran 0.000333333 0.016 0 2e-7", "");
    EXPECT_GT(resolved, 5.0);
    for (const std::string options : {"", "reltol=1e-5 vntol=1e-8"}) {
        SCOPED_TRACE(options);
        const double rms = offRms(".tran 0.000333333 0.016", options);
        EXPECT_GT(rms, 0.8 * resolved);
        EXPECT_LT(rms, 1.25 * resolved);
    }
}

// A series RLC behind a source's instant edge rings at 0.2 us for tens of
// microseconds. At a print step that resolves it the rows follow the exact
// response, its envelope at its size; at one far above it the ring is
// damped, cheaply, said, and the rows settle on the source's level.
TEST(StepControl, LinearRingAtAndFarBelowThePrintStep) {
    const double R = 0.1, L = 1e-6, C = 1e-9, edge = 1e-6;
    const std::string circuit = "* series RLC\nV1 in 0 PULSE(0 1 1u 0 0 1 2)\nR1 in a 0.1\nL1 a b 1u\nC1 b 0 1n\n";
    const double a = R / (2 * L), w = std::sqrt(1 / (L * C) - a * a);
    auto exact = [&](double t) {
        if (t <= edge) return 0.0;
        const double s = t - edge;
        return 1 - std::exp(-a * s) * (std::cos(w * s) + a / w * std::sin(w * s));
    };
    std::string suggested;
    {
        auto nl = Netlist::parse(circuit + ".tran 2n 10u\n.print tran V(b)\n.end\n", ".");
        Simulator sim(nl->circuit());
        const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
        EXPECT_EQ(sim.dampedRings, "");
        double worst = 0.0, envelope = 0.0;
        for (const auto& r : t.rows) {
            worst = std::max(worst, std::abs(r[1] - exact(r[0])));
            if (r[0] > 9e-6) envelope = std::max(envelope, std::abs(r[1] - 1));
        }
        EXPECT_LT(worst, 0.1);
        EXPECT_NEAR(envelope, std::exp(-a * (9e-6 - edge)), 0.05);
    }
    {
        auto nl = Netlist::parse(circuit + ".tran 50u 5m\n.print tran V(b)\n.end\n", ".");
        Simulator sim(nl->circuit());
        const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
        EXPECT_NE(sim.dampedRings.find("damped a ring of node 'b' and branch 'L1#branch', period 1.99e-07 s, far below "
                                       "the print step (5e-05 s); a print step or tmax of 1.98e-05 s or less"),
                  std::string::npos)
            << sim.dampedRings;
        EXPECT_LT(sim.points, 1000);
        for (const auto& r : t.rows)
            if (r[0] > 0.5e-3) {
                ASSERT_NEAR(r[1], 1.0, 1e-3) << r[0];
            }
        suggested = sim.dampedRings.substr(sim.dampedRings.find("tmax of ") + 8);
        suggested = suggested.substr(0, suggested.find(' '));
    }
    // The print step or tmax the line gives follows the ring as written,
    // though the period rounded to as many digits would not.
    for (const std::string& tran : {".tran " + suggested + " 0.2m", ".tran 1u 0.2m 0 " + suggested}) {
        SCOPED_TRACE(tran);
        auto nl = Netlist::parse(circuit + tran + "\n.print tran V(b)\n.end\n", ".");
        Simulator sim(nl->circuit());
        sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
        EXPECT_EQ(sim.dampedRings, "");
    }
}

// The window's hold on the step: steps whose errors swing with a drive's
// phase are held at the smallest the drive's last period admits, through
// the phases where the drive hardly bends, however many steps a period it
// takes; after a restart the step grows freely until the errors first rise;
// and a decay whose steps admit far more than the held step, four in a row,
// is let go at once, not held for the drive's period.
TEST(StepControl, WindowHoldsADrivesStepAndLetsAnEventsDecayGo) {
    // A second-order step at the drive's phase admits |curvature|^(-1/3)
    // times the least (at its worst phase), the curvature a sine.
    for (const int perPeriod : {16, 400, 3000}) {
        SCOPED_TRACE(perPeriod);
        StepWindow w;
        const double least = 1.0 / perPeriod;
        auto admitted = [&](int k) {
            return least * std::min(1e6, std::pow(std::abs(std::cos(2 * kPi * (k + 0.5) / perPeriod)), -1.0 / 3));
        };
        double h = least, held = 0.0;
        for (int k = 0; k < 6 * perPeriod; ++k) {
            w.admit(k * least, admitted(k), true, 1.0, 2);
            if (w.holding()) h = w.next(h, 2.0);
            if (k == perPeriod) {
                held = h;
                EXPECT_GE(held, least * 0.9);
                EXPECT_LE(held, least / 0.9);
            }
            if (k > perPeriod / 2) {
                ASSERT_TRUE(w.holding()) << k;
            }
            if (k > perPeriod) {
                ASSERT_EQ(h, held) << k;
            }
        }
    }
    StepWindow w;
    // A restart: the step is free while the errors fall, held once they rise.
    double t = 0.0;
    for (double admitted : {4.0, 8.0, 16.0}) {
        w.admit(t++, admitted, true, 100.0, 2);
        EXPECT_FALSE(w.holding());
    }
    w.admit(t++, 2.0, true, 100.0, 2);
    EXPECT_TRUE(w.holding());
    EXPECT_DOUBLE_EQ(w.next(2.0, 2.0), 2.0);
    EXPECT_DOUBLE_EQ(w.next(4.0, 2.0), 2.0);
    // The decay after it: three steps admitting more than 4 times the held
    // step keep the hold, the fourth lets go.
    for (int k = 0; k < 3; ++k) {
        w.admit(t++, 9.0 * (k + 1), true, 100.0, 2);
        EXPECT_TRUE(w.holding()) << k;
    }
    w.admit(t++, 40.0, true, 100.0, 2);
    EXPECT_FALSE(w.holding());
}

// A source that has stopped moving neither bounds the step nor counts in
// the run's steps: a damped sine once its amplitude is below the
// tolerance, a sine of an amplitude below it, a pulse from a value to
// itself. Each run takes about a step a print step after the sine has died
// away, and ends on the closed form within vntol; while the damped sine
// moves, the capacitor follows it.
TEST(StepControl, SourcesThatStopMovingAreNotFollowed) {
    struct Case {
        const char* source;
        double freq, theta, amplitude, offset; // the sine's, for the closed form
    } cases[] = {
        {"SIN(0 1 1e6 0 1e9)", 1e6, 1e9, 1, 0},
        {"SIN(0 1 1e9 0 1e12)", 1e9, 1e12, 1, 0},
        {"SIN(0 1e-300 1e9)", 1e9, 0, 1e-300, 0},
        {"PULSE(1 1 0 1n 1n 1n 2n)", 0, 0, 0, 1},
        {"SIN(0.5 1 1e6 0 1e5)", 1e6, 1e5, 1, 0.5},
    };
    const double tau = 1e-6; // 1k and 1n
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto nl = Netlist::parse(std::string("* rc\nV1 a 0 ") + c.source + "\nR1 a b 1k\nC1 b 0 1n\n.tran 1m 1\n.end\n", ".");
        Simulator sim(nl->circuit());
        const int b = nl->circuit().findNode("b");
        ASSERT_GE(b, 0);
        // The response to offset + amplitude exp(-theta t) sin(w t) from 0:
        // Im of H(s) exp(s t) for s = -theta + j w, H = 1 / (1 + s tau), and
        // the capacitor's own decay from what that leaves at 0.
        const std::complex<double> s(-c.theta, 2 * kPi * c.freq), h = 1.0 / (1.0 + s * tau);
        auto exact = [&](double t) {
            const double forced = c.amplitude * (h * std::exp(s * t)).imag();
            return c.offset + forced - c.amplitude * h.imag() * std::exp(-t / tau);
        };
        double worst = 0.0, last = 0.0;
        sim.onAccept = [&](double t, const Eigen::VectorXd& x) {
            if (t < 20e-6) worst = std::max(worst, std::abs(x[b] - exact(t)));
            last = x[b];
        };
        sim.tran(nl->analyses().at(0).tran, {});
        EXPECT_LT(sim.acceptedSteps.size() + static_cast<size_t>(sim.rejectedSteps), 5000u);
        // What the source moves once it counts as still is within vntol.
        EXPECT_NEAR(last, exact(1.0), 1e-6);
        EXPECT_LT(worst, 2e-2 * c.amplitude + 1e-6);
    }
}

TEST(StepControl, RowsFromTstartAndUpToAFailure) {
    // Rows start at tstart and lie on the print steps; a run that stops on
    // its step limit keeps every row it accepted before it stopped.
    struct Case {
        std::string options, tran;
        bool fails;
        double first;
    } cases[] = {
        {"", ".tran 10n 1u 0.5u", false, 0.5e-6},
        {".options tranlimit=50\n", ".tran 10n 10u", true, 0.0},
    };
    for (auto& c : cases) {
        auto nl = Netlist::parse("* rc\n" + c.options + "V1 in 0 SIN(0 1 1meg)\nR1 in out 1k\nC1 out 0 1n\n" + c.tran +
                                     "\n.print tran v(out)\n.end\n",
                                 ".");
        Simulator sim(nl->circuit());
        const TranSpec& setup = nl->analyses().at(0).tran;
        bool failed = false;
        Table table;
        try {
            table = sim.tran(setup, nl->probesFor(AnalysisCmd::TRAN));
        } catch (const SimError&) {
            failed = true;
            table = sim.table();
        }
        ASSERT_EQ(failed, c.fails) << c.tran;
        const auto& rows = table.rows;
        ASSERT_GE(rows.size(), 2u) << c.tran;
        for (size_t k = 0; k < rows.size(); ++k)
            ASSERT_NEAR(rows[k][0], c.first + setup.tstep * static_cast<double>(k), 1e-18) << c.tran << " row " << k;
        const double last = rows.back()[0];
        if (c.fails) EXPECT_LT(last, setup.tstop) << c.tran;
        else EXPECT_NEAR(last, setup.tstop, 1e-18) << c.tran;
        // The capacitor's voltage of a 1 MHz sine through 1k into 1n stays
        // below the sine's amplitude.
        for (auto& r : rows) EXPECT_LT(std::abs(r[1]), 1.0) << r[0];
    }
}

// Before tstart no row is written, and the steps aim at no print point:
// they are held to the largest step alone (tmax here), as the count that
// refuses a run of too many steps assumes.
TEST(StepControl, StepsBeforeTstartAreHeldToTheLargestStepAlone) {
    struct Case {
        const char* tran;
        double tstart, tstop, tries; // tries: at most
    } cases[] = {
        {".tran 1p 11.52u 11.5u 1n", 11.5e-6, 11.52e-6, 11.5e3 + 20e3 + 2e3},
        {".tran 1p 1 0.99999999 1m", 0.99999999, 1, 1e3 + 10e3 + 2e3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tran);
        auto nl = Netlist::parse(std::string("* rc\nV1 a 0 PULSE(0 1 1n 1n)\nR1 a b 1k\nC1 b 0 1n\n") + c.tran + "\n.end\n", ".");
        Simulator sim(nl->circuit());
        const Table t = sim.tran(nl->analyses().at(0).tran, nl->probesFor(AnalysisCmd::TRAN));
        EXPECT_LE(static_cast<double>(sim.acceptedSteps.size()) + static_cast<double>(sim.rejectedSteps), c.tries);
        ASSERT_FALSE(t.rows.empty());
        EXPECT_GE(t.rows.front()[0], c.tstart * (1 - 1e-12));
        EXPECT_LT(t.rows.front()[0], c.tstart + 1e-12 * (1 + c.tstart));
        EXPECT_NEAR(t.rows.back()[0], c.tstop, 1e-12 * c.tstop);
    }
}

TEST(StepControl, DampedStepFromItsFirstOrderError) {
    // A second-order step of 10 ns, accepted with an error far below its
    // tolerance (the plan doubles it), is followed by a damped step whose
    // first-order estimate over the same 10 ns has the ratio given: beyond
    // the tolerance the damped step meets that estimate (with the safety
    // factor) but is at least half the step before; near the tolerance it
    // grows no further than the estimate admits but is not cut below the
    // step before; well within it the plan stands. It never exceeds the
    // second-order plan, and goes on to a point the estimate admits without
    // the safety factor instead of leaving a sliver before it.
    struct Case {
        const char* name;
        double ratio;  // first-order error over tolerance of the 10 ns step
        double target; // distance to the next point
        double h;      // the damped step planned
    } cases[] = {
        {"error cuts the step", 2.0, 1e-6, 0.9e-8 / std::sqrt(2.0)},
        {"large error halves it", 100.0, 1e-6, 5e-9},
        {"tiny error keeps the plan", 1e-6, 1e-6, 2e-8},
        {"error below half its tolerance keeps the plan", 0.4, 1e-6, 2e-8},
        {"error near its tolerance caps the growth", 0.64, 1e-6, 0.9e-8 / 0.8},
        {"error just within its tolerance keeps the step", 0.95, 1e-6, 1e-8},
        {"point within the estimate", 2.0, 7.0e-9, 7.0e-9},
        {"point beyond the estimate", 2.0, 7.2e-9, 0.9e-8 / std::sqrt(2.0)},
    };
    auto nl = Netlist::parse("* rc\nV1 in 0 DC 1\nR1 in out 1k\nC1 out 0 1n\n.tran 0.1u 10u\n.end\n", ".");
    const TranSpec& setup = nl->analyses().at(0).tran;
    const double time = 1e-6, h = 1e-8;
    for (const Case& c : cases) {
        StepController steps(nl->circuit(), setup);
        PlannedStep s;
        s.h = s.planned = h;
        s.tNew = time;
        TruncationError second;
        second.estimated = true;
        second.ratio = 1e-9;
        ASSERT_FALSE(steps.accepted(time, s, 2, second, setup.tstop, true)) << c.name;
        TruncationError first;
        first.estimated = true;
        first.ratio = c.ratio;
        steps.dampedNext(h, first);
        const PlannedStep next = steps.plan(time, time + c.target, setup.tstop, false);
        EXPECT_NEAR(next.h, c.h, 1e-9 * c.h) << c.name;
    }
}

TEST(StepControl, TriesInARowAtTheFloorEndTheRun) {
    // Whatever keeps the step at or below the floor (Newton failing there, a
    // truncation error that rejects it, Newton failures cutting the accepted
    // step below it), or takes steps onto points closer than the rounding of
    // time, the run ends after a bounded number of such tries in a row,
    // naming the rule; a step taken at the floor or above starts the count
    // again. Steps that advance time are not counted: without
    // .options tranlimit no number of them ends the run.
    auto nl = Netlist::parse("* rc\nV1 in 0 DC 1\nR1 in out 1k\nC1 out 0 1n\n.tran 0.1u 10u\n.end\n", ".");
    const TranSpec& setup = nl->analyses().at(0).tran;
    const double time = 1e-6;
    using Stall = std::function<void(StepController&, double h)>;
    // A step h tried from time.
    auto tried = [&](double h) {
        PlannedStep p;
        p.h = p.planned = h;
        p.tNew = time + h;
        return p;
    };
    // An accepted step h; planned: the step asked for before a point held it.
    auto accept = [&](StepController& s, double h, double planned) {
        PlannedStep p;
        p.h = h;
        p.planned = planned;
        p.tNew = time + h;
        s.accepted(p.tNew, p, 1, TruncationError{}, setup.tstop, false);
    };
    struct Case {
        const char* name;
        Stall stall;
        const char* rule;
    } cases[] = {
        {"Newton fails", [&](StepController& s, double h) { s.newtonFailed("no convergence", -1, tried(h), false); },
         "in a row at or below the floor step"},
        {"the truncation error rejects",
         [&](StepController& s, double h) {
             TruncationError e;
             e.estimated = true;
             e.ratio = 10.0;
             e.worst = 0; // the first unknown
             bool damp = false, restart = false;
             s.admits(e, tried(h), 2, damp, restart);
         },
         "in a row at or below the floor step"},
        {"the step is accepted below the floor", [&](StepController& s, double h) { accept(s, h, h); },
         "in a row at or below the floor step"},
        {"steps onto points closer than the rounding of time",
         [&](StepController& s, double h) { accept(s, h, setup.tstep); },
         "in a row without one accepted longer than "},
    };
    // Tries (each followed by stall) until the controller stops the run, and
    // its message; -1 when it has not stopped after `most`.
    auto triesUntilStop = [&](StepController& s, const Stall& stall, long most, std::string& why) {
        const double h = kFloorTestSteps * s.minStep(); // the floor is at least this
        for (long k = 1; k <= most; ++k) {
            try {
                s.countTry(time, h);
            } catch (const SimError& e) {
                why = e.what();
                return k;
            }
            stall(s, h);
        }
        return -1L;
    };
    // Far more steps than the run needs at its print step.
    constexpr long kMany = 200'000;
    std::string why;
    StepController advancing(nl->circuit(), setup);
    ASSERT_EQ(triesUntilStop(advancing, [&](StepController& s, double) { accept(s, setup.tstep / 100, setup.tstep); }, kMany, why),
              -1L)
        << why;
    // A long run with 1 ns edges: its floor is below the rounding of the
    // stop time, and steps taken at the floor advance it.
    auto slow = Netlist::parse("* edges\nV1 in 0 PULSE(0 1 0 1n 1n 1 2)\nR1 in out 1k\nC1 out 0 1n\n.tran 1 100\n.end\n", ".");
    const TranSpec& slowSetup = slow->analyses().at(0).tran;
    StepController atFloor(slow->circuit(), slowSetup);
    ASSERT_LT(atFloor.floorStep(), 1e-12 * slowSetup.tstop);
    const auto floorStep = [&](StepController& s, double) {
        PlannedStep p;
        p.h = p.planned = s.floorStep();
        p.tNew = time + p.h;
        s.accepted(p.tNew, p, 1, TruncationError{}, slowSetup.tstop, false);
    };
    ASSERT_EQ(triesUntilStop(atFloor, floorStep, kMany / 10, why), -1L) << why;
    for (const Case& c : cases) {
        StepController stalled(nl->circuit(), setup);
        const long n = triesUntilStop(stalled, c.stall, kMany, why);
        ASSERT_GT(n, 2) << c.name;
        EXPECT_LT(n, kMany / 100) << c.name;
        EXPECT_NE(why.find("too many time steps at t = "), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(why.find(c.rule), std::string::npos) << c.name << ": " << why;
        // A step taken above the floor just before the bound: the count
        // starts again from nothing.
        StepController resumed(nl->circuit(), setup);
        ASSERT_EQ(triesUntilStop(resumed, c.stall, n - 2, why), -1L) << c.name;
        resumed.countTry(time, setup.tstep);
        accept(resumed, setup.tstep, setup.tstep);
        EXPECT_EQ(triesUntilStop(resumed, c.stall, n, why), n) << c.name;
    }
}

TEST(StepControl, AFloorStepStretchedOntoAPointIsAFloorStep) {
    // The step cut to the floor by a truncation error far beyond its
    // tolerance, with a print point just beyond the floor step (within the
    // stretch onto a point) or further: the damped step there is waived,
    // stretched or not, and a second-order step there is retried damped
    // rather than cut below the floor, after a Newton failure too. Judged by
    // its stretched size, the floor step would be cut back to the floor and
    // stretched again without end.
    auto nl = Netlist::parse("* rc\nV1 in 0 DC 1\nR1 in out 1k\nC1 out 0 1n\n.tran 0.1u 10u\n.end\n", ".");
    const TranSpec& setup = nl->analyses().at(0).tran;
    const double time = 1e-6;
    for (double beyond : {1.005, 1.0, 1.5}) {
        StepController steps(nl->circuit(), setup);
        const double floor = steps.floorStep();
        TruncationError far;
        far.estimated = true;
        far.ratio = 1e6;
        bool damp = false, restart = false;
        PlannedStep big;
        big.h = big.planned = 5 * floor;
        ASSERT_FALSE(steps.admits(far, big, 1, damp, restart));
        ASSERT_TRUE(damp);
        const double target = time + beyond * floor;
        PlannedStep s = steps.plan(time, target, setup.tstop, false);
        EXPECT_EQ(s.tNew, beyond < 1.01 ? target : time + floor) << beyond;
        TruncationError e = far;
        e.ratio = 10.0;
        EXPECT_FALSE(steps.admits(e, s, 2, damp, restart)) << beyond;
        EXPECT_EQ(steps.plan(time, target, setup.tstop, false).h, s.h) << beyond;
        steps.newtonFailed("no convergence", -1, s, true);
        EXPECT_EQ(steps.plan(time, target, setup.tstop, false).h, s.h) << beyond;
        EXPECT_TRUE(steps.admits(e, s, 1, damp, restart)) << beyond;
        EXPECT_TRUE(e.waived) << beyond;
    }
}

// The next point a step must not cross: a PWL corner within the print
// horizon, past the corners a rounding error from the time (a vertical step,
// two corners a rounding error apart), the stop time when none is left.
TEST(StepControl, NextBreakIsTheFirstCornerPastTheTime) {
    auto nl = Netlist::parse("* pwl corners\n"
                             "V1 a 0 PWL(0 0 1u 1 1u 2 2u 0 3u 1 3.000000000001u 2 3.5u 0 9u 1)\nR1 a 0 1k\n"
                             "V2 b 0 PWL(0 0 2.5u 1 4u 0)\nR2 b 0 1k\n"
                             ".tran 1u 10u\n.end\n",
                             ".");
    const TranSpec run = nl->analyses().at(0).tran;
    StepController steps(nl->circuit(), run);
    struct Case {
        double time, tOut, next;
    } cases[] = {
        {0.0, 10e-6, 1e-6},          {0.5e-6, 0.7e-6, 10e-6},  {1e-6, 10e-6, 2e-6},
        {1e-6 * (1 + 1e-14), 10e-6, 2e-6}, {2e-6, 10e-6, 2.5e-6}, {2.5e-6, 10e-6, 3e-6},
        {3e-6, 10e-6, 3.5e-6},       {3.0000000000005e-6, 10e-6, 3.5e-6}, {4e-6, 4.9e-6, 10e-6},
        {4e-6, 10e-6, 9e-6},         {9e-6, 10e-6, 10e-6},     {1.5e-6, 2e-6, 2e-6},
        // Back after a rejected step, and forward again past many corners.
        {0.2e-6, 10e-6, 1e-6},       {8e-6, 10e-6, 9e-6},      {2.2e-6, 10e-6, 2.5e-6},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(steps.nextBreak(c.time, c.tOut), c.next) << c.time << " " << c.tOut;
}
