// Events and delays: crossing and above events, absdelay histories,
// pole-residue branches, the 1.42 transition and slew objects, and the
// time-step requests a module makes (bounds, breakpoints, step retries).
#pragma once

#include "vxrhost/instance/InstanceBase.h"
#include "vxrhost/instance/Revision.h"
#include "vxrhost/Eigenvalues.h"
#include "vxrhost/HostWaveforms142.h"
#include "vxrhost/PoleResidue.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace vxr::instance {

template <int R> class ModelInstance;

// The host's delay object behind an absdelay operator: the argument's history
// at accepted time points, read back linearly interpolated. The library sees
// only the operator-state header at its start.
template <class OpState> struct DelaySpec {
    OpState head;
    std::vector<std::pair<double, double>>* history; // (time, argument), oldest first
    double value;  // argument of the latest load
    double delay;  // delay of the latest load
    double maxDelay;
    double factor; // d(delayed value)/d(argument) of the latest load

    static DelaySpec* make(const std::vector<std::pair<double, double>>& h) {
        auto* d = new DelaySpec{};
        d->head.opStateType = VXR_DELAY_SPEC;
        if constexpr (requires { d->head.pFreeSelf; }) d->head.pFreeSelf = &freeSelf;
        d->history = new std::vector<std::pair<double, double>>(h);
        d->factor = 1.0;
        return d;
    }
    static void release(void* p) {
        auto* d = static_cast<DelaySpec*>(p);
        if (!d) return;
        delete d->history;
        delete d;
    }
    static void freeSelf(OpState* p) { release(p); }
    static void* copy(void* p) {
        auto* src = static_cast<DelaySpec*>(p);
        if (!src) return nullptr;
        DelaySpec* d = make(*src->history);
        d->value = src->value;
        d->delay = src->delay;
        d->maxDelay = src->maxDelay;
        d->factor = src->factor;
        return d;
    }
    // The argument at time t from the history, with the latest load's
    // argument at time `now` beyond the last accepted point.
    double at(double t, double now) {
        const auto& h = *history;
        factor = 0.0;
        if (t >= h.back().first) {
            const double span = now - h.back().first;
            factor = span > 0 ? (t - h.back().first) / span : 1.0;
            return h.back().second + factor * (value - h.back().second);
        }
        if (t <= h.front().first) return h.front().second;
        auto hi = std::lower_bound(h.begin(), h.end(), t, [](const auto& p, double x) { return p.first < x; });
        auto lo = hi - 1;
        return lo->second + (hi->second - lo->second) * (t - lo->first) / (hi->first - lo->first);
    }
};

// Host state of a crossing or above event. The record and its descriptor
// are calloc'd: the library releases them with its own free (event teardown,
// saved event states).
struct CrossState {
    double prevF, prevT; // at the last accepted point
    double lastF, lastT; // of the latest signal
    int hasPrev;
    int above;
};

// A crossing of F through zero since the last accepted point, in the
// direction dir asks for (> 0 rising, < 0 falling, 0 either; above events
// rise only and also fire at the initial point when F >= 0). The event
// fires at a point no more than the time tolerance (at least a thousand
// minimum steps) after the interpolated crossing, or where |F| is within
// exprTol; a crossing further back asks the host to retry the step onto it.
// Detection works on the solution of each pass, so an event output jumps at
// the accepted point where the event fires.
inline int crossSignal(EvalContext& ctx, CrossState& st, double F, double dir, double timeTol, double exprTol, bool enabled) {
    st.lastF = F;
    st.lastT = ctx.time;
    if (!enabled) return 0;
    const bool initial = ctx.analysis != AnalysisKind::TRAN || ctx.initialStep;
    if (initial || !st.hasPrev) return initial && st.above && F >= 0.0 ? 1 : 0;
    if (st.above) dir = 1.0;
    const double P = st.prevF;
    const bool rising = P < 0.0 && F >= 0.0, falling = P > 0.0 && F <= 0.0;
    if (!((rising && dir >= 0.0) || (falling && dir <= 0.0))) return 0;
    const double tc = st.prevT + (0.0 - P) * (ctx.time - st.prevT) / (F - P);
    const double tol = std::max(timeTol, 1e3 * ctx.minStep);
    if (ctx.time - tc <= tol || std::abs(F) <= exprTol) return 1;
    // Half the tolerance past the crossing: F is clearly through zero there,
    // so that the Newton iterates of that point agree on the event.
    const double retry = tc + 0.5 * tol;
    if (ctx.crossPoint <= 0.0 || retry < ctx.crossPoint) ctx.crossPoint = retry;

    return 0;
}

template <int R> struct EventServices {
    using T = Rev<R>;
    using I = ModelInstance<R>;
    using SV = typename T::SV;
    using Inst = typename T::Inst;
    using SimIf = typename T::SimIf;
    using Ldr = typename T::Ldr;
    using EventDesc = typename T::EventDesc;
    using Delay = DelaySpec<typename T::OpState>;

    // The host object of a pole-residue branch: the saved-state header
    // first, as the library expects.
    struct PoleRes {
        typename T::OpState hdr;
        PoleResponse resp;
        I* owner;
    };
    // Per instance: live pole-residue objects, the integrators asking for
    // steps, and the time-step request record.
    struct State {
        std::set<PoleRes*> poleRes; // made through this instance and not yet released
        std::map<int, std::pair<double, double>> intSteps; // integrator: last (time, value)
        VXR_TimeStepRequests timeReq{};
        ~State() {
            for (PoleRes* o : poleRes) delete o; // objects the library never released
        }
    };

    // ---- crossing and above events ----
    // An object whose accept commits the input of the instance's latest
    // load (a crossing's, a delay line's, a waveform's, a pole-residue
    // branch's): the instance's points are loaded before they are accepted.
    static void keepsHistory(I* s) {
        if (s) s->cold->historyFromLoad = true;
    }

    static EventDesc* cbCreateCrossEvent(Inst* inst, SimIf* sim) {
        keepsHistory(sim ? I::self(sim) : I::self(inst, nullptr));
        auto* ev = static_cast<EventDesc*>(std::calloc(1, sizeof(EventDesc)));
        auto* st = static_cast<CrossState*>(std::calloc(1, sizeof(CrossState)));
        if (!ev || !st) {
            std::free(ev);
            std::free(st);
            return nullptr;
        }
        ev->pParent = inst;
        ev->eventType = VXR_EVT_CROSSING;
        ev->pPrivateInfo = st;
        return ev;
    }
    static CrossState* crossOf(EventDesc* ev) { return ev ? static_cast<CrossState*>(ev->pPrivateInfo) : nullptr; }
    static void cbResetCrossEvent(EventDesc* ev) {
        if (CrossState* st = crossOf(ev)) st->hasPrev = 0;
    }
    static void* cbSaveCrossEvent(EventDesc* ev) {
        CrossState* st = crossOf(ev);
        void* copy = st ? std::malloc(sizeof(CrossState)) : nullptr;
        if (copy) std::memcpy(copy, st, sizeof(CrossState));
        return copy;
    }
    static void cbRestoreCrossEvent(EventDesc* ev, void* saved) {
        if (CrossState* st = crossOf(ev); st && saved) std::memcpy(st, saved, sizeof(CrossState));
    }
    template <class... X>
    static int ldCrossSignal(EventDesc* ev, double F, double dir, double timeTol, double exprTol, double enableVal, int,
                             typename T::SVPair*, double*, unsigned*, double, VXR_CrossArgTypeE, int, Ldr* l, X...) {
        I* s = I::self(l);
        CrossState* st = crossOf(ev);
        if (!s->ctx || !st) return 0;
        st->above = ev->eventType == VXR_EVT_ABOVE;
        return crossSignal(*s->ctx, *st, F, dir, timeTol, exprTol, enableVal != 0.0);
    }
    template <class... X> static void ldAcceptCross(EventDesc* ev, Ldr*, X...) {
        if (CrossState* st = crossOf(ev)) {
            st->prevF = st->lastF;
            st->prevT = st->lastT;
            st->hasPrev = 1;
        }
    }
    // A step that went past crossPoint is redone to end there.
    template <class... X> static void ldCrossViolation(double crossPoint, EventDesc*, int, Ldr* l, X...) {
        I* s = I::self(l);
        if (!s->ctx || !std::isfinite(crossPoint)) return;
        if (s->ctx->crossPoint <= 0.0 || crossPoint < s->ctx->crossPoint) s->ctx->crossPoint = crossPoint;
    }

    // ---- time-step requests ----
    // A plain bound limits the next step; the other kinds (transition
    // corners, samples, timer ticks) name a time the host steps onto.
    template <class... X> static void ldBoundStep(double step, VXR_BoundTypeE type, Ldr* l, X...) {
        I* s = I::self(l);
        if (!s->ctx || !(step > 0)) return;
        double& bound = type == BOUND_BOUNDSTEP ? s->ctx->boundStep : s->ctx->cornerStep;
        if (bound <= 0 || step < bound) bound = step;
    }
    static void ldSetBreak(double t, Ldr* l) {
        I* s = I::self(l);
        if (s->ctx) s->ctx->breakRequests.push_back(t);
    }
    // idtmod's integrator asks, at each accepted point, to be stepped so that
    // it moves at most a quarter of its modulus per step.
    static void ldRequestIntStep(double, double modVal, double, int, int, SV* sv, Ldr* l, Inst*) {
        I* s = I::self(l);
        if (!s->ctx || !s->ctx->x || !sv || isMarker(sv) || sv->pos < 0 || !(modVal > 0)) return;
        const double t = s->ctx->time, v = s->ctx->sol(sv->pos);
        auto [it, fresh] = s->events_.intSteps.try_emplace(sv->pos, t, v);
        if (!fresh && t > it->second.first) {
            const double rate = std::abs(v - it->second.second) / (t - it->second.first);
            const double bound = 0.25 * modVal / rate;
            if (rate > 0 && (s->ctx->boundStep <= 0 || bound < s->ctx->boundStep)) s->ctx->boundStep = bound;
        }
        it->second = {t, v};
    }
    static void ldInitTimeControl(VXR_TimeStepRequests* p) {
        if (!p) return;
        p->boundStep = -1.0;
        p->type = BOUND_BOUNDSTEP;
        p->crossPoint[0] = p->crossPoint[1] = p->crossPoint[2] = -1.0;
        p->order = -999;
    }
    // The z-domain filter's ramped value goes into the row of its variable.
    static void ldLoadZ(void*, void* rhs, double value, Ldr* l, Inst*) { I::self(l)->loadRhs(1, &rhs, &value, false); }
    static void ldLoadZdwrt(void*, void* doublet, double dval, Ldr* l, Inst*) {
        I::self(l)->loadJac(1, &doublet, &dval, false, true);
    }

    // ---- absdelay ----
    static void* cbCreateDelaySpec(SimIf* sim) {
        keepsHistory(I::self(sim));
        return Delay::make({});
    }
    // y = F(t - delay): the argument itself in static and small-signal
    // passes (AC adds the phase through delayEntries), else the history.
    template <class... X>
    static void ldLoadDelay(void* handle, void* rhs, double delay, double maxDelay, double value, Ldr* l, X...) {
        I* s = I::self(l);
        auto* d = static_cast<Delay*>(handle);
        if (!d || !s->ctx) return;
        EvalContext& c = *s->ctx;
        auto& h = *d->history;
        if (!h.empty() && c.time < h.back().first) h.clear(); // a new analysis
        d->value = value;
        d->delay = delay;
        d->maxDelay = maxDelay;
        d->factor = 1.0;
        double delayed = value;
        if (c.analysis == AnalysisKind::TRAN && !(c.mask & VXR_ANALYSIS_STATIC) && !h.empty() && delay > 0)
            delayed = d->at(c.time - delay, c.time);
        s->loadRhs(1, &rhs, &delayed, false);
    }
    template <class... X> static void ldLoadDelayDwrt(void* handle, void* doublet, double dval, Ldr* l, X...) {
        I* s = I::self(l);
        auto* d = static_cast<Delay*>(handle);
        auto* j = static_cast<JacHandle*>(doublet);
        if (!d || !s->ctx) return;
        if (!j || j->magic != kJacMagic) return s->fault("delay derivative through an invalid Jacobian handle");
        s->addJac(*j, d->factor * dval, false);
        if (s->ctx->analysis == AnalysisKind::AC && d->delay > 0) {
            for (int col : {j->c1, j->c2})
                if (j->r1 >= 0 && col >= 0)
                    s->ctx->delayEntries.push_back({j->r1, col, col == j->c1 ? dval : -dval, d->delay});
        }
    }
    template <class... X> static void ldAcceptDelay(void* handle, Ldr* l, X...) {
        I* s = I::self(l);
        auto* d = static_cast<Delay*>(handle);
        if (!d || !s->ctx || s->ctx->analysis != AnalysisKind::TRAN) return;
        auto& h = *d->history;
        const double t = s->ctx->time;
        if (!h.empty() && h.back().first >= t) h.pop_back();
        h.push_back({t, d->value});
        // Keep what the largest delay may still read, and one point before it.
        const double horizon = t - std::max(d->maxDelay, d->delay);
        size_t keep = 0;
        while (keep + 1 < h.size() && h[keep + 1].first <= horizon) ++keep;
        if (keep > 0) h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(keep));
    }

    // ---- pole-residue branches ----
    static PoleRes* adopt(PoleRes* o) {
        o->hdr.opStateType = VXR_POLERES_SPEC;
        if constexpr (T::kPoleResFreeSelf) o->hdr.pFreeSelf = &cbFreePoleResSelf;
        o->owner->events_.poleRes.insert(o);
        return o;
    }
    static void* cbCreatePoleRes(SimIf* sim, void* branch) {
        keepsHistory(I::self(sim));
        return adopt(new PoleRes{{}, PoleResponse(static_cast<const PoleResRecord*>(branch)), I::self(sim)});
    }
    static void* cbCopyPoleRes(void* obj) {
        auto* o = new PoleRes(*static_cast<PoleRes*>(obj));
        o->resp.acTerms.clear();
        return adopt(o);
    }
    static void cbFreePoleRes(void* obj) {
        auto* o = static_cast<PoleRes*>(obj);
        if (!o) return;
        o->owner->events_.poleRes.erase(o);
        delete o;
    }
    static void cbFreePoleResSelf(typename T::OpState* obj) { cbFreePoleRes(obj); }
    static void ldLoadPoleRes(void* obj, void* rhs, double arg, Ldr* l) {
        I* s = I::self(l);
        if (!s->ctx || !obj) return;
        double y = static_cast<PoleRes*>(obj)->resp.value(arg, *s->ctx);
        s->loadRhs(1, &rhs, &y, false);
    }
    static void ldLoadPoleResDwrt(void* obj, void* doublet, double dval, Ldr* l) {
        I* s = I::self(l);
        if (!s->ctx || !obj) return;
        auto* o = static_cast<PoleRes*>(obj);
        double g = o->resp.gain() * dval;
        s->loadJac(1, &doublet, &g, false);
        o->resp.acTerms.push_back({doublet, dval});
    }
    static void ldAcceptPoleRes(void* obj, Ldr* l) {
        I* s = I::self(l);
        if (s->ctx && obj) static_cast<PoleRes*>(obj)->resp.accept(*s->ctx);
    }
    // AC: the DC Jacobian holds the gain H(0); the rest of H(jw) goes here.
    static void loadAcMatrix(const State& st, std::vector<std::complex<double>>& Y, double omega) {
        for (const PoleRes* o : st.poleRes) {
            const std::complex<double> dH = o->resp.transfer({0.0, omega}) - o->resp.gain();
            for (auto [h, dval] : o->resp.acTerms) {
                const Quartet& q = static_cast<JacHandle*>(h)->slots;
                auto add = [&](int s, std::complex<double> v) {
                    if (s >= 0) Y[s] += v;
                };
                add(q.s11, dH * dval);
                add(q.s12, -dH * dval);
                add(q.s21, -dH * dval);
                add(q.s22, dH * dval);
            }
        }
    }

    // ---- transition and slew objects made by the host (HostWaveforms142.h):
    // the waveform goes into the branch row, its slope into the input's
    // entries ----
    static WaveformPass wavePass(const I* s) {
        const EvalContext* c = s->ctx;
        return {c->time, c->analysis == AnalysisKind::TRAN && !(c->mask & VXR_ANALYSIS_STATIC), c->minStep,
                &s->ctx->cornerStep};
    }
    static void ldLoadTransition(void* o, void* rhs, double F, double delay, double rise, double fall, double, Ldr* l) {
        I* s = I::self(l);
        if (!o || !s->ctx) return;
        double y = loadTransition(o, wavePass(s), F, delay, rise, fall);
        s->loadRhs(1, &rhs, &y, false);
    }
    static void ldLoadSlew(void* o, void* rhs, double F, double pos, double neg, Ldr* l) {
        I* s = I::self(l);
        if (!o || !s->ctx) return;
        double y = loadSlew(o, wavePass(s), F, pos, neg);
        s->loadRhs(1, &rhs, &y, false);
    }
    static void ldWaveformDwrt(void* o, void* doublet, double dval, Ldr* l) {
        I* s = I::self(l);
        auto* j = static_cast<JacHandle*>(doublet);
        if (!o || !s->ctx) return;
        if (!j || j->magic != kJacMagic) return s->fault("waveform derivative through an invalid Jacobian handle");
        s->addJac(*j, waveformSlope(o) * dval, false);
    }
    static void ldAcceptWaveform(void* o, Ldr* l) {
        I* s = I::self(l);
        if (o && s->ctx && s->ctx->analysis == AnalysisKind::TRAN) acceptWaveform(o, wavePass(s));
    }

    static void install(I& s, SimIf& sim, Ldr& ldr);
};

inline VXR_MathUtil g_mathUtil = {&hostDgeev};

template <int R> void EventServices<R>::install(I& s, SimIf& sim, Ldr& ldr) {
    sim.pMathUtil = &g_mathUtil;
    sim.pCreateDelaySpec = &cbCreateDelaySpec;
    sim.pCopyDelaySpec = &Delay::copy;
    if constexpr (T::kHasFreeDelaySlot) sim.pFreeDelaySpec = &Delay::release;
    sim.pCreateCrossEventDesc = &cbCreateCrossEvent;
    sim.pResetCrossEvent = &cbResetCrossEvent;
    sim.pSaveCrossEvent = &cbSaveCrossEvent;
    sim.pRestoreCrossEvent = &cbRestoreCrossEvent;
    if constexpr (T::kHostWaveforms) {
        sim.pCreateTransitionSpec = [](SimIf* t) {
            keepsHistory(I::self(t));
            return makeTransitionObject();
        };
        sim.pCopyTransitionSpec = &copyWaveformObject;
        sim.pFreeTransitionSpec = &freeWaveformObject;
        sim.pCreateSlewSpec = [](SimIf* t) {
            keepsHistory(I::self(t));
            return makeSlewObject();
        };
        sim.pCopySlewSpec = &copyWaveformObject;
        sim.pFreeSlewSpec = &freeWaveformObject;
    }
    if constexpr (T::kHasPoleResidue) {
        sim.pCreatePoleResSpec = &cbCreatePoleRes;
        sim.pCopyPoleResSpec = &cbCopyPoleRes;
    }
    if constexpr (T::kPoleResFreeSlot) sim.pFreePoleResSpec = &cbFreePoleRes;
    if constexpr (T::kHasTimeControl) {
        ldInitTimeControl(&s.events_.timeReq);
        sim.pTimeStepRequests = &s.events_.timeReq;
    }

    ldr.pDoBoundStep = VXR_REV_LOADER(T, ldBoundStep);
    ldr.pCrossEventSignal = VXR_REV_LOADER(T, ldCrossSignal);
    ldr.pAcceptCross = VXR_REV_LOADER(T, ldAcceptCross);
    ldr.pReportCrossViolation = VXR_REV_LOADER(T, ldCrossViolation);
    ldr.pLoadDelay = VXR_REV_LOADER(T, ldLoadDelay);
    ldr.pLoadDelay_dwrt = VXR_REV_LOADER(T, ldLoadDelayDwrt);
    ldr.pAcceptDelay = VXR_REV_LOADER(T, ldAcceptDelay);
    if constexpr (T::kHasTimeControl) {
        ldr.pInitTimeControlData = &ldInitTimeControl;
        ldr.pRequestIntStep = &ldRequestIntStep;
        ldr.pLoadZ_Transform = &ldLoadZ;
        ldr.pLoadZ_Transform_dwrt = &ldLoadZdwrt;
    } else {
        ldr.pSetTranBreakPoint = &ldSetBreak;
    }
    if constexpr (T::kHasPoleResidue) {
        ldr.pLoadPoleResidue = &ldLoadPoleRes;
        ldr.pLoadPoleResidue_dwrt = &ldLoadPoleResDwrt;
        ldr.pAcceptPoleResidue = &ldAcceptPoleRes;
    }
    if constexpr (T::kHostWaveforms) {
        ldr.pLoadTransition = &ldLoadTransition;
        ldr.pLoadTransition_dwrt = &ldWaveformDwrt;
        ldr.pAcceptTransition = &ldAcceptWaveform;
        ldr.pLoadSlew = &ldLoadSlew;
        ldr.pLoadSlew_dwrt = &ldWaveformDwrt;
        ldr.pAcceptSlew = &ldAcceptWaveform;
    }
}

} // namespace vxr::instance
