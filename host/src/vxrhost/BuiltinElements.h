// The host's built-in elements: resistor, capacitor, inductor and
// independent sources with their waveforms.
#pragma once

#include "vxrhost/Element.h"

#include <string>
#include <vector>

namespace vxr {

class Resistor : public Element {
public:
    Resistor(std::string name, int a, int b, double r);
    void setup(Circuit& c) override;
    void load(EvalContext& ctx) override;
    bool acceptsPoints() const override { return false; }
    bool constantJacobian() const override { return true; }
    bool hasBreakpoints() const override { return false; }
    double current(const Eigen::VectorXd& x) const override;
    bool hasCurrent() const override { return true; }
    StampKind linearStamp(LinearStamp& s) const override {
        s = {a_, b_, g_, q_};
        return StampKind::CONDUCTANCE;
    }

private:
    int a_, b_;
    double g_;
    Quartet q_;
};

class Capacitor : public Element {
public:
    Capacitor(std::string name, int a, int b, double c) : Element(std::move(name)), a_(a), b_(b), c_(c) {}
    void setup(Circuit& c) override;
    void load(EvalContext& ctx) override;
    bool acceptsPoints() const override { return false; }
    bool constantJacobian() const override { return true; }
    bool hasBreakpoints() const override { return false; }
    StampKind linearStamp(LinearStamp& s) const override {
        s = {a_, b_, c_, q_};
        return StampKind::CAPACITANCE;
    }

private:
    int a_, b_;
    double c_;
    Quartet q_;
};

class Inductor : public Element {
public:
    Inductor(std::string name, int a, int b, double l) : Element(std::move(name)), a_(a), b_(b), l_(l) {}
    void setup(Circuit& c) override;
    void load(EvalContext& ctx) override;
    bool acceptsPoints() const override { return false; }
    bool constantJacobian() const override { return true; }
    bool hasBreakpoints() const override { return false; }
    int currentIndex() const override { return br_; }

private:
    int a_, b_;
    double l_;
    int br_ = -1;
    Quartet toBranch_, fromBranch_, self_;
};

// Time-dependent source waveform (DC value plus optional transient shape).
// Arguments left out take SPICE's defaults from the transient's print step
// and stop time (setTransientSpan); without them a left-out rise or fall is
// instant and a pulse width or period endless.
struct Waveform {
    enum Kind { DC, PULSE, PWL, SIN } kind = DC;
    double dc = 0.0;
    bool dcGiven = false; // a DC value on the line: .op and .dc use it, not the shape at t = 0
    std::vector<double> args; // PULSE: v1 v2 td tr tf pw per; SIN: vo va freq td theta phase
    std::vector<std::pair<double, double>> pwl;
    double acMag = 0.0, acPhaseDeg = 0.0;
    bool drivesCurrent = false; // a current source's: its still amplitude is abstol

    double value(double t, AnalysisKind a) const;
    void breakpoints(double t0, double t1, std::vector<double>& out) const;
    // The first corner after t0, infinity when there is none up to t1.
    double nextBreakpoint(double t0, double t1) const;
    std::complex<double> acPhasor() const;
    // Why a transient of this print step and stop time cannot give the
    // shape's times (a pulse's periods too short to tell apart in its
    // times); empty when it can.
    std::string transientFault(double tstep, double tstop) const;
    // Where a sine moves what it drives: from its delay until its damped
    // amplitude falls to still (the tolerance of the source's own quantity,
    // see still()); empty (from == to) for a sine that never moves and for
    // any other shape.
    struct Motion {
        double from = 0.0, to = 0.0;
        double period = 0.0;
        bool moves() const { return to > from; }
        // Whether it moves at time t.
        bool at(double t) const { return t >= from && t < to; }
    };
    Motion sineMotion(double tstop, double still) const;
    // The amplitude below which the shape moves nothing it drives.
    double still(const Options& o) const { return drivesCurrent ? o.abstol : o.vntol; }
    // The fewest time steps a transient of this print step and stop time
    // takes to follow the shape from the later of its delay and 0 to the
    // stop time: one on each corner of a periodic pulse that moves, and
    // those that largestStep leaves in each period of a sine while it moves;
    // 0 for any other shape. how: the count as a formula.
    double leastSteps(double tstep, double tstop, double still, std::string& how) const;
    // The largest step that follows the shape while it moves (over m, which
    // it sets), 0 for no bound: a sine that moves takes kStepsPerSinePeriod
    // steps a period at least, since it has no corner to stop on and an
    // error estimate from points a half period apart sees no sine at all.
    double largestStep(double tstop, double still, Motion& m) const;
    // The period of a pulse that repeats and moves or of a sine that moves
    // within the run, 0 for any other shape: a time scale the step control
    // resolves.
    double period(double tstep, double tstop, double still) const;
    // The transient's print step and stop time, from which left-out
    // arguments take their values; 0 when unknown.
    void setTransientSpan(double tstep, double tstop) {
        tstep_ = tstep;
        tstop_ = tstop;
    }

private:
    double arg(size_t i, double def) const { return i < args.size() ? args[i] : def; }
    double pulse(double t) const;
    double piecewise(double t) const;
    double sine(double t) const;
    // The first PWL corner at or after t, searched from cursor, which it moves there.
    size_t seek(double t, size_t& cursor) const;
    double tstep_ = 0.0, tstop_ = 0.0;
    // Where the last value's and the last corner query's PWL search ended:
    // time moves forward step by step, so the next search starts there.
    mutable size_t valueCursor_ = 0, breakCursor_ = 0;
};

class VoltageSource : public Element {
public:
    VoltageSource(std::string name, int p, int n, Waveform w) : Element(std::move(name)), p_(p), n_(n), w_(std::move(w)) {}
    void setup(Circuit& c) override;
    void load(EvalContext& ctx) override;
    bool acceptsPoints() const override { return false; }
    bool constantJacobian() const override { return true; }
    void loadAc(Eigen::VectorXcd& b) const override;
    void breakpoints(double t0, double t1, std::vector<double>& out) const override { w_.breakpoints(t0, t1, out); }
    double nextBreakpoint(double t0, double t1) const override { return w_.nextBreakpoint(t0, t1); }
    int currentIndex() const override { return br_; }
    Waveform& waveform() { return w_; }
    Waveform* independentWaveform() override { return &w_; }
    // Between two nodes, neither of them ground (a floating gate drive).
    bool floating() const { return p_ >= 0 && n_ >= 0; }
    bool floatingSource() const override { return floating(); }
    bool printsCurrentByDefault() const override { return true; }

private:
    int p_, n_;
    Waveform w_;
    int br_ = -1;
    Quartet toBranch_, fromBranch_;
};

class CurrentSource : public Element {
public:
    CurrentSource(std::string name, int p, int n, Waveform w) : Element(std::move(name)), p_(p), n_(n), w_(std::move(w)) {
        w_.drivesCurrent = true;
    }
    void load(EvalContext& ctx) override;
    bool acceptsPoints() const override { return false; }
    bool constantJacobian() const override { return true; }
    void loadAc(Eigen::VectorXcd& b) const override;
    void breakpoints(double t0, double t1, std::vector<double>& out) const override { w_.breakpoints(t0, t1, out); }
    double nextBreakpoint(double t0, double t1) const override { return w_.nextBreakpoint(t0, t1); }
    double current(const Eigen::VectorXd&) const override { return lastValue_; }
    bool hasCurrent() const override { return true; }
    Waveform& waveform() { return w_; }
    Waveform* independentWaveform() override { return &w_; }

private:
    int p_, n_;
    Waveform w_;
    double lastValue_ = 0.0;
};

} // namespace vxr
