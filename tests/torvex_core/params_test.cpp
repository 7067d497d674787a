// TORVEX_CORE parameters through the descriptor slots: defaults, given bits,
// assignments, modify and get, range tests and the range-check pass.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "module_checks.h"
#include "probe.h"

using namespace tc;

namespace {

// One row of the expected-defaults table: a parameter name and the value a new instance must hold.
// Integer parameters keep their default as a double here and are compared after static_cast<int>,
// so LEVEL's 602 matches an int 602.
struct Default {
    const char* name;
    double value;
};
// Declaration order.
const Default kDefaults[] = {
    {"$yposition", 0}, {"$xposition", 0}, {"$vflip", 1}, {"$mfactor", 1}, {"$hflip", 1}, {"$angle", 0},
    {"LEVEL", 602}, {"TYPE", 1}, {"NCELL", 1}, {"LGF", 0.0001}, {"PCELL", 4e-5}, {"DTA", 0}, {"RTHSW", 0},
    {"RTHCALC", 0}, {"RTH", 0.001}, {"CTH", 1e-12}, {"INCGATEBARCAP", 0}, {"INCGATEBARIND", 0},
    {"INCDRAINBARCAP", 0}, {"INCDRAINBARIND", 0}, {"WVBARGATE", 1e-5}, {"WVBARDRAIN", 1e-5}, {"NCELLR", 1},
    {"LGFR", 0.0001}, {"PCELLR", 4e-5}, {"WVBARGATER", 1.5e-5}, {"WVBARDRAINR", 3e-5}, {"TR", 21},
    {"VFB", -1.05}, {"STVFB", 0}, {"KO", 0.5}, {"KPINV", 0}, {"PHIB", 0.95}, {"STPHIB", 0}, {"BET", 0.0019},
    {"ETABET", 1.3}, {"THESR", 0.3562}, {"ETASR", 0.005}, {"THEPH", 0.0129}, {"ETAPH", 1.35}, {"ETAMOB", 1.3},
    {"STETAMOB", 0}, {"NU", 2}, {"NUEXP", 5.25}, {"CS", 0}, {"ETACS", 0}, {"THESAT", 0.2513}, {"ETASAT", 0},
    {"THESATG", 0}, {"THETH", 0}, {"SDIBL", 3.59e-5}, {"MO", 0}, {"SSF", 0.012}, {"ALP", 0.025}, {"VP", 0.05},
    {"MEXP", 2}, {"A1CH", 0}, {"STA1CH", 0}, {"A2CH", 1}, {"A3CH", 0}, {"TOX", 3.2e-9}, {"COX", 2.98e-14},
    {"PART", 0.5}, {"ADJ", 1}, {"XDEP1", 1}, {"DELQ", 0}, {"LENGTH", 5e-7}, {"VFBOV", 0}, {"KOV", 2.5},
    {"CGSO", 0}, {"CGDO", 0}, {"RON", 1}, {"ETARON", 0}, {"RSAT", 1}, {"NSAT", 0}, {"VSAT", 10},
    {"ETAVSAT", 0}, {"EC", 1e6}, {"PSAT", 1}, {"VPDR", 100}, {"VPDR1", 100}, {"DCH", 1e15}, {"DSUB", 1e15},
    {"VSUB", 0.6}, {"VGAP", 1.2}, {"VDEP", 0.005}, {"A1DR", 0}, {"STA1DR", 0}, {"A2DR", 1}, {"A3DR", 0},
    {"RBB", 1}, {"ETARBB", 0}, {"RPW", 100}, {"LPW", 1e-5}, {"CSOURCE", 1e-10}, {"CDIODE1", 1e-15},
    {"VBIDIODE1", 0.7}, {"PDIODE1", 0.3}, {"CDIODE2", 1e-15}, {"VBIDIODE2", 0.7}, {"PDIODE2", 0.3},
    {"NDIODE2", 0}, {"SDIODE2", 0}, {"CDIODE3", 1e-15}, {"VBIDIODE3", 0.7}, {"PDIODE3", 0.3}, {"REPI", 1e-8},
    {"TEPI", 1e-6}, {"DEPEPI1", 0.1}, {"DEPEPI3", 0.1}, {"LDEX", 3e-6}, {"GMIN", 1e-11}, {"RTHWS", 0.001},
    {"CTHWS", 1e-12}, {"ATH", 0}, {"EXRTH", 0}, {"TSCALE", 1}, {"RTHCOR", 0}, {"KAPPA", 150},
    {"TSUBTH", 0.00025}, {"LTH", 1e-5}, {"VDSBR", 1000},
};

// Parameters whose modify never raises the range flag and which the range-check pass never logs,
// even for NaN. The set holds 18 names, but LEVEL is read as an integer elsewhere, so the
// real-parameter loop below finds 17 of them.
const std::set<std::string> kUnranged = {"$yposition", "$xposition", "LEVEL", "DTA", "VFB", "STVFB",
                                         "STPHIB", "ETABET", "STETAMOB", "CS", "THESATG", "STA1CH",
                                         "VFBOV", "NSAT", "STA1DR", "CDIODE1", "CDIODE2", "CDIODE3"};

// The descriptor's paramType picks the slot. Any row not marked VXR_INT_PARAM is handled as a real
// parameter.
bool isInt(const VXR_ParamDesc* r) { return r->paramType == VXR_INT_PARAM; }

// Thin wrappers over the probe helpers, so the tests read a value by name without finding its
// descriptor row first.
double getReal(Inst* inst, const char* name) { return vxrtest::realParam(inst, name); }
int getInt(Inst* inst, const char* name) { return vxrtest::intParam(inst, name); }

// Modify through the slot; returns the range-violation flag (starting at 0).
int modifyReal(Inst* inst, const char* name, double v)
{
    // Starts at 0 because a slot only raises the flag and never clears it (shown in
    // ModifySetsGivenAndRecompute). A reused nonzero flag would hide the result.
    int flag = 0;
    // The two slots take their arguments in different orders: the real slot takes the flag before
    // the value, the integer slot takes the value before the flag.
    md.pModifyRealParam(inst, row(name)->paramLocation, &flag, v);
    return flag;
}
int modifyInt(Inst* inst, const char* name, int v)
{
    int flag = 0;
    md.pModifyIntParam(inst, row(name)->paramLocation, v, &flag);
    return flag;
}

// The default capacity of 200 is above the 122 parameters, so a full pass is never cut short.
// Smaller capacities truncate the log, as RangeCheckFollowsDeclarationOrderAndLogCapacity checks.
std::vector<std::string> checkRange(Inst* inst, int capacity = 200) { return vxrtest::rangeViolations(inst, capacity); }

// The row's offset from the start of paramDescArray is the descriptor index that probe::given
// takes. It is not the position in kDefaults, which follows declaration order.
int descIndex(const char* name) { return static_cast<int>(row(name) - md.paramDescArray); }

// The instance was refused with one error starting with refusal (and asked
// the run to stop), or, for "", neither.
void expectRefusal(CoreHost& h, const char* refusal)
{
    // A non-empty refusal expects exactly one exit request and one ERROR starting with it. An
    // empty one expects no exit request and, through the helper, no such ERROR.
    EXPECT_EQ(h.exitRequests(), *refusal ? 1 : 0);
    vxrtest::expectOneMessageStartingWith(h, MessageTypeE_ERROR, refusal);
}

} // namespace

TEST(TorvexCoreParams, DefaultsAndGivenBitsAfterCreation)
{
    CoreHost h;
    Inst* inst = h.create({realAssn("RTH", 0.5)});
    // Asserted first so that a missing or extra table row stops the test. The reset test also
    // loops over a literal 122 descriptor indices.
    ASSERT_EQ(std::size(kDefaults), 122u);
    for (const Default& d : kDefaults) {
        const VXR_ParamDesc* r = row(d.name);
        // ASSERT rather than EXPECT because isInt would dereference a null row on the next lines.
        ASSERT_NE(r, nullptr) << d.name;
        // RTH is the one assigned parameter here, so its default is not expected; it is checked
        // after the loop.
        if (std::string(d.name) == "RTH") continue;
        if (isInt(r))
            EXPECT_EQ(getInt(inst, d.name), static_cast<int>(d.value)) << d.name;
        else
            EXPECT_EQ(getReal(inst, d.name), d.value) << d.name;
        // A parameter that was never assigned must not report its given bit.
        EXPECT_FALSE(probe::given(inst, descIndex(d.name))) << d.name;
    }
    EXPECT_EQ(getReal(inst, "RTH"), 0.5);
    EXPECT_TRUE(probe::given(inst, descIndex("RTH")));
    // A freshly created instance must be marked for recomputing its derived values.
    EXPECT_EQ(probe::recompute(inst), 1);
    // Checking the defaults against the range pass makes the table also serve as an in-range
    // baseline.
    EXPECT_TRUE(checkRange(inst).empty()) << "defaults are in range";
    EXPECT_TRUE(h.messages().empty());
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreParams, AssignmentsLaterWinsAndCoercions)
{
    CoreHost h;
    // RTH is assigned twice, and the later 2.0 must win. Cross-type assignments are coerced to the
    // parameter's own type.
    Inst* inst = h.create({realAssn("RTH", 1.0), intAssn("TYPE", -1), realAssn("RTH", 2.0), intAssn("NCELL", 3),
                           realAssn("RTHCALC", 1.5), realAssn("LEVEL", -2.5)});
    EXPECT_EQ(getReal(inst, "RTH"), 2.0);
    EXPECT_EQ(getInt(inst, "TYPE"), -1);
    // NCELL is a real parameter, so the integer assignment 3 is stored as 3.0.
    EXPECT_EQ(getReal(inst, "NCELL"), 3.0);
    // A real assigned to an integer parameter is rounded half away from zero: 1.5 gives 2 here and
    // -2.5 gives -3 below. Truncation would give 1 and -2.
    EXPECT_EQ(getInt(inst, "RTHCALC"), 2);
    EXPECT_EQ(getInt(inst, "LEVEL"), -3);
    EXPECT_TRUE(h.messages().empty());
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreParams, ResetRestoresDefaultsClearsGivenAndMarksRecompute)
{
    CoreHost h;
    Inst* inst = h.create({realAssn("CTH", 5.0), intAssn("TYPE", 0)});
    // The modify and the cleared recompute flag set up state that the reset must undo. Only then
    // can a recompute value of 1 after the reset be credited to the reset.
    EXPECT_EQ(modifyReal(inst, "RTH", 3.0), 0);
    probe::setRecompute(inst, 0);

    VXR_ParamAssn assn[] = {realAssn("VDSBR", 50.0)};
    // Reset reapplies only the given list. Every other parameter goes back to its default,
    // including CTH and TYPE from creation and RTH from the modify.
    md.pResetParameters(inst, 1, assn);
    EXPECT_EQ(getReal(inst, "VDSBR"), 50.0);
    EXPECT_EQ(getReal(inst, "RTH"), 0.001);
    EXPECT_EQ(getReal(inst, "CTH"), 1e-12);
    EXPECT_EQ(getInt(inst, "TYPE"), 1);
    EXPECT_FALSE(probe::given(inst, descIndex("RTH")));
    EXPECT_FALSE(probe::given(inst, descIndex("TYPE")));
    EXPECT_TRUE(probe::given(inst, descIndex("VDSBR")));
    EXPECT_EQ(probe::recompute(inst), 1) << "a reset must not leave stale derived values";

    // A count of 0 with a null list restores all defaults and clears every given bit.
    md.pResetParameters(inst, 0, nullptr);
    EXPECT_EQ(getInt(inst, "LEVEL"), 602);
    // 122 is the number of descriptor rows, so every index is checked.
    for (int k = 0; k < 122; ++k) EXPECT_FALSE(probe::given(inst, k)) << k;
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreParams, ModifySetsGivenAndRecompute)
{
    CoreHost h;
    Inst* inst = h.create();
    // Cleared so that the recompute value of 1 below can only come from the modify.
    probe::setRecompute(inst, 0);
    EXPECT_EQ(modifyReal(inst, "KAPPA", 200.0), 0);
    EXPECT_EQ(getReal(inst, "KAPPA"), 200.0);
    EXPECT_TRUE(probe::given(inst, descIndex("KAPPA")));
    EXPECT_EQ(probe::recompute(inst), 1);

    probe::setRecompute(inst, 0);
    EXPECT_EQ(modifyInt(inst, "RTHSW", 1), 0);
    EXPECT_EQ(getInt(inst, "RTHSW"), 1);
    EXPECT_TRUE(probe::given(inst, descIndex("RTHSW")));
    EXPECT_EQ(probe::recompute(inst), 1);

    // Out-of-range values are stored and only flagged; a passing test never
    // clears a raised flag.
    EXPECT_EQ(modifyReal(inst, "DCH", 1e10), 1);
    // The modify flagged DCH = 1e10, yet the value was still written.
    EXPECT_EQ(getReal(inst, "DCH"), 1e10);
    // The flag is preset to 1 and RTH = 1.0 is in range. The flag staying 1 shows a passing check
    // leaves an earlier violation raised.
    int flag = 1;
    md.pModifyRealParam(inst, row("RTH")->paramLocation, &flag, 1.0);
    EXPECT_EQ(flag, 1);
    flag = 0;
    // DTA is in kUnranged, so even NaN leaves the flag at 0.
    md.pModifyRealParam(inst, row("DTA")->paramLocation, &flag, NAN);
    EXPECT_EQ(flag, 0);
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreParams, OutOfRangeLocationsAreIgnored)
{
    CoreHost h;
    Inst* inst = h.create();
    // Hands the helper invalid locations for each slot. Afterwards every parameter must still
    // equal its default, which shows that none of those writes landed anywhere.
    vxrtest::expectLocationsIgnored(inst, {-1, 116, 1000}, {-1, 6, 1000});
    for (const Default& def : kDefaults) {
        if (isInt(row(def.name)))
            EXPECT_EQ(getInt(inst, def.name), static_cast<int>(def.value)) << def.name;
        else
            EXPECT_EQ(getReal(inst, def.name), def.value) << def.name;
    }
    md.pDestroyDevice(inst);
}

// One case: a value for one parameter; the modify flag and the range-check
// pass must agree with `ok`.
struct RangeCase {
    // Parameter name looked up through row().
    const char* name;
    double value; // integer parameters take static_cast<int>(value)
    // Expected outcome: true means flag 0 and an empty log, false means flag 1 and a log holding
    // just this name.
    bool ok;
};

TEST(TorvexCoreParams, RangeTests)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The cases sit on range ends. For example, $angle passes 359.999 but fails 360 and -1e-300,
    // so its range is [0, 360). CTH accepts -0.0 because -0.0 compares equal to 0. PDIODE2 passes
    // 0.05 and 0.99 but fails just outside them.
    const RangeCase cases[] = {
        {"$angle", 360, false},       {"$angle", 359.999, true},  {"$angle", 0, true},
        {"$angle", -1e-300, false},   {"DEPEPI1", 1, false},      {"DEPEPI1", 0.999, true},
        {"MO", 1, true},              {"EXRTH", 1, true},         {"EXRTH", 1.0000001, false},
        {"$mfactor", 0, false},       {"$mfactor", 1e-300, true}, {"CTH", 0, true},
        {"CTH", -0.0, true},          {"CTH", -1e-300, false},    {"DCH", 1e10, false},
        {"DCH", 1e11, true},          {"DCH", 1e29, true},        {"DSUB", 2e29, false},
        {"DSUB", -1, true},           {"DSUB", -1.5, false},      {"TR", -273.15, true},
        {"TR", -273.16, false},       {"RTH", DBL_MAX, true},     {"RTH", inf, false},
        {"VDEP", inf, true},          {"VDEP", DBL_MAX, true},    {"VDEP", -1e-9, false},
        {"NCELL", -inf, false},       {"PDIODE2", 0.99, true},    {"PDIODE2", 0.05, true},
        {"PDIODE2", 0.991, false},    {"PDIODE2", 0.0499, false}, {"INCGATEBARIND", 1000, true},
        {"INCGATEBARIND", 1001, false},
        {"$hflip", -1, true},         {"$hflip", 1, true},        {"$hflip", 0, false},
        {"$vflip", 0, false},         {"$vflip", 2, false},       {"TYPE", 0, true},
        {"TYPE", -1, true},           {"TYPE", 2, false},         {"RTHCALC", 2, true},
        {"RTHCALC", 3, false},        {"RTHCALC", -1, false},     {"RTHSW", -1, false},
        {"RTHSW", 1, true},           {"LEVEL", -100000, true},   {"DTA", inf, true},
        {"RPW", 0, false},            {"RPW", 1e-300, true},      {"LPW", 0, false},
        {"LPW", 1e-300, true},
    };
    for (const RangeCase& c : cases) {
        // Each case gets a fresh host and instance, so one case's stored violation cannot show up
        // in another's log.
        CoreHost h;
        Inst* inst = h.create();
        const bool integer = isInt(row(c.name));
        // Integer parameters take the truncated value, so, for example, RTHCALC with value 2 is
        // passed as int 2.
        const int flag = integer ? modifyInt(inst, c.name, static_cast<int>(c.value)) : modifyReal(inst, c.name, c.value);
        EXPECT_EQ(flag, c.ok ? 0 : 1) << c.name << " = " << c.value;
        // The log must be exactly this name: one modify must flag no parameter but the one it
        // wrote.
        const auto logged = checkRange(inst);
        if (c.ok)
            EXPECT_TRUE(logged.empty()) << c.name << " = " << c.value;
        else
            EXPECT_EQ(logged, std::vector<std::string>{c.name}) << c.name << " = " << c.value;
        md.pDestroyDevice(inst);
    }
}

TEST(TorvexCoreParams, NaNAndInfinityAgainstEveryRealParameter)
{
    const double inf = std::numeric_limits<double>::infinity();
    int unrangedReals = 0;
    for (const Default& d : kDefaults) {
        if (isInt(row(d.name))) continue;
        // Every real parameter not in kUnranged has a range, and a comparison against NaN never
        // succeeds, so NaN must be flagged.
        const bool ranged = !kUnranged.count(d.name);
        unrangedReals += !ranged;
        CoreHost h;
        Inst* inst = h.create();
        EXPECT_EQ(modifyReal(inst, d.name, NAN), ranged ? 1 : 0) << d.name;
        // Flagged or not, the NaN is stored.
        EXPECT_TRUE(std::isnan(getReal(inst, d.name)));
        // The NaN left in place must produce exactly one log entry for a ranged parameter, and
        // none otherwise.
        EXPECT_EQ(checkRange(inst).size(), ranged ? 1u : 0u) << d.name;
        // Infinity passes only where no range exists, or where the range has no upper end. VDEP is
        // the one ranged real with no upper end; RangeTests accepts VDEP = inf.
        const bool infOk = !ranged || std::string(d.name) == "VDEP";
        EXPECT_EQ(modifyReal(inst, d.name, inf), infOk ? 0 : 1) << d.name;
        md.pDestroyDevice(inst);
    }
    // Confirms that exactly 17 of the real parameters are unranged, catching a name in kUnranged
    // that does not match its table entry.
    EXPECT_EQ(unrangedReals, 17);
}

TEST(TorvexCoreParams, RangeCheckFollowsDeclarationOrderAndLogCapacity)
{
    CoreHost h;
    // Declaration order: $vflip (3), RTH (15), VDSBR (122); descriptor order differs.
    Inst* inst = h.create({realAssn("VDSBR", -1.0), realAssn("RTH", 0.0), intAssn("$vflip", 0)});
    const std::vector<std::string> all = {"$vflip", "RTH", "VDSBR"};
    // The log still comes out in declaration order, not in assignment or descriptor order.
    EXPECT_EQ(checkRange(inst), all);
    // A capacity below the violation count keeps only the first entries in declaration order. A
    // capacity of 0 logs nothing.
    EXPECT_EQ(checkRange(inst, 2), (std::vector<std::string>{"$vflip", "RTH"}));
    EXPECT_EQ(checkRange(inst, 1), (std::vector<std::string>{"$vflip"}));
    EXPECT_TRUE(checkRange(inst, 0).empty());

    vxrtest::expectRangeLogsFullAndShared(inst, all);
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreParams, RuntimeSettersByNameReachTheModifySlots)
{
    const auto setReal = VXR_setParamToReal;
    const auto setInt = VXR_setParamToInt;
    CoreHost h;
    Inst* inst = h.create();
    int flag = 0;
    // An in-range set leaves the flag at 0.
    setReal(inst, "RTH", 2.5, &flag);
    EXPECT_EQ(getReal(inst, "RTH"), 2.5);
    EXPECT_EQ(flag, 0);
    // $mfactor must be above 0 (RangeTests rejects 0 and accepts 1e-300), so -1.0 raises the flag.
    setReal(inst, "$mfactor", -1.0, &flag);
    EXPECT_EQ(flag, 1);
    // Reset by hand, since the setters only raise the flag.
    flag = 0;
    setInt(inst, "TYPE", -1, &flag);
    EXPECT_EQ(getInt(inst, "TYPE"), -1);
    // The integer setter on the real NCELL stores 4.0 and still marks it given, like an assignment
    // does.
    setInt(inst, "NCELL", 4, &flag);
    EXPECT_EQ(getReal(inst, "NCELL"), 4.0);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(probe::given(inst, descIndex("NCELL")));
    md.pDestroyDevice(inst);
}

// A value that passes the range check (the log stays empty) but lies
// outside its usable range is refused at the range check: one ERROR naming
// it, its shortest decimal and the reason, and one exit request. A value out
// of range is the range check's alone.
TEST(TorvexCoreParams, ValuesOutsideTheUsableRangesAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The message tails are shared among cases. Each expected ERROR is "parameter 'NAME' =
    // <shortest decimal>" followed by one of these tails.
    const std::string negativeCs = " is outside its usable range [0, inf): a negative CS can make the mobility-"
                                   "reduction factor 0 or negative, where the channel current has no value, and an "
                                   "infinite one makes it infinite";
    const std::string finite = " is outside its usable range (-inf, inf): the equations need a finite value";
    const std::string beyond = ": beyond it the equations' terms overflow, or outweigh the terms beside them by more "
                               "than the doubles resolve, at the voltages, temperatures and frequencies of a run";
    const std::string vfb = " is outside its usable range [-1e+06, 1e+151]" + beyond;
    // The lower end is -(T + 0.0999933328888889 EXRTH). With T = 300.15 K and EXRTH = 0 that gives
    // -300.15, the value printed after the '='.
    const std::string dta = " is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] = (-300.15, 1e+78] "
                            "at the host temperature T = 300.15 K and EXRTH = 0";
    const std::string vdep = " is outside its usable range [0, 1e+92]: far above any device's depletion voltage the "
                             "drift region is depleted whole, and the drift current and its partials fall as 1 / "
                             "VDEP^2, which a run's matrix loses to rounding (singular) while the values stay finite, "
                             "and VDEPF = VDEP (EDR / EC)^2 overflows at the fields of a run from about 1e303";
    struct Case {
        const char* name;
        double value;
        // Existing field; nothing to add beyond its trailing comment.
        std::string refusal; // "" when accepted
        // Set for a value that lies outside the parameter's range. Such a value is reported only
        // by the range pass, with one ERROR and no exit request.
        bool outOfRange = false;
    };
    // Boundary cases. TR refuses -273.15 itself but accepts the next double toward 0, so the lower
    // end is open. TR = -273.16 is out of range and so is left to the range pass. VDEP accepts
    // 1e92 and refuses 1e93.
    const Case cases[] = {
        {"CS", 0.0, ""}, {"CS", -0.0, ""}, {"CS", 0.3, ""}, {"CS", 1e300, ""},
        {"CS", -1e-300, "'CS' = -1e-300" + negativeCs}, {"CS", -0.5, "'CS' = -0.5" + negativeCs},
        {"CS", -inf, "'CS' = -inf" + negativeCs}, {"CS", inf, "'CS' = inf" + negativeCs},
        {"CS", NAN, "'CS' = nan" + negativeCs},
        {"TR", -273.15, "'TR' = -273.15 is outside its usable range (-273.15, 1e+14]: the temperature laws divide "
                        "by the reference temperature TR + 273.15 K, and beyond the upper end their ratios of "
                        "temperatures leave the doubles"},
        {"TR", std::nextafter(-273.15, 0.0), ""}, {"TR", -273.16, "", true}, {"TR", 1e14, ""},
        {"TR", 1e15, "'TR' = 1e+15 is outside its usable range (-273.15, 1e+14]: the temperature laws divide by the "
                     "reference temperature TR + 273.15 K, and beyond the upper end their ratios of temperatures "
                     "leave the doubles"},
        {"VDEP", inf, "'VDEP' = inf" + vdep}, {"VDEP", DBL_MAX, "'VDEP' = 1.7976931348623157e+308" + vdep},
        {"VDEP", 1e93, "'VDEP' = 1e+93" + vdep}, {"VDEP", 1e92, ""}, {"VDEP", -1.0, "", true},
        {"VFB", 1e151, ""}, {"VFB", -1e6, ""}, {"VFB", DBL_MAX, "'VFB' = 1.7976931348623157e+308" + vfb},
        {"VFB", -1e7, "'VFB' = -1e+07" + vfb}, {"VFB", inf, "'VFB' = inf" + vfb},
        {"VFB", -inf, "'VFB' = -inf" + vfb}, {"VFB", NAN, "'VFB' = nan" + vfb},
        {"VFBOV", -inf, "'VFBOV' = -inf" + finite}, {"VFBOV", DBL_MAX, ""},
        {"CDIODE2", -inf, "'CDIODE2' = -inf is outside its usable range [-1e+10, 1e+10]" + beyond},
        {"NSAT", 0.1234567890123, ""},
        {"DTA", inf, "'DTA' = inf" + dta + beyond},
        {"DTA", 1e79, "'DTA' = 1e+79" + dta + beyond}, {"DTA", 1e78, ""},
        {"DTA", -inf, "'DTA' = -inf" + dta + ": every analysis starts from no self-heating, where the laws see the "
                      "smoothed rise of the range's bound, and the thermal resistance's temperature law takes the "
                      "logarithm of T + DTA + EXRTH x the rise, at or below 0 K there"},
        {"COX", 1e20, ""}, {"COX", 1e21, "'COX' = 1e+21 is outside its usable range [0, 1e+20]" + beyond},
        {"ETAPH", 100.0, ""},
        {"ETAPH", 1e4, "'ETAPH' = 10000 is outside its usable range [0, 100]: the equations raise a ratio of "
                       "temperatures or voltages to it, which overflows or underflows beyond it at the ratios of a "
                       "run"},
        {"$xposition", inf, ""}, {"THETH", inf, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        CoreHost h;
        Inst* inst = h.create({vxrtest::realAssn(c.name, c.value)});
        // The log is cleared after creation, so only messages from the range-check pass are
        // counted.
        h.clearLog();
        // Only out-of-range cases appear in the log; refused values passed the range check.
        EXPECT_EQ(checkRange(inst), c.outOfRange ? std::vector<std::string>{c.name} : std::vector<std::string>{});
        const std::vector<std::string> errors = h.messageTexts(MessageTypeE_ERROR);
        if (!c.refusal.empty()) {
            ASSERT_EQ(errors.size(), 1u);
            // rfind(..., 0) == 0 is a starts-with test. The message must begin with "parameter ",
            // the refusal text and a newline.
            EXPECT_EQ(errors[0].rfind("parameter " + c.refusal + "\n", 0), 0u) << errors[0];
            EXPECT_EQ(h.exitRequests(), 1);
        } else {
            // The one ERROR allowed here is the range pass's own report for an out-of-range value.
            EXPECT_EQ(errors.size(), c.outOfRange ? 1u : 0u); // the range report
            EXPECT_EQ(h.exitRequests(), 0);
        }
        EXPECT_TRUE(h.messageTexts(MessageTypeE_WARNING).empty());
        md.pDestroyDevice(inst);
    }
}

// Every real parameter the equations read refuses a value that is not
// finite, through its range or its usable range; the placement parameters,
// which they do not read, take it.
TEST(TorvexCoreParams, NoParameterTheEquationsReadTakesAValueThatIsNotFinite)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const Default& d : kDefaults) {
        if (isInt(row(d.name))) continue;
        // Placement means a '$' name that is also unranged. $angle and $mfactor start with '$' but
        // have ranges, so they must refuse non-finite values like the rest.
        const bool placement = d.name[0] == '$' && kUnranged.count(d.name);
        for (const double v : {inf, -inf, double(NAN)}) {
            SCOPED_TRACE(std::string(d.name) + " = " + std::to_string(v));
            CoreHost h;
            Inst* inst = h.create({vxrtest::realAssn(d.name, v)});
            h.clearLog();
            const size_t logged = checkRange(inst).size();
            const int refused = h.exitRequests();
            // Each non-finite value must be caught exactly once, either logged by the range pass
            // or refused with an exit, never both. Placement parameters must be caught by neither.
            EXPECT_EQ(logged + static_cast<size_t>(refused), placement ? 0u : 1u);
            md.pDestroyDevice(inst);
        }
    }
}

// DTA has no range. One that leaves the thermal resistance's law, the
// logarithm of host temperature T (300.15 K) + DTA + EXRTH x the rise, at or
// below 0 K at the start of every analysis (no heating: the smoothed rise
// 0.0999933... K) is refused, naming DTA, its usable range with the ends at
// T and EXRTH, and the reason; one that leaves only the device temperature
// before self-heating there is warned about (the start's rise lifts it).
TEST(TorvexCoreParams, DtaBelowAbsoluteZeroIsRefusedOrWarnedAbout)
{
    // dta and exrth are assigned together; the bound depends on both.
    struct Case {
        double dta, exrth;
        const char* refusal; // the ERROR's start, "" for none
        const char* warning; // the WARNING's start, "" for none
    };
    // Trace of one case: with EXRTH = 0.5 the lower end is -(300.15 + 0.04999666) = -300.19999666.
    // So -300.19 is inside that bound and is not refused, but 300.15 - 300.19 = -0.04 K before
    // self-heating, which draws the warning.
    const Case cases[] = {
        {0.0, 0.0, "", ""}, {-300.0, 0.0, "", ""}, {1e3, 0.0, "", ""}, {-300.0, 1.0, "", ""},
        {-300.15, 0.0,
         "parameter 'DTA' = -300.15 is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] = "
         "(-300.15, 1e+78] at the host temperature T = 300.15 K and EXRTH = 0: every analysis starts from no "
         "self-heating, where the laws see the smoothed rise of the range's bound, and the thermal resistance's "
         "temperature law takes the logarithm of T + DTA + EXRTH x the rise, at or below 0 K there",
         ""},
        {-400.0, 0.0, "parameter 'DTA' = -400 is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] = "
                      "(-300.15, 1e+78]", ""},
        {-301.2345678, 0.0, "parameter 'DTA' = -301.2345678 is outside its usable range (-(T + 0.0999933328888889 "
                            "EXRTH), 1e+78] = (-300.15, 1e+78]", ""},
        // A rise the start never reaches does not make the start usable.
        {-1050.15, 0.5, "parameter 'DTA' = -1050.15 is outside its usable range (-(T + 0.0999933328888889 EXRTH), "
                        "1e+78] = (-300.199996666444, 1e+78] at the host temperature T = 300.15 K and EXRTH = 0.5", ""},
        {-301.2345678, 0.5, "parameter 'DTA' = -301.2345678 is outside its usable range", ""},
        {-300.2, 0.5, "parameter 'DTA' = -300.2 is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] "
                      "= (-300.199996666444, 1e+78]", ""},
        {-2000.0, 1.0, "parameter 'DTA' = -2000 is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] = "
                       "(-300.249993332889, 1e+78]", ""},
        // The start's rise lifts the thermal law's temperature: warned about.
        {-300.19, 0.5, "", "Parameter DTA = -300.19 puts the device temperature at -0.04 K"},
        {-300.2, 1.0, "", "Parameter DTA = -300.2 puts the device temperature at -0.05 K"},
        // Above the upper end, or not a number: refused, the range's lower end at T and EXRTH.
        {1e79, 0.5, "parameter 'DTA' = 1e+79 is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] = "
                    "(-300.199996666444, 1e+78] at the host temperature T = 300.15 K and EXRTH = 0.5: beyond it", ""},
        {NAN, 0.0, "parameter 'DTA' = nan is outside its usable range (-(T + 0.0999933328888889 EXRTH), 1e+78] = "
                   "(-300.15, 1e+78]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dta) + ", EXRTH " + std::to_string(c.exrth));
        CoreHost h;
        Inst* inst = h.create({vxrtest::realAssn("DTA", c.dta), vxrtest::realAssn("EXRTH", c.exrth)});
        h.clearLog();
        // DTA has no range, so the range pass logs nothing. Every outcome here comes from the
        // usable-range check.
        EXPECT_TRUE(checkRange(inst).empty());
        expectRefusal(h, c.refusal);
        // An empty case warning becomes an empty string, which expects no WARNING. Otherwise the
        // fixed tail is appended to the case's start.
        const std::string warning =
            *c.warning ? std::string(c.warning) +
                             " before self-heating (host temperature 300.15 K): the temperature laws need it above 0 K."
                       : std::string();
        vxrtest::expectOneMessageStartingWith(h, MessageTypeE_WARNING, warning.c_str());
        md.pDestroyDevice(inst);
    }
}

// RPW and LPW, each in range, whose p-well resistance RPW LPW / (2 LGF
// NCELL / NCELLR) lies outside [1e-20, 1e20] ohm (its conductance swamping
// or swamped by its node's row, or not finite at all) are refused, naming
// the one further from its default with the range that keeps the
// resistance usable at the other values; a resistance inside is used.
TEST(TorvexCoreParams, PwellResistanceOutsideItsBoundsIsRefused)
{
    using Values = std::vector<std::pair<const char*, double>>;
    struct Case {
        Values values;
        const char* refusal; // the ERROR's start, "" when used
    };
    // Worked numbers from the defaults: the factor 2 LGF NCELL / (NCELLR LPW) = 2e-4 / 1e-5 = 20,
    // so RPW's usable range is [2e-19, 2e21]. RPW 5e-324 with LPW 1e300 gives a resistance of
    // about 2.47e-20 ohm, inside [1e-20, 1e20], so that case is used.
    const Case cases[] = {
        {{{"RPW", 5e-324}}, "parameter 'RPW' = 5e-324 is outside its usable range [1e-20, 1e+20] x 2 LGF NCELL / "
                            "(NCELLR LPW) = [2e-19, 2e+21] at LPW = 1e-05, LGF = 0.0001 and NCELL / NCELLR = 1: the "
                            "p-well resistance RPW LPW / (2 LGF NCELL / NCELLR), here 0 ohm, must lie in [1e-20, "
                            "1e+20] ohm: the p-well resistance's conductance otherwise swamps, or is swamped by, the "
                            "rest of its node's row, and the solution no longer holds the node"},
        {{{"LPW", 5e-324}}, "parameter 'LPW' = 5e-324 is outside its usable range [1e-20, 1e+20] x 2 LGF NCELL / "
                            "(NCELLR RPW) = [2e-26, 2e+14] at RPW = 100, LGF = 0.0001 and NCELL / NCELLR = 1: the "
                            "p-well resistance RPW LPW / (2 LGF NCELL / NCELLR), here 2.47033e-318 ohm"},
        {{{"RPW", 1e-200}, {"LPW", 1e-200}}, "parameter 'RPW' = 1e-200 is outside its usable range [1e-20, 1e+20] x "
                                             "2 LGF NCELL / (NCELLR LPW) = [2e+176, 2e+216] at LPW = 1e-200"},
        {{{"RPW", 1e-300}}, "parameter 'RPW' = 1e-300 is outside its usable range"},
        {{{"RPW", 1e300}}, "parameter 'RPW' = 1e+300 is outside its usable range"},
        {{{"LPW", 1e-290}}, "parameter 'LPW' = 1e-290 is outside its usable range"},
        {{{"RPW", 1.9e-19}}, "parameter 'RPW' = 1.9e-19 is outside its usable range"},
        {{{"RPW", 2.1e-19}}, ""},
        {{{"RPW", 1.9e21}}, ""},
        {{{"RPW", 2.1e21}}, "parameter 'RPW' = 2.1e+21 is outside its usable range"},
        // The cell ratio divides the resistance: the usable range moves with it.
        {{{"RPW", 2.1e-19}, {"NCELL", 1e8}}, "parameter 'RPW' = 2.1e-19 is outside its usable range [1e-20, 1e+20] x "
                                             "2 LGF NCELL / (NCELLR LPW) = [2e-11, 2e+29] at LPW = 1e-05, LGF = 0.0001 "
                                             "and NCELL / NCELLR = 1e+08"},
        {{{"RPW", 5e-324}, {"LPW", 1e300}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.values[0].first) + " = " + std::to_string(c.values[0].second));
        CoreHost h;
        std::vector<VXR_ParamAssn> assns;
        // Every value is assigned as a real at creation, in the order the case lists them.
        for (const auto& [name, value] : c.values) assns.push_back(vxrtest::realAssn(name, value));
        Inst* inst = h.create(assns);
        h.clearLog();
        // Each value is inside its own range, so only the combined resistance check can refuse it.
        EXPECT_TRUE(checkRange(inst).empty());
        expectRefusal(h, c.refusal);
        md.pDestroyDevice(inst);
    }
}
