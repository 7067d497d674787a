// Print items: the quantities a .print line names, made probes of the circuit.
#include "vxrhost/NetlistParts.h"

#include <cmath>

namespace vxr {

using netlist::fail;
using netlist::lower;

double Probe::partOf(std::complex<double> z) const {
    switch (part) {
    case REAL: return z.real();
    case IMAG: return z.imag();
    case MAG: return std::abs(z);
    case PHASE: return std::arg(z) * 180.0 / kPi;
    case DB: return 20.0 * std::log10(std::abs(z));
    }
    return z.real();
}

Probe Netlist::makeProbe(const std::string& item, AnalysisCmd::Kind kind, int line) const {
    Probe p;
    p.label = item;
    auto open = item.find('(');
    if (open == std::string::npos || item.back() != ')') fail(line, "cannot print '" + item + "' (use V(node), V(a,b) or I(element))");
    std::string fn = lower(item.substr(0, open));
    std::string args = item.substr(open + 1, item.size() - open - 2);
    std::vector<std::string> a;
    {
        std::string cur;
        for (char ch : args) {
            if (ch == ',') {
                a.push_back(cur);
                cur.clear();
            } else if (ch != ' ' && ch != '\t') {
                cur += ch;
            }
        }
        a.push_back(cur);
    }
    if (fn.empty() || (fn[0] != 'v' && fn[0] != 'i')) fail(line, "cannot print '" + item + "'");
    std::string part = fn.substr(1);
    if (part.empty()) p.part = kind == AnalysisCmd::AC ? Probe::MAG : Probe::REAL;
    else if (part == "m") p.part = Probe::MAG;
    else if (part == "p") p.part = Probe::PHASE;
    else if (part == "db") p.part = Probe::DB;
    else if (part == "r") p.part = Probe::REAL;
    else if (part == "i") p.part = Probe::IMAG;
    else fail(line, "cannot print '" + item + "'");
    if (fn[0] == 'v') {
        p.kind = Probe::VOLTAGE;
        if (a.size() < 1 || a.size() > 2 || a[0].empty()) fail(line, "V() needs one or two nodes");
        int n0 = circuit_->findNode(a[0]);
        if (n0 == -2) fail(line, "unknown node '" + a[0] + "' in " + item);
        p.a = n0;
        if (a.size() == 2) {
            int n1 = circuit_->findNode(a[1]);
            if (n1 == -2) fail(line, "unknown node '" + a[1] + "' in " + item);
            p.b = n1;
        }
    } else {
        p.kind = Probe::CURRENT;
        if (a.size() != 1 || a[0].empty()) fail(line, "I() needs one element or branch");
        if (Element* e = circuit_->find(a[0])) {
            if (!e->hasCurrent()) fail(line, "element '" + a[0] + "' has no current to print");
            if (kind == AnalysisCmd::AC && e->currentIndex() < 0) fail(line, "the AC current of '" + a[0] + "' is not available");
            p.elem = e;
        } else {
            int u = circuit_->findUnknown(a[0]);
            if (u < 0 || !circuit_->unknowns()[u].isCurrent()) fail(line, "unknown element or branch '" + a[0] + "' in " + item);
            p.unknown = u;
        }
    }
    return p;
}

std::vector<Probe> Netlist::probesFor(AnalysisCmd::Kind kind) const {
    std::vector<Probe> out;
    for (int pass = 0; pass < 2 && out.empty(); ++pass)
        for (auto& [k, items] : prints_)
            if ((pass == 0 && k == kind) || (pass == 1 && k < 0))
                for (auto& it : items) out.push_back(makeProbe(it.text, kind, it.line));
    if (out.empty()) {
        // Default: every netlist node voltage and every voltage-source current.
        const auto& u = circuit_->unknowns();
        for (size_t i = 0; i < u.size(); ++i)
            if (!u[i].isCurrent() && u[i].name.find('.') == std::string::npos)
                out.push_back(makeProbe("V(" + u[i].name + ")", kind, 0));
        for (auto& e : circuit_->elements())
            if (e->printsCurrentByDefault()) out.push_back(makeProbe("I(" + e->name() + ")", kind, 0));
    }
    return out;
}

} // namespace vxr
