// Parameters of TORVEX_EN / TORVEX through the descriptor slots, checked
// against the published table (parameters.txt): names, types, locations,
// given bits, defaults and ranges; assignments, modify and get, and the
// range-check pass with its log capacities.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "en_fixture.h"
#include "module_checks.h"

using namespace te;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct Param {
    int order;
    std::string name;
    bool integer;
    int location, givenBit;
    double def;
    std::string range;
};

const std::vector<Param>& table()
{
    static const std::vector<Param> t = [] {
        std::vector<Param> v;
        for (const auto& c : readFixture("parameters.txt", '\t'))
            v.push_back({std::stoi(c[0]), c[1], c[2] == "int", std::stoi(c[3]), std::stoi(c[4]), std::stod(c[5]), c[6]});
        return v;
    }();
    return t;
}

// Whether a value is in the published range (the range text read here, apart
// from the module's own table).
bool inRange(const std::string& range, double v)
{
    if (range == "none") return true;
    if (range == "[-1:1] without 0") return v == -1 || v == 1;
    const bool loIncl = range.front() == '[';
    const bool hiIncl = range.back() == ']';
    const size_t colon = range.find(':');
    const double lo = std::stod(range.substr(1, colon - 1));
    const std::string hiText = range.substr(colon + 1, range.size() - colon - 2);
    const double hi = hiText == "inf" ? kInf : std::stod(hiText);
    return (loIncl ? v >= lo : v > lo) && (hiIncl ? v <= hi : v < hi);
}

// Values around the bounds of a range, and the special ones.
std::vector<double> probeValues(const Param& p)
{
    std::vector<double> v = {0.0, -1.0, 1.0, 2.0, 3.0, -2.0};
    if (p.integer) return v;
    for (double s : {kInf, -kInf, std::nan("")}) v.push_back(s);
    if (p.range == "none") return v;
    const size_t colon = p.range.find(':');
    const double lo = std::stod(p.range.substr(1, colon - 1));
    const std::string hiText = p.range.substr(colon + 1, p.range.size() - colon - 2);
    std::vector<double> bounds = {lo};
    if (hiText != "inf") bounds.push_back(std::stod(hiText));
    for (double b : bounds)
        for (double x : {b, std::nextafter(b, -kInf), std::nextafter(b, kInf)}) v.push_back(x);
    v.push_back(std::numeric_limits<double>::max());
    return v;
}

int modify(Inst* inst, const Param& p, double v)
{
    int flag = 0;
    if (p.integer)
        md.pModifyIntParam(inst, p.location, static_cast<int>(v), &flag);
    else
        md.pModifyRealParam(inst, p.location, &flag, v);
    return flag;
}

std::vector<std::string> checkRange(Inst* inst, int capacity = 400) { return vxrtest::rangeViolations(inst, capacity); }

double getReal(Inst* inst, const char* name) { return vxrtest::realParam(inst, name); }
int getInt(Inst* inst, const char* name) { return vxrtest::intParam(inst, name); }

} // namespace

TEST(TorvexEnParams, TableMatchesRowForRow)
{
    ASSERT_EQ(table().size(), 168u);
    EXPECT_EQ(md.numOfParams, 168);
    EnHost h;
    Inst* inst = h.create();
    torvex_en::Private* pr = priv(inst);
    for (const Param& p : table()) {
        SCOPED_TRACE(p.name);
        const VXR_ParamDesc* r = row(p.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->paramType, p.integer ? VXR_INT_PARAM : VXR_REAL_PARAM);
        EXPECT_EQ(r->paramLocation, p.location);
        [&](const auto* rr) { // 1.60 rows repeat the location
            if constexpr (requires { rr->paramLocation2; }) {
                EXPECT_EQ(rr->paramLocation2, p.location);
            }
        }(r);
        // The given bit is the row's position in the sorted table.
        EXPECT_EQ(descIndex(p.name), p.givenBit);
        if (p.integer)
            EXPECT_EQ(md.pGetIntParam(inst, p.location), static_cast<int>(p.def));
        else
            EXPECT_EQ(md.pGetRealParam(inst, p.location), p.def);
        EXPECT_FALSE(torvex_en::givenBit(pr, p.givenBit));
        EXPECT_TRUE(inRange(p.range, p.def));
    }
    const VXR_ParamDesc& end = md.paramDescArray[168];
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.paramType, VXR_INVALID_PARAM);
    EXPECT_EQ(end.paramLocation, 0);
    EXPECT_TRUE(checkRange(inst).empty());
    EXPECT_TRUE(h.messages().empty());

    // A modify sets exactly the parameter's own given bit.
    for (const Param& p : table()) {
        modify(inst, p, p.def);
        int set = 0;
        for (int k = 0; k < 168; ++k) set += torvex_en::givenBit(pr, k);
        EXPECT_EQ(set, p.order + 1) << p.name;
        EXPECT_TRUE(torvex_en::givenBit(pr, p.givenBit)) << p.name;
    }
    retire(inst);
}

// Every parameter against values at and beside its bounds, NaN and the
// infinities: the modify flag and the range-check pass agree with the
// published range, and the value is stored whatever it is.
TEST(TorvexEnParams, EveryRangeAtItsBounds)
{
    EnHost h;
    Inst* inst = h.create();
    int ranged = 0;
    for (const Param& p : table()) {
        ranged += p.range != "none";
        for (double v : probeValues(p)) {
            SCOPED_TRACE(p.name + " = " + std::to_string(v));
            const bool ok = inRange(p.range, p.integer ? static_cast<int>(v) : v);
            EXPECT_EQ(modify(inst, p, v), ok ? 0 : 1);
            if (p.integer)
                EXPECT_EQ(md.pGetIntParam(inst, p.location), static_cast<int>(v));
            else if (std::isnan(v))
                EXPECT_TRUE(std::isnan(md.pGetRealParam(inst, p.location)));
            else
                EXPECT_EQ(md.pGetRealParam(inst, p.location), v);
            EXPECT_EQ(checkRange(inst), ok ? std::vector<std::string>{} : std::vector<std::string>{p.name});
        }
        modify(inst, p, p.def);
    }
    EXPECT_EQ(ranged, 150);
    retire(inst);
}

// The published edge cases, as a cross-check of the reading above.
TEST(TorvexEnParams, PublishedEdgeCases)
{
    struct Case {
        const char* name;
        double value;
        bool ok;
    };
    const Case cases[] = {
        {"RTH", 0, false},        {"RTH", 1e-8, true},         {"$mfactor", 0, false},   {"$angle", 0, true},
        {"$angle", 360, false},   {"VDEP", kInf, true},        {"RTH", kInf, false},     {"DCH", 1e29, true},
        {"DCH", 1e11, true},      {"DCH", 1e10, false},        {"DEPEPI1", 1, false},    {"DEPEPI1", 0.9999999, true},
        {"TYPE", 2, false},       {"TYPE", -2, false},         {"$vflip", 0, false},     {"RTHCALC", 3, false},
        {"RTHSW", -1, false},     {"INDUCON", -1, true},       {"MUTUALON", -10.5, false}, {"REDDYON", 0, false},
        {"NGATECON", 0.5, false}, {"WGATEPOLY", 1e-10, true},  {"CIGB1", -1e-300, false}, {"LEVEL", -7, true},
        {"VFB", std::nan(""), true}, {"CDIODE1", -kInf, true},
    };
    for (const Case& c : cases) {
        EnHost h;
        Inst* inst = h.create();
        const VXR_ParamDesc* r = row(c.name);
        int flag = 0;
        if (r->paramType == VXR_INT_PARAM)
            md.pModifyIntParam(inst, r->paramLocation, static_cast<int>(c.value), &flag);
        else
            md.pModifyRealParam(inst, r->paramLocation, &flag, c.value);
        EXPECT_EQ(flag, c.ok ? 0 : 1) << c.name << " = " << c.value;
        EXPECT_EQ(priv(inst)->recompute, 1);
        retire(inst);
    }
}

TEST(TorvexEnParams, RangeCheckPassFollowsDeclarationOrderUntilTheLogIsFull)
{
    EnHost h;
    Inst* inst = h.create();
    std::vector<std::string> all;
    for (const Param& p : table()) {
        if (p.range == "none") continue;
        all.push_back(p.name);
        modify(inst, p, p.integer ? 5 : std::nan(""));
    }
    ASSERT_EQ(all.size(), 150u);
    EXPECT_EQ(checkRange(inst, 0), std::vector<std::string>{});
    EXPECT_EQ(checkRange(inst, 3), (std::vector<std::string>{"$vflip", "$mfactor", "$hflip"}));
    EXPECT_EQ(checkRange(inst, 150), all);
    EXPECT_EQ(checkRange(inst, 400), all);
    EXPECT_EQ(all.back(), "DISTC3");

    vxrtest::expectRangeLogsFullAndShared(inst, {"$vflip", "$mfactor"});
    retire(inst);
}

TEST(TorvexEnParams, AssignmentsResetAndTypeErrors)
{
    EnHost h;
    Inst* inst = h.create({realAssn("RTH", 1.0), intAssn("TYPE", -1), realAssn("RTH", 2.0), intAssn("RTH", 3),
                           realAssn("RTHCALC", 1.5), realAssn("TYPE", -0.5), realAssn("DISTC2", -4.0)});
    EXPECT_EQ(getReal(inst, "RTH"), 3.0);
    EXPECT_EQ(getInt(inst, "RTHCALC"), 2);
    EXPECT_EQ(getInt(inst, "TYPE"), -1);
    EXPECT_EQ(getReal(inst, "DISTC2"), -4.0);
    EXPECT_TRUE(torvex_en::givenBit(priv(inst), descIndex("DISTC2")));
    EXPECT_TRUE(h.messages().empty()) << "no range test at set-up";

    priv(inst)->recompute = 0;
    VXR_ParamAssn assn[] = {realAssn("NGATECON", 50.0)};
    md.pResetParameters(inst, 1, assn);
    EXPECT_EQ(getReal(inst, "NGATECON"), 50.0);
    EXPECT_EQ(getReal(inst, "RTH"), 0.001);
    EXPECT_EQ(getReal(inst, "DISTC2"), 0.33);
    EXPECT_EQ(getInt(inst, "TYPE"), 1);
    EXPECT_FALSE(torvex_en::givenBit(priv(inst), descIndex("RTH")));
    EXPECT_TRUE(torvex_en::givenBit(priv(inst), descIndex("NGATECON")));
    EXPECT_EQ(priv(inst)->recompute, 1) << "a reset must not leave stale derived values";
    retire(inst);

    // Unknown names (case counts) and values of the wrong type.
    EnHost e;
    Inst* bad = e.create({realAssn("type", 1.0), vxrtest::RecordingHost::text("RTH", "x"),
                          vxrtest::RecordingHost::text("TYPE", "y")});
    const std::string ctx = std::string("\n   [ instance 'm1' of module type '") + kModule + "' ]";
    EXPECT_EQ(e.messageTexts(), (std::vector<std::string>{"Parameter 'type' not found." + ctx,
                                                          "Invalid type int assignment to int parameter 'TYPE'." + ctx,
                                                          "Invalid type for assignment to real parameter 'RTH'." + ctx}));
    EXPECT_EQ(e.exitRequests(), 3);
    EXPECT_EQ(getReal(bad, "RTH"), 0.0);
    EXPECT_EQ(getInt(bad, "TYPE"), 0);
    retire(bad);
}

TEST(TorvexEnParams, ModifyAndGetIgnoreLocationsOutsideTheTable)
{
    EnHost h;
    Inst* inst = h.create();
    vxrtest::expectLocationsIgnored(inst, {-1, 162, 100000}, {-1, 6, 100000});
    for (const Param& p : table()) {
        if (p.integer)
            EXPECT_EQ(md.pGetIntParam(inst, p.location), static_cast<int>(p.def)) << p.name;
        else
            EXPECT_EQ(md.pGetRealParam(inst, p.location), p.def) << p.name;
    }
    // An in-range modify never clears a raised flag.
    int flag = 1;
    md.pModifyRealParam(inst, row("RTH")->paramLocation, &flag, 1.0);
    EXPECT_EQ(flag, 1);
    // The runtime's by-name setters reach the same slots.
    flag = 0;
    VXR_setParamToReal(inst, "MUTUALON", 11.0, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(getReal(inst, "MUTUALON"), 11.0);
    flag = 0;
    VXR_setParamToInt(inst, "NCELL", 4, &flag);
    EXPECT_EQ(getReal(inst, "NCELL"), 4.0);
    EXPECT_EQ(flag, 0);
    retire(inst);
}

// Values in range that the equations cannot use, refused at the range check
// with an ERROR naming the value and the reason and an exit request: NGATECON
// = 1, the lower end of its range, leaves the shield and gate polysilicon
// resistances infinite (the shield node would float); the intrinsic rows
// refuse as TORVEX_CORE's do. Any value beside is used.
namespace {
// The range check's refusal of an instance: one ERROR with this text and one
// exit request, or (text empty) neither.
void expectRefusal(EnHost& h, const std::string& text)
{
    if (!text.empty()) {
        const std::string ctx = std::string("\n   [ instance 'm1' of module type '") + kModule + "' ]";
        EXPECT_EQ(h.messageTexts(), (std::vector<std::string>{text + ctx}));
        EXPECT_EQ(h.exitRequests(), 1);
    } else {
        EXPECT_TRUE(h.messages().empty());
        EXPECT_EQ(h.exitRequests(), 0);
    }
}
} // namespace

TEST(TorvexEnParams, ValuesOutsideTheUsableRangesAreRefused)
{
    struct Case {
        const char* name;
        double value;
        const char* refusal; // "" when accepted
    };
    const Case cases[] = {
        {"NGATECON", 1.0,
         "parameter 'NGATECON' = 1 is outside its usable range (1, 1e+12]: the shield and gate polysilicon "
         "resistances divide by NGATECON - 1 (give more than one gate contact), and beyond the upper end the outer "
         "network's terms outweigh the rest of their rows by more than the doubles resolve"},
        {"NGATECON", 1e12, ""},
        {"NGATECON", 1e13,
         "parameter 'NGATECON' = 1e+13 is outside its usable range (1, 1e+12]: the shield and gate polysilicon "
         "resistances divide by NGATECON - 1 (give more than one gate contact), and beyond the upper end the outer "
         "network's terms outweigh the rest of their rows by more than the doubles resolve"},
        {"CIGD4", 1e23, ""},
        {"CIGD4", 1e24,
         "parameter 'CIGD4' = 1e+24 is outside its usable range [0, 1e+23]: beyond it the equations' terms overflow, "
         "or outweigh the terms beside them by more than the doubles resolve, at the voltages, temperatures and "
         "frequencies of a run"},
        {"NGATECON", std::nextafter(1.0, 2.0), ""},
        {"NGATECON", 2.0, ""},
        {"NGATECON", 100.0, ""},
        {"CS", -0.25,
         "parameter 'CS' = -0.25 is outside its usable range [0, inf): a negative CS can make the mobility-reduction "
         "factor 0 or negative, where the channel current has no value, and an infinite one makes it infinite"},
        {"CS", 0.25, ""},
        {"TR", -273.15,
         "parameter 'TR' = -273.15 is outside its usable range (-273.15, 1e+14]: the temperature laws divide by the "
         "reference temperature TR + 273.15 K, and beyond the upper end their ratios of temperatures leave the "
         "doubles"},
        {"VDEP", kInf,
         "parameter 'VDEP' = inf is outside its usable range [0, 1e+92]: far above any device's depletion voltage the "
         "drift region is depleted whole, and the drift current and its partials fall as 1 / VDEP^2, which a run's "
         "matrix loses to rounding (singular) while the values stay finite, and VDEPF = VDEP (EDR / EC)^2 overflows "
         "at the fields of a run from about 1e303"},
        {"VDEP", 1e92, ""},
        {"VPDR", 1e-310,
         "parameter 'VPDR' = 1e-310 is outside its usable range [-1, 0] or [1e-100, inf) where DSUB >= 0: the drift "
         "current's pinch factor divides by VPDR, which pinches the drift region off, and below the usable range the "
         "partials of the pinch's terms overflow, where a run finds a value that is not finite, though the values "
         "stay finite"},
        {"VPDR", 5e-324, "parameter 'VPDR' = 5e-324 is outside its usable range [-1, 0] or [1e-100, inf) where DSUB "
                         ">= 0: the drift current's pinch factor divides by VPDR, which pinches the drift region off, "
                         "and below the usable range the partials of the pinch's terms overflow, where a run finds a "
                         "value that is not finite, though the values stay finite"},
        {"VPDR", 1e-100, ""},
        {"VPDR", 0.0, ""},
        {"VPDR", -1.0, ""},
        {"STA1DR", -kInf, "parameter 'STA1DR' = -inf is outside its usable range [-1e+300, 1e+300]: beyond it the "
                          "equations' terms overflow, or outweigh the terms beside them by more than the doubles "
                          "resolve, at the voltages, temperatures and frequencies of a run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        EnHost h;
        Inst* inst = h.create({realAssn(c.name, c.value)});
        h.clearLog();
        EXPECT_TRUE(checkRange(inst).empty());
        expectRefusal(h, c.refusal);
        retire(inst);
    }
}

// A DTA that leaves the thermal resistance's law at or below 0 K at the
// start of every analysis is refused, as in TORVEX_CORE; one that leaves only
// the device temperature before self-heating there is warned about.
TEST(TorvexEnParams, DtaBelowAbsoluteZeroIsRefusedOrWarnedAbout)
{
    struct Case {
        double dta, exrth;
        const char* error;   // the ERROR's start, "" for none
        const char* warning; // the WARNING's start, "" for none
    } cases[] = {
        {0.0, 0.0, "", ""},
        {-300.0, 0.0, "", ""},
        {-400.0, 0.0,
         "parameter 'DTA' = -400 is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] = "
         "(-300.15, 1e+78] at the host temperature T = 300.15 K and EXRTH = 0",
         ""},
        {-400.0, 0.5,
         "parameter 'DTA' = -400 is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] = "
         "(-300.199996666444, 1e+78] at the host temperature T = 300.15 K and EXRTH = 0.5",
         ""},
        {-300.19, 0.5, "",
         "Parameter DTA = -300.19 puts the device temperature at -0.04 K before self-heating (host temperature "
         "300.15 K): the temperature laws need it above 0 K."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dta) + ", EXRTH " + std::to_string(c.exrth));
        EnHost h;
        Inst* inst = h.create({realAssn("DTA", c.dta), realAssn("EXRTH", c.exrth)});
        h.clearLog();
        EXPECT_TRUE(checkRange(inst).empty());
        EXPECT_EQ(h.exitRequests(), *c.error ? 1 : 0);
        vxrtest::expectOneMessageStartingWith(h, MessageTypeE_ERROR, c.error);
        vxrtest::expectOneMessageStartingWith(h, MessageTypeE_WARNING, c.warning);
        retire(inst);
    }
}

// LEPI and PCELL, each in range, that leave the epitaxial substrate
// resistance without a value (LEPI >= PCELL / 2, or PCELL so far above LEPI
// that b = 1 - 2 LEPI / PCELL rounds to 1): an ERROR naming LEPI, or PCELL,
// with its usable range at the other's value, and an exit request at the
// range check; the log stays per parameter.
TEST(TorvexEnParams, LepiAndPcellOutsideTheirUsableRangesAreRefused)
{
    struct Case {
        double lepi, pcell;
        const char* start; // the refusal up to the other's value, "" when accepted
        const char* range = ""; // the range report, "" when both are in range
    };
    const Case cases[] = {
        {1e-5, 4e-5, ""},
        {std::nextafter(2e-5, 0.0), 4e-5, ""},
        {2e-5, 4e-5, "parameter 'LEPI' = 2e-05 is outside its usable range [PCELL / 4503599627370496, PCELL / 2) = "
                     "[8.881784197001253e-21, 2e-05) at PCELL = 4e-05"},
        {1e-5, 1e-5, "parameter 'LEPI' = 1e-05 is outside its usable range [PCELL / 4503599627370496, PCELL / 2) = "
                     "[2.2204460492503133e-21, 5e-06) at PCELL = 1e-05"},
        {1.0, 4e-5, "parameter 'LEPI' = 1 is outside its usable range"},
        {1e-5, 1e-8, "parameter 'LEPI' = 1e-05 is outside its usable range"},
        // Values that need more than six digits to read back are written in full.
        {2.0000001e-5, 4e-5, "parameter 'LEPI' = 2.0000001e-05 is outside its usable range"},
        {DBL_MAX, 4e-5, "parameter 'LEPI' = 1.7976931348623157e+308 is outside its usable range"},
        // PCELL at twice LEPI's least value or below is never usable.
        {1e-8, 2e-8, "parameter 'LEPI' = 1e-08 is outside its usable range [PCELL / 4503599627370496, PCELL / 2) = "
                     "[4.440892098500626e-24, 1e-08) at PCELL = 2e-08"},
        {1e-8, std::nextafter(2e-8, 1.0), ""},
        // PCELL up to 2^52 LEPI is used; beyond, b = 1 - 2 LEPI / PCELL is 1
        // or too near it, and PCELL is refused.
        {1e-8, 1e-8 * 4503599627370496.0, ""},
        {1e-8, std::nextafter(1e-8 * 4503599627370496.0, DBL_MAX),
         "parameter 'PCELL' = 45035996.27370497 is outside its usable range (2 LEPI, 4503599627370496 LEPI] = "
         "(2e-08, 45035996.27370496] at LEPI = 1e-08"},
        {1e-8, 1e9, "parameter 'PCELL' = 1e+09 is outside its usable range (2 LEPI, 4503599627370496 LEPI] = "
                    "(2e-08, 45035996.27370496] at LEPI = 1e-08"},
        {1e-5, DBL_MAX, "parameter 'PCELL' = 1.7976931348623157e+308 is outside its usable range"},
        // Out of range itself: the range check reports it, and nothing else.
        {std::nan(""), 4e-5, "", "parameter 'LEPI' = nan is out of range [1e-08, inf)"},
        {1e-5, 0.0, "", "parameter 'PCELL' = 0 is out of range [1e-08, inf)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lepi) + ", " + std::to_string(c.pcell));
        EnHost h;
        Inst* inst = h.create({realAssn("LEPI", c.lepi), realAssn("PCELL", c.pcell)});
        h.clearLog();
        const std::vector<std::string> logged = checkRange(inst);
        const bool eachInRange = c.lepi >= 1e-8 && c.pcell >= 1e-8;
        EXPECT_EQ(logged.size(), eachInRange ? 0u : 1u);
        if (*c.range) {
            EXPECT_EQ(h.messageTexts(), (std::vector<std::string>{std::string(c.range) + "\n   [ instance 'm1' of "
                                                                  "module type '" + kModule + "' ]"}));
            EXPECT_EQ(h.exitRequests(), 0);
            retire(inst);
            continue;
        }
        if (!*c.start) {
            expectRefusal(h, "");
        } else {
            const std::vector<std::string> texts = h.messageTexts();
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].rfind(c.start, 0), 0u) << texts[0];
            const std::string reason = ": the epitaxial substrate resistance takes ln((1 + b) / (1 - b)) and ln(4 b / "
                                       "(1 - b^2)) with b = 1 - 2 LEPI / PCELL, which need b above 0 and below 1 by "
                                       "more than rounding\n";
            EXPECT_NE(texts[0].find(reason), std::string::npos) << texts[0];
            EXPECT_EQ(h.exitRequests(), 1);
        }
        retire(inst);
    }
}
