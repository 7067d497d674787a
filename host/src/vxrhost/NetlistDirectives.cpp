// Directive lines: settings, libraries, analyses and print lists, through a
// table of directive parsers.
#include "vxrhost/NetlistParts.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/DcContinuation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "VXR_Interface.h"

namespace vxr::netlist {

namespace {

// The loader defaults a model library asks for (VXR_DefaultTypeE) that a
// .options name sets.
const std::map<std::string, int>& defaultNames() {
    // The final branch of readOption looks a name up here with at(), so every optionRanges name
    // that no earlier branch and no dcOption field takes must have an entry, or at() throws
    // std::out_of_range.
    static const std::map<std::string, int> m = {
        {"branchddt_scale", VXR_BRANCHDDT_SCALE}, {"idt_scale", VXR_IDT_SCALE}, {"cross_rel_tol", VXR_CROSS_REL_TOL}};
    return m;
}

// .options names that would set nothing in this host, refused with the reason.
const std::map<std::string, std::string>& inertOptions() {
    // Shared reason texts, so that each refused option reports one of three reasons.
    static const std::string unread = "no model library asks the host for it";
    static const std::string debug = "the libraries read it only for debug reports, which this host does not take";
    static const std::map<std::string, std::string> m = {
        {"tnom", "no element has a nominal temperature (a model's reference temperature is one of its parameters)"},
        {"cross_timetol", unread}, {"cross_exprtol", unread}, {"timer_tol", unread}, {"idt_tol", unread},
        {"idtmod_tol", unread}, {"ksmooth_const", unread}, {"max_cross_attempts", unread}, {"cross_options", unread},
        {"totalcount", unread}, {"min_denom_val", debug}, {"max_numer_val", debug}, {"varthresh", debug}};
    return m;
}

// The values a numeric option can mean: above lo (or at it, loIn), below hi
// (or at it, hiIn), a whole number when whole.
struct OptionRange {
    double lo;
    bool loIn;
    double hi;
    bool hiIn;
    bool whole;
    bool holds(double v) const {
        // NaN fails every comparison, so it is never held. Example with kCount: 2.5 fails the
        // whole-number test, 0 fails the lower bound, and 1 and 1e9 both pass.
        return (loIn ? v >= lo : v > lo) && (hiIn ? v <= hi : v < hi) && (!whole || v == std::floor(v));
    }
    std::string text(const std::string& name) const {
        std::string t = whole ? "a whole number, " : "";
        // An infinite upper bound shows only the lower side, as in "trtol > 0" for kPositive; a
        // finite one shows both sides, as in "a whole number, 1 <= itl1 <= 1e9".
        if (!std::isfinite(hi)) return t + name + (loIn ? " >= " : " > ") + numberText(lo);
        return t + numberText(lo) + (loIn ? " <= " : " < ") + name + (hiIn ? " <= " : " < ") + numberText(hi);
    }
};

// A tolerance at 1 or above accepts any answer, a relative one below the
// arithmetic's resolution none; a factor of 1 or below makes no progress;
// counts are whole numbers that fit their integer types; a loader default
// of 0 or below asks for the library's built-in value.
constexpr OptionRange kTolerance{0, false, 1, false, false};
// Inclusive at epsilon: a reltol of exactly DBL_EPSILON passes, and anything smaller is refused.
constexpr OptionRange kRelativeTolerance{std::numeric_limits<double>::epsilon(), true, 1, false, false};
constexpr OptionRange kPositive{0, false, HUGE_VAL, false, false};
// Open at both infinities, so a finite value of either sign passes and infinities are refused.
constexpr OptionRange kAnyValue{-HUGE_VAL, false, HUGE_VAL, false, false};
constexpr OptionRange kShrinkFactor{1, false, HUGE_VAL, false, false};
// The upper bound of 1e9 stays below the largest int, so readOption's static_cast<int> of a count
// keeps its value.
constexpr OptionRange kCount{1, true, 1e9, true, true};

const std::map<std::string, OptionRange>& optionRanges() {
    // Keys are lower case because readOption looks them up with the lowered name; optionNames also
    // reports these keys, in the map's sorted order.
    static const std::map<std::string, OptionRange> m = {
        {"reltol", kRelativeTolerance},
        {"vntol", kTolerance},
        {"abstol", kTolerance},
        {"chgtol", kTolerance},
        {"gmin", kTolerance},
        {"trtol", kPositive},
        {"vlimit", kPositive},
        {"itl1", kCount},
        {"itl4", kCount},
        {"tranlimit", {1, true, 1e15, true, true}},
        {"seed", {0, true, 4294967295.0, true, true}},
        {"gminstart", kPositive},
        {"gminfactor", kShrinkFactor},
        {"srcstep", kPositive},
        {"srcstepmax", kPositive},
        {"srcstepmin", kPositive},
        {"srcstepfails", kCount},
        {"ptrang", kPositive},
        {"ptrangmax", kPositive},
        {"ptransteps", kCount},
        {"branchddt_scale", kAnyValue},
        {"idt_scale", kAnyValue},
        {"cross_rel_tol", kAnyValue},
    };
    return m;
}

// The simulation parameters the model libraries' operators look up; a
// .simparam of any other name would be read by nothing.
const std::set<std::string>& knownSimParams() {
    // Matched case-sensitively against the key as written, unlike .options names, which are
    // lowered first.
    static const std::set<std::string> s = {"maxLaplace_d_Order", "maxLaplace_p_Order", "_transitionSourceScale",
                                            "_transitionDisable"};
    return s;
}

// A relative library path is looked up beside the netlist, then in the
// directories of VXR_LIBRARY_PATH (colon-separated, -L first); throws
// NetlistError naming every place searched when none holds it.
std::string resolveLibrary(const std::string& path, const std::string& baseDir, int line) {
    if (path.empty()) fail(line, "a library path is empty");
    // An absolute path is returned without checking that it exists; ModelLibrary::open reports a
    // missing file.
    if (path[0] == '/') return path;
    // The netlist's own directory is always the first place searched.
    std::vector<std::string> tried{baseDir + "/" + path};
    if (const char* env = std::getenv("VXR_LIBRARY_PATH")) {
        std::string dirs = env;
        // The bound b <= size lets a last entry without a trailing colon be read. Empty entries
        // are skipped by the e > b test, so "/a::/b" searches only "/a/lib" and "/b/lib".
        for (size_t b = 0; b <= dirs.size();) {
            size_t e = dirs.find(':', b);
            if (e == std::string::npos) e = dirs.size();
            if (e > b) tried.push_back(dirs.substr(b, e - b) + "/" + path);
            b = e + 1;
        }
    }
    std::string list;
    for (auto& t : tried) {
        std::error_code ec;
        // The error_code overload makes a path that cannot be examined count as absent, so the
        // search goes on instead of throwing.
        if (std::filesystem::is_regular_file(t, ec)) return t;
        list += (list.empty() ? "" : ", ") + shownPath(t);
    }
    // fail never returns, so no value is returned after it.
    fail(line, "cannot find library '" + shownPath(path) + "' (searched: " + list + ")");
}

void parseLibrary(const Line& L, Reader& r) {
    const auto& tok = L.tok;
    // tok[0] is the directive as written (.lib or .model_library), and it is lowered for the
    // message.
    if (tok.size() < 2) fail(L.number, lower(tok[0]) + " needs a library path");
    std::string path = tok[1];
    // A token that starts with a quote loses its first and last characters, since the tokenizer
    // keeps the quotes on a quoted string.
    if (path.size() >= 2 && path.front() == '"') path = path.substr(1, path.size() - 2);
    path = resolveLibrary(path, r.baseDir, L.number);
    std::shared_ptr<ModelLibrary> lib;
    try {
        // A SimError from opening the library becomes a NetlistError on this line.
        lib = ModelLibrary::open(path);
    } catch (const SimError& e) {
        fail(L.number, e.what());
    }
    // try_emplace keeps an earlier library under the same lower-case module name. A line that
    // yields the same library pointer again is accepted.
    auto [it, added] = r.libs.try_emplace(lower(lib->moduleName()), lib);
    // Under an alias a second library of the module is fine; the module name stays the first's.
    if (!added && it->second != lib && tok.size() < 3)
        fail(L.number, "a second library of module '" + lib->moduleName() + "': '" + shownPath(lib->path()) + "' and '" +
                           shownPath(it->second->path()) + "'");
    // The alias is bound with operator[], replacing any library an earlier line gave that alias;
    // parseInstance finds libraries by these lower-case keys.
    if (tok.size() >= 3) r.libs[lower(tok[2])] = lib;
}

// Needs exactly one value. A later .temp or temp= option overwrites it, in line order.
void parseTemp(const Line& L, Reader& r) {
    if (L.tok.size() != 2) fail(L.number, ".temp needs one temperature");
    r.c.options().temp = temperature(L.tok[1], L.number, ".temp");
}

// The integration methods method= takes, each with what it sets.
struct MethodName {
    // With trapezoidal and gear both false, the method is backward Euler.
    const char* name;
    bool trapezoidal, gear;
};
constexpr MethodName kMethods[] = {{"trap", true, false},
                                   {"trapezoidal", true, false},
                                   {"be", false, false},
                                   {"euler", false, false},
                                   {"gear", false, true}};

// Lists every accepted spelling in table order, for the unknown-method message.
std::string methodList() {
    std::string list;
    for (const MethodName& m : kMethods) list += std::string(list.empty() ? "" : ", ") + m.name;
    return list;
}

// One NAME=value pair of .options or .simparam.
void readOption(const std::string& item, const Line& L, Reader& r, bool simparam) {
    Options& opt = r.c.options();
    auto eq = item.find('=');
    std::string key = item.substr(0, eq);
    std::string lk = lower(key);
    // val is empty both for "NAME=" and for a bare NAME; the later tests on eq tell them apart.
    std::string val = eq == std::string::npos ? "" : item.substr(eq + 1);
    // A known simulation parameter name is taken as one even on an .options line, and any name on
    // a .simparam line must be one.
    if (simparam || knownSimParams().count(key)) {
        if (!knownSimParams().count(key)) {
            std::string known;
            for (auto& k : knownSimParams()) known += (known.empty() ? "" : ", ") + k;
            fail(L.number, "unknown simulation parameter '" + shown(key) + "' (known: " + known + ")");
        }
        if (eq == std::string::npos) fail(L.number, "simulation parameter '" + shown(key) + "' needs a value");
        // A later assignment to the same parameter overwrites the earlier one.
        opt.simParams[key] = number(val, L.number, shown(key));
        return;
    }
    // method and solver are checked before the missing-value test, so a bare "method" fails as an
    // unknown method named ''.
    if (lk == "method") {
        const std::string m = lower(val);
        const auto* it = std::find_if(std::begin(kMethods), std::end(kMethods), [&](auto& k) { return m == k.name; });
        if (it == std::end(kMethods))
            fail(L.number, "unknown integration method '" + shown(val) + "' (" + methodList() + ")");
        opt.trapezoidal = it->trapezoidal;
        opt.gear = it->gear;
        return;
    }
    if (lk == "solver") {
        if (!parseSolver(lower(val), opt.solver)) fail(L.number, "unknown solver '" + shown(val) + "' (klu, sparselu or dense)");
        if (!solverAvailable(opt.solver)) fail(L.number, "solver '" + shown(val) + "' is not built into this host");
        return;
    }
    // Refused names are checked before the missing-value test, so the refusal reason is what gets
    // reported.
    if (auto inert = inertOptions().find(lk); inert != inertOptions().end())
        fail(L.number, "option '" + shown(key) + "' is refused: " + inert->second);
    if (eq == std::string::npos) fail(L.number, "option '" + shown(key) + "' needs a value");
    // temp is handled here because temperature() does its own check (above absolute zero) instead
    // of an OptionRange.
    if (lk == "temp") {
        opt.temp = temperature(val, L.number, "option 'temp'");
        return;
    }
    auto range = optionRanges().find(lk);
    if (range == optionRanges().end()) fail(L.number, "unknown option '" + shown(key) + "'");
    const double v = number(val, L.number, shown(key));
    if (!range->second.holds(v))
        fail(L.number, "option '" + shown(key) + "' out of range: " + shown(val) + " (" + range->second.text(lk) + ")");
    // Applied after the range check, so a tiny positive value such as 1e-310 passes kTolerance but
    // is refused here as subnormal.
    if (belowNormal(v)) fail(L.number, "option '" + shown(key) + "' = " + shown(val) + " is " + belowNormalText());
    // Only numeric options are recorded, each keeping the line that last set it; checkTolerances
    // reads these lines to name the line at fault.
    r.optionLines[lk] = L.number;
    if (lk == "reltol") opt.reltol = v;
    else if (lk == "vntol") opt.vntol = v;
    else if (lk == "abstol") opt.abstol = v;
    else if (lk == "chgtol") opt.chgtol = v;
    else if (lk == "gmin") opt.gmin = v;
    else if (lk == "trtol") opt.trtol = v;
    else if (lk == "vlimit") opt.vlimit = v;
    else if (lk == "itl1") opt.itl1 = static_cast<int>(v);
    else if (lk == "itl4") opt.itl4 = static_cast<int>(v);
    else if (lk == "tranlimit") opt.tranStepLimit = static_cast<long>(v);
    else if (lk == "seed") { opt.seed = static_cast<unsigned>(v); r.c.host().rng.seed(opt.seed); }
    else if (double* dc = dcOption(opt, lk)) *dc = v;
    else opt.defaults[defaultNames().at(lk)] = v;
}

// .options and .simparam: NAME=value pairs, every bad one named.
void parseOptions(const Line& L, Reader& r) {
    // .option and .options share this parser; only .simparam switches readOption into parameter
    // mode.
    const bool simparam = lower(L.tok[0]) == ".simparam";
    std::vector<std::string> faults;
    // Each item is read on its own and its NetlistError collected, so one line reports all of its
    // bad items; items before a bad one stay set. throwFaults throws nothing when every item was
    // good.
    for (size_t i = 1; i < L.tok.size(); ++i) {
        try {
            readOption(L.tok[i], L, r, simparam);
        } catch (const NetlistError& e) {
            faults.push_back(e.what());
        }
    }
    throwFaults(faults);
}

// The reference points into r.analyses and is valid only until the next emplace_back; each parser
// finishes with it before another analysis is added.
AnalysisCmd& addAnalysis(const Line& L, Reader& r, AnalysisCmd::Kind kind) {
    AnalysisCmd& a = r.analyses.emplace_back();
    a.kind = kind;
    a.line = L.number;
    return a;
}

void parseOp(const Line& L, Reader& r) { addAnalysis(L, r, AnalysisCmd::OP); }

void parseDc(const Line& L, Reader& r) {
    const auto& tok = L.tok;
    // Example: ".dc V1 0 5 0.1" has 5 tokens, and adding "V2 0 1 0.5" makes 9.
    if (tok.size() != 5 && tok.size() != 9) fail(L.number, ".dc needs: source start stop step [source2 start2 stop2 step2]");
    AnalysisCmd& a = addAnalysis(L, r, AnalysisCmd::DC);
    a.source = tok[1];
    a.a = number(tok[2], L.number, ".dc start");
    a.b = number(tok[3], L.number, ".dc stop");
    a.c = number(tok[4], L.number, ".dc step");
    // The inner sweep is checked before the outer numbers are read, so a fault in it is reported
    // first. The step count returned is discarded; only the check matters.
    checked(L.number, [&] { return dcSweepSteps(SweepSpec{a.source, a.a, a.b, a.c}); });
    if (tok.size() == 9) {
        a.nested = true;
        a.outer.source = tok[5];
        a.outer.start = number(tok[6], L.number, ".dc start2");
        a.outer.stop = number(tok[7], L.number, ".dc stop2");
        a.outer.step = number(tok[8], L.number, ".dc step2");
    }
    // Checks the row count of the whole sweep, nested or not.
    checked(L.number, [&] { return dcSweepRows(SweepSpec{a.source, a.a, a.b, a.c}, a.nested ? &a.outer : nullptr); });
}

void parseAc(const Line& L, Reader& r) {
    const auto& tok = L.tok;
    if (tok.size() != 5) fail(L.number, ".ac needs: dec|oct|lin points fstart fstop");
    AnalysisCmd& a = addAnalysis(L, r, AnalysisCmd::AC);
    a.acType = lower(tok[1]);
    const double points = number(tok[2], L.number, ".ac points");
    a.a = number(tok[3], L.number, ".ac fstart");
    a.b = number(tok[4], L.number, ".ac fstop");
    // points stays a double until acSweepRows has been given it, and only then is truncated to
    // int.
    checked(L.number, [&] { return acSweepRows(a.acType, points, a.a, a.b); });
    a.points = static_cast<int>(points);
}

void parseTran(const Line& L, Reader& r) {
    AnalysisCmd& a = addAnalysis(L, r, AnalysisCmd::TRAN);
    std::vector<std::string> nums;
    for (size_t i = 1; i < L.tok.size(); ++i) {
        // uic may stand anywhere and in any case; every other token is taken as a number in order.
        // Example: ".tran 1n 1u UIC 0" gives tstep 1n, tstop 1u, tstart 0.
        if (lower(L.tok[i]) == "uic") a.tran.uic = true;
        else nums.push_back(L.tok[i]);
    }
    if (nums.size() < 2 || nums.size() > 4) fail(L.number, ".tran needs: tstep tstop [tstart [tmax]] [uic]");
    a.tran.tstep = number(nums[0], L.number, ".tran tstep");
    a.tran.tstop = number(nums[1], L.number, ".tran tstop");
    if (nums.size() > 2) a.tran.tstart = number(nums[2], L.number, ".tran tstart");
    if (nums.size() > 3) a.tran.tmax = number(nums[3], L.number, ".tran tmax");
    // tranRows is called only to validate the settings; its result is discarded.
    checked(L.number, [&] { return tranRows(a.tran); });
}

// .print [op|dc|ac|tran] items; an item keeps its blanks inside parentheses
// ("V(a, b)") and parentheses inside quotes do not count ("V(\"x(\")").
void parsePrint(const Line& L, Reader& r) {
    Netlist::PrintList list;
    list.line = L.number;
    size_t first = 1;
    if (L.tok.size() > 1) {
        std::string t = lower(L.tok[1]);
        if (t == "op") list.kind = AnalysisCmd::OP;
        else if (t == "dc") list.kind = AnalysisCmd::DC;
        else if (t == "ac") list.kind = AnalysisCmd::AC;
        else if (t == "tran") list.kind = AnalysisCmd::TRAN;
        // A first token that is no kind word leaves list.kind as it was, and that token is then
        // read as the first item.
        if (list.kind >= 0) first = 2;
    }
    // The items are read from the text after the directive's name, since an ownText directive's
    // line keeps only kOwnTextTokens tokens.
    const size_t blank = L.text.find_first_of(" \t");
    const std::string_view text = std::string_view(L.text).substr(blank == std::string::npos ? L.text.size() : blank);
    size_t parts = 0, start = 0;
    int depth = 0;
    bool quoted = false;
    // Empty parts from repeated blanks leave chars unchanged. Example: ".print tran V(a, b) I(v1)"
    // drops "tran" as part 1, and blanks are never stored, so chars becomes "V(a,b)I(v1)" with
    // ends {6, 11}.
    auto end = [&] {
        // The kind's word, when given, is the first part and not an item.
        if (list.chars.size() > start && ++parts >= first) list.ends.push_back(static_cast<uint32_t>(list.chars.size()));
        else list.chars.resize(start);
        start = list.chars.size();
    };
    for (char ch : text) {
        // The quote is toggled before the parenthesis tests, and the quote characters stay in the
        // item.
        if (ch == '"') quoted = !quoted;
        if (!quoted && ch == '(') ++depth;
        if (!quoted && ch == ')') --depth;
        if (ch == ' ' || ch == '\t') {
            if (depth == 0 && !quoted) end();
        } else {
            list.chars += ch;
        }
    }
    // Closes the last item, which no blank follows.
    end();
    if (list.ends.empty()) fail(L.number, lower(L.tok[0]) + " needs at least one quantity");
    // Drops spare capacity, since the list is kept after reading.
    list.chars.shrink_to_fit();
    list.ends.shrink_to_fit();
    r.prints.push_back(std::move(list));
}

// SETTINGS directives are read before any element, so instances see every .lib and option wherever
// it stands. The ownText flag marks the print family, whose items come from the line text, and
// .title and .end have no parser.
constexpr Directive kDirectives[] = {
    {".lib", Pass::SETTINGS, parseLibrary},
    {".model_library", Pass::SETTINGS, parseLibrary},
    {".temp", Pass::SETTINGS, parseTemp},
    {".options", Pass::SETTINGS, parseOptions},
    {".option", Pass::SETTINGS, parseOptions},
    {".simparam", Pass::SETTINGS, parseOptions},
    {".op", Pass::BODY, parseOp},
    {".dc", Pass::BODY, parseDc},
    {".ac", Pass::BODY, parseAc},
    {".tran", Pass::BODY, parseTran},
    {".print", Pass::BODY, parsePrint, true},
    {".save", Pass::BODY, parsePrint, true},
    {".probe", Pass::BODY, parsePrint, true},
    {".title", Pass::IGNORED, nullptr},
    {".end", Pass::END, nullptr},
};

} // namespace

void checkTolerances(const Reader& r) {
    const Options& o = r.c.options();
    // The truncation error of a step is held to trtol times each unknown's
    // tolerance, at least its absolute one (vntol or abstol).
    const bool byVoltage = o.vntol < o.abstol;
    // The smaller of vntol and abstol bounds the tolerance; a tie picks abstol.
    const char* absName = byVoltage ? "vntol" : "abstol";
    // Example: trtol 7 with vntol 1e-6 and abstol 1e-12 gives 7e-12, which passes; abstol 1e-310
    // gives 7e-310, below DBL_MIN, and is refused.
    const double least = o.trtol * (byVoltage ? o.vntol : o.abstol);
    if (!(least < DBL_MIN)) return;
    // line stays 0 when neither option was set on a line, meaning both came from defaults.
    int line = 0;
    for (const char* name : {"trtol", absName})
        if (auto it = r.optionLines.find(name); it != r.optionLines.end()) line = std::max(line, it->second);
    fail(line, "options trtol = " + numberText(o.trtol) + " and " + absName + " = " +
                   numberText(byVoltage ? o.vntol : o.abstol) + " leave the least truncation-error tolerance, trtol x " +
                   absName + " = " + numberText(least) + ", " + belowNormalText());
}

std::vector<std::string> optionNames() {
    // The three names readOption handles outside optionRanges; refused names and .simparam names
    // are not listed.
    std::vector<std::string> names{"method", "solver", "temp"};
    for (const auto& [name, range] : optionRanges()) names.push_back(name);
    return names;
}

// A linear, case-sensitive scan, so callers must pass the name lowered.
const Directive* findDirective(const std::string& name) {
    for (const Directive& d : kDirectives)
        if (d.name == name) return &d;
    return nullptr;
}


} // namespace vxr::netlist
