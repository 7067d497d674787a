// The base of every circuit element, built-in or a model instance.
#pragma once

#include "vxrhost/EvalContext.h"
#include "vxrhost/HostServices.h"

#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace vxr {

class Circuit;
struct Waveform;

// A two-terminal linear element as the load pass stamps it in place: the
// value (conductance or capacitance) between a and b, at the quartet's slots.
struct LinearStamp {
    int a, b;
    double value;
    Quartet q;
};

// How the load pass stamps an element: through its load, or in place as a
// conductance or a capacitance (see Element::linearStamp).
enum class StampKind { LOAD, CONDUCTANCE, CAPACITANCE };

// The voltages of a nonlinear element that the Newton loop limits: its
// internal nodes, whose steps are held near those of its terminals.
struct LimitGroup {
    std::vector<int> terminals; // -1: ground
    std::vector<int> internals;
    // internals[0, own) are the element's own nodes; the rest are terminals
    // nothing else connects to.
    size_t own = 0;
};

class Element {
public:
    // Memory a load pass reads beyond the element itself (a library's
    // instance, its handles); the pass fetches it ahead of the load.
    static constexpr int kLoadData = 4;
    const void* loadData[kLoadData] = {};

    explicit Element(std::string name) : name_(std::move(name)) {}
    virtual ~Element() = default;
    const std::string& name() const { return name_; }
    // Allocates the element's unknowns; called once, in netlist order.
    virtual void setup(Circuit&) {}
    virtual void load(EvalContext& ctx) = 0;
    // Small-signal excitation: adds the source's phasor into the right-hand
    // side b of (G + jwC) X = b.
    virtual void loadAc(Eigen::VectorXcd&) const {}
    // Frequency-dependent entries beyond G + jwC (pole-residue branches),
    // per slot of the circuit's pattern.
    virtual void loadAcMatrix(std::vector<std::complex<double>>&, double /*omega*/) const {}
    virtual void accept(EvalContext&) {}
    // A nonlinear element's terminals and internal nodes; false when the
    // element has nothing to limit.
    virtual bool limitGroup(LimitGroup&) const { return false; }
    virtual void strobe(EvalContext&) {}
    // Whether accept or strobe does anything: the analyses call them only on
    // the elements that say so.
    virtual bool acceptsPoints() const { return true; }
    // Whether accept commits values of the element's latest load (an
    // integrator's or a delay line's history): a transient point is then
    // loaded before it is accepted.
    virtual bool needsLoadAtAccept() const { return false; }
    // Called at the start of an analysis with its kind.
    virtual void beginAnalysis(AnalysisKind, EvalContext&) {}
    // Discontinuities of the element's waveform in (t0, t1].
    virtual void breakpoints(double, double, std::vector<double>&) const {}
    // The first of them after t0, infinity when there is none up to t1.
    virtual double nextBreakpoint(double t0, double t1) const {
        std::vector<double> bps;
        breakpoints(t0, t1, bps);
        double next = std::numeric_limits<double>::infinity();
        for (double b : bps)
            if (b > t0 && b < next) next = b;
        return next;
    }
    // False when breakpoints never gives any: the transient does not ask.
    virtual bool hasBreakpoints() const { return true; }
    // Index of the element's current unknown, -1 when it has none.
    virtual int currentIndex() const { return -1; }
    // Current through the element at a solution (for .print I(name)).
    virtual double current(const Eigen::VectorXd& x) const {
        int i = currentIndex();
        return i < 0 ? 0.0 : x[i];
    }
    virtual bool hasCurrent() const { return currentIndex() >= 0; }
    // A conductance or capacitance between two nodes gives its stamp (after
    // setup), which the load pass applies in place of a call to load.
    virtual StampKind linearStamp(LinearStamp&) const { return StampKind::LOAD; }
    // An independent source's waveform (what a DC sweep steps); nullptr for
    // any other element.
    virtual Waveform* independentWaveform() { return nullptr; }
    // A voltage source between two nodes, neither of them ground (a floating
    // gate drive, which source stepping may hold at its full value).
    virtual bool floatingSource() const { return false; }
    // Its current is printed where the netlist asks for no output.
    virtual bool printsCurrentByDefault() const { return false; }
    // Whether the element's Jacobian is the same at every solution, source
    // scale and shunt-free DC run (a resistor, an inductor, a source).
    virtual bool constantJacobian() const { return false; }

private:
    std::string name_;
};

} // namespace vxr
