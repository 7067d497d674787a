#include "vxrhost/Circuit.h"
#include "vxrhost/ShownText.h"
#include "vxrhost/FloatMode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace vxr {

namespace {
std::string lowerName(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

bool isGround(const std::string& name) { return name == "0" || NameIndex::sameName(name, "gnd"); }

// The entries of a branch unknown br between a and b: its current in the
// rows of a and b (toBranch), its row's voltage across a and b (fromBranch).
void setupBranch(Circuit& c, int a, int b, int br, Quartet& toBranch, Quartet& fromBranch) {
    toBranch = c.pattern().quartet(a, b, br, -1);
    fromBranch = c.pattern().quartet(br, -1, a, b);
}

// A branch unknown carrying the current from a to b: the current leaves a's
// row and enters b's; the branch row gets sign * (v(a) - v(b)) - v.
void stampBranch(EvalContext& ctx, int a, int b, int br, double sign, double v, const Quartet& toBranch,
                 const Quartet& fromBranch) {
    double i = ctx.sol(br);
    ctx.addF(a, i);
    ctx.addF(b, -i);
    ctx.addQuartet(ctx.G, toBranch, 1.0);
    ctx.addF(br, sign * (ctx.sol(a) - ctx.sol(b)) - v);
    ctx.addQuartet(ctx.G, fromBranch, sign);
}
} // namespace

const char* severityName(int severity) {
    static const char* names[] = {"info", "warning", "error", "strobe", "display", "debug"};
    return (severity >= 0 && severity <= 5) ? names[severity] : "message";
}

namespace {
constexpr int kWarning = 1;
constexpr int kError = 2;                 // info, warning and error lie below it
constexpr int kStrobe = 3, kDisplay = 4; // the model's own output

// A message with where it came from: its instance's netlist line (0: none
// known), the instance and the point.
void echo(const Message& m, int line) {
    std::string from = line > 0 ? "line " + std::to_string(line) + ": " : "";
    if (!m.instance.empty()) from += "instance '" + shown(m.instance) + "'";
    if (!m.where.empty()) from += (from.empty() ? "at " : " at ") + m.where;
    if (!from.empty()) from += ": ";
    // Strobe and display output as plain text, after where it came from.
    if (m.severity == kStrobe || m.severity == kDisplay)
        std::fprintf(stderr, "%s%s\n", from.c_str(), m.text.c_str());
    else
        std::fprintf(stderr, "%s: %s%s\n", severityName(m.severity), from.c_str(), m.text.c_str());
}

// A message on one line: a context line ("\n   [ instance ... ]") joined
// with one space, blanks at either end dropped.
std::string oneLine(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            line += text[i];
            continue;
        }
        while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
        line += ' ';
    }
    const size_t first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t");
    return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// A message of an instance in the failure that names the instance: on one
// line, without the context that names the instance alone ("[ instance
// 'N1' of module type 'M' ]").
std::string failureLine(const std::string& text, const std::string& instance) {
    std::string line = oneLine(text);
    const std::string context = "[ instance '" + instance + "' of module type '";
    const size_t at = line.rfind(context);
    if (at != std::string::npos && line.back() == ']' && line.find(']', at) == line.size() - 1)
        line = oneLine(line.substr(0, at));
    return line;
}
} // namespace

void HostServices::message(int severity, const std::string& text, const std::string& instance,
                           const std::string& at) {
    auto [it, added] = messageIndex_.try_emplace({severity, instance, text}, messages.size());
    if (it->second >= messages.size()) { // the log was cleared by its reader
        it->second = messages.size();
        added = true;
    }
    if (severity >= 0 && severity <= kError)
        lastReport_ = it->second;
    if (!added) {
        if (messages[it->second].repeats++ == 0) repeated_.push_back(it->second);
        return;
    }
    messages.push_back({severity, text, instance, at});
    // An error waits for the end of the call that sent it, echoed or not: a
    // failure of that call carries it. What follows it in the call waits
    // behind it, so that the echo keeps their order.
    if (severity == kError || !held_.empty()) {
        held_.push_back(messages.size() - 1);
        return;
    }
    if (echoMessages) echo(messages.back(), lineOf(instance));
}

int HostServices::lineOf(const std::string& instance) const {
    const auto it = instanceLines.find(instance);
    return it == instanceLines.end() ? 0 : it->second;
}

HostServices::~HostServices() { echoHeldMessages(); }

void HostServices::echoHeldMessages() {
    std::vector<size_t> held;
    held.swap(held_);
    if (echoMessages)
        for (size_t i : held)
            if (i < messages.size()) echo(messages[i], lineOf(messages[i].instance));
}

std::string HostServices::failureText(const std::vector<size_t>& said) const {
    std::string text;
    for (size_t i : said) {
        const std::string line = i == exitReport_ && exitRequested ? exitMessage
                                                                  : failureLine(messages[i].text, messages[i].instance);
        if (!line.empty()) text += (text.empty() ? "" : "; ") + line;
    }
    return text;
}

std::string HostServices::setupWarnings() const {
    std::string text;
    for (const Message& m : messages) {
        if (m.severity != kWarning || !m.where.empty() || m.instance.empty()) continue;
        const int line = lineOf(m.instance);
        text += text.empty() ? "" : "; ";
        if (line > 0) text += "line " + std::to_string(line) + ": ";
        text += "instance '" + shown(m.instance) + "' warned: " + failureLine(m.text, m.instance);
    }
    return text;
}

std::vector<size_t> HostServices::stopReports() {
    // Every error the call sent and the message the request carries, in
    // the order they came; what else waited behind them is echoed.
    std::vector<size_t> said;
    for (size_t i : held_)
        if (i < messages.size() && messages[i].severity == kError) said.push_back(i); // not cleared by the log's reader
    const bool carried = exitRequested && exitReport_ < messages.size();
    if (carried && std::find(said.begin(), said.end(), exitReport_) == said.end()) said.push_back(exitReport_);
    std::sort(said.begin(), said.end());
    for (size_t i : said) reportedInFailure(i);
    echoHeldMessages();
    return said;
}

void HostServices::reportedInFailure(size_t i) { std::erase(held_, i); }

void HostServices::endAnalysis() {
    echoHeldMessages();
    if (echoMessages)
        for (size_t i : repeated_) {
            const Message& m = messages[i];
            const int line = lineOf(m.instance);
            const std::string at = line > 0 ? "line " + std::to_string(line) + ": " : "";
            std::fprintf(stderr, "%s: %sinstance '%s' repeated \"%s\" %ld more time%s in this analysis\n",
                         m.severity == kStrobe || m.severity == kDisplay ? "note" : severityName(m.severity),
                         at.c_str(), shown(m.instance).c_str(), m.text.c_str(), m.repeats, m.repeats == 1 ? "" : "s");
        }
    sweepSource.clear();
    messageIndex_.clear();
    repeated_.clear();
}

void HostServices::systemRequest(const std::string& request, int, const std::string& instance,
                                 const std::string& element, const std::string& where) {
    if (request == "exit") {
        if (!exitRequested) {
            exitRequested = true;
            exitInstance = instance;
            exitElement = element;
            exitWhere = where;
            exitReport_ = lastReport_;
            exitMessage = lastReport_ < messages.size()
                              ? failureLine(messages[lastReport_].text, messages[lastReport_].instance)
                              : "";
        }
    } else if (request == "extrap") {
        ++extrapRequests;
    } else {
        message(1, "unknown system request '" + request + "' ignored", instance);
    }
}

void HostServices::throwExit() {
    // The message the request carries and every error the call sent
    // besides: each said once, with -q too.
    const std::string text = failureText(stopReports());
    std::string s = "instance '" + shown(exitInstance) + "' requested the simulation to stop";
    if (!exitWhere.empty()) s += " at " + exitWhere;
    if (!text.empty()) s += ": " + text;
    throw ElementError(s, exitElement);
}

void EvalContext::resize(int n) {
    f.setZero(n);
    q.setZero(n);
    fmag.setZero(n);
    qmag.setZero(n);
    prohibitConvergence = false;
    boundStep = 0.0;
    cornerStep = 0.0;
    crossPoint = 0.0;
    breakRequests.clear();
    delayEntries.clear();
    loadFault.clear();
    if (loadMatrix) {
        G.assign(pattern ? pattern->size() : 0, 0.0);
        C.assign(G.size(), 0.0);
        Glo.assign(carryRounding ? G.size() : 0, 0.0);
        Clo.assign(Glo.size(), 0.0);
    }
}

void EvalContext::addCarried(std::vector<double>& M, int s, double v) {
    std::vector<double>& low = &M == &C ? Clo : Glo;
    if (s >= static_cast<int>(low.size())) low.resize(M.size(), 0.0);
    const double sum = M[s] + v;
    low[s] += roundingOfSum(M[s], v, sum);
    M[s] = sum;
}

void EvalContext::addQuartetGrowing(std::vector<double>& M, const Quartet& q, double v) {
    M.resize(pattern->size(), 0.0);
    if (carryRounding) return addQuartetCarried(M, q, v);
    if (q.s11 >= 0) M[q.s11] += v;
    if (q.s12 >= 0) M[q.s12] -= v;
    if (q.s21 >= 0) M[q.s21] -= v;
    if (q.s22 >= 0) M[q.s22] += v;
}

void EvalContext::addQuartetCarried(std::vector<double>& M, const Quartet& q, double v) {
    for (auto [s, sign] : {std::pair{q.s11, 1.0}, {q.s12, -1.0}, {q.s21, -1.0}, {q.s22, 1.0}})
        if (s >= 0) addCarried(M, s, sign * v);
}

Circuit::Circuit() : host_(std::make_unique<HostServices>()) {}
Circuit::~Circuit() {
    // Model instances are destroyed before the unknown table they refer to.
    while (!elements_.empty()) elements_.pop_back();
}

int Circuit::node(const std::string& name) {
    if (isGround(name)) return -1;
    const auto [i, added] = nodes_.insert(name, size(), [&](int k) -> const std::string& { return unknowns_[k].name; });
    if (added) {
        addUnknown(name, false);
        // The element whose line names the node first is the next one added.
        nodeElement_.resize(static_cast<size_t>(i) + 1, -1);
        nodeElement_[static_cast<size_t>(i)] = static_cast<int>(elements_.size());
    }
    if (static_cast<int>(nodeUses_.size()) <= i) nodeUses_.resize(i + 1, 0);
    ++nodeUses_[i];
    return i;
}

int Circuit::findNode(const std::string& name) const {
    if (isGround(name)) return -1;
    if (int i = nodes_.find(name, [&](int k) -> const std::string& { return unknowns_[k].name; }); i >= 0) return i;
    int u = findUnknown(name);
    if (u >= 0 && !unknowns_[u].isCurrent()) return u;
    return -2;
}

int Circuit::addUnknown(const std::string& name, bool isCurrent) {
    const int i = static_cast<int>(unknowns_.size());
    unknowns_.push_back({name, isCurrent ? Unknown::CURRENT : Unknown::VOLTAGE});
    ++unknownsVersion_;
    return i;
}

void Circuit::markDerivative(int i, double s) {
    if (i < 0 || i >= size() || unknowns_[i].kind == Unknown::CURRENT) return;
    if (unknowns_[i].kind != Unknown::DERIVATIVE) ++unknownsVersion_;
    unknowns_[i].kind = Unknown::DERIVATIVE;
    unknowns_[i].scale = s;
}

int Circuit::findUnknown(const std::string& name) const {
    for (; unknownsIndexed_ < unknowns_.size(); ++unknownsIndexed_) {
        const std::string& n = unknowns_[unknownsIndexed_].name;
        unknownIndex_.try_emplace(n, static_cast<int>(unknownsIndexed_));
        unknownIndexLower_.try_emplace(lowerName(n), static_cast<int>(unknownsIndexed_));
    }
    // The exact name first: a module may have internal nodes that differ in case only.
    if (auto it = unknownIndex_.find(name); it != unknownIndex_.end()) return it->second;
    auto it = unknownIndexLower_.find(lowerName(name));
    return it != unknownIndexLower_.end() ? it->second : -1;
}

Element& Circuit::add(std::unique_ptr<Element> e) {
    const auto nameOf = [&](int k) -> const std::string& { return elements_[k]->name(); };
    if (!elementIndex_.insert(e->name(), static_cast<int>(elements_.size()), nameOf).second) throw SimError("duplicate element name '" + shown(e->name()) + "'");
    elements_.push_back(std::move(e));
    return *elements_.back();
}

void Circuit::reserve(size_t n) {
    elements_.reserve(elements_.size() + n);
    elementIndex_.reserve(elementIndex_.size() + n);
    unknowns_.reserve(unknowns_.size() + n);
    nodes_.reserve(nodes_.size() + n);
    nodeUses_.reserve(nodeUses_.size() + n);
}

const Element* Circuit::ownerOf(int unknown) const {
    if (unknown < 0 || unknown >= size()) return nullptr;
    if (static_cast<size_t>(unknown) < nodeElement_.size()) {
        const int k = nodeElement_[static_cast<size_t>(unknown)];
        if (k >= 0 && static_cast<size_t>(k) < elements_.size()) return elements_[static_cast<size_t>(k)].get();
    }
    // An element's own unknowns: "N1.MID", "V1#branch".
    const std::string& name = unknowns_[static_cast<size_t>(unknown)].name;
    const size_t end = name.find_first_of(".#");
    return end == std::string::npos ? nullptr : find(name.substr(0, end));
}

Element* Circuit::find(const std::string& name) const {
    const int k = elementIndex_.find(name, [&](int i) -> const std::string& { return elements_[i]->name(); });
    return k >= 0 ? elements_[k].get() : nullptr;
}

void Circuit::setup(const std::function<void(size_t)>& afterEach) {
    // Most elements take a quartet of slots, and every unknown its diagonal.
    pattern_.reserve(4 * (elements_.size() - setupDone_) + static_cast<size_t>(size()));
    loadOrder_.reserve(elements_.size());
    while (setupDone_ < elements_.size()) {
        Element* e = elements_[setupDone_].get();
        e->setup(*this);
        LinearStamp stamp{};
        switch (e->linearStamp(stamp)) {
        case StampKind::CONDUCTANCE: loadOrder_.push_back({LoadEntry::RESISTOR, stamp, e}); break;
        case StampKind::CAPACITANCE: loadOrder_.push_back({LoadEntry::CAPACITOR, stamp, e}); break;
        case StampKind::LOAD:
            loadOrder_.push_back({LoadEntry::ELEMENT, {}, e});
            loadedElements_.push_back(e);
            break;
        }
        // Counted before the hook, which may end the setup: this element is done.
        const size_t done = setupDone_++;
        if (afterEach) afterEach(done);
    }
    pattern_.addDiagonal(size());
}

void Circuit::evaluate(EvalContext& ctx, const Eigen::VectorXd& x) {
    const ElementFloatMode mode; // loads compute with IEEE subnormals
    ++loadPasses_;
    ctx.x = &x;
    ctx.pattern = &pattern_;
    ctx.resize(size());
    // A resistor or capacitor is stamped in place, with the very operations
    // of its load, where the pass loads the matrix without carrying rounding
    // (its slots were taken in setup, so the buffers hold them). A large
    // circuit's other elements lie far apart in memory: each is fetched a few
    // such elements ahead, and the memory it names a few after that. A null
    // address is not fetched: on some processors the dropped prefetch still
    // costs a page walk.
    constexpr size_t kAhead = 16;
    const bool inPlace = ctx.loadMatrix && !ctx.carryRounding;
    const double* xs = x.data();
    auto sol = [xs](int i) { return i < 0 ? 0.0 : xs[i]; };
    auto addRow = [](double* v, double* mag, int r, double d) {
        if (r >= 0) {
            v[r] += d;
            mag[r] += std::abs(d);
        }
    };
    auto addQuartet = [](double* m, const Quartet& q, double v) {
        if (q.s11 >= 0) m[q.s11] += v;
        if (q.s12 >= 0) m[q.s12] -= v;
        if (q.s21 >= 0) m[q.s21] -= v;
        if (q.s22 >= 0) m[q.s22] += v;
    };
    // Only a library requests an exit or misuses the loader, and each
    // library call is checked after it: a request standing from before the
    // pass stops it before its first library call.
    host_->checkExit();
    const size_t n = loadOrder_.size(), loaded = loadedElements_.size();
    const LoadEntry* entries = loadOrder_.data();
    size_t next = 0; // the loaded elements reached so far
    for (size_t i = 0; i < n; ++i) {
        const LoadEntry& e = entries[i];
#if defined(__GNUC__)
        static_assert(Element::kLoadData == 4);
        if (e.kind == LoadEntry::ELEMENT) {
            if (next + kAhead < loaded) __builtin_prefetch(loadedElements_[next + kAhead]);
            if (next + kAhead / 2 < loaded) {
                const void* const* d = loadedElements_[next + kAhead / 2]->loadData;
                for (int k = 0; k < Element::kLoadData; ++k)
                    if (d[k]) __builtin_prefetch(d[k]);
            }
            ++next;
        }
#endif
        if (e.kind == LoadEntry::RESISTOR && inPlace) {
            const LinearStamp& s = e.stamp;
            const double cur = (sol(s.a) - sol(s.b)) * s.value;
            addRow(ctx.f.data(), ctx.fmag.data(), s.a, cur);
            addRow(ctx.f.data(), ctx.fmag.data(), s.b, -cur);
            addQuartet(ctx.G.data(), s.q, s.value);
        } else if (e.kind == LoadEntry::CAPACITOR && inPlace) {
            const LinearStamp& s = e.stamp;
            const double charge = (sol(s.a) - sol(s.b)) * s.value;
            addRow(ctx.q.data(), ctx.qmag.data(), s.a, charge);
            addRow(ctx.q.data(), ctx.qmag.data(), s.b, -charge);
            addQuartet(ctx.C.data(), s.q, s.value);
        } else {
            e.element->load(ctx);
            host_->checkExit();
            if (!ctx.loadFault.empty()) throw SimError(ctx.loadFault);
        }
    }
    // Elements added since the last setup.
    for (size_t i = n; i < elements_.size(); ++i) {
        elements_[i]->load(ctx);
        host_->checkExit();
        if (!ctx.loadFault.empty()) throw SimError(ctx.loadFault);
    }
}

// ---- Built-in elements ------------------------------------------------------------

Resistor::Resistor(std::string name, int a, int b, double r) : Element(std::move(name)), a_(a), b_(b), g_(1.0 / r) {}

void Resistor::setup(Circuit& c) { q_ = c.pattern().quartet(a_, b_, a_, b_); }

void Resistor::load(EvalContext& ctx) {
    double i = (ctx.sol(a_) - ctx.sol(b_)) * g_;
    ctx.addF(a_, i);
    ctx.addF(b_, -i);
    ctx.stampG(q_, g_);
}

double Resistor::current(const Eigen::VectorXd& x) const {
    double va = a_ < 0 ? 0.0 : x[a_], vb = b_ < 0 ? 0.0 : x[b_];
    return (va - vb) * g_;
}

void Capacitor::setup(Circuit& c) { q_ = c.pattern().quartet(a_, b_, a_, b_); }

void Capacitor::load(EvalContext& ctx) {
    double qv = (ctx.sol(a_) - ctx.sol(b_)) * c_;
    ctx.addQ(a_, qv);
    ctx.addQ(b_, -qv);
    ctx.stampC(q_, c_);
}

void Inductor::setup(Circuit& c) {
    br_ = c.addUnknown(name() + "#branch", true);
    setupBranch(c, a_, b_, br_, toBranch_, fromBranch_);
    self_ = c.pattern().quartet(br_, -1, br_, -1);
}

void Inductor::load(EvalContext& ctx) {
    // Branch row: L di/dt - (v(a) - v(b)) = 0
    stampBranch(ctx, a_, b_, br_, -1.0, 0.0, toBranch_, fromBranch_);
    ctx.addQ(br_, l_ * ctx.sol(br_));
    ctx.addQuartet(ctx.C, self_, l_);
}

void VoltageSource::setup(Circuit& c) {
    br_ = c.addUnknown(name() + "#branch", true);
    setupBranch(c, p_, n_, br_, toBranch_, fromBranch_);
}

void VoltageSource::load(EvalContext& ctx) {
    // Branch row: v(p) - v(n) - v = 0
    const double scale = floating() && ctx.floatingScale >= 0.0 ? ctx.floatingScale : ctx.srcScale;
    stampBranch(ctx, p_, n_, br_, 1.0, w_.value(ctx.time, ctx.analysis) * scale, toBranch_, fromBranch_);
}

void VoltageSource::loadAc(Eigen::VectorXcd& b) const {
    // Branch row: v(p) - v(n) - Vac = 0, so the phasor goes to the right-hand side.
    b[br_] += w_.acPhasor();
}

void CurrentSource::load(EvalContext& ctx) {
    // SPICE convention: the current flows from p through the source to n.
    lastValue_ = w_.value(ctx.time, ctx.analysis) * ctx.srcScale;
    ctx.addF(p_, lastValue_);
    ctx.addF(n_, -lastValue_);
}

void CurrentSource::loadAc(Eigen::VectorXcd& b) const {
    std::complex<double> i = w_.acPhasor();
    if (p_ >= 0) b[p_] -= i;
    if (n_ >= 0) b[n_] += i;
}

} // namespace vxr
