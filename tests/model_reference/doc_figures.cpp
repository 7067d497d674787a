// Runs the circuits behind the figures of the model and parameter references
// and checks that each reference still states every figure the runs give, in
// its own printed form.
//   doc_figures --vxrsim PATH --root DIR --work DIR [--emulator=LINE] [-L DIR]... TABLE
// (LINE, the cross-compiling emulator's command line, runs vxrsim)
// TABLE lines (see figures.txt): DOC | CIRCUIT | VALUES | TEXT
//   DOC      a file under DIR (docs/models.md)
//   CIRCUIT  a netlist under DIR, run once with vxrsim -q -s -o WORK/NAME
//   VALUES   value expressions separated by ';', one per {} of TEXT:
//              KIND:ROW FORMAT EXPR...   ROW 1-based, min / max over the rows,
//                                        zero(COLUMN): the rows interpolated
//                                        linearly where COLUMN first changes
//                                        sign, or clamp(SUPPLY,L): an
//                                        inductive turn-off's clamp (clampRow)
//              stats:KIND FORMAT points|loadpasses   from -s's line for .KIND
//            KIND names the CSV (NAME.KIND.csv: op, dc, ac, tran, dc2, ...);
//            EXPR is postfix over the row's columns, numbers, + - * /, neg,
//            abs and w (2 pi x the row's frequency);
//            FORMAT: sigN (N significant digits, fixed point), fixN (N
//            decimals), eN (N significant digits as 1.23e-4), count (an
//            integer with thousands separators)
//   TEXT     the reference's words around the figures, {} for each figure
// Whitespace runs count as one space on both sides; "\|" in TEXT is a '|'.
// Exit 1 naming each figure that moved ("doc says A, run gives B") or whose
// text is gone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string vxrsim, root, work, table;
    std::string emulator; // put before vxrsim's path on its command line ("" for none)
    std::vector<std::string> libraryDirs;
};

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(trim(part));
    return out;
}

std::vector<std::string> words(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string squeezeSpace(const std::string& s)
{
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// One CSV file of a run: its header and rows.
struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;

    int column(const std::string& name) const
    {
        const auto it = std::find(header.begin(), header.end(), name);
        return it == header.end() ? -1 : static_cast<int>(it - header.begin());
    }
};

std::vector<std::string> csvFields(const std::string& line)
{
    std::vector<std::string> out;
    std::string f;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                f += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                f += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(f);
            f.clear();
        } else if (c != '\r') {
            f += c;
        }
    }
    out.push_back(f);
    return out;
}

Csv readCsv(const std::string& path)
{
    std::istringstream in(readFile(path));
    Csv csv;
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error(path + " is empty");
    csv.header = csvFields(line);
    while (std::getline(in, line)) {
        if (line.empty() || line == "\r") continue;
        std::vector<double> row;
        for (const std::string& f : csvFields(line)) row.push_back(std::strtod(f.c_str(), nullptr));
        csv.rows.push_back(row);
    }
    return csv;
}

// A circuit's results: its CSV files by kind and its -s lines.
struct Run {
    std::string name, stderrText;
    std::map<std::string, Csv> csv;

    const Csv& kind(const Options& o, const std::string& k)
    {
        auto it = csv.find(k);
        if (it == csv.end()) it = csv.emplace(k, readCsv(o.work + "/" + name + "." + k + ".csv")).first;
        return it->second;
    }
};

std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Run runCircuit(const Options& o, const std::string& circuit)
{
    Run r;
    r.name = circuit.substr(circuit.find_last_of('/') + 1);
    r.name = r.name.substr(0, r.name.rfind('.'));
    std::string cmd = o.emulator.empty() ? "" : o.emulator + " ";
    cmd += shellQuote(o.vxrsim) + " -q -s -o " + shellQuote(o.work + "/" + r.name);
    for (const std::string& l : o.libraryDirs) cmd += " -L " + shellQuote(l);
    cmd += ' ' + shellQuote(o.root + "/" + circuit) + " > " + shellQuote(o.work + "/" + r.name + ".out") + " 2> " +
           shellQuote(o.work + "/" + r.name + ".err");
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error(circuit + " failed: " + readFile(o.work + "/" + r.name + ".err"));
    r.stderrText = readFile(o.work + "/" + r.name + ".err");
    return r;
}

double statsValue(const Run& r, const std::string& kind, const std::string& what)
{
    // vxrsim: .tran: 4773 points, 10818 Newton iterations (...), 13950 load passes, ...
    std::istringstream in(r.stderrText);
    for (std::string line; std::getline(in, line);) {
        if (line.find("vxrsim: ." + kind + ": ") != 0) continue;
        const std::string label = what == "loadpasses" ? " load passes" : " " + what;
        const auto at = line.find(label);
        if (at == std::string::npos) continue; // the analysis's other lines (a ring it damped)
        const auto from = line.find_last_of(" :,", at - 1) + 1;
        return std::strtod(line.substr(from, at - from).c_str(), nullptr);
    }
    throw std::runtime_error(r.name + ": no '" + what + "' in the -s line of ." + kind);
}

double evalRow(const Csv& csv, const std::vector<double>& row, const std::vector<std::string>& expr,
               const std::string& where)
{
    std::vector<double> st;
    const auto pop = [&] {
        if (st.empty()) throw std::runtime_error(where + ": expression runs out of operands");
        const double v = st.back();
        st.pop_back();
        return v;
    };
    for (const std::string& t : expr) {
        if (t == "+" || t == "-" || t == "*" || t == "/") {
            const double b = pop(), a = pop();
            st.push_back(t == "+" ? a + b : t == "-" ? a - b : t == "*" ? a * b : a / b);
        } else if (t == "neg") {
            st.push_back(-pop());
        } else if (t == "abs") {
            st.push_back(std::fabs(pop()));
        } else if (t == "w") {
            const int f = csv.column("frequency");
            if (f < 0) throw std::runtime_error(where + ": w needs a frequency column");
            st.push_back(2 * std::numbers::pi * row[f]);
        } else if (const int c = csv.column(t); c >= 0) {
            st.push_back(row[c]);
        } else {
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            if (end == t.c_str() || *end) throw std::runtime_error(where + ": no column '" + t + "'");
            st.push_back(v);
        }
    }
    if (st.size() != 1) throw std::runtime_error(where + ": expression leaves " + std::to_string(st.size()) +
                                                 " values");
    return st.back();
}

// An unclamped inductive turn-off's clamp, as bench/switching/uis_avalanche.py
// finds it: from where the drain passes the supply after the inductor's peak
// current, to where the inductor's current reaches 0 (both interpolated
// between the rows around them). One row: tc (s), vmean = supply + L I0 / tc
// (V, I0 the current where the drain passes the supply), dlo, dhi (the drain
// over the clamp's middle 80 %, V) and energy (the drain's from the first row
// past the supply, 1/2 L (I^2 - Iend^2) + supply x the charge, J), from the
// columns v(d) and i(L1).
Csv clampRow(const Csv& csv, double supply, double inductance, const std::string& where)
{
    const int ct = csv.column("time"), cd = csv.column("v(d)"), ci = csv.column("i(L1)");
    if (ct < 0 || cd < 0 || ci < 0) throw std::runtime_error(where + ": clamp needs time, v(d) and i(L1)");
    const auto& r = csv.rows;
    std::size_t peak = 0;
    for (std::size_t k = 0; k < r.size(); ++k)
        if (r[k][ci] > r[peak][ci]) peak = k;
    std::size_t start = peak;
    while (start < r.size() && !(r[start][cd] > supply)) ++start;
    std::size_t end = start;
    while (end < r.size() && r[end][ci] > 0) ++end;
    if (end >= r.size() || end == start) throw std::runtime_error(where + ": no clamp in the rows");
    if (start == 0) throw std::runtime_error(where + ": the drain starts above the supply");
    // Where column c passes level between the rows k - 1 and k, and another column there.
    const auto at = [&r](std::size_t k, int c, double level, int other) {
        const double u = (level - r[k - 1][c]) / (r[k][c] - r[k - 1][c]);
        return r[k - 1][other] + u * (r[k][other] - r[k - 1][other]);
    };
    const double tEnd = at(end, ci, 0.0, ct), t0 = at(start, cd, supply, ct), i0 = at(start, cd, supply, ci);
    const double tc = tEnd - t0;
    double lo = INFINITY, hi = -INFINITY, charge = 0;
    for (std::size_t k = start; k < end; ++k) {
        if (r[k][ct] > t0 + 0.1 * tc && r[k][ct] < tEnd - 0.1 * tc) {
            lo = std::min(lo, r[k][cd]);
            hi = std::max(hi, r[k][cd]);
        }
        if (k > start) charge += 0.5 * (r[k][ci] + r[k - 1][ci]) * (r[k][ct] - r[k - 1][ct]);
    }
    const double iLast = r[end - 1][ci];
    Csv out;
    out.header = {"tc", "vmean", "dlo", "dhi", "energy"};
    const double iStart = r[start][ci];
    out.rows = {{tc, supply + inductance * i0 / tc, lo, hi,
                 0.5 * inductance * (iStart * iStart - iLast * iLast) + supply * charge}};
    return out;
}

std::string withThousands(long long v)
{
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return (v < 0 ? "-" : "") + out;
}

std::string format(double v, const std::string& f)
{
    char buf[64];
    if (f == "count") return withThousands(std::llround(v));
    if (f.rfind("fix", 0) == 0) {
        std::snprintf(buf, sizeof buf, "%.*f", std::stoi(f.substr(3)), v);
        return buf;
    }
    if (f.rfind("sig", 0) == 0) {
        const int n = std::stoi(f.substr(3));
        std::snprintf(buf, sizeof buf, "%.*e", n - 1, v); // rounded to n digits; its exponent
        const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, n - 1 - exponent), std::strtod(buf, nullptr));
        return buf;
    }
    if (f[0] == 'e') {
        std::snprintf(buf, sizeof buf, "%.*e", std::stoi(f.substr(1)) - 1, v);
        std::string s = buf;
        const auto e = s.find('e');
        return s.substr(0, e) + "e" + std::to_string(std::atoi(s.c_str() + e + 1));
    }
    throw std::runtime_error("unknown format '" + f + "'");
}

std::string value(const Options& o, Run& run, const std::string& text, const std::string& where)
{
    const std::vector<std::string> w = words(text);
    if (w.size() < 3) throw std::runtime_error(where + ": value '" + text + "' too short");
    const auto colon = w[0].find(':');
    if (colon == std::string::npos) throw std::runtime_error(where + ": '" + w[0] + "' is not KIND:ROW");
    const std::string kind = w[0].substr(0, colon), row = w[0].substr(colon + 1);
    if (kind == "stats") return format(statsValue(run, row, w[2]), w[1]);
    const Csv& csv = run.kind(o, kind);
    const std::vector<std::string> expr(w.begin() + 2, w.end());
    if (row.rfind("clamp(", 0) == 0 && row.back() == ')') {
        const std::vector<std::string> arg = split(row.substr(6, row.size() - 7), ',');
        if (arg.size() != 2) throw std::runtime_error(where + ": clamp(SUPPLY,INDUCTANCE)");
        const Csv c = clampRow(csv, std::stod(arg[0]), std::stod(arg[1]), where);
        return format(evalRow(c, c.rows[0], expr, where), w[1]);
    }
    if (row.rfind("zero(", 0) == 0 && row.back() == ')') {
        // the rows interpolated linearly where the column first changes sign
        const int c = csv.column(row.substr(5, row.size() - 6));
        if (c < 0) throw std::runtime_error(where + ": no column in '" + row + "'");
        for (std::size_t k = 1; k < csv.rows.size(); ++k) {
            const std::vector<double>&a = csv.rows[k - 1], &b = csv.rows[k];
            if ((a[c] > 0) == (b[c] > 0)) continue;
            const double u = a[c] / (a[c] - b[c]);
            std::vector<double> at(a.size());
            for (std::size_t j = 0; j < a.size(); ++j) at[j] = a[j] + u * (b[j] - a[j]);
            return format(evalRow(csv, at, expr, where), w[1]);
        }
        throw std::runtime_error(where + ": '" + row + "' never changes sign");
    }
    if (row == "min" || row == "max") {
        double best = row == "min" ? INFINITY : -INFINITY;
        for (const auto& r : csv.rows) {
            const double v = evalRow(csv, r, expr, where);
            best = row == "min" ? std::min(best, v) : std::max(best, v);
        }
        return format(best, w[1]);
    }
    const std::size_t k = std::stoul(row);
    if (k < 1 || k > csv.rows.size()) throw std::runtime_error(where + ": no row " + row + " in " + kind);
    return format(evalRow(csv, csv.rows[k - 1], expr, where), w[1]);
}

std::string regexEscape(const std::string& s)
{
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string out;
    for (char c : s) {
        if (special.find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// What the document has where the text expects the figures, or "" when the
// words around them are gone too.
std::string docSays(const std::string& doc, const std::vector<std::string>& pieces)
{
    std::string pattern;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) pattern += "(-?[0-9][0-9,.]*(?:e-?[0-9]+)?)";
        pattern += regexEscape(pieces[i]);
    }
    std::smatch m;
    if (!std::regex_search(doc, m, std::regex(pattern))) return "";
    std::string out;
    for (std::size_t i = 1; i < m.size(); ++i) out += (i > 1 ? ", " : "") + m[i].str();
    return out;
}

int check(const Options& o)
{
    std::map<std::string, std::string> docs;
    std::map<std::string, Run> runs;
    std::istringstream table(readFile(o.table));
    int lineNo = 0, moved = 0, checked = 0;
    for (std::string line; std::getline(table, line);) {
        ++lineNo;
        if (trim(line).empty() || trim(line)[0] == '#') continue;
        const std::string where = o.table + ":" + std::to_string(lineNo);
        // "\|" is a '|' of the text (a Markdown table's cell border)
        std::string cells = line;
        for (std::size_t at; (at = cells.find("\\|")) != std::string::npos;) cells.replace(at, 2, 1, '\x01');
        std::vector<std::string> f = split(cells, '|');
        for (std::string& c : f) std::replace(c.begin(), c.end(), '\x01', '|');
        if (f.size() != 4) throw std::runtime_error(where + ": expected DOC | CIRCUIT | VALUES | TEXT");
        if (!docs.count(f[0])) docs[f[0]] = squeezeSpace(readFile(o.root + "/" + f[0]));
        if (!runs.count(f[1])) runs.emplace(f[1], runCircuit(o, f[1]));
        std::vector<std::string> pieces;
        const std::string text = squeezeSpace(f[3]);
        for (std::size_t from = 0;;) {
            const auto at = text.find("{}", from);
            pieces.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
            from = at + 2;
        }
        const std::vector<std::string> exprs = split(f[2], ';');
        if (exprs.size() + 1 != pieces.size())
            throw std::runtime_error(where + ": " + std::to_string(exprs.size()) + " values for " +
                                     std::to_string(pieces.size() - 1) + " {}");
        std::string expected = pieces[0], got;
        for (std::size_t i = 0; i < exprs.size(); ++i) {
            const std::string v = value(o, runs.at(f[1]), exprs[i], where);
            expected += v + pieces[i + 1];
            got += (i ? ", " : "") + v;
        }
        ++checked;
        if (docs[f[0]].find(expected) != std::string::npos) continue;
        ++moved;
        const std::string says = docSays(docs[f[0]], pieces);
        if (says.empty())
            std::cout << where << ": figure text not found in " << f[0] << ": \"" << expected << "\"\n";
        else
            std::cout << where << ": figure moved in " << f[0] << ": doc says " << says << ", run gives " << got
                      << " (\"" << expected << "\", " << f[1] << ")\n";
    }
    std::cout << checked - moved << " of " << checked << " figure lines hold\n";
    return moved ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--vxrsim") o.vxrsim = next();
            else if (a == "--root") o.root = next();
            else if (a == "--work") o.work = next();
            else if (a.rfind("--emulator=", 0) == 0) o.emulator = a.substr(11);
            else if (a == "-L") o.libraryDirs.push_back(next());
            else o.table = a;
        } catch (const std::exception& e) {
            std::cerr << "doc_figures: " << e.what() << "\n";
            return 2;
        }
    }
    if (o.vxrsim.empty() || o.root.empty() || o.work.empty() || o.table.empty()) {
        std::cerr << "usage: doc_figures --vxrsim PATH --root DIR --work DIR [--emulator=LINE] [-L DIR]... TABLE\n";
        return 2;
    }
    try {
        std::filesystem::create_directories(o.work);
        return check(o);
    } catch (const std::exception& e) {
        std::cerr << "doc_figures: " << e.what() << "\n";
        return 2;
    }
}
