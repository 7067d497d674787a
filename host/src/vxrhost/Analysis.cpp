/*
 * Builds the simulator for a circuit and holds the steps every analysis shares. The constructor
 * runs the circuit's setup, then collects two sets once: the elements that accept or strobe
 * points, and each element's limit group of internal voltage nodes. An analysis makes a fresh
 * context, runs the per-element begin-analysis pass, and at each accepted point runs the
 * accept-and-strobe pass over the collected elements.
 */
#include "vxrhost/Analysis.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/DcContinuation.h"
#include "vxrhost/FloatMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "VXR_Interface.h"

namespace vxr {

Simulator::Simulator(Circuit& c) : c_(c) {
    c_.setup();
    for (auto& e : c_.elements())
        if (e->acceptsPoints()) pointElements_.push_back(e.get());
    for (auto& e : c_.elements()) {
        LimitGroup g;
        if (!e->limitGroup(g)) continue;
        // Internals that are out of range or are branch currents are dropped; own then counts only
        // the element's own internals, before any terminal joins them.
        std::erase_if(g.internals, [&](int i) { return i < 0 || i >= c_.size() || c_.unknowns()[i].isCurrent(); });
        g.own = g.internals.size();
        // A terminal nothing else connects to (a monitor output) is the
        // element's own node as much as an internal one.
        for (int& t : g.terminals)
            if (t >= 0 && c_.nodeUses(t) == 1 && !c_.unknowns()[t].isCurrent()) {
                g.internals.push_back(t);
                t = -2;
            }
        std::erase(g.terminals, -2);
        // A group with no voltage internal left has nothing to limit and is not kept.
        if (g.internals.empty()) continue;
        limitGroups_.push_back(std::move(g));
    }
}

EvalContext Simulator::makeContext(AnalysisKind kind, unsigned long mask) const {
    EvalContext ctx;
    ctx.analysis = kind;
    ctx.mask = mask;
    return ctx;
}

void Simulator::resetStatistics() {
    newtonIterations = 0;
    linearSolves = 0;
    // loadPasses() reports the circuit's passes minus this base, so it counts from the reset
    // onward.
    loadPassBase_ = c_.loadPasses();
    points = 0;
    rejectedSteps = 0;
}

void Simulator::beginAnalysis(AnalysisKind kind, EvalContext& ctx) {
    for (auto& e : c_.elements()) {
        e->beginAnalysis(kind, ctx);
        c_.host().checkExit();
    }
}

void Simulator::acceptAndStrobe(EvalContext& ctx, const Eigen::VectorXd& x, bool accept) {
    const ElementFloatMode mode; // one switch for the pass, not one per library call
    ctx.x = &x;
    for (Element* e : pointElements_) {
        if (accept) e->accept(ctx);
        e->strobe(ctx);
        c_.host().checkExit();
    }
}

} // namespace vxr
