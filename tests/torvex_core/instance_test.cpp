// TORVEX_CORE instances through the shared recording host: creation and
// terminal checks, topology, stamp, operator memory, device state and
// destruction.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core_fixture.h"
#include "module_checks.h"
#include "probe.h"

using namespace tc;

// The library build writes its own; the module's manifest refers to it.
extern "C" const char vxr_build_id[] = "0123456789abcdef0123456789abcdef";

namespace {

// Context text handed to createForPortCase with every port case; it names the instance 'm1', the
// same name CreationRecord passes to pCreateInstance.
const char* kCtx = "\n   [ instance 'm1' of module type 'TORVEX_CORE' ]";

// One stamp request as the host saw it, with the handle it returned.
struct Request {
    HandleKind kind;
    // Up to four branch variables, copied whatever the request's width; a null entry is ground,
    // which name() turns into an empty field, so a ground row shows as ",TINT".
    const SV* sv[4];
    int target;
    int dep;
    void* handle;
};

// Rebuilds the stamp requests from the host log, so every logged call must be GetHandle: any other
// call fails the test and is skipped. The handle is recomputed from the log entry's index into
// handles(), matching what the host returned.
std::vector<Request> requests(const CoreHost& h)
{
    std::vector<Request> out;
    for (const vxrtest::LogEntry& e : h.log()) {
        EXPECT_EQ(e.call, Call::GetHandle);
        if (e.call != Call::GetHandle) continue;
        const vxrtest::HandleRecord& r = h.handles()[e.index];
        out.push_back({r.kind, {r.sv[0], r.sv[1], r.sv[2], r.sv[3]}, r.target, r.dep, CoreHost::handle(e.index)});
    }
    return out;
}

// Joins the first n node names with commas, for example three names give "CORE_ID,S,G"; a null
// variable contributes an empty name between the commas.
std::string names(const CoreHost& h, const Request& c, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ',';
        s += h.name(c.sv[i]);
    }
    return s;
}

} // namespace

TEST(TorvexCoreInstance, CreationBindsTerminalsAndReportsMismatches)
{
    const vxrtest::PortCase cases[] = {
        {"no width records", 6, {}, {}},
        {"all scalar", 6, {0, 0, 0, 0, 0, 0}, {}},
        {"vector on TINT", 6, {0, 0, 0, 0, 2, 0}, {"Scalar terminal 'TINT' received a vector."}},
        {"-1 is a width too", 6, {-1, 0, 0, 0, 0, 0}, {"Scalar terminal 'D' received a vector."}},
        {"seven terminals", 7, {0, 0, 0, 0, 0, 0, 0}, {"Expected 6 ports; received 7 ports instead."}},
        {"seven, one vector", 7, {0, 3, 0, 0, 0, 0, 0},
         {"Expected 6 ports; received 7 ports instead.", "Scalar terminal 'G' received a vector."}},
        {"four terminals", 4, {0, 0, 0, 0}, {"Expected 6 ports; received 4 ports instead."}},
        {"four, no widths", 4, {}, {"Expected 6 ports; received 4 ports instead."}},
        {"none", 0, {}, {"Expected 6 ports; received 0 ports instead."}},
    };
    // A fresh host per case keeps one case's reports out of the next, and the device is destroyed
    // after each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CoreHost h;
        md.pDestroyDevice(vxrtest::createForPortCase(h, c, kCtx));
    }
}

TEST(TorvexCoreInstance, CreationRecord)
{
    CoreHost h;
    h.setTemperature(312.5);
    Inst parent{};
    // Six terminals and no parameter assignments, the zero count and null list.
    Inst* inst = md.pCreateInstance("m1", h.sim(), &parent, 6, nullptr, h.terminals.data(), 0, nullptr);
    vxrtest::expectFreshRecord(h, inst, &parent, 5);
    // A new instance starts with recompute set and no operator created at any of the six
    // positions.
    EXPECT_EQ(probe::recompute(inst), 1);
    for (int pos = 0; pos < 6; ++pos) EXPECT_EQ(probe::op(inst, pos), nullptr);
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreInstance, FinalizeCreatesNodesOperatorsAndDisciplinesOnce)
{
    CoreHost h;
    Inst* inst = h.create();
    h.clearLog();
    // Set beforehand so the check after finalization shows finalization leaves it at 1.
    probe::setRecompute(inst, 1);
    md.pFinalizeTopology(inst, kCbInfo);

    std::vector<std::string> nodes;
    for (const vxrtest::NodeRecord& c : h.nodes()) {
        nodes.push_back(c.name);
        EXPECT_EQ(c.callbackInfo, kCbInfo);
    }
    // The names run in byte order: uppercase before the underscore, and "_opddt10" before
    // "_opddt7" because '1' sorts below '7'.
    const std::vector<std::string> expectedNodes = {"CORE_B1",  "CORE_B2",  "CORE_ID",  "IB_DIODE1",
                                                    "IB_DIODE3", "_opddt10", "_opddt11", "_opddt12",
                                                    "_opddt7",  "_opddt8",  "_opddt9"};
    EXPECT_EQ(nodes, expectedNodes);
    const auto& setup = h.nodes();
    // The first five created nodes, CORE_B1 to IB_DIODE3, fill pStateVars in creation order.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(inst->pStateVars[i], setup[i].sv);
    for (int pos = 0; pos < 6; ++pos) EXPECT_NE(probe::op(inst, pos), nullptr);

    std::vector<std::string> disc;
    for (const vxrtest::DisciplineRecord& c : h.disciplines()) {
        disc.push_back(h.nameOf(c.sv));
        const VXR_DisciplineDescriptor* d = c.discipline;
        EXPECT_STREQ(d->name, "electrical");
        EXPECT_EQ(d->lineNum, 75);
        EXPECT_STREQ(d->potential->name, "Voltage");
        EXPECT_EQ(d->potential->lineNum, 51);
        EXPECT_EQ(d->potential->abstol, 1e-6);
        EXPECT_STREQ(d->potential->access, "V");
        EXPECT_STREQ(d->potential->idt_nature, "Flux");
        EXPECT_STREQ(d->flow->name, "Current");
        EXPECT_EQ(d->flow->abstol, 1e-12);
        EXPECT_STREQ(d->flow->units, "A");
        EXPECT_STREQ(d->flow->idt_nature, "Charge");
        EXPECT_EQ(d->flow->ddt_nature, nullptr);
    }
    const std::vector<std::string> expectedDisc = {"B", "CORE_B1", "CORE_B2", "CORE_ID", "D", "G",
                                                   "IB_DIODE1", "IB_DIODE3", "S", "TEXT", "TINT"};
    EXPECT_EQ(disc, expectedDisc);
    // Nodes first, then the discipline reports; nothing else reaches the host.
    EXPECT_EQ(h.log().size(), 22u);
    EXPECT_EQ(probe::recompute(inst), 1);
    EXPECT_EQ(probe::chdir(inst), 1);

    // A second finalization creates nothing and leaks nothing.
    h.clearLog();
    void* op0 = probe::op(inst, 0);
    md.pFinalizeTopology(inst, kCbInfo);
    EXPECT_TRUE(h.log().empty());
    EXPECT_EQ(probe::op(inst, 0), op0);
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreInstance, StampBeforeFinalizeRequestsNothing)
{
    CoreHost h;
    Inst* inst = h.create();
    h.clearLog();
    // Without finalization there are no operators or branch variables, so the stamp step must not
    // ask the host for anything.
    md.pSetStamp(inst, kCbInfo);
    EXPECT_TRUE(h.log().empty());
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreInstance, StampSequence)
{
    CoreHost h;
    Inst* inst = h.create();
    md.pFinalizeTopology(inst, kCbInfo);
    std::map<std::string, const SV*> branch; // operator name -> branch variable
    for (const vxrtest::NodeRecord& c : h.nodes()) branch[c.name] = c.sv;
    h.clearLog();
    md.pSetStamp(inst, kCbInfo);
    const std::vector<Request> calls = requests(h);
    // 33 doublets, then four sorted groups of 20, 8, 71 and 35, then three requests for each of
    // six operators: 185 in all.
    ASSERT_EQ(calls.size(), 33u + 20 + 8 + 71 + 35 + 6 * 3);

    // Step 1: the 33 doublets in index order, rows on the operators' branches.
    for (int i = 0; i < 33; ++i) {
        std::string n[4];
        int dep;
        // Table 4 is the doublet table; its entry i gives the node names and dependency that
        // request i must carry.
        probe::entry(4, i, n, &dep);
        const Request& c = calls[i];
        EXPECT_EQ(c.kind, HandleKind::DerivDoublet);
        EXPECT_EQ(c.sv[0], branch[n[0]]) << i;
        EXPECT_EQ(names(h, c, 3), n[0] + "," + n[1] + "," + n[2]) << i;
        EXPECT_EQ(c.target, DDT_ENTRY);
        EXPECT_EQ(c.dep, NONLIN_DEP);
        EXPECT_EQ(probe::handle(inst, 4, i), c.handle) << i;
    }

    // Steps 2 to 5: each group sorted by node names, handles stored by index.
    struct Group {
        HandleKind kind;
        int array, count, nodes, target; // the host files RHS pairs under DC, charge pairs under DDT
    };
    const Group groups[] = {{HandleKind::RhsPair, 0, 20, 2, DC_ENTRY},
                            {HandleKind::RhsPairQ, 1, 8, 2, DDT_ENTRY},
                            {HandleKind::DerivQuartet, 2, 71, 4, DC_ENTRY},
                            {HandleKind::DerivQuartet, 3, 35, 4, DDT_ENTRY}};
    // Groups start right after the 33 doublets, and at keeps counting across all four groups.
    size_t at = 33;
    std::map<std::string, void*> handleOf[4];
    for (const Group& g : groups) {
        std::vector<std::string> seen;
        for (int k = 0; k < g.count; ++k, ++at) {
            const Request& c = calls[at];
            ASSERT_EQ(c.kind, g.kind) << at;
            EXPECT_EQ(c.target, g.target) << at;
            std::vector<std::string> key;
            for (int i = 0; i < g.nodes; ++i) key.push_back(h.name(c.sv[i]));
            // The key joins names and dependency, for example "TEXT,/0" for a TEXT-to-ground pair
            // of dependency 0.
            std::string joined = names(h, c, g.nodes) + "/" + std::to_string(c.dep);
            if (!seen.empty()) {
                // Only the name part is compared, and strictly, so within a group no two requests
                // may share the same nodes even with different dependencies.
                EXPECT_LT(seen.back().substr(0, seen.back().find('/')), joined.substr(0, joined.find('/')))
                    << "host order at " << at;
            }
            seen.push_back(joined);
            for (int i = 0; i < g.nodes; ++i) {
                EXPECT_EQ(c.sv[i] == nullptr, key[i].empty());
            }
            // Keyed by the same text that the table entries rebuild below, so each stored handle
            // can be matched to its request.
            handleOf[g.array][joined] = c.handle;
        }
        // Every table entry must find a request with its nodes and dependency, and the handle
        // stored at that index must be that request's handle.
        for (int i = 0; i < g.count; ++i) {
            std::string n[4];
            int dep;
            probe::entry(g.array, i, n, &dep);
            std::string joined = n[0];
            for (int k = 1; k < g.nodes; ++k) joined += "," + n[k];
            joined += '/' + std::to_string(dep);
            ASSERT_TRUE(handleOf[g.array].count(joined)) << joined;
            EXPECT_EQ(probe::handle(inst, g.array, i), handleOf[g.array][joined]) << g.array << ":" << i;
        }
    }
    // Comma sorts below every name character, so comparing the joined names
    // compares node by node.

    // Published spot checks: ground as NULL, LIN_DEP entries, handle indices.
    EXPECT_EQ(probe::handle(inst, 0, 18), handleOf[0][",TINT/1"]);
    EXPECT_EQ(probe::handle(inst, 0, 19), handleOf[0]["TEXT,/0"]);
    EXPECT_EQ(probe::handle(inst, 2, 3), handleOf[2]["CORE_ID,S,G,CORE_B1/1"]);
    EXPECT_EQ(probe::handle(inst, 2, 39), handleOf[2]["CORE_B2,B,CORE_B2,B/0"]);
    EXPECT_EQ(probe::handle(inst, 2, 70), handleOf[2]["TEXT,,TEXT,/0"]);
    EXPECT_EQ(probe::handle(inst, 2, 64), handleOf[2][",TINT,_opddt10,/1"]);
    EXPECT_EQ(probe::handle(inst, 2, 69), handleOf[2][",TINT,_opddt9,/1"]);
    EXPECT_EQ(probe::handle(inst, 3, 33), handleOf[3]["S,CORE_B2,S,CORE_B2/0"]);
    EXPECT_EQ(probe::handle(inst, 3, 34), handleOf[3]["TINT,TEXT,TINT,TEXT/0"]);
    int linRhs = 0, linQuartets = 0;
    // Keys ending in '0' carry dependency 0: nine of the RHS pairs and four of the quartets across
    // both quartet tables.
    for (const auto& [k, v] : handleOf[0]) linRhs += k.back() == '0';
    for (int a : {2, 3})
        for (const auto& [k, v] : handleOf[a]) linQuartets += k.back() == '0';
    EXPECT_EQ(linRhs, 9);
    EXPECT_EQ(linQuartets, 4);

    // Step 6: each operator's own handles, in position order.
    const char* ops[] = {"_opddt10", "_opddt11", "_opddt12", "_opddt7", "_opddt8", "_opddt9"};
    // After the groups, at is 167; each operator asks for an RHS pair, a charge pair and a
    // doublet, in that order.
    for (int p = 0; p < 6; ++p, at += 3) {
        EXPECT_EQ(calls[at].kind, HandleKind::RhsPair);
        EXPECT_EQ(calls[at].sv[0], branch[ops[p]]);
        EXPECT_EQ(calls[at + 1].kind, HandleKind::RhsPairQ);
        EXPECT_EQ(calls[at + 2].kind, HandleKind::DerivDoublet);
        // Unlike the step 1 doublets, which go to the DDT target, each operator's own doublet goes
        // to DC.
        EXPECT_EQ(calls[at + 2].target, DC_ENTRY);
    }
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreInstance, MemorySlotsLeaveTheRecordAlone)
{
    CoreHost h;
    Inst* inst = h.createReady();
    // Cleared first, so that any slot setting recompute would show.
    probe::setRecompute(inst, 0);
    h.clearLog();
    md.pResetMemoryStates(inst);
    md.pTranAcceptPoint(inst, nullptr);
    EXPECT_EQ(probe::recompute(inst), 0);
    EXPECT_TRUE(h.log().empty());
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreInstance, DeviceStateRoundTrip)
{
    // Captured before any state exists, so the state is freed through the library's function.
    const auto freeState = VXR_freeDeviceState;

    CoreHost h;
    Inst* inst = h.createReady();
    VXR_DeviceState* st = md.pGetDeviceState(inst);
    ASSERT_NE(st, nullptr);
    void** block = vxrtest::deviceStateBlock(st, inst, 15);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[1], nullptr);
    // The block's first slot is used as a function that, given null buffers and 5, returns its
    // third argument unchanged.
    auto serialize = reinterpret_cast<int (*)(void*, void*, int)>(block[0]);
    EXPECT_EQ(serialize(nullptr, nullptr, 5), 5);

    probe::setRecompute(inst, 0);
    md.pRestoreDeviceState(inst, st);
    // Restoring a state this module made sets recompute again.
    EXPECT_EQ(probe::recompute(inst), 1);

    // States this module did not make are not read.
    probe::setRecompute(inst, 0);
    md.pRestoreDeviceState(inst, nullptr);
    // A null state still sets recompute, though nothing is read from it.
    EXPECT_EQ(probe::recompute(inst), 1);
    VXR_DeviceState small{};
    void* slots[3] = {};
    small.numOfOperatorStates = 3;
    small.pOperatorState = slots;
    md.pRestoreDeviceState(inst, &small);

    freeState(st);
    md.pDestroyDevice(inst);
}

TEST(TorvexCoreInstance, DestroyAtEveryStage)
{
    CoreHost h;
    // Runs destruction at each stage of the lifecycle with the one real assignment RTH = 2.0.
    vxrtest::destroyAtEveryStage(h, {realAssn("RTH", 2.0)});
}

TEST(TorvexCoreInstance, SmallSlots)
{
    CoreHost h;
    Inst* inst = h.create();
    const VXR_ModuleDescriptor& d = md;

    // Any nonzero argument sets recompute, here 7 gives 1; zero clears it.
    d.pForceExecInvarCode(inst, 7);
    EXPECT_EQ(probe::recompute(inst), 1);
    d.pForceExecInvarCode(inst, 0);
    EXPECT_EQ(probe::recompute(inst), 0);

    probe::setRth0(inst, 42.5);
    // The real output variable query returns the value written through setRth0 unchanged, so the
    // comparison is exact.
    EXPECT_EQ(vxrtest::outVarValue(inst, {"a", VXR_OUT_REALVAR, "", "", 0}).realVal, 42.5);

    // A null memory state is accepted before destruction.
    d.pSetMemoryStates(inst, nullptr);
    d.pDestroyDevice(inst);
}
