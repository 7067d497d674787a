// Probes and the texts that name what an analysis failed on.
#include "vxrhost/Analysis.h"
#include "vxrhost/ShownText.h"

#include <cmath>
#include <cstdio>

namespace vxr {

// Formats with up to nine significant digits, so 1.5e-9 prints as "1.5e-09".
std::string timeText(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", t);
    return buf;
}

// An unknown that is a current is labelled as a branch, any other as a node, with its name passed
// through shown().
std::string unknownLabel(const Circuit& c, int unknown) {
    const Unknown& u = c.unknowns()[unknown];
    return (u.isCurrent() ? "branch '" : "node '") + shown(u.name) + "'";
}

// In AC, a resonance at the frequency is singular too.
std::string singularText(const Circuit& c, int unknown, bool ac) {
    return "singular matrix at " + unknownLabel(c, unknown) + " (" + (ac ? "a resonance at this frequency, " : "") +
           "a floating node or a loop of voltage sources?)";
}

// Only a non-negative unknown with an owning element yields an UnknownError naming that element;
// every other case throws a plain SimError with the same text.
void failAtUnknown(const Circuit& c, int unknown, const std::string& text) {
    if (const Element* owner = unknown >= 0 ? c.ownerOf(unknown) : nullptr)
        throw UnknownError(text, owner->name(), unknownLabel(c, unknown));
    throw SimError(text);
}

// Adds digits from 3 up to 17 until |value| and tol print differently, so they never read alike:
// 1.0004e-6 against 1e-6 reads "1e-06" at 3 and 4 digits and "1.0004e-06" at 5. The value keeps
// its sign.
std::pair<std::string, std::string> valueBesideTolerance(double value, double tol) {
    // From a short value up to the digits that tell any two doubles apart.
    constexpr int kLeastDigits = 3, kDoubleDigits = 17;
    char v[32], t[32], a[32];
    for (int digits = kLeastDigits; digits <= kDoubleDigits; ++digits) {
        std::snprintf(v, sizeof v, "%.*g", digits, value);
        std::snprintf(a, sizeof a, "%.*g", digits, std::abs(value));
        std::snprintf(t, sizeof t, "%.*g", digits, tol);
        if (std::string(a) != t) break;
    }
    return {v, t};
}

// A negative node index stands for ground, which reads 0. A current comes from its own unknown if
// it has one, otherwise from the element. Any part but REAL goes through partOf.
double Probe::value(const Eigen::VectorXd& x) const {
    const double v = kind == VOLTAGE ? (a >= 0 ? x[a] : 0.0) - (b >= 0 ? x[b] : 0.0)
                     : unknown >= 0  ? x[unknown]
                                     : (elem ? elem->current(x) : 0.0);
    return part == REAL ? v : partOf(v);
}

// A current is read at its unknown, otherwise at the element's current index, and is 0 when there
// is neither.
std::complex<double> Probe::phasor(const Eigen::VectorXcd& x) const {
    if (kind == VOLTAGE) return (a >= 0 ? x[a] : 0.0) - (b >= 0 ? x[b] : 0.0);
    int i = unknown >= 0 ? unknown : (elem ? elem->currentIndex() : -1);
    return i >= 0 ? x[i] : 0.0;
}

std::string Simulator::failure(const std::string& what) const {
    switch (fault_.kind) {
    case NewtonFault::SINGULAR: return what + ": " + singularText(c_, fault_.singular->unknown());
    case NewtonFault::NON_FINITE: return what + ": a non-finite value in the equation of " + unknownLabel(c_, fault_.unknown);
    case NewtonFault::NOT_CONVERGED: {
        // Without a worst unknown there is no value to show, so only what is returned.
        if (fault_.unknown < 0) break;
        auto [value, tol] = valueBesideTolerance(fault_.value, fault_.tol);
        return what + " (worst: " + unknownLabel(c_, fault_.unknown) + ": " + (fault_.byStep ? "last step " : "residual ") +
               value + ", tolerance " + tol + ")";
    }
    case NewtonFault::NONE: break;
    }
    return what;
}

int Simulator::failureUnknown() const {
    switch (fault_.kind) {
    case NewtonFault::SINGULAR: return fault_.singular->unknown();
    case NewtonFault::NON_FINITE:
    case NewtonFault::NOT_CONVERGED: return fault_.unknown;
    case NewtonFault::NONE: break;
    }
    return -1;
}

// Always throws, naming the failing unknown when the fault has one.
void Simulator::fail(const std::string& what) const {
    const int unknown = failureUnknown();
    if (unknown >= 0) failAtUnknown(c_, unknown, failure(what));
    throw SimError(failure(what));
}

} // namespace vxr
