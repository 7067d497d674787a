// The PART blend's cost at the terminals: TORVEX_CORE at default parameters,
// gate at 5 V, AC at 1 MHz with the other terminals held. The blend pulls the
// split towards 0.5 near channel reversal; at a forward operating point a few
// volts out it must leave Cdg, Csg and Cdd near what the unblended split
// gives. The unblended capacitances at any PART follow from those at 0.2 and
// 0.5, where no blend acts at these voltages: the operating point does not
// depend on PART and the charges are affine in it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vxrhost/Netlist.h"

namespace {

struct TerminalCaps {
    double cdg, csg, cdd;
};

double column(const vxr::Table& t, const std::string& label)
{
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i] == label) return t.rows.at(0).at(i);
    ADD_FAILURE() << "no column " << label;
    return NAN;
}

// One device with the gate driven, one with the drain driven. A source's
// current flows into its pin as -I, so the pin admittance is -I.
TerminalCaps terminalCaps(double part, double vd)
{
    const double f = 1e6;
    const std::string p = " TORVEX_CORE PART=" + std::to_string(part) + "\n";
    const std::string d = std::to_string(vd);
    const std::string net = std::string("* PART blend at the terminals\n.lib ") + TORVEX_CORE_PATH + "\n" +
                            "VD1 d1 0 DC " + d + "\nVG1 g1 0 DC 5 AC 1\nVS1 s1 0 DC 0\n" +
                            "N1 d1 g1 s1 0 t1 0" + p + "VD2 d2 0 DC " + d + " AC 1\nVG2 g2 0 DC 5\n" +
                            "N2 d2 g2 0 0 t2 0" + p + ".ac lin 1 1meg 1meg\n.print ac II(VD1) II(VS1) II(VD2)\n";
    auto nl = vxr::Netlist::parse(net);
    nl->circuit().host().echoMessages = false;
    const vxr::Table t = nl->run().at(0);
    const double w = 2.0 * M_PI * f;
    return {column(t, "II(VD1)") / w, column(t, "II(VS1)") / w, -column(t, "II(VD2)") / w};
}

// Relative effects of the blend on Cdg, Csg and Cdd, each against the
// unblended split at PART.
TerminalCaps blendEffects(double part, double vd)
{
    const TerminalCaps a = terminalCaps(0.5, vd), b = terminalCaps(0.2, vd), got = terminalCaps(part, vd);
    const double t = (part - 0.5) / (0.2 - 0.5);
    auto effect = [t](double g, double x05, double x02) { return g / (x05 + t * (x02 - x05)) - 1.0; };
    return {effect(got.cdg, a.cdg, b.cdg), effect(got.csg, a.csg, b.csg), effect(got.cdd, a.cdd, b.cdd)};
}

// The bounds are the effects of a blend window fixed at 80 V x (PART - 0.5):
// at PART = 0.8 and V(D, S) = 5 V Cdg -29.4 %, Csg +117 %, Cdd -15.6 %; at
// PART = 0.7 and 20 V Cdg -17 %, Csg +39 %.
TEST(CorePartBlend, EffectsAtAForwardOperatingPointStayUnderTheFixedWindows)
{
    const struct {
        double part, vd, cdg, csg, cdd; // largest effect allowed; cdd < 0: not bounded
    } cases[] = {
        {0.8, 5.0, 0.294, 1.17, 0.156},
        {0.7, 20.0, 0.17, 0.39, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("PART " + std::to_string(c.part) + " VD " + std::to_string(c.vd));
        const TerminalCaps e = blendEffects(c.part, c.vd);
        // The blend lowers the split: Cdg and Cdd fall, Csg rises.
        EXPECT_LT(e.cdg, 0.0);
        EXPECT_GT(e.csg, 0.0);
        EXPECT_LT(e.cdd, 0.0);
        EXPECT_LT(std::abs(e.cdg), c.cdg);
        EXPECT_LT(std::abs(e.csg), c.csg);
        if (c.cdd > 0.0) {
            EXPECT_LT(std::abs(e.cdd), c.cdd);
        }
    }
}

} // namespace
