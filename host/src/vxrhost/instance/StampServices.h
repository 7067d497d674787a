// Loaders and Jacobian handles: the unknowns a module makes, the stamp
// handles it asks for, and the loader slots of every pass (values, entries,
// the solution and the pass's state).
#pragma once

#include "vxrhost/instance/InstanceBase.h"
#include "vxrhost/instance/Revision.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vxr::instance {

template <int R> class ModelInstance;

// The host's junction-voltage limiter ("pnjlim", arguments vt and vcrit;
// as entry 0 it is also the default, then without arguments): above vcrit a
// step of more than two thermal voltages is cut back to the logarithm of the
// exponential's growth, so one Newton step changes the current by at most
// a bounded factor.
template <class Inst> unsigned hostJunctionLimiter(Inst*, double vnew, double vold, double* limited, double* args) {
    // The limiter's instance argument is unused: the call counters go to the host of g_current,
    // and counting is skipped when g_current is null.
    InstanceBase* self = g_current;
    // Without arguments (the default entry), vt = 0.025852 and vcrit = 0.6 are used.
    const double vt = args ? args[0] : 0.025852;
    const double vcrit = args ? args[1] : 0.6;
    if (self) ++self->host->limiterCalls;
    // Returns 0 and leaves *limited unwritten when vt is not positive (NaN included), vnew is at
    // or below vcrit, or the step is within 2·vt. Example: vold 0.7 and vnew 0.75 differ by 0.05 <
    // 0.0517, so nothing is limited.
    if (!(vt > 0.0) || vnew <= vcrit || std::fabs(vnew - vold) <= 2.0 * vt) return 0;
    double v;
    // Example with vt 0.025852: vold 0.7 and vnew 1.0 give arg = 1 + 0.3/0.025852 ≈ 12.60 and v ≈
    // 0.7 + 0.0655 = 0.7655. A downward step by more than vt makes arg ≤ 0: vold 1.0 and vnew 0.9
    // give arg ≈ −2.87, so v = vcrit.
    if (vold > 0.0) {
        const double arg = 1.0 + (vnew - vold) / vt;
        v = arg > 0.0 ? vold + vt * std::log(arg) : vcrit;
    } else {
        // From a non-positive old value, the step restarts from the logarithm of vnew itself: vnew
        // 0.8 gives v = vt·ln(30.95) ≈ 0.0887.
        v = vt * std::log(vnew / vt);
    }
    *limited = v;
    if (self) ++self->host->limitedSteps;
    // A return of 1 tells the caller that *limited holds the cut-back value.
    return 1;
}

// Only static functions: the per-instance data lives in the ModelInstance's stamps_ member, and
// install hands these functions to the module as its callback and loader slots.
template <int R> struct StampServices {
    using T = Rev<R>;
    using I = ModelInstance<R>;
    using SV = typename T::SV;
    using Inst = typename T::Inst;
    using SimIf = typename T::SimIf;
    using Ldr = typename T::Ldr;

    // Per instance: where its records go, and what setup hands the loads.
    struct State {
        // The hot store holds state variables and stamp handles. The cold store holds their names
        // and the branch records.
        std::shared_ptr<CircuitRecords> records;
        const void* firstSV = nullptr;     // this instance's first state variable
        const void* firstHandle = nullptr; // and first stamp handle
        // Keyed by the unordered pair of terminal rows. Its count becomes each new branch's
        // dupCount.
        std::map<std::pair<int, int>, int> branchCount;
        std::vector<std::pair<SV*, const char*>> setupNames; // names given to pSetupNode during finalize
        // One entry only. Its address is given to the module in install, so this State must
        // outlive the module's use of it.
        typename T::LimitDesc limiters[1]{};
    };

    static SV* newSV(I* s, const std::string& name, int pos) {
        State& st = s->stamps_;
        SV& sv = st.records->hot.template make<SV>();
        if (!st.firstSV) st.firstSV = &sv;
        // Zeroing after make leaves every field not set below at zero, such as isIsolatedPort and
        // pBranchInfo.
        std::memset(static_cast<void*>(&sv), 0, sizeof(SV));
        sv.varName = st.records->cold.copy(name);
        sv.pos = pos;
        sv.pParent = nullptr;
        sv.isAnalog = 1;
        sv.netType = CONTINUOUS_NET;
        sv.potAbsTol = s->host->options.vntol;
        sv.flowAbsTol = s->host->options.abstol;
        return &sv;
    }
    // Handles are not zeroed; each caller sets the fields it uses.
    template <class H> static H& newHandle(I* s) {
        H& h = s->stamps_.records->hot.template make<H>();
        if (!s->stamps_.firstHandle) s->stamps_.firstHandle = &h;
        return h;
    }
    // A result of −1 means "no row or column": either the state variable is null, or it is a
    // marker, which also draws a warning.
    static int index(I* s, SV* sv, const char* what) {
        if (!sv) return -1;
        if (isMarker(sv)) {
            s->host->message(MessageTypeE_WARNING,
                             "instance '" + shown(s->name()) + "' asked for a " + what + " with an unconnected-terminal marker",
                             s->name());
            return -1;
        }
        return sv->pos;
    }

    // Nodes the module made for terminals left unconnected (marked isolated
    // once pSetupNode returned) float; each is tied to ground through gmin so
    // that every analysis can solve it. Their names are heap copies handed
    // over with the node.
    static void adoptIsolatedNodes(I* s, std::vector<int>& isolated) {
        // An isolated node gives up its heap name here and, when it has a row, joins `isolated`.
        // The list is cleared, so a second call finds nothing.
        for (auto& [sv, name] : s->stamps_.setupNames) {
            if (!sv->isIsolatedPort) continue;
            std::free(const_cast<char*>(name));
            if (sv->pos >= 0) isolated.push_back(sv->pos);
        }
        s->stamps_.setupNames.clear();
    }

    // ---- unknowns and handles (setup) ----
    static SV* cbSetupNode(const char* name, Inst* inst, typename T::NInfo* info, void* cb) {
        I* s = I::self(inst, cb);
        // An integral or delay operator hands its nodal information over with
        // the request; a pole-residue branch keeps its own record.
        if (info && reinterpret_cast<intptr_t>(info) != VXR_NODAL_INFO_NONE_VALUE &&
            (info->nodeType == VXR_OPIDT || info->nodeType == VXR_OPDELAY))
            std::free(info);
        // Example: instance "X1" asking for "n1" makes the unknown "X1.n1"; a null name makes
        // "X1.node".
        std::string n = s->name() + "." + (name ? name : "node");
        int pos = s->circuit().addUnknown(n, false);
        s->cold->setupNodes.insert(pos);
        SV* sv = newSV(s, n, pos);
        sv->pParent = inst;
        // Only non-null names are recorded, because adoptIsolatedNodes frees what this list holds.
        if (name) s->stamps_.setupNames.emplace_back(sv, name);
        return sv;
    }
    static SV* cbCreateBranch(const char* name, VXR_BranchTypeE type, SV* pos, SV* neg, Inst* inst, void* cb) {
        I* s = I::self(inst, cb);
        std::string n = s->name() + "." + (name ? name : "branch");
        // The second argument is true only for a voltage branch.
        int idx = s->circuit().addUnknown(n, type == VXR_VOLTAGE_BRANCH);
        SV* sv = newSV(s, n, idx);
        sv->pParent = inst;
        // A null or marker terminal gives −1 here, so its key pairs −1 with the other row.
        int a = index(s, pos, "branch"), b = index(s, neg, "branch");
        // Branches between the same two nodes (either direction) of one instance.
        auto key = std::make_pair(std::min(a, b), std::max(a, b));
        // Example: branches 3→5 and then 5→3 both map to (3,5), so they get dupCount 1 and then 2.
        int count = ++s->stamps_.branchCount[key];
        typename T::BInfo& bi = s->stamps_.records->cold.template make<typename T::BInfo>();
        std::memset(static_cast<void*>(&bi), 0, sizeof bi);
        // The branch record shares the state variable's name string; it does not copy it.
        bi.origName = sv->varName;
        bi.pPosTerm = pos;
        bi.pNegTerm = neg;
        bi.dupCount = count;
        sv->pBranchInfo = &bi;
        return sv;
    }
    // Discipline reports are accepted and ignored.
    static void cbReportDiscipline(SV*, typename T::Disc*, Inst*, SimIf*) {}
    static void cbReportTopology(SV*, SV*, VXR_TopologyTypeE, const char*, Inst*) {}
    static void reportNoise(I* s, int source, int plus, int minus, Inst* inst) {
        // The module's instName is used when set; otherwise the host's instance name is.
        s->host->noiseReports.push_back({inst && inst->instName ? inst->instName : s->name(), source, plus, minus});
    }
    static void cbReportNoiseByHandle(int source, void* contrib, Inst* inst, void* cb) {
        I* s = I::self(inst, cb);
        auto* h = static_cast<RhsHandle*>(contrib);
        // The magic check rejects a null pointer and any pointer that rhsHandle did not make.
        if (!h || h->magic != kRhsMagic) {
            s->host->message(MessageTypeE_WARNING,
                             "instance '" + shown(s->name()) + "' reports noise through an invalid right-hand-side handle",
                             s->name());
            return;
        }
        reportNoise(s, source, h->a, h->b, inst);
    }
    static void cbReportNoiseByPair(int source, void* plus, void* minus, Inst* inst, void* cb) {
        I* s = I::self(inst, cb);
        // A missing or marker side is reported as −1.
        reportNoise(s, source, index(s, static_cast<SV*>(plus), "noise contribution"),
                    index(s, static_cast<SV*>(minus), "noise contribution"), inst);
    }
    // The returned pointer is what the module later passes back, in its handle arrays, to the
    // right-hand-side loaders.
    static void* rhsHandle(SV* a, SV* b, Inst* inst, void* cb, bool charge) {
        I* s = I::self(inst, cb);
        RhsHandle& h = newHandle<RhsHandle>(s);
        h.a = index(s, a, "right-hand-side pair");
        h.b = index(s, b, "right-hand-side pair");
        h.charge = charge;
        return &h;
    }
    static void* cbGetRhsPair(SV* a, SV* b, VXR_DepTypeE, Inst* inst, void* cb) { return rhsHandle(a, b, inst, cb, false); }
    // The entry of an operator's row that the host's delay load or a
    // z-transform value fills: a value-part handle of the row.
    static void* cbGetRhsOpEntry(SV* row, VXR_StampTargetE, VXR_DepTypeE, Inst* inst, void* cb) {
        // Single-sided: the second row is −1.
        return rhsHandle(row, nullptr, inst, cb, false);
    }
    static void* cbGetRhsPairQ(SV* a, SV* b, VXR_DepTypeE, Inst* inst, void* cb) { return rhsHandle(a, b, inst, cb, true); }
    static void* jacHandle(I* s, SV* r1, SV* r2, SV* c1, SV* c2, VXR_StampTargetE t, const char* what) {
        JacHandle& h = newHandle<JacHandle>(s);
        h.r1 = index(s, r1, what);
        h.r2 = index(s, r2, what);
        h.c1 = index(s, c1, what);
        h.c2 = index(s, c2, what);
        h.target = t;
        // The matrix slots of all four row/column combinations are looked up once, at setup, from
        // the circuit's pattern.
        h.setSlots(s->circuit().pattern().quartet(h.r1, h.r2, h.c1, h.c2));
        return &h;
    }
    static void* cbGetDerivDoublet(SV* row, SV* plus, SV* minus, VXR_StampTargetE t, VXR_DepTypeE, Inst* inst, void* cb) {
        // A doublet is a quartet with no second row.
        return jacHandle(I::self(inst, cb), row, nullptr, plus, minus, t, "derivative doublet");
    }
    static void* cbGetDerivQuartet(SV* r1, SV* r2, SV* c1, SV* c2, VXR_StampTargetE t, VXR_DepTypeE, Inst* inst, void* cb) {
        return jacHandle(I::self(inst, cb), r1, r2, c1, c2, t, "derivative quartet");
    }

    // ---- loader slots (every pass) ----
    template <class... X> static void ldRhs(int n, void** h, double* v, Ldr* l, X...) { I::self(l)->template loadRhs<false>(n, h, v); }
    template <class... X> static void ldRhsQ(int n, void** h, double* v, Ldr* l, X...) { I::self(l)->template loadRhs<true>(n, h, v); }
    template <class... X> static void ldJac(int n, void** h, double* v, Ldr* l, X...) {
        // The charge (Q) loaders differ only in stamping DDT_ENTRY instead of DC_ENTRY.
        I::self(l)->template loadJac<false>(n, h, v, DC_ENTRY);
    }
    template <class... X> static void ldJacQ(int n, void** h, double* v, Ldr* l, X...) {
        I::self(l)->template loadJac<true>(n, h, v, DDT_ENTRY);
    }
    template <class... X> static double ldGetSol(SV* sv, Ldr* l, X...) {
        const EvalContext* c = I::self(l)->ctx;
        // A null or marker state variable, no context, or no solution vector reads 0.0.
        if (isNullOrMarker(sv) || !c || !c->x) return 0.0;
        return c->sol(sv->pos);
    }
    // Noise is never requested from the module.
    template <class... X> static int ldNo(Ldr*, X...) { return 0; }
    template <class... X> static int ldStrobe(Ldr* l, X...) { return I::self(l)->ctx && I::self(l)->ctx->strobe ? 1 : 0; }
    template <class... X> static int ldYes(Ldr*, X...) { return 1; }
    template <class... X> static void ldDiscontinuity(int, Ldr*, X...) {}
    template <class... X> static int ldFinal(Ldr* l, X...) { return I::self(l)->ctx && I::self(l)->ctx->finalStep; }
    template <class... X> static int ldInitial(Ldr* l, X...) { return I::self(l)->ctx && I::self(l)->ctx->initialStep; }
    template <class... X> static double ldTime(Ldr* l, X...) { return I::self(l)->ctx ? I::self(l)->ctx->time : 0.0; }
    template <class... X> static double ldMinStep(Ldr* l, X...) { return I::self(l)->ctx ? I::self(l)->ctx->minStep : 0.0; }
    template <class... X> static double ldFreq(Ldr* l, X...) { return I::self(l)->ctx ? I::self(l)->ctx->freq : 0.0; }
    // With no context, the sources are at full level (1.0).
    template <class... X> static double ldSourceLevel(Ldr* l, X...) { return I::self(l)->ctx ? I::self(l)->ctx->srcScale : 1.0; }
    template <class... X> static unsigned long ldMask(Ldr* l, X...) { return I::self(l)->ctx ? I::self(l)->ctx->mask : 0ul; }
    template <class... X> static double ldDefault(VXR_DefaultTypeE t, Ldr* l, X...) {
        I* s = I::self(l);
        auto& d = s->host->options.defaults;
        auto it = d.find(static_cast<int>(t));
        // A kind missing from the host options reads 0.0. Example: kind 8 unset reads 1e-6 in
        // revision 160 and 0.0 in revision 187.
        double v = it == d.end() ? 0.0 : it->second;
        if constexpr (T::kPoleResDefaults) {
            if (it == d.end() && t == 7) v = 1e-3;
            if (it == d.end() && t == 8) v = 1e-6;
        }
        // The operator's own rule: not greater than zero means the built-in 1.0.
        if (t == VXR_BRANCHDDT_SCALE) s->pendingRowScale = v > 0 ? v : 1.0;
        return v;
    }

    static void install(I& s, SimIf& sim, Ldr& ldr) {
        sim.pSetupNode = &cbSetupNode;
        sim.pCreateBranch = &cbCreateBranch;
        sim.pReportDiscipline = &cbReportDiscipline;
        sim.pGetRhsPair = &cbGetRhsPair;
        sim.pGetRhsPairQ = &cbGetRhsPairQ;
        sim.pGetDerivDoublet = &cbGetDerivDoublet;
        sim.pGetDerivQuartet = &cbGetDerivQuartet;
        // For NoiseSlot::None (revision 142), the noise slot is left as it was.
        if constexpr (T::kNoise == NoiseSlot::Handle) sim.pReportNoiseContrib = &cbReportNoiseByHandle;
        else if constexpr (T::kNoise == NoiseSlot::StatePair) sim.pReportNoiseContrib = &cbReportNoiseByPair;
        if constexpr (T::kHasTimeControl) {
            sim.pGetRhsOpEntry = &cbGetRhsOpEntry;
            sim.pReportTopology = &cbReportTopology;
        }
        // The limiter table points into this instance's State, so the SimIf must not outlive s.
        s.stamps_.limiters[0] = {"pnjlim", 2, &hostJunctionLimiter<Inst>};
        sim.numOfLimitFunctions = 1;
        sim.pLimitFunctionDescArray = s.stamps_.limiters;

        // VXR_REV_LOADER picks the instantiation with or without the trailing Inst* argument, to
        // match the revision's slot type.
        ldr.pLoadRhsPair = VXR_REV_LOADER(T, ldRhs);
        ldr.pLoadRhsPairQ = VXR_REV_LOADER(T, ldRhsQ);
        ldr.pLoadDerivQuartet = VXR_REV_LOADER(T, ldJac);
        // Doublet and quartet loads share ldJac, because each handle carries its own rows and
        // columns.
        ldr.pLoadDerivDoublet = VXR_REV_LOADER(T, ldJac);
        ldr.pLoadDerivQuartetQ = VXR_REV_LOADER(T, ldJacQ);
        ldr.pLoadDerivDoubletQ = VXR_REV_LOADER(T, ldJacQ);
        ldr.pGetSol = VXR_REV_LOADER(T, ldGetSol);
        ldr.pDoNoise = VXR_REV_LOADER(T, ldNo);
        ldr.pDoStrobe = VXR_REV_LOADER(T, ldStrobe);
        // Display follows the same rule as strobe.
        ldr.pDoDisplay = VXR_REV_LOADER(T, ldStrobe);
        ldr.pReportDiscontinuity = VXR_REV_LOADER(T, ldDiscontinuity);
        ldr.pIsInitialStep = VXR_REV_LOADER(T, ldInitial);
        ldr.pIsFinalStep = VXR_REV_LOADER(T, ldFinal);
        ldr.pGetTime = VXR_REV_LOADER(T, ldTime);
        ldr.pGetMinTimeStep = VXR_REV_LOADER(T, ldMinStep);
        ldr.pGetFreq = VXR_REV_LOADER(T, ldFreq);
        ldr.pGetDefault = VXR_REV_LOADER(T, ldDefault);
        ldr.pGetAnalysisQueryMask = VXR_REV_LOADER(T, ldMask);
        // Only revision 187 has this slot, and it passes the instance, so the Inst* instantiation
        // is taken directly.
        if constexpr (T::kHasTimeControl) ldr.pGetSourceLevel = &ldSourceLevel<Inst*>;
    }
    // The strobe loader: a copy of the pass's loader whose strobes always print.
    static void installStrobe(const Ldr& ldr, Ldr& strobeLdr) {
        // Every slot is copied first, so the strobe loader differs from the pass's loader only in
        // the two slots set next.
        strobeLdr = ldr;
        strobeLdr.pDoStrobe = VXR_REV_LOADER(T, ldYes);
        strobeLdr.pDoDisplay = VXR_REV_LOADER(T, ldYes);
    }
};

} // namespace vxr::instance
