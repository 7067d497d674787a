// Unclamped inductive turn-offs into the drift region's avalanche, the
// circuits bench/switching/uis_avalanche_*.cir: 4.8 A from 100 uH into one
// die at NCELL = 1e4. Every accepted time point is used.
#include "vxrhost/Analysis.h"
#include "vxrhost/Netlist.h"
#include "netlist_tran.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vxr;

namespace {

constexpr double kSupply = 48.0, kInductance = 100e-6;

// A netlist's accepted transient points: the time, then its .print items.
struct Points {
    std::vector<std::string> labels;
    std::vector<double> time;
    std::vector<std::vector<double>> values; // per label

    const std::vector<double>& operator[](const std::string& label) const {
        const auto k = std::find(labels.begin(), labels.end(), label);
        EXPECT_NE(k, labels.end()) << "no column " << label;
        return values[k == labels.end() ? 0 : k - labels.begin()];
    }
};

// The netlist text of a switching circuit; each change replaces the line
// that starts as it does up to its first space, or is added before .end where
// there is none.
Points run(const std::string& file, const std::vector<std::string>& changes = {}) {
    setenv("VXR_LIBRARY_PATH", VXR_TORVEX_PATH, 1);
    std::string text = readNetlistFile(std::string(VXR_SWITCHING_DIR) + "/" + file);
    for (const std::string& change : changes) {
        const std::string key = '\n' + change.substr(0, change.find(' ') + 1);
        const auto at = text.find(key);
        if (at != std::string::npos) text.replace(at + 1, text.find('\n', at + 1) - at - 1, change);
        else text.insert(text.rfind("\n.end") + 1, change + "\n");
    }
    auto nl = Netlist::parse(text, VXR_SWITCHING_DIR, false);
    const AnalysisCmd& tran = netlistTran(*nl);
    const auto probes = nl->probesFor(AnalysisCmd::TRAN);
    Points p;
    for (auto& probe : probes) p.labels.push_back(probe.label);
    p.values.resize(probes.size());
    Simulator sim(nl->circuit());
    sim.onAccept = [&](double t, const Eigen::VectorXd& x) {
        p.time.push_back(t);
        for (size_t k = 0; k < probes.size(); ++k) p.values[k].push_back(probes[k].value(x));
    };
    sim.tran(tran.tran, probes);
    return p;
}

// The trapezoidal integral of y over the points from k0 to k1.
double integral(const std::vector<double>& t, const std::vector<double>& y, size_t k0, size_t k1) {
    double s = 0.0;
    for (size_t k = k0 + 1; k <= k1; ++k) s += 0.5 * (y[k] + y[k - 1]) * (t[k] - t[k - 1]);
    return s;
}

class DampedClamp : public ::testing::TestWithParam<const char*> {};

// With the gate damped (or without TORVEX_EN's outer gate-drain
// capacitance) the drain stays between 245 V and 267 V over the middle of
// the clamp and rises as the current falls, without a fall; the energy it
// takes, about 1.42 mJ, is the inductor's 1/2 L I0^2 and what the supply
// delivers meanwhile, VDD times the charge that passes.
TEST_P(DampedClamp, TakesTheInductorsEnergyWithoutFalling) {
    Points p;
    ASSERT_NO_THROW(p = run(GetParam()));
    const auto &t = p.time, &vd = p["v(d)"], &id = p["i(VMD)"], &il = p["i(L1)"];
    const size_t peak = std::max_element(il.begin(), il.end()) - il.begin();
    size_t start = peak, end;
    while (start < t.size() && vd[start] <= kSupply) ++start;
    for (end = start; end < t.size() && il[end] > 0.0;) ++end;
    ASSERT_LT(end, t.size());
    const double i0 = il[start], tc = t[end] - t[start];
    EXPECT_NEAR(i0, 4.8, 0.05);

    std::vector<double> power(t.size());
    for (size_t k = 0; k < t.size(); ++k) power[k] = vd[k] * id[k];
    const double atDrain = integral(t, power, start, end);
    const double balance =
        0.5 * kInductance * (i0 * i0 - il[end] * il[end]) + kSupply * integral(t, il, start, end);
    EXPECT_NEAR(atDrain, balance, 1e-3 * balance);
    EXPECT_NEAR(atDrain, 1.42e-3, 0.02e-3);

    double highest = 0.0;
    for (size_t k = start; k <= end; ++k) {
        if (t[k] < t[start] + 0.1 * tc || t[k] > t[end] - 0.1 * tc) continue;
        EXPECT_GT(vd[k], 245.0) << "t = " << t[k];
        EXPECT_LT(vd[k], 267.0) << "t = " << t[k];
        EXPECT_GT(vd[k], highest - 1.0) << "t = " << t[k];
        highest = std::max(highest, vd[k]);
    }
}

INSTANTIATE_TEST_SUITE_P(Circuits, DampedClamp,
                         ::testing::Values("uis_avalanche_torvex_en_damped.cir",
                                           "uis_avalanche_torvex_en_negative_gate.cir",
                                           "uis_avalanche_torvex_core.cir"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(14, name.size() - 18);
                         });

// TORVEX_EN's undamped gate: the drain ramps near 200 V and falls 8 V in
// femtoseconds, each fall a pulse of the current monitor whose charge is the
// change of the channel's drain-end charge (6.35e-11 C, from the independent
// transcription; bench/switching/uis_avalanche.py pulses).
TEST(Sawtooth, EachFallIsAMonitorPulseOfTheDrainEndCharge) {
    Points p;
    ASSERT_NO_THROW(p = run("uis_avalanche_torvex_en_window.cir", {".tran 10f 400p"}));
    const auto &t = p.time, &vd = p["v(d)"], &iids = p["i(VI_1)"];
    int pulses = 0;
    for (size_t k = 0; k + 1 < t.size(); ++k) {
        if (iids[k] > 5.0 || iids[k + 1] <= 5.0) continue;
        size_t e = k + 1;
        while (e < t.size() && iids[e] > 5.0) ++e;
        ASSERT_LT(e, t.size());
        ++pulses;
        const size_t peak = std::max_element(iids.begin() + k, iids.begin() + e) - iids.begin();
        double wide = 0.0; // time above half the peak
        for (size_t j = k + 1; j <= e; ++j)
            if (iids[j] > 0.5 * iids[peak] && iids[j - 1] > 0.5 * iids[peak]) wide += t[j] - t[j - 1];
        EXPECT_GT(iids[peak], 1000.0) << "t = " << t[k];
        EXPECT_LT(wide, 20e-15) << "t = " << t[k];
        EXPECT_GT(vd[k] - vd[e], 7.5) << "t = " << t[k];
        EXPECT_NEAR(integral(t, iids, k, e), 6.35e-11, 0.03 * 6.35e-11) << "t = " << t[k];
        k = e;
    }
    EXPECT_GE(pulses, 2);
    const size_t first = std::find_if(iids.begin(), iids.end(), [](double i) { return i > 5.0; }) - iids.begin();
    for (size_t k = first; k < t.size(); ++k) {
        EXPECT_GT(vd[k], 196.0) << "t = " << t[k];
        EXPECT_LT(vd[k], 207.0) << "t = " << t[k];
    }
}

// The window's first fall at a largest step of 10 ps, whose floor step is
// 1 fs: at some of these print steps the print point lies within the stretch
// onto a point (1 %) past one of the fall's floor steps. A floor step
// stretched onto the point is still a floor step: every run goes to its end.
TEST(Sawtooth, RunsOnWhereAPrintPointLiesJustPastAFloorStep) {
    struct Band {
        const char* method;
        double from, to; // print steps, ps
    } bands[] = {{"trap", 78.5175, 78.5195}, {"gear", 78.4985, 78.5015}};
    constexpr double kBy = 1e-4; // ps
    for (const Band& b : bands) {
        for (double step = b.from; step <= b.to + kBy / 2; step += kBy) {
            char tran[64];
            std::snprintf(tran, sizeof tran, ".tran %.4fp 150p 0 10p", step);
            Points p;
            ASSERT_NO_THROW(p = run("uis_avalanche_torvex_en_window.cir",
                                    {tran, std::string(".options method=") + b.method}))
                << b.method << " " << tran;
            EXPECT_NEAR(p.time.back(), 150e-12, 1e-24) << b.method << " " << tran;
        }
    }
}

} // namespace
