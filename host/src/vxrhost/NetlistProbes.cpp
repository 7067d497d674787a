// Print items: the quantities a .print line names, made probes of the circuit.
#include "vxrhost/NetlistParts.h"

#include <cmath>

namespace vxr {

using netlist::fail;
using netlist::lower;

// Maps one complex value to the requested part. PHASE is in degrees, so arg −π/2 gives −90. DB is
// 20·log10 of the magnitude, so a magnitude of 0.1 gives −20.
double Probe::partOf(std::complex<double> z) const {
    switch (part) {
    case REAL: return z.real();
    case IMAG: return z.imag();
    case MAG: return std::abs(z);
    case PHASE: return std::arg(z) * 180.0 / kPi;
    case DB: return 20.0 * std::log10(std::abs(z));
    }
    // A part outside the five cases reads as the real part.
    return z.real();
}

namespace {

// A name as a print item takes it back: quoted when a comma or parentheses
// that do not pair would split it or run on (the reader refuses names with
// quotes).
std::string printable(const std::string& name) {
    // Quotes the name if it has a comma or unbalanced parentheses. "a(b)" stays plain; "n,1",
    // "a(b" (depth ends at 1) and "a)b(" (depth drops below zero) come back quoted. makeProbe's
    // splitter then keeps such a name whole.
    int depth = 0;
    bool plain = name.find(',') == std::string::npos;
    for (char ch : name) {
        if (ch == '(') ++depth;
        if (ch == ')' && --depth < 0) plain = false;
    }
    return plain && depth == 0 ? name : "\"" + name + "\"";
}

} // namespace

// Parses an item such as "VDB(out,0)" into a Probe. The text before '(' picks the kind ('v' or
// 'i') and the part. The text between '(' and the final ')' gives the names. Any fault throws
// through fail with the given line.
Probe Netlist::makeProbe(std::string_view text, AnalysisCmd::Kind kind, int line) const {
    const std::string item(text);
    Probe p;
    p.label = item;
    auto open = item.find('(');
    if (open == std::string::npos || item.back() != ')')
        fail(line, "cannot print '" + shown(item) + "' (use V(node), V(a,b) or I(element))");
    std::string fn = lower(item.substr(0, open));
    // The names, split at commas outside quotes, without blanks and quotes.
    std::vector<std::string> a(1);
    bool quoted = false;
    // Quotes toggle comma splitting and are dropped, as are blanks and tabs. "V(out, 0)" gives
    // {"out","0"}.
    for (char ch : std::string_view(item).substr(open + 1, item.size() - open - 2)) {
        if (ch == '"') quoted = !quoted;
        else if (ch == ',' && !quoted) a.emplace_back();
        else if (ch != ' ' && ch != '\t') a.back() += ch;
    }
    if (quoted) fail(line, "cannot print '" + shown(item) + "': a quote without its pair");
    if (fn.empty() || (fn[0] != 'v' && fn[0] != 'i')) fail(line, "cannot print '" + shown(item) + "'");
    std::string part = fn.substr(1);
    if (part.empty()) p.part = kind == AnalysisCmd::AC ? Probe::MAG : Probe::REAL;
    else if (part == "m") p.part = Probe::MAG;
    else if (part == "p") p.part = Probe::PHASE;
    else if (part == "db") p.part = Probe::DB;
    else if (part == "r") p.part = Probe::REAL;
    else if (part == "i") p.part = Probe::IMAG;
    else fail(line, "cannot print '" + shown(item) + "'");
    if (fn[0] == 'v') {
        p.kind = Probe::VOLTAGE;
        if (a.size() < 1 || a.size() > 2 || a[0].empty()) fail(line, "V() needs one or two nodes");
        int n0 = circuit_->findNode(a[0]);
        // findNode's −2 marks an unknown name; any other result is stored as the node. p.b is set
        // only when there is a second name.
        if (n0 == -2) fail(line, "unknown node '" + shown(a[0]) + "' in " + shown(item));
        p.a = n0;
        if (a.size() == 2) {
            int n1 = circuit_->findNode(a[1]);
            if (n1 == -2) fail(line, "unknown node '" + shown(a[1]) + "' in " + shown(item));
            p.b = n1;
        }
    } else {
        p.kind = Probe::CURRENT;
        if (a.size() != 1 || a[0].empty()) fail(line, "I() needs one element or branch");
        // An element name is tried first. Otherwise the name must match an unknown that is a
        // current (a branch), whose index is stored instead.
        if (Element* e = circuit_->find(a[0])) {
            if (!e->hasCurrent()) fail(line, "element '" + shown(a[0]) + "' has no current to print");
            if (kind == AnalysisCmd::AC && e->currentIndex() < 0) fail(line, "the AC current of '" + shown(a[0]) + "' is not available");
            p.elem = e;
        } else {
            int u = circuit_->findUnknown(a[0]);
            if (u < 0 || !circuit_->unknowns()[u].isCurrent()) fail(line, "unknown element or branch '" + shown(a[0]) + "' in " + shown(item));
            p.unknown = u;
        }
    }
    return p;
}

std::vector<Probe> Netlist::probesFor(AnalysisCmd::Kind kind) const {
    std::vector<Probe> out;
    out.reserve(probeCount(kind));
    // Pass 0 takes the print lists of this analysis kind. Pass 1 runs only if pass 0 found no
    // items, and takes lists whose kind is negative. Lists of another kind are never used.
    for (int pass = 0; pass < 2 && out.empty(); ++pass)
        for (const PrintList& list : prints_)
            if ((pass == 0 && list.kind == kind) || (pass == 1 && list.kind < 0))
                for (size_t k = 0; k < list.ends.size(); ++k) out.push_back(makeProbe(list.item(k), kind, list.line));
    if (out.empty()) {
        // Default: every netlist node voltage and every voltage-source current.
        const auto& u = circuit_->unknowns();
        for (size_t i = 0; i < u.size(); ++i)
            if (!u[i].isCurrent() && u[i].name.find('.') == std::string::npos)
                out.push_back(makeProbe("V(" + printable(u[i].name) + ")", kind, 0));
        for (auto& e : circuit_->elements())
            if (e->printsCurrentByDefault()) out.push_back(makeProbe("I(" + printable(e->name()) + ")", kind, 0));
    }
    return out;
}

// Counts what probesFor would build, using the same selection, without parsing any item. probesFor
// reserves this size, so the two selections must stay alike.
size_t Netlist::probeCount(AnalysisCmd::Kind kind) const {
    size_t n = 0;
    for (int pass = 0; pass < 2 && n == 0; ++pass)
        for (const PrintList& list : prints_)
            if ((pass == 0 && list.kind == kind) || (pass == 1 && list.kind < 0)) n += list.ends.size();
    if (n == 0) {
        // Each bool adds 0 or 1 to the count.
        for (auto& u : circuit_->unknowns()) n += !u.isCurrent() && u.name.find('.') == std::string::npos;
        for (auto& e : circuit_->elements()) n += e->printsCurrentByDefault();
    }
    return n;
}

} // namespace vxr
