// Element lines: one parser per kind of element, found by the name's first letter.
#include "vxrhost/NetlistParts.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "VXR_Interface.h"

namespace vxr::netlist {

namespace {

// The number of the node of a name read on the line.
int nodeOf(Circuit& c, const std::string& node, const Line& L) {
    // The name is checked before c.node is asked for its number, so a name that fails the check
    // adds no node.
    checkName(node, L.number, shown(L.tok[0]) + ": node name");
    return c.node(node);
}

void parsePassive(const Line& L, Reader& r) {
    const auto& tok = L.tok;
    const std::string& name = tok[0];
    const std::string who = shown(name); // as messages name it
    // Only R, C and L reach this parser, so anything not R or C is an inductor.
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    Circuit& c = r.c;
    if (tok.size() < 4) fail(L.number, who + ": expected two nodes and a value");
    if (tok.size() > 4) fail(L.number, who + ": unexpected '" + shown(tok[4]) + "'");
    // The value is read before the nodes, so a bad value is reported before any node name is
    // checked.
    double v = number(tok[3], L.number, who);
    int a = nodeOf(c, tok[1], L), b = nodeOf(c, tok[2], L);
    if (kind == 'R') {
        // Only a resistor refuses zero; capacitors and inductors take any number, zero or negative
        // included.
        if (v == 0) fail(L.number, who + ": zero resistance");
        c.add(std::make_unique<Resistor>(name, a, b, v));
    } else if (kind == 'C') {
        c.add(std::make_unique<Capacitor>(name, a, b, v));
    } else {
        c.add(std::make_unique<Inductor>(name, a, b, v));
    }
}

// A transient shape and its arguments: "PULSE(0 1 ...)" from st[i] on.
// Returns the index after its last number.
size_t readShape(const Line& L, const std::vector<std::string>& st, size_t i, Waveform& w) {
    const std::string who = shown(st[0]); // as messages name the source
    const std::string k = lower(st[i]);
    // parseSource calls this only for pulse, sin or pwl, so any word other than pulse or sin means
    // PWL.
    w.kind = k == "pulse" ? Waveform::PULSE : (k == "sin" ? Waveform::SIN : Waveform::PWL);
    std::vector<double> args;
    ++i;
    double v;
    // Numbers are taken until the first token parseNumber rejects, and parseSource's loop goes on
    // from that token.
    while (i < st.size() && parseNumber(st[i], v)) {
        args.push_back(v);
        ++i;
    }
    if (w.kind == Waveform::PWL) {
        // Example: "PWL(0 0 1n 1 2n 0)" gives 6 numbers and the points (0,0), (1n,1), (2n,0); an
        // odd count or fewer than 2 is refused.
        if (args.size() < 2 || args.size() % 2) fail(L.number, who + ": PWL needs time-value pairs");
        w.pwl.reserve(args.size() / 2);
        for (size_t j = 0; j < args.size(); j += 2) {
            // Only a decrease is refused, so two points at the same time are allowed.
            if (j && args[j] < args[j - 2]) fail(L.number, who + ": PWL times must not decrease");
            w.pwl.push_back({args[j], args[j + 1]});
        }
        return i;
    }
    // PULSE: v1 v2 [td tr tf pw per]; SIN: vo va [freq td theta phase].
    const size_t most = w.kind == Waveform::PULSE ? 7 : 6;
    // i is past the numbers, so stepping back over them and one more finds the shape word as
    // written: after "SIN 0" that is "SIN".
    if (args.size() < 2) fail(L.number, who + ": " + st[i - args.size() - 1] + " needs at least 2 values");
    if (args.size() > most) fail(L.number, who + ": too many values for " + k);
    w.args = args;
    return i;
}

// Transient shapes other simulators know and this reader does not.
bool unsupportedShape(const std::string& k) {
    for (std::string_view s : {"exp", "sffm", "am", "trnoise", "trrandom", "pat"})
        if (k == s) return true;
    return false;
}

void parseSource(const Line& L, Reader& r) {
    const std::string& name = L.tok[0];
    const std::string who = shown(name); // as messages name it
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // Tokenized again with splitParens, so "PULSE(0" is split, which the blank-only L.tok does not
    // do.
    auto st = tokenize(L.text, true);
    if (st.size() < 3) fail(L.number, who + ": expected two nodes");
    Waveform w;
    size_t i = 3;
    // Keywords may come in any order; a bare number is taken as the DC value only while none was
    // given.
    while (i < st.size()) {
        std::string k = lower(st[i]);
        if (k == "dc") {
            if (i + 1 >= st.size()) fail(L.number, who + ": DC needs a value");
            w.dc = number(st[i + 1], L.number, who + " DC");
            w.dcGiven = true;
            i += 2;
        } else if (k == "ac") {
            if (i + 1 >= st.size()) fail(L.number, who + ": AC needs a magnitude");
            w.acMag = number(st[i + 1], L.number, who + " AC");
            i += 2;
            double ph;
            // The phase is optional and is taken only when the token after the magnitude reads as
            // a number.
            if (i < st.size() && parseNumber(st[i], ph)) {
                w.acPhaseDeg = ph;
                ++i;
            }
        } else if (k == "pulse" || k == "sin" || k == "pwl") {
            i = readShape(L, st, i, w);
        } else if (unsupportedShape(k)) {
            fail(L.number, who + ": the " + shown(st[i]) + " waveform is not supported (PULSE, SIN or PWL)");
        } else if (!w.dcGiven) {
            w.dc = number(st[i], L.number, who);
            w.dcGiven = true;
            ++i;
        } else {
            fail(L.number, who + ": unexpected '" + shown(st[i]) + "'");
        }
    }
    // Nodes are resolved only after the whole waveform has parsed.
    int p = nodeOf(r.c, st[1], L), n = nodeOf(r.c, st[2], L);
    if (kind == 'V') {
        auto v = std::make_unique<VoltageSource>(name, p, n, std::move(w));
        // The waveform's address lies inside the heap-allocated source, so moving the unique_ptr
        // into the circuit on the next line leaves it pointing at the same object.
        r.waveforms.emplace_back(name, &v->waveform());
        r.c.add(std::move(v));
    } else {
        auto s = std::make_unique<CurrentSource>(name, p, n, std::move(w));
        r.waveforms.emplace_back(name, &s->waveform());
        r.c.add(std::move(s));
    }
}

// The library's parameter nearest to a misspelt name (same letters in
// another case, or at most two edits away), "" when none is.
std::string nearestParam(const ModelLibrary& lib, const std::string& name) {
    // Edit distance kept in one row, comparing letters without regard to case, so names that
    // differ only in case are 0 apart. Example: "Rs" to "r" is 1.
    auto distance = [](const std::string& a, const std::string& b) {
        std::vector<size_t> d(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) d[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diag = d[0];
            d[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                size_t up = d[j];
                d[j] = std::min({d[j] + 1, d[j - 1] + 1, diag + (std::tolower(static_cast<unsigned char>(a[i - 1])) !=
                                                                 std::tolower(static_cast<unsigned char>(b[j - 1])))});
                diag = up;
            }
        }
        return d[b.size()];
    };
    std::string best;
    // A name further off is a different name, not a slip of the keyboard.
    constexpr size_t kMostEdits = 2;
    // Starting one past the limit means a name 3 or more edits away is never chosen.
    size_t bestD = kMostEdits + 1;
    for (auto& p : lib.params()) {
        const size_t d = distance(name, p.name);
        // On equal distance the smaller name in string order wins. A first name at distance 3
        // cannot get in, because best is still empty.
        if (d < bestD || (d == bestD && !best.empty() && p.name < best)) bestD = d, best = p.name;
    }
    return best;
}

void parseInstance(const Line& L, const std::vector<std::string>& tok, Circuit& c,
                   const std::map<std::string, std::shared_ptr<ModelLibrary>>& libs) {
    const std::string& name = tok[0];
    const std::string who = shown(name); // as messages name it
    // Stays tok.size() when no token has '=', and then the last token is the model.
    size_t firstParam = tok.size();
    for (size_t i = 1; i < tok.size(); ++i)
        if (tok[i].find('=') != std::string::npos) {
            firstParam = i;
            break;
        }
    // Needs at least one node and a model before any parameter. Example: "N1 a b diode area=2"
    // gives firstParam 4, model "diode" and nodes a and b.
    if (firstParam < 3) fail(L.number, who + ": expected nodes and a model name");
    std::string model = tok[firstParam - 1];
    // Looked up by lower-case module name or alias, as parseLibrary stores them.
    auto it = libs.find(lower(model));
    if (it == libs.end()) fail(L.number, who + ": unknown model '" + shown(model) + "' (no .lib provides it)");
    ModelLibrary& lib = *it->second;
    std::vector<std::string> nodeNames(tok.begin() + 1, tok.begin() + static_cast<long>(firstParam) - 1);
    // Fewer nodes than terminals: the module binds the rest as unconnected.
    if (nodeNames.size() > lib.terminals().size()) {
        std::string terms;
        for (auto& t : lib.terminals()) terms += " " + t;
        fail(L.number, who + ": model '" + lib.moduleName() + "' has " + std::to_string(lib.terminals().size()) +
                           " terminals (" + terms.substr(terms.empty() ? 0 : 1) + "), " +
                           std::to_string(nodeNames.size()) + " nodes given");
    }
    std::vector<int> nodes;
    for (auto& nn : nodeNames) nodes.push_back(nodeOf(c, nn, L));
    std::vector<ParamValue> params;
    // From the first '=' token on, every token must be a NAME=value pair.
    for (size_t i = firstParam; i < tok.size(); ++i) {
        auto eq = tok[i].find('=');
        if (eq == std::string::npos) fail(L.number, who + ": expected NAME=value, got '" + shown(tok[i]) + "'");
        ParamValue pv;
        pv.name = tok[i].substr(0, eq);
        std::string val = tok[i].substr(eq + 1);
        if (pv.name.empty() || val.empty()) fail(L.number, who + ": bad parameter assignment '" + shown(tok[i]) + "'");
        const ParamInfo* info = lib.findParam(pv.name);
        if (!info) {
            std::string near = nearestParam(lib, pv.name);
            fail(L.number, who + ": model '" + lib.moduleName() + "' has no parameter '" + shown(pv.name) + "'" +
                               (near.empty() ? "" : " (did you mean '" + near + "'?)"));
        }
        if (val.front() == '"') {
            pv.isString = true;
            // A lone quote gives empty text instead of reading out of range.
            pv.text = val.substr(1, val.size() >= 2 ? val.size() - 2 : 0);
        } else if (val.front() == '[') {
            // An array value: [v0,v1,...] without blanks.
            if (val.size() < 2 || val.back() != ']')
                fail(L.number, "bad array '" + shown(val) + "' for parameter '" + pv.name + "' of " + who);
            pv.isArray = true;
            std::string body = val.substr(1, val.size() - 2);
            // Example: "[1,2,3]" gives 1, 2 and 3, and "[]" gives no values; an empty element such
            // as in "[1,,2]" fails in number().
            for (size_t b = 0; !body.empty() && b <= body.size();) {
                size_t e = body.find(',', b);
                if (e == std::string::npos) e = body.size();
                pv.values.push_back(number(body.substr(b, e - b), L.number, "parameter '" + pv.name + "'"));
                b = e + 1;
            }
        } else if (parseNumber(val, pv.number)) {
        } else if (info && info->type != VXR_STRING_PARAM && parseInfinity(val, pv.number)) {
        } else if (info && info->type == VXR_STRING_PARAM) {
            pv.isString = true;
            pv.text = val;
        } else {
            fail(L.number, "bad number '" + shown(val) + "' for parameter '" + pv.name + "' of " + who);
        }
        params.push_back(pv);
    }
    // Its messages name the line, from the first (the range check's) on.
    c.host().instanceLines[name] = L.number;
    c.add(lib.makeInstance(c, name, nodes, params));
}

void parseModelInstance(const Line& L, Reader& r) { parseInstance(L, L.tok, r.c, r.libs); }

// The element parsers by the first letter of the element's name.
struct ElementKind {
    char letter;
    void (*parse)(const Line&, Reader&);
};

// Matched on the upper-cased first letter, so "r1" and "R1" both reach parsePassive; N and X both
// make model instances.
constexpr ElementKind kElements[] = {
    {'R', parsePassive}, {'C', parsePassive}, {'L', parsePassive},
    {'V', parseSource},  {'I', parseSource},  {'N', parseModelInstance}, {'X', parseModelInstance},
};

const ElementKind* findElement(const std::string& name) {
    // Reads name[0], so the name must not be empty; isElementName tests that first.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    for (const ElementKind& k : kElements)
        if (k.letter == letter) return &k;
    return nullptr;
}

} // namespace

bool isElementName(const std::string& name) { return !name.empty() && findElement(name); }

void parseElement(const Line& L, Reader& r) {
    const ElementKind* k = findElement(L.tok[0]);
    // The kind is checked before the name, so an unknown letter is reported ahead of a bad name.
    if (!k) fail(L.number, "unknown element type '" + shown(L.tok[0]) + "'");
    checkName(L.tok[0], L.number, "element name");
    // A SimError raised while parsing, such as one from makeInstance, becomes a NetlistError of
    // this line. The lambda returns 0 because checked returns whatever its function returns.
    checked(L.number, [&] {
        k->parse(L, r);
        return 0;
    });
}

} // namespace vxr::netlist
