// Tests of the LAMBRET pad network module, driven through its descriptor by
// the shared recording host.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>

#include "LAMBRET_listing.h"
#include "LAMBRET_module.h"
#include "recording_host.h"


// The static-data test checks that the manifest's buildId points at this very array, so its
// address matters, not its characters; C linkage keeps the symbol's name unmangled.
extern "C" const char vxr_build_id[] = "0123456789abcdef0123456789abcdef";

namespace {

using namespace lambret;
using vxrtest::LoadKind;
using vxrtest::RecordingHost;
// Non-finite inputs for the range cases; NaN compares unequal even to itself, so the storage check
// further down tests NaN with std::isnan instead of ==.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Every test drives the module only through this descriptor's function pointers and tables, the
// way a host would.
const VXR_ModuleDescriptor& md = ModuleInfo;

// Deleter that hands the instance back through the descriptor's pDestroyDevice, so each InstPtr is
// destroyed by the module itself when it leaves scope.
struct DestroyInst {
    void operator()(VXR_DeviceInst* i) const { md.pDestroyDevice(i); }
};
using InstPtr = std::unique_ptr<VXR_DeviceInst, DestroyInst>;

// Fixture holding one recording host and its three terminals; tests build instances with create()
// or built() and inspect the host's log and the module's private record.
class Pad : public ::testing::Test {
protected:
    RecordingHost host;
    // Terminal order is ext, int, bulk; index 2 is the port the descriptor names BULK, which the
    // missing-terminal test leaves out.
    VXR_StateVar* terms[3] = {host.terminal("ext"), host.terminal("int"), host.terminal("bulk")};

    // Always passes all three terminals with no widths; an empty assignment list goes in as count
    // 0, so the data pointer is not read.
    InstPtr create(std::vector<VXR_ParamAssn> assn = {}) {
        return InstPtr(md.pCreateInstance("N1", host.sim(), nullptr, 3, nullptr, terms,
                                          static_cast<int>(assn.size()), assn.data(), 0, 0));
    }
    // The host's order for one instance up to the stamp.
    void build(VXR_DeviceInst* inst) {
        // Topology is finalized before branches are created, and the stamp comes last because it
        // asks the host for the load handles; the first test pins this order through the host
        // trace.
        md.pFinalizeTopology(inst, nullptr);
        md.pCreateBranches(inst, nullptr);
        md.pReportNodalInfo(inst);
        md.pReportTopology(inst);
        md.pSetStamp(inst, nullptr);
    }
    // create() followed by build(), for tests that need load handles before calling the load
    // functions.
    InstPtr built(std::vector<VXR_ParamAssn> assn = {}) {
        InstPtr inst = create(std::move(assn));
        build(inst.get());
        return inst;
    }
    // Reaches the module's private record so tests can check givenBits, parameters and handles
    // directly.
    static PrivateData__module1* pd(const InstPtr& i) { return lambretPrivate(i.get()); }
    // Linear search of the descriptor's parameter table by name; an unknown name records a test
    // failure and returns row 0 so the test can go on.
    static int row(const char* name) {
        for (int r = 0; r < md.numOfParams; ++r)
            if (!std::strcmp(md.paramDescArray[r].name, name)) return r;
        ADD_FAILURE() << name;
        return 0;
    }
    // Writes x[u] as the host solution of unknown u through lambretStateVar, so the array must
    // follow the unknowns' index order.
    void setSolution(VXR_DeviceInst* inst, const double (&x)[kNumUnknowns]) {
        for (int u = 0; u < kNumUnknowns; ++u) host.setSolution(lambretStateVar(inst, u), x[u]);
    }
};

// Shorthands for the host's real and integer parameter assignments.
VXR_ParamAssn real(const char* n, double v) { return RecordingHost::real(n, v); }
VXR_ParamAssn integer(const char* n, int v) { return RecordingHost::integer(n, v); }

// The batch loads recorded since the last clearLog(), as "kind count".
std::vector<std::string> batchSizes(const RecordingHost& h) {
    std::vector<std::string> out;
    for (const vxrtest::BatchRecord& b : h.batches())
        out.push_back(std::string(vxrtest::toString(b.kind)) + " " + std::to_string(b.handles.size()));
    return out;
}

// Pins the full sequence of host calls during build: four nodes, three voltage branches,
// disciplines, eight topology reports, then 11 rhs pairs, 4 charge pairs, 13 DC quartets and 4 DDT
// quartets, numbered h0 to h31 in request order.
TEST_F(Pad, HostSeesTheTopologyAndStampCallsInOrder) {
    InstPtr inst = create();
    // Clearing after create() leaves only build()'s calls in the trace.
    host.clearLog();
    build(inst.get());
    const std::vector<std::string> expected = {
        "setupNode BULKINT", "setupNode N1", "setupNode N2", "setupNode N3",
        "createBranch br_EXT_N3_i (ext, N3) voltage dup=1", "createBranch br_N2_N1_i (N2, N1) voltage dup=1",
        "createBranch br_N3_N2_i (N3, N2) voltage dup=1", "reportDiscipline bulk electrical",
        "reportDiscipline BULKINT electrical", "reportDiscipline ext electrical",
        "reportDiscipline int electrical", "reportDiscipline N1 electrical", "reportDiscipline N2 electrical",
        "reportDiscipline N3 electrical", "reportTopology _ub_BULKINT_BULK_i (BULKINT, bulk) DC_RES",
        "reportTopology _ub_EXT_BULKINT_i (ext, BULKINT) DC_OPEN",
        "reportTopology _ub_N1_INT_i (N1, int) DC_RES", "reportTopology _ub_N2_INT_i (N2, int) DC_RES",
        "reportTopology _ub_N3_INT_i (N3, int) DC_RES", "reportTopology br_EXT_N3_i (ext, N3) DC_RES",
        "reportTopology br_N2_N1_i (N2, N1) DC_RES", "reportTopology br_N3_N2_i (N3, N2) DC_RES",
        "getRhsPair(BULKINT, bulk) -> h0", "getRhsPair(ext, BULKINT) -> h1", "getRhsPair(ext, N3) -> h2",
        "getRhsPair(N1, int) -> h3", "getRhsPair(N2, int) -> h4", "getRhsPair(N2, N1) -> h5",
        "getRhsPair(N3, int) -> h6", "getRhsPair(N3, N2) -> h7", "getRhsPair(br_EXT_N3_i, gnd) -> h8",
        "getRhsPair(br_N2_N1_i, gnd) -> h9", "getRhsPair(br_N3_N2_i, gnd) -> h10",
        "getRhsPairQ(ext, BULKINT) -> h11", "getRhsPairQ(br_EXT_N3_i, gnd) -> h12",
        "getRhsPairQ(br_N2_N1_i, gnd) -> h13", "getRhsPairQ(br_N3_N2_i, gnd) -> h14",
        "getDerivQuartet(BULKINT, bulk, BULKINT, bulk, DC) -> h15",
        "getDerivQuartet(ext, N3, br_EXT_N3_i, gnd, DC) -> h16",
        "getDerivQuartet(N1, int, N1, int, DC) -> h17", "getDerivQuartet(N2, int, N2, int, DC) -> h18",
        "getDerivQuartet(N2, N1, br_N2_N1_i, gnd, DC) -> h19", "getDerivQuartet(N3, int, N3, int, DC) -> h20",
        "getDerivQuartet(N3, N2, br_N3_N2_i, gnd, DC) -> h21",
        "getDerivQuartet(br_EXT_N3_i, gnd, ext, N3, DC) -> h22",
        "getDerivQuartet(br_EXT_N3_i, gnd, br_EXT_N3_i, gnd, DC) -> h23",
        "getDerivQuartet(br_N2_N1_i, gnd, N2, N1, DC) -> h24",
        "getDerivQuartet(br_N2_N1_i, gnd, br_N2_N1_i, gnd, DC) -> h25",
        "getDerivQuartet(br_N3_N2_i, gnd, N3, N2, DC) -> h26",
        "getDerivQuartet(br_N3_N2_i, gnd, br_N3_N2_i, gnd, DC) -> h27",
        "getDerivQuartet(ext, BULKINT, ext, BULKINT, DDT) -> h28",
        "getDerivQuartet(br_EXT_N3_i, gnd, br_EXT_N3_i, gnd, DDT) -> h29",
        "getDerivQuartet(br_N2_N1_i, gnd, br_N2_N1_i, gnd, DDT) -> h30",
        "getDerivQuartet(br_N3_N2_i, gnd, br_N3_N2_i, gnd, DDT) -> h31",
    };
    // The whole vector is compared, so any reordering, extra or missing call fails.
    EXPECT_EQ(host.trace(), expected);
    for (const vxrtest::NodeRecord& n : host.nodes()) EXPECT_EQ(n.info, VXR_NODAL_INFO_NONE) << n.name;
    // Every handle is linear but the four charge pairs.
    ASSERT_EQ(host.handles().size(), 32u);
    for (size_t i = 0; i < host.handles().size(); ++i)
        EXPECT_EQ(host.handles()[i].dep, i >= 11 && i < 15 ? NONLIN_DEP : LIN_DEP) << i;
    EXPECT_TRUE(host.messages().empty());
    // No load has run yet, so every module variable is still zero.
    for (double v : pd(inst)->moduleVars) EXPECT_EQ(v, 0.0);
}

TEST_F(Pad, HostWithoutTopologyReportGetsNoTopologyCalls) {
    // With the host's pReportTopology pointer null, build must skip the report rather than call
    // through it; the test passes only if no ReportTopology call is counted.
    host.sim()->pReportTopology = nullptr;
    InstPtr inst = built();
    EXPECT_EQ(host.count(vxrtest::Call::ReportTopology), 0u);
}

TEST_F(Pad, DuplicateBranchDropsItsReportAndCouplingButKeepsItsRow) {
    // The host reports br_N2_N1_i as created twice, which the module records as DUP_B1 set and
    // DUP_B2 clear.
    host.setBranchDupCount("br_N2_N1_i", 2);
    InstPtr inst = built({real("$mfactor", 2.0)});
    EXPECT_EQ(pd(inst)->dupBranch[DUP_B1], 1);
    EXPECT_EQ(pd(inst)->dupBranch[DUP_B2], 0);
    for (const vxrtest::TopologyRecord& t : host.topology()) EXPECT_NE(t.name, "br_N2_N1_i");

    // Arbitrary solution with $mfactor 2; the last three entries are branch currents, the rest
    // potentials.
    const double x[kNumUnknowns] = {0.3, -0.2, 0.05, 0.1, 0.7, -0.4, 0.25, 1e-3, -2e-3, 3e-3};
    setSolution(inst.get(), x);
    md.pGenLoad(inst.get(), host.loader());
    PrivateData__module1* p = pd(inst);
    const auto rhs = host.lastBatch(LoadKind::RhsPair), jac = host.lastBatch(LoadKind::DerivQuartet);
    // The duplicated branch's coupling is zeroed: row 9's pair and the quartets at stamp entries 9
    // and 10 (row 9 on U_B1, row 6 on N2 minus N1) all load 0.
    EXPECT_EQ(rhs.at(p->rhsPairs[9]), 0.0);
    EXPECT_EQ(jac.at(p->derivQuartets[9]), 0.0);
    EXPECT_EQ(jac.at(p->derivQuartets[10]), 0.0);
    // Row 6 keeps its 1e-12 ohm series term: 2 times 1e-12 times the U_B1 current, with quartet 5
    // carrying its derivative 2 times 1e-12.
    EXPECT_EQ(rhs.at(p->rhsPairs[6]), 2.0 * (1e-12 * x[U_B1]));
    EXPECT_EQ(jac.at(p->derivQuartets[5]), 2.0 * 1e-12);
    // The other branches keep their coupling.
    EXPECT_EQ(rhs.at(p->rhsPairs[10]), 2.0 * x[U_B2]);
    // Quartet 12 is row 4's dependence on N3 minus N2, which the unduplicated branch keeps at
    // -$mfactor, here -2.
    EXPECT_EQ(jac.at(p->derivQuartets[12]), -2.0);
}

// Two terminals come with a widths array, so the module treats the short list as a count error:
// one ERROR, one exit request with code 1, and port 2 left as UNCONNECTED_SV until build gives it
// an isolated node.
TEST_F(Pad, MissingTerminalWithWidthsIsReportedAndGetsAnIsolatedNode) {
    // Host arrays sized for the two terminals given: nothing may read past them.
    auto given = std::make_unique<VXR_StateVar*[]>(2);
    given[0] = terms[0];
    given[1] = terms[1];
    // Zero-initialized widths for just the two given terminals.
    auto widths = std::make_unique<int[][3]>(2);
    InstPtr inst(md.pCreateInstance("N1", host.sim(), nullptr, 2, widths.get(), given.get(), 0, nullptr, 0, 0));
    ASSERT_TRUE(inst);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].type, MessageTypeE_ERROR);
    EXPECT_NE(host.messages()[0].text.find("Expected 3 ports; received at least 2 ports instead."),
              std::string::npos);
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].request, "exit");
    EXPECT_EQ(host.requests()[0].code, 1);
    EXPECT_EQ(inst->pPorts[2], UNCONNECTED_SV);

    // Building replaces the unconnected bulk port with an isolated node named BULK.
    build(inst.get());
    VXR_StateVar* bulk = inst->pPorts[2];
    ASSERT_NE(bulk, UNCONNECTED_SV);
    EXPECT_TRUE(bulk->isIsolatedPort);
    EXPECT_STREQ(bulk->varName, "BULK");

    host.setSolution(terms[0], 1.0);
    // BULKINT is left at 0 and bulk set to 0.5, so the (BULKINT, bulk) row loads (0 - 0.5) /
    // RPADSUB = -0.5 / 6.0 with the default 6 ohm.
    host.setSolution(bulk, 0.5);
    host.clearLog();
    md.pGenLoad(inst.get(), host.loader());
    // One batch each for rhs pairs, charge pairs, quartets and charge quartets.
    EXPECT_EQ(host.batches().size(), 4u);
    EXPECT_EQ(host.lastBatch(LoadKind::RhsPair).at(pd(inst)->rhsPairs[1]), -0.5 / 6.0);
    // The isolated node's name is handed to the host.
    ASSERT_EQ(host.nodes()[0].sv, bulk);
    // The test releases the name through the library's VXR_free; the record exposes it as const
    // char*, hence the cast.
    VXR_free(const_cast<char*>(host.nodes()[0].libName));
}

TEST_F(Pad, FewerTerminalsWithoutWidthsIsNotACountError) {
    // Without a widths array, two terminals pass with no message and the third port is simply left
    // unconnected.
    InstPtr inst(md.pCreateInstance("N1", host.sim(), nullptr, 2, nullptr, terms, 0, nullptr, 0, 0));
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(inst->pPorts[2], UNCONNECTED_SV);
}

// A fresh instance has no given bits, the default parameter values, and recomputeInvar set.
TEST_F(Pad, DefaultsAndGivenBits) {
    InstPtr inst = create();
    PrivateData__module1* p = pd(inst);
    EXPECT_EQ(p->givenBits, 0);
    EXPECT_EQ(p->realParams[LOC_CPAD], 82e-15);
    EXPECT_EQ(p->realParams[LOC_RPADSUB], 6.0);
    EXPECT_EQ(p->realParams[LOC_LPAD2], 48.84e-12);
    EXPECT_EQ(p->realParams[LOC_RPAD3], 3.605);
    EXPECT_EQ(p->realParams[LOC_MFACTOR], 1.0);
    EXPECT_EQ(p->intParams[LOC_HFLIP], 1);
    EXPECT_EQ(p->recomputeInvar, 1);

    std::vector<VXR_ParamAssn> a = {real("RPAD2", 2.5), integer("$vflip", -1), integer("CPAD", 1)};
    md.pResetParameters(inst.get(), 3, a.data());
    // Given bits are indexed by the parameter's row in the sorted table, not by its storage
    // location.
    EXPECT_EQ(p->givenBits, (1u << row("RPAD2")) | (1u << row("$vflip")) | (1u << row("CPAD")));
    EXPECT_EQ(md.pGetRealParam(inst.get(), md.paramDescArray[row("RPAD2")].paramLocation), 2.5);
    EXPECT_EQ(md.pGetIntParam(inst.get(), md.paramDescArray[row("$vflip")].paramLocation), -1);
    EXPECT_EQ(p->realParams[LOC_CPAD], 1.0);

    // Resetting with no assignments clears every given bit and restores defaults, e.g. RPAD2 back
    // to 0.8146.
    md.pResetParameters(inst.get(), 0, nullptr);
    EXPECT_EQ(p->givenBits, 0);
    EXPECT_EQ(p->realParams[LOC_RPAD2], 0.8146);
}

TEST_F(Pad, ParameterTableIsSortedAndAddressesTheRecord) {
    // 14 rows plus a terminating row with an invalid type and a null name.
    EXPECT_EQ(md.numOfParams, 14);
    EXPECT_EQ(md.paramDescArray[14].paramType, VXR_INVALID_PARAM);
    EXPECT_EQ(md.paramDescArray[14].name, nullptr);
    // Strictly ascending names, so the table also holds no duplicate.
    for (int r = 1; r < md.numOfParams; ++r)
        EXPECT_LT(std::strcmp(md.paramDescArray[r - 1].name, md.paramDescArray[r].name), 0);
    InstPtr inst = create();
    // Every row's location reaches its own value through modify and get.
    for (int r = 0; r < md.numOfParams; ++r) {
        const VXR_ParamDesc& d = md.paramDescArray[r];
        EXPECT_EQ(d.intrinsicParamLocation, d.paramLocation);
        int flag = 0;
        if (d.paramType == VXR_REAL_PARAM) {
            md.pModifyRealParam(inst.get(), d.paramLocation, 100.0 + r, &flag);
            EXPECT_EQ(md.pGetRealParam(inst.get(), d.paramLocation), 100.0 + r) << d.name;
        } else {
            md.pModifyIntParam(inst.get(), d.paramLocation, -1, &flag);
            EXPECT_EQ(md.pGetIntParam(inst.get(), d.paramLocation), -1) << d.name;
        }
        EXPECT_TRUE(pd(inst)->givenBits & (1u << r)) << d.name;
    }
}

TEST_F(Pad, OutOfTableLocationsStoreAndReadNothing) {
    InstPtr inst = create();
    PrivateData__module1 before = *pd(inst);
    int flag = 0;
    // Real location 12 and integer location -1 lie outside the tables: the flag is set to 1 and
    // nothing is stored.
    md.pModifyRealParam(inst.get(), 12, 5.0, &flag);
    EXPECT_EQ(flag, 1);
    flag = 0;
    md.pModifyIntParam(inst.get(), -1, 5, &flag);
    EXPECT_EQ(flag, 1);
    // A null flag pointer must be accepted both for a bad location and for an out-of-range value
    // at a valid one.
    md.pModifyRealParam(inst.get(), 99, 5.0, nullptr);
    md.pModifyRealParam(inst.get(), 0, 400.0, nullptr); // out of range value, no flag pointer
    // Reads at these locations return 0.
    EXPECT_EQ(md.pGetRealParam(inst.get(), 12), 0.0);
    EXPECT_EQ(md.pGetIntParam(inst.get(), 2), 0);
    // Slot 0 is skipped because the 400.0 write changed it; the 11 slots after it and the integer
    // table must match the snapshot.
    EXPECT_EQ(std::memcmp(pd(inst)->realParams + 1, before.realParams + 1, 11 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(pd(inst)->intParams, before.intParams, sizeof before.intParams), 0);
}

// One range-check case: the parameter, the value written, whether it lies in the declared range,
// and for an invalid case the text the report prints for it.
struct RangeCase {
    const char* name;
    double value;
    bool valid;
    const char* shown = ""; // the value as the out-of-range report writes it
};

// The range of each parameter as the out-of-range report writes it.
std::string rangeText(const std::string& name) {
    if (name == "CPAD") return "[1e-18, inf)";
    if (name.rfind("RPAD", 0) == 0) return "[1e-12, inf)";
    if (name.rfind("LPAD", 0) == 0) return "(-inf, inf)";
    if (name == "$mfactor") return "(0, inf)";
    if (name == "$angle") return "[0, 360)";
    return "{-1, 1}";
}

// Each case gets a fresh instance: the value is stored as given even when out of range, the flag
// reports validity, the given bit and recomputeInvar are set, and pCheckRange adds one log entry
// and one ERROR for an invalid value.
TEST_F(Pad, RangeBoundariesPerParameterClass) {
    const RangeCase cases[] = {
        // capacitance [1e-18, DBL_MAX] (usable up to 1e15)
        {"CPAD", 1e-18, true}, {"CPAD", 9.9e-19, false, "9.9e-19"}, {"CPAD", 1e15, true},
        {"CPAD", kInf, false, "inf"}, {"CPAD", kNaN, false, "nan"},
        // resistances [1e-12, DBL_MAX]
        {"RPADSUB", 1e-12, true}, {"RPADSUB", 0.99e-12, false, "9.9e-13"}, {"RPAD1", 0.0, false, "0"},
        {"RPAD2", DBL_MAX, true}, {"RPAD3", kInf, false, "inf"}, {"RPAD3", kNaN, false, "nan"},
        {"RPAD1", -1.0, false, "-1"},
        // inductances [-DBL_MAX, DBL_MAX] (usable within 1e288)
        {"LPAD1", -1e-9, true}, {"LPAD2", -1e288, true}, {"LPAD3", 1e288, true}, {"LPAD1", kInf, false, "inf"},
        {"LPAD2", -kInf, false, "-inf"}, {"LPAD3", kNaN, false, "nan"},
        // $mfactor (0, DBL_MAX] (usable up to 1e20)
        {"$mfactor", 0.0, false, "0"}, {"$mfactor", 1e-280, true}, {"$mfactor", 1e20, true},
        {"$mfactor", kInf, false, "inf"}, {"$mfactor", -1.0, false, "-1"}, {"$mfactor", kNaN, false, "nan"},
        // $angle [0, 360)
        {"$angle", 0.0, true}, {"$angle", 359.99999, true}, {"$angle", 360.0, false, "360"},
        {"$angle", -1e-300, false, "-1e-300"}, {"$angle", kNaN, false, "nan"},
        // flips: -1 or 1
        {"$hflip", -1, true}, {"$hflip", 1, true}, {"$hflip", 0, false, "0"}, {"$vflip", 2, false, "2"},
        {"$vflip", -2, false, "-2"},
        // positions are never checked
        {"$xposition", kNaN, true}, {"$yposition", -kInf, true},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        InstPtr inst = create();
        const VXR_ParamDesc& d = md.paramDescArray[row(c.name)];
        int flag = 0;
        pd(inst)->recomputeInvar = 0;
        if (d.paramType == VXR_REAL_PARAM) {
            md.pModifyRealParam(inst.get(), d.paramLocation, c.value, &flag);
            const double stored = md.pGetRealParam(inst.get(), d.paramLocation);
            EXPECT_TRUE(stored == c.value || (std::isnan(stored) && std::isnan(c.value))); // stored as given
        } else {
            // Integer parameters take the case value truncated to int, so $vflip 2.0 becomes 2.
            md.pModifyIntParam(inst.get(), d.paramLocation, static_cast<int>(c.value), &flag);
            EXPECT_EQ(md.pGetIntParam(inst.get(), d.paramLocation), static_cast<int>(c.value));
        }
        EXPECT_EQ(flag, c.valid ? 0 : 1);
        EXPECT_TRUE(pd(inst)->givenBits & (1u << row(c.name)));
        EXPECT_EQ(pd(inst)->recomputeInvar, 1);

        // Capacity 4 is more than the single violation each case can produce.
        VXR_ErrorLog* log = VXR_createErrorLog(4, host.sim());
        host.clearLog();
        md.pCheckRange(inst.get(), log);
        ASSERT_EQ(log->length, c.valid ? 0 : 1);
        if (!c.valid) {
            EXPECT_STREQ(log->errorStr[0], c.name);
            EXPECT_EQ(log->errorInst[0], inst.get());
            // One ERROR about the instance, naming the value and the range.
            ASSERT_EQ(host.messages().size(), 1u);
            EXPECT_EQ(host.messages()[0].type, MessageTypeE_ERROR);
            // rfind with position 0 finds only a match at the start, so this checks the message's
            // prefix up to the instance tag.
            EXPECT_EQ(host.messages()[0].text.rfind(std::string("parameter '") + c.name + "' = " + c.shown +
                                                        " is out of range " + rangeText(c.name) + "\n   [ instance ",
                                                    0),
                      0u)
                << host.messages()[0].text;
        } else {
            EXPECT_TRUE(host.messages().empty());
        }
        VXR_freeErrorLog(log);
    }
}

// Every derivative the loads hand over is $mfactor times a coefficient (the
// capacitance, an inductance, a conductance, the 1e-12 ohm series
// resistance or 1). A $mfactor in range that takes the least of them below
// 1e-298 (near the least normal double the host's sums lose digits, below
// it the host takes a derivative as 0), or that lies
// above 1e20, where the sections' branch equations swamp the circuit's own
// conductances, is refused at the range check, naming $mfactor and the
// usable range at the instance's values, with one exit request; so is a
// coefficient beyond its own usable range, naming it. The log stays empty.
TEST_F(Pad, ValuesOutsideTheUsableRangesAreRefused) {
    struct Case {
        std::vector<VXR_ParamAssn> params;
        // Empty string means the values are accepted with no message.
        const char* refusal; // the text up to the reason, "" when used
    };
    const std::string mfactorReason =
        ": every derivative loaded is $mfactor times CPAD, abs(LPAD1 .. LPAD3), 1 / RPADSUB, 1 / RPAD1 .. 1 / RPAD3, "
        "1e-12 or 1, c the least of these at or above 1e-298, and must stay so: the host's sums of their products "
        "keep their digits there (it takes a subnormal one as 0); above the upper end the sections' branch equations "
        "outweigh the circuit's own conductances by more than the doubles resolve";
    const std::string usableReason = ": beyond it the branch's terms outweigh the rest of their rows by more than the "
                                     "doubles resolve, or leave the normal doubles, at the frequencies and time steps "
                                     "of a run";
    // At the defaults the least coefficient is CPAD, 8.2e-14, so the lower end is 1e-298 / 8.2e-14
    // = 1.2195...e-285; 1.2196e-285 passes and 1e-298 is refused.
    const std::string defaults = " is outside its usable range [1e-298 / c, 1e+20] = [1.219512195121951e-285, 1e+20] "
                                 "at c = 8.2e-14" + mfactorReason;
    const std::string m298 = "parameter '$mfactor' = 1e-298" + defaults;
    const std::string mMin = "parameter '$mfactor' = 5e-324" + defaults;
    const std::string mMax = "parameter '$mfactor' = 1.7976931348623157e+308" + defaults;
    const std::string mBig = "parameter '$mfactor' = 1.0000000000000002e+20" + defaults;
    // With CPAD 1e-9 and RPAD1 1e-12 (conductance 1e12), the least coefficient is the 1e-12 series
    // term, so the lower end becomes 1e-298 / 1e-12, printed as 9.999999999999999e-287; 1e-286
    // passes and 9e-287 does not.
    const std::string mSeries = "parameter '$mfactor' = 9e-287 is outside its usable range [1e-298 / c, 1e+20] = "
                                "[9.999999999999999e-287, 1e+20] at c = 1e-12" + mfactorReason;
    const std::string cpad = "parameter 'CPAD' = 1000000000000000.1 is outside its usable range [1e-18, 1e+15]" +
                             usableReason;
    const std::string lpad = "parameter 'LPAD2' = -1e+289 is outside its usable range [-1e+288, 1e+288]" +
                             usableReason;
    const std::string rpadsub = "parameter 'RPADSUB' = 1.7976931348623157e+308 is outside its usable range [1e-12, "
                                "1e+300]" + usableReason;
    // The upper end is inclusive: 1e20 passes and the next double above it is refused.
    const Case cases[] = {
        {{real("$mfactor", 1.0)}, ""},
        {{real("$mfactor", 1e-280)}, ""},
        {{real("$mfactor", 1.2196e-285)}, ""},
        {{real("$mfactor", 1e-298)}, m298.c_str()},
        {{real("$mfactor", 5e-324)}, mMin.c_str()},
        {{real("$mfactor", 1e20)}, ""},
        {{real("$mfactor", std::nextafter(1e20, 1e21))}, mBig.c_str()},
        {{real("$mfactor", DBL_MAX)}, mMax.c_str()},
        // The least coefficient is the series resistance once CPAD is above it.
        {{real("$mfactor", 1e-286), real("CPAD", 1e-9), real("RPAD1", 1e-12)}, ""},
        {{real("$mfactor", 9e-287), real("CPAD", 1e-9), real("RPAD1", 1e-12)}, mSeries.c_str()},
        // An inductance of 0 and a conductance below the least derivative
        // are no coefficient to keep.
        {{real("$mfactor", 1e-280), real("LPAD2", 0.0), real("RPAD2", 1e299)}, ""},
        // The coefficients' own usable ranges, ends included; a refused one
        // leaves $mfactor unjudged.
        {{real("CPAD", 1e15), real("LPAD1", 1e288), real("LPAD3", -1e288), real("RPADSUB", 1e300)}, ""},
        {{real("CPAD", std::nextafter(1e15, 1e16))}, cpad.c_str()},
        {{real("LPAD2", -1e289), real("$mfactor", DBL_MAX)}, lpad.c_str()},
        {{real("RPADSUB", DBL_MAX)}, rpadsub.c_str()},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE("case " + std::to_string(k));
        InstPtr inst = built(c.params);
        VXR_ErrorLog* log = VXR_createErrorLog(4, host.sim());
        host.clearLog();
        md.pCheckRange(inst.get(), log);
        // Every value here lies inside its declared range, so refusals go out as a message and an
        // exit request, never into the error log.
        EXPECT_EQ(log->length, 0);
        if (*c.refusal) {
            ASSERT_EQ(host.messages().size(), 1u);
            EXPECT_EQ(host.messages()[0].type, MessageTypeE_ERROR);
            EXPECT_EQ(host.messages()[0].text.rfind(std::string(c.refusal) + "\n   [ instance ", 0), 0u)
                << host.messages()[0].text;
            EXPECT_EQ(host.exitRequests(), 1);
        } else {
            EXPECT_TRUE(host.messages().empty());
            EXPECT_EQ(host.exitRequests(), 0);
        }
        VXR_freeErrorLog(log);
    }
}

TEST_F(Pad, ErrorLogReceivesViolationsInTestOrderUntilFull) {
    // Four violations given in one order; the log records them in the module's check order:
    // $vflip, $angle, CPAD, RPAD3.
    InstPtr inst = built({real("RPAD3", 0.0), real("CPAD", 0.0), integer("$vflip", 0), real("$angle", 400.0)});
    VXR_ErrorLog* one = VXR_createErrorLog(1, host.sim());
    // Capacity 1 keeps only the first violation, and a second check on the full log adds nothing.
    md.pCheckRange(inst.get(), one);
    ASSERT_EQ(one->length, 1);
    EXPECT_STREQ(one->errorStr[0], "$vflip");
    md.pCheckRange(inst.get(), one); // already full: untouched
    EXPECT_EQ(one->length, 1);
    VXR_freeErrorLog(one);

    VXR_ErrorLog* all = VXR_createErrorLog(8, host.sim());
    md.pCheckRange(inst.get(), all);
    ASSERT_EQ(all->length, 4);
    EXPECT_STREQ(all->errorStr[1], "$angle");
    EXPECT_STREQ(all->errorStr[2], "CPAD");
    EXPECT_STREQ(all->errorStr[3], "RPAD3");
    VXR_freeErrorLog(all);
}

// The stamp as a matrix: d(row)/d(unknown) implied by the quartet handles.
struct StampEntry {
    // Quartet k adds its value v at (row, plus) and -v at (row, minus); minus is -1 when the entry
    // depends on one unknown alone, a branch current.
    int row, plus, minus;
};
// Entry k belongs to derivQuartets[k]; e.g. entry 8, {2, U_EXT, U_N3}, makes row 2 change by +v
// per volt on ext and -v per volt on N3.
constexpr StampEntry kStamp[kNumJac] = {
    {1, U_BULKINT, U_BULK}, {2, U_B3, -1}, {3, U_N3, U_INT}, {4, U_B2, -1}, {5, U_N2, U_INT},
    {6, U_B1, -1},          {7, U_N1, U_INT}, {8, U_B3, -1}, {2, U_EXT, U_N3}, {9, U_B1, -1},
    {6, U_N2, U_N1},        {10, U_B2, -1}, {4, U_N3, U_N2},
};
// Charge rows: row 0 depends on ext minus BULKINT, rows 1 to 3 each on one branch current.
constexpr StampEntry kStampQ[kNumJacQ] = {{0, U_EXT, U_BULKINT}, {1, U_B3, -1}, {2, U_B2, -1}, {3, U_B1, -1}};

// Builds the Jacobian from the quartet values through the stamp tables and compares it with
// central differences of the rhs-only load, first without duplicates and then with br_N3_N2_i
// reported three times, so a dropped coupling must vanish from the rhs as well.
TEST_F(Pad, JacobianAgreesWithFiniteDifferencesOfTheRhsLoad) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> volts(-2.0, 2.0), amps(-0.1, 0.1);
    for (const char* dup : {"", "br_N3_N2_i"}) {
        RecordingHost local;
        local.recordGetSol(false);
        if (*dup) local.setBranchDupCount(dup, 3);
        VXR_StateVar* t[3] = {local.terminal("ext"), local.terminal("int"), local.terminal("bulk")};
        // Non-default values, including a negative inductance, so the coefficients differ from the
        // defaults.
        std::vector<VXR_ParamAssn> a = {real("$mfactor", 1.75), real("LPAD2", -3e-10), real("RPAD1", 0.05)};
        InstPtr inst(md.pCreateInstance("N1", local.sim(), nullptr, 3, nullptr, t, 3, a.data(), 0, 0));
        // Topology and nodal reports are skipped; finalize, branches and stamp are enough to get
        // every handle.
        md.pFinalizeTopology(inst.get(), nullptr);
        md.pCreateBranches(inst.get(), nullptr);
        md.pSetStamp(inst.get(), nullptr);
        const PrivateData__module1* p = lambretPrivate(inst.get());
        for (int trial = 0; trial < 4; ++trial) {
            double x[kNumUnknowns];
            // Potentials in [-2, 2] volts, branch currents in [-0.1, 0.1]; unknowns from U_B3 on
            // are the currents.
            for (int u = 0; u < kNumUnknowns; ++u) x[u] = u < U_B3 ? volts(rng) : amps(rng);
            auto setX = [&](const double* xs) {
                for (int u = 0; u < kNumUnknowns; ++u) local.setSolution(lambretStateVar(inst.get(), u), xs[u]);
            };
            setX(x);
            local.clearLog();
            md.pGenLoad(inst.get(), local.loader());
            const auto jac = local.lastBatch(LoadKind::DerivQuartet), jacQ = local.lastBatch(LoadKind::DerivQuartetQ);
            // Zero-initialized so that several quartets landing in the same cell accumulate.
            double J[kNumRhs][kNumUnknowns] = {}, JQ[kNumRhsQ][kNumUnknowns] = {};
            for (int k = 0; k < kNumJac; ++k) {
                const double v = jac.at(p->derivQuartets[k]);
                J[kStamp[k].row][kStamp[k].plus] += v;
                if (kStamp[k].minus >= 0) J[kStamp[k].row][kStamp[k].minus] -= v;
            }
            for (int k = 0; k < kNumJacQ; ++k) {
                const double v = jacQ.at(p->derivQuartetsQ[k]);
                JQ[kStampQ[k].row][kStampQ[k].plus] += v;
                if (kStampQ[k].minus >= 0) JQ[kStampQ[k].row][kStampQ[k].minus] -= v;
            }
            for (int u = 0; u < kNumUnknowns; ++u) {
                // Smaller step for currents; central differences are exact for linear rows apart
                // from rounding.
                const double h = u < U_B3 ? 1e-4 : 1e-6;
                double xp[kNumUnknowns], xm[kNumUnknowns];
                std::copy(x, x + kNumUnknowns, xp);
                std::copy(x, x + kNumUnknowns, xm);
                xp[u] += h;
                xm[u] -= h;
                setX(xp);
                local.clearLog();
                md.pGenLoadRHS(inst.get(), local.loader());
                const auto rp = local.lastBatch(LoadKind::RhsPair), qp = local.lastBatch(LoadKind::RhsPairQ);
                setX(xm);
                local.clearLog();
                md.pGenLoadRHS(inst.get(), local.loader());
                const auto rm = local.lastBatch(LoadKind::RhsPair), qm = local.lastBatch(LoadKind::RhsPairQ);
                for (int r = 0; r < kNumRhs; ++r) {
                    // E.g. a row with coefficient 1/6 on unknown u moves by 2h / 6 between the two
                    // loads, so fd = 1/6.
                    const double fd = (rp.at(p->rhsPairs[r]) - rm.at(p->rhsPairs[r])) / (2 * h);
                    EXPECT_NEAR(fd, J[r][u], 1e-7 * std::max(1.0, std::fabs(J[r][u])))
                        << "dup " << dup << " row " << r << " unknown " << u;
                }
                for (int r = 0; r < kNumRhsQ; ++r) {
                    const double fd = (qp.at(p->rhsPairsQ[r]) - qm.at(p->rhsPairsQ[r])) / (2 * h);
                    // Charge derivatives are of order 1e-13 to 1e-10, so the tolerance is relative
                    // with a 1e-12 floor instead of the floor of 1 used for the DC rows.
                    EXPECT_NEAR(fd, JQ[r][u], 1e-6 * std::max(1e-12, std::fabs(JQ[r][u])))
                        << "dup " << dup << " charge row " << r << " unknown " << u;
                }
            }
        }
    }
}

TEST_F(Pad, RhsOnlyLoadSendsTheFullLoadsRightHandSideExactly) {
    InstPtr inst = built({real("$mfactor", 3.3), real("CPAD", 1.7e-13)});
    const double x[kNumUnknowns] = {1.1, -0.3, 0.02, 0.7, -1.9, 0.33, 2.1, 0.011, -0.03, 0.007};
    setSolution(inst.get(), x);
    host.clearLog();
    md.pGenLoad(inst.get(), host.loader());
    // The full load sends four batches of 11, 4, 13 and 4 handles, the counts requested at the
    // stamp.
    EXPECT_EQ(batchSizes(host), (std::vector<std::string>{"loadRhsPair 11", "loadRhsPairQ 4", "loadDerivQuartet 13",
                                                          "loadDerivQuartetQ 4"}));
    // Each unknown's solution is read exactly once per load.
    EXPECT_EQ(host.count(vxrtest::Call::GetSol), size_t{kNumUnknowns});
    const auto rhs = host.lastBatch(LoadKind::RhsPair), rhsQ = host.lastBatch(LoadKind::RhsPairQ);
    host.clearLog();
    md.pGenLoadRHS(inst.get(), host.loader());
    // The rhs-only load sends just the two right-hand-side batches.
    EXPECT_EQ(batchSizes(host), (std::vector<std::string>{"loadRhsPair 11", "loadRhsPairQ 4"}));
    const auto rhs2 = host.lastBatch(LoadKind::RhsPair), rhsQ2 = host.lastBatch(LoadKind::RhsPairQ);
    ASSERT_EQ(rhs2.size(), rhs.size());
    // memcmp compares bit patterns, so even a 0.0 against -0.0 difference fails.
    for (auto& [h, v] : rhs) EXPECT_EQ(std::memcmp(&v, &rhs2.at(h), sizeof v), 0);
    for (auto& [h, v] : rhsQ) EXPECT_EQ(std::memcmp(&v, &rhsQ2.at(h), sizeof v), 0);
    // The rhs-only load updates module variables too: V_N2_INT is the N2 to INT difference and
    // I_N3_N2 the U_B2 current.
    EXPECT_EQ(pd(inst)->moduleVars[V_N2_INT], x[U_N2] - x[U_INT]);
    EXPECT_EQ(pd(inst)->moduleVars[I_N3_N2], x[U_B2]);
}

TEST_F(Pad, OperatingPointValuesScaleWithMfactor) {
    // Fresh host per $mfactor so handles and solutions do not carry over.
    for (double m : {1.0, 2.0}) {
        RecordingHost local;
        VXR_StateVar* t[3] = {local.terminal("ext"), local.terminal("int"), local.terminal("bulk")};
        std::vector<VXR_ParamAssn> a = {real("$mfactor", m)};
        InstPtr inst(md.pCreateInstance("N1", local.sim(), nullptr, 3, nullptr, t, 1, a.data(), 0, 0));
        md.pFinalizeTopology(inst.get(), nullptr);
        md.pCreateBranches(inst.get(), nullptr);
        md.pSetStamp(inst.get(), nullptr);
        // Only BULKINT (0.6) and B3 (0.01) are set; every other unknown stays 0.
        local.setSolution(inst->pStateVars[SV_BULKINT], 0.6);
        local.setSolution(inst->pStateVars[SV_B3], 0.01);
        md.pGenLoad(inst.get(), local.loader());
        const PrivateData__module1* p = lambretPrivate(inst.get());
        const auto rhs = local.lastBatch(LoadKind::RhsPair), rhsQ = local.lastBatch(LoadKind::RhsPairQ);
        const auto jac = local.lastBatch(LoadKind::DerivQuartet), jacQ = local.lastBatch(LoadKind::DerivQuartetQ);
        // Each value is $mfactor times a default coefficient, e.g. 0.6 / 6.0 = 0.1 through
        // RPADSUB, 0.01 * 1e-12 through the series resistance, and 0.01 * 86.12e-12 as flux.
        EXPECT_EQ(rhs.at(p->rhsPairs[1]), m * (0.6 / 6.0));
        EXPECT_EQ(rhs.at(p->rhsPairs[8]), m * 0.01);
        EXPECT_EQ(rhs.at(p->rhsPairs[2]), m * (1e-12 * 0.01));
        EXPECT_EQ(rhsQ.at(p->rhsPairsQ[1]), m * (0.01 * 86.12e-12));
        EXPECT_EQ(jac.at(p->derivQuartets[0]), m * (1.0 / 6.0));
        EXPECT_EQ(jac.at(p->derivQuartets[2]), m * (1.0 / 3.605));
        EXPECT_EQ(jac.at(p->derivQuartets[7]), m);
        EXPECT_EQ(jac.at(p->derivQuartets[8]), -m);
        EXPECT_EQ(jacQ.at(p->derivQuartetsQ[0]), m * 82e-15);
        EXPECT_EQ(jacQ.at(p->derivQuartetsQ[1]), m * 86.12e-12);
        EXPECT_EQ(jacQ.at(p->derivQuartetsQ[2]), m * 48.84e-12);
        EXPECT_EQ(jacQ.at(p->derivQuartetsQ[3]), m * 86.12e-12);
    }
}

// After finalize alone no branch exists, so SV_B3 is null and the load reads only the seven
// non-branch solutions.
TEST_F(Pad, LoadBeforeBranchesReadsNoBranchAndClearsTheRecomputeFlag) {
    InstPtr inst = create();
    md.pFinalizeTopology(inst.get(), nullptr);
    EXPECT_EQ(inst->pStateVars[SV_B3], nullptr);
    host.clearLog();
    md.pGenLoadRHS(inst.get(), host.loader()); // handles all NULL: the host just receives them
    EXPECT_EQ(host.count(vxrtest::Call::GetSol), 7u);
    // The load runs the parameter code and clears recomputeInvar.
    EXPECT_EQ(pd(inst)->recomputeInvar, 0);
    // A NaN temperature differs from any stored one, yet the next load leaves the flag clear while
    // storing the NaN as lastTemperature.
    host.setTemperature(kNaN);
    md.pGenLoadRHS(inst.get(), host.loader());
    EXPECT_EQ(pd(inst)->recomputeInvar, 0);
    EXPECT_TRUE(std::isnan(pd(inst)->lastTemperature));
}

// After a load, the saved state has four null operator slots, no event states and a back pointer
// to the instance; restoring it sets recomputeInvar so parameter code runs again.
TEST_F(Pad, DeviceStateHasFourEmptyOperatorSlotsAndRestoreForcesTheParameterCode) {
    InstPtr inst = built();
    md.pGenLoad(inst.get(), host.loader());
    VXR_DeviceState* s = md.pGetDeviceState(inst.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->numOfOperatorStates, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s->pOperatorState[i], nullptr);
    EXPECT_EQ(s->numOfEventStates, 0);
    EXPECT_EQ(s->pDevice, inst.get());
    auto** block = static_cast<void**>(s->pPrivateInfo);
    EXPECT_EQ(block[1], nullptr);
    int marker = 0;
    // With a null second argument the serializer returns its third argument unchanged.
    EXPECT_EQ(_serializeState__module1(block, nullptr, &marker), &marker);
    EXPECT_EQ(pd(inst)->recomputeInvar, 0);
    md.pRestoreDeviceState(inst.get(), s);
    EXPECT_EQ(pd(inst)->recomputeInvar, 1);
    VXR_freeDeviceState(s);
}

TEST_F(Pad, SmallSlots) {
    InstPtr inst = built();
    inst->needAnalogInitialLoad = 0;
    // Resetting memory states requests the analog initial load, and executing it clears the
    // request.
    md.pResetMemoryStates(inst.get());
    EXPECT_EQ(inst->needAnalogInitialLoad, 1u);
    md.pExecAnalogInitial(inst.get(), host.loader());
    EXPECT_EQ(inst->needAnalogInitialLoad, 0u);
    md.pSetAMS_Indices(inst.get(), 5, 6, 7, 8);
    // The AMS indices are not stored: all stay 0.
    for (int v : pd(inst)->amsIndices) EXPECT_EQ(v, 0);
    md.pForceExecInvarCode(inst.get(), 0);
    EXPECT_EQ(pd(inst)->recomputeInvar, 0);
    // Any nonzero argument, including -7, sets the flag to exactly 1; zero clears it.
    md.pForceExecInvarCode(inst.get(), -7);
    EXPECT_EQ(pd(inst)->recomputeInvar, 1);

    pd(inst)->moduleVars[V_N3_INT] = 4.5;
    // One in-range real output, one at kNumModuleVars (one past the table), and a terminator.
    const VXR_OutVarDesc descs[] = {{"a", VXR_OUT_REALVAR, "", "", V_N3_INT},
                                    {"b", VXR_OUT_REALVAR, "", "", kNumModuleVars},
                                    {nullptr, VXR_OUT_INVALID, nullptr, nullptr, -1}};
    VXR_OutVal vals[3];
    vals[1].outVal.realVal = -1.0;
    md.pGetOutVarInfo(3, descs, vals, inst.get(), host.loader());
    EXPECT_EQ(vals[0].outVal.realVal, 4.5);
    // The out-of-range entry keeps the -1 preset, so nothing is written for it.
    EXPECT_EQ(vals[1].outVal.realVal, -1.0);
    // The terminator entry also gets its descriptor pointer filled.
    EXPECT_EQ(vals[2].pOutVarDesc, &descs[2]);
}

// Checks the descriptor's fixed tables: three terminals ending in a null name, no output
// variables, electrical terminals, a logic default discipline, and a manifest with one module and
// this file's build id.
TEST(PadStaticData, DescriptorVersionAndManifest) {
    EXPECT_STREQ(md.moduleName, "LAMBRET");
    EXPECT_EQ(md.library, nullptr);
    EXPECT_EQ(md.numOfTerminals, 3);
    EXPECT_STREQ(md.terminalNames[2], "BULK");
    EXPECT_EQ(md.terminalNames[3], nullptr);
    EXPECT_EQ(md.terminalIndices[1], -2);
    EXPECT_EQ(md.numOfOutVars, 0);
    EXPECT_EQ(md.outVarDescArray[0].outputVarType, VXR_OUT_INVALID);
    EXPECT_EQ(md.terminalDisciplines[1], &Discipline_electrical);
    EXPECT_EQ(md.pDefaultDisciplines[0].qualifier, unsigned(ALL_NET));
    EXPECT_EQ(md.pDefaultDisciplines[0].pDisc, &Discipline_logic);
    EXPECT_EQ(Discipline_electrical.potential, &Nature_Voltage);
    EXPECT_EQ(Nature_Current.abstol, 1e-12);
    EXPECT_EQ(md.algebraicModule, 1);
    EXPECT_EQ(md.pModifyStringParam, nullptr);
    EXPECT_EQ(md.pGetDebugInfo, nullptr);
    EXPECT_EQ(md.D2A_ImportEvents[0], -1);

    const VXR_LibraryVersion* v = getLibraryVersion();
    EXPECT_EQ(v->minor, 87);
    EXPECT_STREQ(v->fullRevision, "1.87.100");
    const VXR_LibraryManifest* m = getLibraryManifest();
    EXPECT_EQ(m->numOfModules, 1);
    EXPECT_EQ(m->pModules, &ModuleInfo);
    for (void* r : m->reserved) EXPECT_EQ(r, nullptr);
    EXPECT_EQ(m->buildId, vxr_build_id);
}

// The listing holds three null-terminated line arrays of 270, 54 and 94 lines, ended by an entry
// with null lines and an empty file name; the module's own file is the third.
TEST(PadStaticData, SourceListingFollowsTheSourceFiles) {
    const s_SourceDataList* l = md.VerilogSource;
    const int counts[] = {270, 54, 94};
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(l[f].fileNumber, f);
        int n = 0;
        while (l[f].lines[n]) ++n;
        EXPECT_EQ(n, counts[f]) << f;
    }
    EXPECT_EQ(l[3].lines, nullptr);
    EXPECT_STREQ(l[3].fileName, "");
    EXPECT_STREQ(md.fileName, l[2].fileName);
    EXPECT_STREQ(Discipline_logic.fileName, l[0].fileName);

    // Declarations where the descriptor records say they are.
    EXPECT_EQ(std::string(l[0].lines[Discipline_logic.lineNum - 1]).rfind("discipline logic", 0), 0u);
    EXPECT_EQ(std::string(l[0].lines[Discipline_electrical.lineNum - 1]).rfind("discipline electrical", 0), 0u);
    EXPECT_EQ(std::string(l[0].lines[Nature_Current.lineNum - 1]).rfind("nature Current", 0), 0u);
    EXPECT_EQ(std::string(l[0].lines[Nature_Voltage.lineNum - 1]).rfind("nature Voltage", 0), 0u);

    char** m = l[2].lines;
    EXPECT_STREQ(m[16], "\\zVXRa discipline.h //`include \"discipline.h\"");
    EXPECT_STREQ(m[17], "\\zVXRa constants.h //`include \"constants.h\"");
    EXPECT_STREQ(m[19], "`define RMIN (1.0E-12)");
    EXPECT_STREQ(m[46], "module \\zVXRm LAMBRET(\\zVXRw EXT,INT,BULK\\zVXRs );\\zVXRu ");
    EXPECT_STREQ(m[47], "inout EXT,INT,BULK;");
    EXPECT_STREQ(m[54], "parameter real CPAD        = 82.0E-15     /* from [1.0e-18 : inf) */;");
    EXPECT_STREQ(m[55], "parameter real RPADSUB     = 6.0          /* from [1.0e-12 : inf) */;");
    EXPECT_STREQ(m[56], "parameter real LPAD1       = 86.12E-12    /* from (-inf : inf) */;");
    EXPECT_STREQ(m[61], "parameter real RPAD3       = 3.605        /* from [1.0e-12 : inf) */;");
    EXPECT_STREQ(m[65], "real V_N3_INT,V_N2_INT,V_N1_INT;");
    EXPECT_STREQ(m[66], "real I_EXT_N3,I_N3_N2,I_N2_N1;");
    EXPECT_STREQ(m[92], "//end\n // analogBlock");
    EXPECT_STREQ(m[93], "\\zVXRe endmodule");
    // 1-based line numbers that keep text; every other line of the module file must be an empty
    // string.
    const std::set<int> kept = {17, 18, 20, 47, 48, 55, 56, 57, 58, 59, 60, 61, 62, 64, 65, 66, 67, 93, 94};
    for (int i = 1; i <= 94; ++i) {
        if (!kept.count(i)) {
            EXPECT_STREQ(m[i - 1], "") << "line " << i;
        }
    }
}

} // namespace
