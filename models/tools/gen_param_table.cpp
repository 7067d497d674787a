// Writes docs/parameters.md, the parameter reference of the four model
// libraries, from the libraries' own parameter tables (names, types,
// defaults, ranges) and the units and meanings of parameter_notes.h.
//   gen_param_table                 the reference on stdout
//   gen_param_table --check FILE    exit 1 when FILE differs from it
// A parameter without a note, or a note without a parameter, is an error.
#include <algorithm>
#include <cfloat>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LAMBRET_params.h"
#include "VXR_RangeString.h"
#include "parameter_notes.h"
#include "torvex_core_params.h"
#include "torvex_en_params.h"
#include "torvex_intrinsic.h"
#include "torvex_mfactor.h"

namespace {

// One line of the Markdown table, every field already formatted as text.
struct Row {
    std::string name, type, def, range;
    std::string usable; // "" when the range is all the values an instance is made with
    std::string refusal; // why the rest are refused, "" when the header says it
};

// The usable range of a row whose library narrows its range.
template <std::size_t U>
void addUsable(Row& row, const torvex_core::Usable (&usable)[U])
{
    // Matches by name. The library's own reason becomes the refusal text unless it is
    // kNeedsFinite, the finite-value rule that the reference's introduction states once for all
    // rows.
    for (const torvex_core::Usable& u : usable) {
        if (row.name != u.name) continue;
        row.usable = vxr_range::rangeText(u.usable);
        if (std::string(u.reason) != torvex_core::kNeedsFinite) row.refusal = u.reason;
    }
}

// The usable ranges the libraries work out from other values, written as the
// refusals write them.
void setUsable(std::vector<Row>& rows, const std::string& name, const std::string& usable, const char* reason)
{
    // Overwrites every row with that name, so a later call wins over addUsable; a name no row has
    // changes nothing and raises no error.
    for (Row& r : rows)
        if (r.name == name) {
            r.usable = usable;
            r.refusal = reason;
        }
}

// TORVEX_EN's LEPI must stay below PCELL / 2 and PCELL at most
// kMaxPcellPerLepi LEPI.
void addLepiRule(std::vector<Row>& rows)
{
    // Ties the fixed "PCELL / 2" and "2 LEPI" in the texts below to the library's ratio; a
    // different ratio stops the build.
    static_assert(torvex_en::kMaxLepiPerPcell == 0.5, "the texts say PCELL / 2 and 2 LEPI");
    const std::string most = vxr_range::numberText(torvex_en::kMaxPcellPerLepi);
    setUsable(rows, "LEPI", "[`PCELL` / " + most + ", `PCELL` / 2)", torvex_en::kEpiShapeReason);
    setUsable(rows, "PCELL", "(2 `LEPI`, " + most + " `LEPI`]", torvex_en::kEpiShapeReason);
}

// Why DTA is refused below its usable range and above it: kDtaReason, and
// kBeyondReason said of the upper end.
const std::string& dtaReason()
{
    // Built once, on the first call. rfind(lead, 0) == 0 is a prefix test, so a kBeyondReason not
    // starting "beyond it " throws, and main then exits with 2. The result reads "below it
    // <kDtaReason>; above it <rest of kBeyondReason>".
    static const std::string reason = [] {
        const std::string beyond = torvex_core::kBeyondReason, lead = "beyond it ";
        if (beyond.rfind(lead, 0) != 0) throw std::runtime_error("kBeyondReason no longer starts '" + lead + "'");
        return "below it " + std::string(torvex_core::kDtaReason) + "; above it " + beyond.substr(lead.size());
    }();
    return reason;
}

// The transistor libraries' DTA at the host temperature, p-well resistance,
// positive values too small to divide by and $mfactor.
void addTransistorRules(std::vector<Row>& rows)
{
    // Shared by both transistor tables; each call replaces whatever addUsable set for the same
    // name.
    setUsable(rows, "$mfactor", vxr_range::text(vxr_range::writeScaleRange), torvex::kMfactorReason);
    setUsable(rows, "DTA",
              vxr_range::text([](vxr_range::Writer& w) {
                  torvex_core::writeDtaRange(w, torvex::smoothedRise(0.0), "`");
              }) + " at the host temperature T (K)",
              dtaReason().c_str());
    // One prefix serves both pwell rows, each completing the denominator with the other's name:
    // RPW's text ends in "`LPW`)", LPW's in "`RPW`)".
    const std::string resistance = "[" + vxr_range::numberText(torvex_core::kMinPwellResistance) + ", " +
                                   vxr_range::numberText(torvex_core::kMaxPwellResistance) + "] x 2 `LGF` `NCELL` / (`NCELLR` ";
    setUsable(rows, "RPW", resistance + "`LPW`)", torvex_core::kPwellReason);
    setUsable(rows, "LPW", resistance + "`RPW`)", torvex_core::kPwellReason);
    for (const torvex_core::SmallPositive& sp : torvex_core::kSmallPositive)
        setUsable(rows, sp.name,
                  vxr_range::text([&](vxr_range::Writer& w) { torvex_core::writeSmallPositiveRange(w, sp, "`"); }),
                  sp.reason);
}

// Lists LAMBRET in declaration order by indexing on decl. This relies on the decls covering 0 to
// 13 once each, which tableIsConsistent asserts when the library is built.
std::vector<Row> lambretRows()
{
    std::vector<const lambret::ParamSpec*> byDecl(lambret::kNumParams);
    for (const lambret::ParamSpec& p : lambret::kParams) byDecl[p.decl] = &p;
    std::vector<Row> rows;
    for (const lambret::ParamSpec* p : byDecl) {
        const bool real = p->kind == lambret::Kind::Real;
        std::string range = "none";
        // Interval rows take their text from the same realRange the library checks with, and Flip
        // rows list kFlipValues, so the reference follows the check; None stays "none".
        if (p->range == lambret::Range::Interval) range = vxr_range::rangeText(lambret::realRange(*p));
        if (p->range == lambret::Range::Flip) range = vxr_range::setText(lambret::kFlipValues, 2);
        rows.push_back({p->name, real ? "real" : "integer", vxr_range::numberText(p->defVal), range, "", ""});
    }
    // $mfactor's usable range is the formula text "[1e-298 / c, 1e+20]" with kMfactorReason as its
    // refusal; the five kUsable rows share kUsableReason.
    setUsable(rows, "$mfactor", vxr_range::text(lambret::writeMfactorRange), lambret::kMfactorReason);
    for (const lambret::Usable& u : lambret::kUsable)
        setUsable(rows, u.name, vxr_range::rangeText(u.usable), lambret::kUsableReason);
    return rows;
}

// Shared by TORVEX_CORE and TORVEX_EN; the callers add usable ranges afterwards.
template <std::size_t N> std::vector<Row> torvexRows(const torvex_core::ParamRow (&params)[N])
{
    std::vector<Row> rows;
    for (const torvex_core::ParamRow& p : params) {
        std::string range = "none";
        if (p.range.kind == torvex_core::Range::Real) range = vxr_range::rangeText(torvex_core::realBounds(p.range));
        if (p.range.kind == torvex_core::Range::IntSet) {
            const torvex_core::IntValues s = torvex_core::intValues(p.range);
            // Integer-set ranges list their admitted values, as LAMBRET's flips do.
            range = vxr_range::setText(s.value, s.count);
        }
        rows.push_back({p.name, p.type == torvex_core::kReal ? "real" : "integer", vxr_range::numberText(p.def), range,
                        "", ""});
    }
    return rows;
}

std::vector<Row> coreRows()
{
    std::vector<Row> rows = torvexRows(torvex_core::kParams);
    for (Row& r : rows) addUsable(r, torvex_core::kUsable);
    addTransistorRules(rows);
    return rows;
}

// addLepiRule runs last, so its LEPI and PCELL texts replace any set before.
std::vector<Row> enRows()
{
    std::vector<Row> rows = torvexRows(torvex_en::kParams);
    for (Row& r : rows) addUsable(r, torvex_en::kUsable);
    addTransistorRules(rows);
    addLepiRule(rows);
    return rows;
}

// Linear search; a missing note throws, which main turns into exit code 2, so every parameter must
// have a note.
const param_notes::Note& noteOf(const std::string& name)
{
    for (const param_notes::Note& n : param_notes::kNotes)
        if (name == n.name) return n;
    throw std::runtime_error("parameter '" + name + "' has no note in parameter_notes.h");
}

// True when the name is listed in kUnreadInCore; table asks only for the core section.
bool unreadInCore(const std::string& name)
{
    return std::any_of(std::begin(param_notes::kUnreadInCore), std::end(param_notes::kUnreadInCore),
                       [&](const char* n) { return name == n; });
}

// Records each printed name in used, so that reference can afterwards find notes that no table
// printed; core adds the not-read remark that only TORVEX_CORE needs.
void table(std::ostream& o, const std::vector<Row>& rows, bool core, std::set<std::string>& used)
{
    o << "| parameter | type | default | range | unit | meaning |\n";
    o << "|---|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        // The note is looked up before the name is recorded, so a missing note stops the output at
        // that row.
        const param_notes::Note& n = noteOf(r.name);
        used.insert(r.name);
        std::string meaning = n.meaning;
        if (core && unreadInCore(r.name)) meaning += "; not read by `TORVEX_CORE`";
        if (!r.refusal.empty()) meaning += "; refused outside the usable range because " + r.refusal;
        const std::string range = r.usable.empty() ? r.range : r.range + ", usable " + r.usable;
        o << "| `" << r.name << "` | " << r.type << " | " << r.def << " | " << range << " | " << n.unit << " | "
          << meaning << " |\n";
    }
}

// Builds the whole document as one string so that --check can compare against it. Sections come in
// a fixed order, LAMBRET, TORVEX_CORE, TORVEX_EN, and a note used by none of them throws after all
// three are written.
std::string reference()
{
    std::ostringstream o;
    std::set<std::string> used;
    o << "# Parameter reference\n\n"
         "Every parameter of the four model libraries: its type, its default, the range its\n"
         "library's range check enforces, its unit and what it does. The names, types,\n"
         "defaults and ranges are written by `gen_param_table` (`models/tools/`) from the\n"
         "tables the libraries are built from; the test `parameter_table` fails when this\n"
         "file and those tables differ. After changing a table or a note in\n"
         "`models/tools/parameter_notes.h`, regenerate it with\n"
         "`build/models/gen_param_table > docs/parameters.md`.\n\n"
         "Rows stand in declaration order, the order of the range check. A value outside\n"
         "its range is refused when the instance is made, naming the value and the range:\n"
         "`parameter 'NCELL' = -1 is out of range [1e-08, inf)`.\n\n"
         "Range notation: `[a` means v >= a and `(a` v > a; `b]` means v <= b and `b)`\n"
         "v < b. `inf)` admits every finite value and refuses an infinite one; `inf]`\n"
         "admits +infinity too; `(-inf` admits every finite value below. `{-1, 1}` lists\n"
         "the integers admitted. A NaN is out of range wherever there is a range; `none`\n"
         "means no test at all. Numbers are the shortest decimals that read back to the\n"
         "double the library holds (`1e-08` is the double nearest 10^-8). The units are\n"
         "those of the equations; `-` is a pure number. In a netlist a real parameter\n"
         "also takes `inf` and `-inf`, which its range admits or refuses like any value.\n\n"
         "Where a range admits values the equations have no answer for, the range\n"
         "column adds the usable range (`[-273.15, inf), usable (-273.15, 1e+14]`): a\n"
         "value that passes the range check but lies outside it is refused when the\n"
         "instance is made, naming the value, the usable range and the reason:\n"
         "`parameter 'TR' = -273.15 is outside its usable range (-273.15, 1e+14]: the\n"
         "temperature laws divide by the reference temperature TR + 273.15 K, and beyond\n"
         "the upper end their ratios of temperatures leave the doubles`. The meaning\n"
         "gives the reason, except for the rule that holds throughout: a parameter the\n"
         "equations read needs a finite value, so where its range is `none` its usable\n"
         "range is `(-inf, inf)` or narrower (an infinite value or a NaN is refused).\n"
         "An upper end that is a round number (`COX`: `[0, inf), usable [0, 1e+20]`)\n"
         "lies well inside the magnitudes where the equations' terms overflow or\n"
         "outweigh their neighbours by more than the doubles resolve; an exponent's\n"
         "(`ETAPH`: `[0, 100]`) keeps the powers the equations raise to it finite.\n"
         "A usable range that depends on other\n"
         "values names them (another parameter, the host temperature T in kelvin, or\n"
         "the c its meaning defines), as the refusal does; the refusal adds its\n"
         "ends at the instance's values (`(-(T + 0.0999933328888889 EXRTH), 1e+78] =\n"
         "(-300.15, 1e+78] at the host temperature T = 300.15 K and EXRTH = 0`).\n\n";

    o << "## LAMBRET\n\n";
    table(o, lambretRows(), false, used);

    o << "\n## TORVEX_CORE\n\n";
    table(o, coreRows(), true, used);

    o << "\n## TORVEX_EN and TORVEX\n\n"
         "Both libraries are built from this one table: the parameters of `TORVEX_CORE`\n"
         "(same defaults and ranges) and those of the outer network.\n\n";
    table(o, enRows(), false, used);

    // A name shared by several libraries needs only one note, since used is a set.
    for (const param_notes::Note& n : param_notes::kNotes)
        if (!used.count(n.name))
            throw std::runtime_error(std::string("note for '") + n.name + "' names no parameter of a library");
    return o.str();
}

// 0 when the file holds the reference; otherwise 1 with the first line that differs.
int check(const std::string& path, const std::string& expected)
{
    // Binary mode reads the bytes unchanged, so a file with CRLF line ends differs from the
    // generated LF text.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream got;
    got << in.rdbuf();
    // Equal bytes is the only success; the walk below only explains a difference.
    if (got.str() == expected) return 0;
    std::istringstream a(got.str()), b(expected);
    std::string la, lb;
    // Reads both texts line by line and reports the first pair that differs, or where one text
    // ends early. If they differ only in a final newline, every line matches, no line is printed,
    // and 1 is still returned.
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(a, la)), hb = static_cast<bool>(std::getline(b, lb));
        if (ha == hb && la == lb) {
            if (!ha) break;
            continue;
        }
        std::cerr << path << ":" << line << ": differs from the libraries' tables\n"
                  << "  file:      " << (ha ? la : "(end of file)") << "\n"
                  << "  generated: " << (hb ? lb : "(end of file)") << "\n";
        break;
    }
    std::cerr << "regenerate it: build/models/gen_param_table > docs/parameters.md\n";
    return 1;
}

} // namespace

// The reference is built before the arguments are read, so a missing note or a changed reason
// fails both modes. Exit codes are 0 for success, 1 for a difference or a failed write to stdout,
// and 2 for bad usage or any exception.
int main(int argc, char** argv)
try {
    const std::string text = reference();
    if (argc == 1) {
        std::cout << text;
        return std::cout ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--check") return check(argv[2], text);
    std::cerr << "usage: gen_param_table [--check FILE]\n";
    return 2;
} catch (const std::exception& e) {
    std::cerr << "gen_param_table: " << e.what() << "\n";
    return 2;
}
