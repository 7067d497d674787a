// The per-revision model instance: made from an instance line, set up,
// loaded in every pass. The host services a module calls are grouped by
// kind in StampServices, FileServices, EventServices and ParamServices;
// each fills its slots of the instance's tables and keeps its own state.
#pragma once

#include "vxrhost/instance/EventServices.h"
#include "vxrhost/instance/FileServices.h"
#include "vxrhost/instance/ParamServices.h"
#include "vxrhost/instance/StampServices.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vxr::instance {

// Revision 1.42 instances (no destroy slot): kept reachable until the process
// ends; the container is never destroyed.
inline std::vector<void*>& retainedInstances() {
    static auto* v = new std::vector<void*>;
    return *v;
}

template <int R> class ModelInstance final : public InstanceBase {
    using T = Rev<R>;
    using SV = typename T::SV;
    using Inst = typename T::Inst;
    using SimIf = typename T::SimIf;
    using Ldr = typename T::Ldr;
    friend struct StampServices<R>;
    friend struct FileServices<R>;
    friend struct EventServices<R>;
    friend struct ParamServices<R>;

public:
    // Made with g_libMutex held.
    ModelInstance(Circuit& c, const typename T::Desc* desc, const std::string& name, const std::vector<int>& nodes,
                  const std::vector<ParamValue>& params, const std::vector<ParamInfo>& table)
        : InstanceBase(name, c), desc_(desc) {
        host = &c.host();
        stamps_.records = circuitRecords(c);
        buildTables();
        std::vector<SV*> terms;
        terminalNodes_ = nodes;
        for (int n : nodes) terms.push_back(StampServices<R>::newSV(this, n >= 0 ? c.unknowns()[n].name : "0", n));
        // One scalar width record per terminal passed. Where the revision
        // binds the terminals not passed as unconnected, a short instance
        // line passes none; elsewhere the module gets the records and judges
        // the count itself.
        std::vector<int> widths(3 * std::max<size_t>(terms.size(), 1), 0);
        int(*termWidth)[3] = reinterpret_cast<int(*)[3]>(widths.data());
        if (T::kShortListWithoutWidths && static_cast<int>(terms.size()) < desc_->numOfTerminals) termWidth = nullptr;
        auto assn = ParamServices<R>::assignments(params_, name, params, table);
        {
            CallGuard g(this);
            const int nt = static_cast<int>(terms.size()), na = static_cast<int>(assn.size());
            if constexpr (T::kCreateHasFlags)
                inst_ = desc_->pCreateInstance(this->name().c_str(), &sim_, nullptr, nt, termWidth, terms.data(), na,
                                               assn.data(), 0, 0);
            else
                inst_ = desc_->pCreateInstance(this->name().c_str(), &sim_, nullptr, nt, termWidth, terms.data(), na,
                                               assn.data());
        }
        // A failed creation still releases what the library allocated: the
        // destructor does not run when the constructor throws.
        try {
            host->checkExit();
            if (!inst_) throw SimError("instance '" + shown(name) + "': the library did not create the instance");
            ParamServices<R>::checkRange(*this, desc_, inst_);
        } catch (...) {
            release();
            throw;
        }
    }

    ~ModelInstance() override { release(); }

    void release() {
        if (!inst_) return;
        CallGuard g(this);
        if constexpr (T::kHasDestroy) {
            if (desc_->pDestroyDevice) desc_->pDestroyDevice(inst_);
        } else {
            std::lock_guard<std::recursive_mutex> lk(g_libMutex);
            retainedInstances().push_back(inst_);
        }
        inst_ = nullptr;
    }

    void setup(Circuit&) override {
        {
            CallGuard g(this);
            desc_->pFinalizeTopology(inst_, this);
            StampServices<R>::adoptIsolatedNodes(this, isolated_);
            if constexpr (T::kReportsBranches) {
                host->checkExit();
                if (desc_->pCreateBranches) desc_->pCreateBranches(inst_, this);
                if (desc_->pReportNodalInfo) desc_->pReportNodalInfo(inst_);
                if (desc_->pReportTopology) desc_->pReportTopology(inst_);
            }
            host->checkExit();
            desc_->pSetStamp(inst_, this);
        }
        host->checkExit();
        loadData[0] = inst_;
        loadData[1] = &ldr_;
        loadData[2] = stamps_.firstSV;
        loadData[3] = stamps_.firstHandle;
    }

    void beginAnalysis(AnalysisKind, EvalContext& ctx) override {
        if constexpr (T::kHasAnalogInitial) {
            if (desc_->pExecAnalogInitial) call(ctx, [&] { desc_->pExecAnalogInitial(inst_, &ldr_); });
        }
    }

    void load(EvalContext& ctx) override {
        if (ctx.rhsOnly && !ctx.loadMatrix && desc_->pGenLoadRHS) call(ctx, [&] { desc_->pGenLoadRHS(inst_, &ldr_); });
        else call(ctx, [&] { desc_->pGenLoad(inst_, &ldr_); });
        const double g = host->options.gmin;
        for (int i : isolated_) {
            ctx.addF(i, g * ctx.sol(i));
            ctx.addG(i, i, g);
        }
    }

    bool limitGroup(LimitGroup& g) const override {
        g.terminals = terminalNodes_;
        g.internals.assign(cold->setupNodes.begin(), cold->setupNodes.end());
        g.internals.insert(g.internals.end(), isolated_.begin(), isolated_.end());
        return true;
    }

    void accept(EvalContext& ctx) override {
        if (desc_->pTranAcceptPoint) call(ctx, [&] { desc_->pTranAcceptPoint(inst_, &ldr_); });
    }

    bool needsLoadAtAccept() const override {
        if constexpr (T::kFlagsAcceptLoad)
            if (flagsAcceptLoad(inst_)) return true;
        return cold->historyFromLoad;
    }

    // Whether a device record or one below it asks for a load before each accept.
    static bool flagsAcceptLoad(const Inst* inst) { return flagsAcceptLoad(inst, 0); }

    void strobe(EvalContext& ctx) override {
        if (!desc_->pDoStrobe) return;
        bool old = ctx.strobe;
        ctx.strobe = true;
        call(ctx, [&] { desc_->pDoStrobe(inst_, &strobeLdr_); });
        ctx.strobe = old;
    }

    void loadAcMatrix(std::vector<std::complex<double>>& Y, double omega) const override {
        EventServices<R>::loadAcMatrix(events_, Y, omega);
    }

    std::string readParam(const ParamInfo& p) { return ParamServices<R>::readParam(*this, desc_, inst_, p); }

    // The instance behind a table, a loader or a device record.
    static ModelInstance* self(SimIf* s) { return s ? static_cast<ModelInstance*>(s->pSimInfo) : nullptr; }
    static ModelInstance* self(Inst* inst, void* cb) {
        if (cb) return static_cast<ModelInstance*>(static_cast<InstanceBase*>(cb));
        if (inst && inst->pSimInterface) return self(inst->pSimInterface);
        return static_cast<ModelInstance*>(g_current);
    }
    static ModelInstance* self(Ldr* l) { return static_cast<ModelInstance*>(static_cast<InstanceBase*>(l->pLoaderInfo)); }

private:
    // An operator of a child module flags the child's record. A hierarchy
    // deeper than any module nests (a cycle) is taken as flagged.
    static constexpr int kMaxHierarchyDepth = 64;
    static bool flagsAcceptLoad(const Inst* inst, int depth) {
        if (!inst) return false;
        if (depth > kMaxHierarchyDepth || inst->needPreAcceptLoad) return true;
        for (int i = 0; inst->pChildren && i < inst->numOfChildren; ++i)
            if (flagsAcceptLoad(inst->pChildren[i], depth + 1)) return true;
        return false;
    }

    template <class F> void call(EvalContext& ctx, F&& f) {
        EvalContext* prev = this->ctx;
        this->ctx = &ctx;
        {
            CallGuard g(this);
            f();
        }
        this->ctx = prev;
        host->checkExit();
    }

    void buildTables() {
        std::memset(static_cast<void*>(&sim_), 0, sizeof sim_);
        sim_.pSimInfo = static_cast<InstanceBase*>(this);
        std::memset(static_cast<void*>(&ldr_), 0, sizeof ldr_);
        ldr_.pLoaderInfo = static_cast<InstanceBase*>(this);
        StampServices<R>::install(*this, sim_, ldr_);
        FileServices<R>::install(sim_);
        EventServices<R>::install(*this, sim_, ldr_);
        ParamServices<R>::install(*this, sim_);
        StampServices<R>::installStrobe(ldr_, strobeLdr_);
        ldr_.pStrobeLoader = &strobeLdr_;
        strobeLdr_.pStrobeLoader = &strobeLdr_;
    }

    // What a load reads comes first, in a few adjacent cache lines.
    const typename T::Desc* desc_;
    Inst* inst_ = nullptr;
    std::vector<int> isolated_; // isolated nodes made for unconnected terminals
    Ldr ldr_;
    SimIf sim_;
    Ldr strobeLdr_;
    typename StampServices<R>::State stamps_;
    typename EventServices<R>::State events_;
    typename ParamServices<R>::State params_;
    std::vector<int> terminalNodes_;
};

} // namespace vxr::instance
