// The non-revision part of a model instance: what the library's loads and
// host calls reach, and the guard around every call into the library.
#pragma once

#include "vxrhost/instance/Records.h"
#include "vxrhost/FloatMode.h"
#include "vxrhost/ShownText.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vxr::instance {

// Held while instances are made or released: modules may keep global state.
inline std::recursive_mutex g_libMutex;

// Non-template part of a model instance: what the callbacks need.
class InstanceBase : public Element {
public:
    InstanceBase(const std::string& name, Circuit& c) : Element(name), circuit_(c) {}
    // What a load reads comes first.
    HostServices* host = nullptr;
    EvalContext* ctx = nullptr; // the pass in progress
    // A time-derivative operator asks for its row scale and then loads its
    // charge, s * Q, alone into the row of a node it made with pSetupNode:
    // that node is the operator's variable, whose tolerances scale with s.
    double pendingRowScale = 0.0;

    Circuit& circuit() const { return circuit_; }

protected:
    Circuit& circuit_;

public:
    // What setup, files and parameters keep, apart from what a load reads:
    // the instance's hot members stay within a few cache lines.
    struct Cold {
        std::set<int> setupNodes; // unknowns made through pSetupNode
        std::vector<std::string> simParamNames;
        std::vector<FILE*> files; // host file descriptors fd-3
        int wrongTarget = 0;
        // The instance made something whose accept commits its latest load
        // (see Element::needsLoadAtAccept).
        bool historyFromLoad = false;
        ~Cold() {
            for (FILE* f : files)
                if (f) std::fclose(f);
        }
    };
    const std::unique_ptr<Cold> cold = std::make_unique<Cold>();

    // The point of the pass in progress, for messages: the time, the
    // frequency, the sweep's value or the operating point.
    std::string where() const {
        if (!ctx) return "";
        char buf[128];
        switch (ctx->analysis) {
        case AnalysisKind::TRAN: std::snprintf(buf, sizeof buf, "t = %.9g", ctx->time); break;
        case AnalysisKind::AC: std::snprintf(buf, sizeof buf, "f = %.9g", ctx->freq); break;
        case AnalysisKind::DC:
            if (host->sweepSource.empty()) return "";
            std::snprintf(buf, sizeof buf, "%s = %.9g", host->sweepSource.c_str(), host->sweepValue);
            break;
        case AnalysisKind::OP: return "the operating point";
        }
        return buf;
    }

    // The faults stay out of line, off the loads' hot path.
    [[gnu::cold, gnu::noinline]] void fault(const char* what) {
        if (ctx && ctx->loadFault.empty()) ctx->loadFault = "instance '" + shown(name()) + "': " + what;
    }
    // The loads a library makes in every pass: one validity check per
    // handle, the values added straight into the pass's buffers.
    template <bool Charge> void loadRhs(int n, void* const* h, const double* v) {
        const double rowScale = pendingRowScale;
        pendingRowScale = 0.0;
        EvalContext* c = ctx;
        if (!c) return;
        if constexpr (Charge)
            if (rowScale > 0 && n == 1) [[unlikely]] markDerivativeRow(h[0], rowScale);
        double* val = (Charge ? c->q : c->f).data();
        double* mag = (Charge ? c->qmag : c->fmag).data();
        // The magic and the target as the handle holds them side by side.
        const uint64_t valid = kRhsMagic | uint64_t{Charge} << 32;
        for (int i = 0; i < n; ++i) {
            const auto* r = static_cast<const RhsHandle*>(h[i]);
            uint64_t head = 0;
            if (r) std::memcpy(&head, r, sizeof head);
            if (head != valid) [[unlikely]] {
                if (!r || r->magic != kRhsMagic) {
                    fault("load through an invalid right-hand-side handle");
                    return;
                }
                noteWrongTarget();
            }
            const double x = v[i], ax = std::abs(x);
            if (r->a >= 0) {
                val[r->a] += x;
                mag[r->a] += ax;
            }
            if (r->b >= 0) {
                val[r->b] -= x;
                mag[r->b] += ax;
            }
        }
    }
    // A charge loaded alone into one row of a node made through pSetupNode,
    // right after the row scale was asked for: the node is an operator's
    // time-derivative variable.
    [[gnu::noinline]] void markDerivativeRow(const void* h, double rowScale) {
        const auto* r = static_cast<const RhsHandle*>(h);
        if (r && r->magic == kRhsMagic && r->b < 0 && !isDerivative(r->a, rowScale) && cold->setupNodes.count(r->a))
            circuit_.markDerivative(r->a, rowScale);
    }
    // Whether unknown i is already a time-derivative variable of row scale s.
    bool isDerivative(int i, double s) const {
        if (i < 0 || i >= circuit_.size()) return false;
        const Unknown& u = circuit_.unknowns()[i];
        return u.kind == Unknown::DERIVATIVE && u.scale == s;
    }
    void loadRhs(int n, void** h, const double* v, bool charge) {
        if (charge) loadRhs<true>(n, h, v);
        else loadRhs<false>(n, h, v);
    }
    // expected: the target the handles must have been obtained for (or GEN_ENTRY).
    template <bool Charge> void loadJac(int n, void* const* h, const double* v, int expected) {
        pendingRowScale = 0.0;
        EvalContext* c = ctx;
        if (!c) return;
        if (c->carryRounding || !c->loadMatrix) [[unlikely]]
            return loadJacEntries<Charge>(n, h, v, expected);
        // Valid handles whose slots the buffer holds; anything else goes to
        // loadJacEntries from that entry on.
        std::vector<double>& M = Charge ? c->C : c->G;
        double* const m = M.data();
        const int size = static_cast<int>(M.size());
        const uint64_t valid = kJacMagic | uint64_t{static_cast<uint32_t>(expected)} << 32;
        for (int i = 0; i < n; ++i) {
            const auto* j = static_cast<const JacHandle*>(h[i]);
            uint64_t head = 0;
            if (j) std::memcpy(&head, j, sizeof head);
            if (head != valid || j->top >= size) [[unlikely]]
                return loadJacEntries<Charge>(n - i, h + i, v + i, expected);
            const double x = v[i];
            const Quartet& q = j->slots;
            if (q.s11 >= 0) m[q.s11] += x;
            if (q.s12 >= 0) m[q.s12] -= x;
            if (q.s21 >= 0) m[q.s21] -= x;
            if (q.s22 >= 0) m[q.s22] += x;
        }
    }
    template <bool Charge> [[gnu::noinline]] void loadJacEntries(int n, void* const* h, const double* v, int expected) {
        if (ctx->carryRounding) loadJacEntries<Charge, true>(n, h, v, expected);
        else loadJacEntries<Charge, false>(n, h, v, expected);
    }
    template <bool Charge, bool Carry>
    [[gnu::always_inline]] void loadJacEntries(int n, void* const* h, const double* v, int expected) {
        EvalContext* c = ctx;
        std::vector<double>& M = Charge ? c->C : c->G;
        const bool load = c->loadMatrix;
        // The magic and the target as the handle holds them side by side.
        const uint64_t valid = kJacMagic | uint64_t{static_cast<uint32_t>(expected)} << 32;
        for (int i = 0; i < n; ++i) {
            const auto* j = static_cast<const JacHandle*>(h[i]);
            uint64_t head = 0;
            if (j) std::memcpy(&head, j, sizeof head);
            if (head != valid) [[unlikely]] {
                if (!j || j->magic != kJacMagic) {
                    fault("load through an invalid Jacobian handle");
                    return;
                }
                if (j->target != GEN_ENTRY && j->target != expected) noteWrongTarget();
            }
            if (!load) continue;
            // The entries' slots were taken in setup; the buffer grows only
            // when the pattern grew during this pass.
            const double x = v[i];
            const Quartet& q = j->slots;
            if (j->top >= static_cast<int>(M.size())) [[unlikely]] {
                c->addQuartetGrowing(M, q, x);
                continue;
            }
            if constexpr (Carry) {
                c->addQuartetAs<true>(M, q, x);
            } else {
                double* m = M.data();
                if (q.s11 >= 0) m[q.s11] += x;
                if (q.s12 >= 0) m[q.s12] -= x;
                if (q.s21 >= 0) m[q.s21] -= x;
                if (q.s22 >= 0) m[q.s22] += x;
            }
        }
    }
    // zEntry: derivatives of a z-transform value, through handles obtained for ZTRANSFORM_ENTRY.
    void loadJac(int n, void** h, const double* v, bool charge, bool zEntry = false) {
        const int expected = zEntry ? ZTRANSFORM_ENTRY : (charge ? DDT_ENTRY : DC_ENTRY);
        if (charge) loadJac<true>(n, h, v, expected);
        else loadJac<false>(n, h, v, expected);
    }
    void addJac(const JacHandle& j, double v, bool charge) { ctx->addQuartet(charge ? ctx->C : ctx->G, j.slots, v); }
    [[gnu::cold, gnu::noinline]] void noteWrongTarget() {
        if (cold->wrongTarget++ == 0)
            host->message(MessageTypeE_WARNING,
                          "instance '" + shown(name()) + "' loads a value into a handle obtained for another target", name());
    }
};

inline thread_local InstanceBase* g_current = nullptr; // instance whose library call is running

struct CallGuard {
    ElementFloatMode mode; // library code computes with IEEE subnormals
    InstanceBase* prev;
    explicit CallGuard(InstanceBase* i) : prev(g_current) { g_current = i; }
    ~CallGuard() { g_current = prev; }
};

} // namespace vxr::instance
