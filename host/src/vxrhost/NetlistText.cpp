// Netlist text: reading the file, logical lines, tokens and numbers.
#include "vxrhost/NetlistParts.h"
#include "vxrhost/BoundedFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string_view>

namespace vxr {

namespace {
// The largest netlist read: far above any circuit's text (a million-corner
// PWL source is about 30 MB), low enough that its lines fit in memory.
constexpr uint64_t kMaxNetlistBytes = uint64_t{256} << 20;
// One mil, a thousandth of an inch, in metres.
constexpr double kMil = 25.4e-6;
// Characters of netlist text a message shows: enough for a name or a number,
// short enough that a runaway token does not flood the message.
constexpr size_t kShownChars = 40;
} // namespace

namespace netlist {

std::string lower(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

void fail(int line, const std::string& msg) { throw NetlistError("line " + std::to_string(line) + ": " + msg); }

std::vector<std::string> tokenize(const std::string& s, bool splitParens) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
    };
    for (size_t i = 0; i < s.size(); ++i) {
        char ch = s[i];
        if (ch == '"') {
            flush();
            size_t j = s.find('"', i + 1);
            if (j == std::string::npos) j = s.size();
            out.push_back(s.substr(i, j - i + 1));
            i = j;
        } else if (std::isspace(static_cast<unsigned char>(ch)) || (splitParens && (ch == '(' || ch == ')' || ch == ','))) {
            flush();
        } else if (ch == '=') {
            flush();
            out.push_back("=");
        } else {
            cur += ch;
        }
    }
    flush();
    // Join "name = value" into "name=value".
    std::vector<std::string> joined;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == "=" && !joined.empty() && i + 1 < out.size()) {
            joined.back() += "=" + out[i + 1];
            ++i;
        } else if (out[i] == "=" && !joined.empty()) {
            joined.back() += "="; // "NAME =" with no value: a bad assignment, not a model name
        } else {
            joined.push_back(out[i]);
        }
    }
    return joined;
}

std::string shown(const std::string& s) {
    std::string o;
    for (char ch : s.substr(0, kShownChars)) o += std::iscntrl(static_cast<unsigned char>(ch)) ? '?' : ch;
    return s.size() > kShownChars ? o + "... (" + std::to_string(s.size()) + " characters)" : o;
}

double number(const std::string& s, int line, const std::string& what) {
    double v;
    if (!parseNumber(s, v)) fail(line, "bad number '" + shown(s) + "' for " + what);
    return v;
}

double temperature(const std::string& s, int line, const std::string& what) {
    const double t = number(s, line, what);
    if (!(t > -273.15)) fail(line, what + ": " + shown(s) + " degrees Celsius is not above absolute zero");
    return t;
}

std::vector<Line> readLines(const std::string& text, std::string& title) {
    std::vector<Line> lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    int n = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string_view raw(text.data() + pos, end - pos);
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (++n == 1) {
            title = raw;
            continue;
        }
        if (auto p = raw.find(';'); p != std::string_view::npos) raw = raw.substr(0, p);
        // Blank lines (any white space, as the tokenizer counts it) carry nothing.
        size_t b = 0;
        while (b < raw.size() && std::isspace(static_cast<unsigned char>(raw[b]))) ++b;
        if (b == raw.size() || raw[b] == '*') continue;
        raw.remove_prefix(b);
        if (raw[0] == '+') {
            if (lines.empty()) fail(n, "continuation line without a line to continue");
            lines.back().text.append(" ").append(raw.substr(1));
        } else {
            lines.push_back({n, std::string(raw), {}});
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i].tok = tokenize(lines[i].text, false);
        const Directive* d = findDirective(lower(lines[i].tok[0]));
        if (d && d->pass == Pass::END) {
            lines.resize(i);
            break;
        }
    }
    return lines;
}

} // namespace netlist

using netlist::lower;

bool parseNumber(const std::string& text, double& value) {
    if (text.empty() || text.find('\0') != std::string::npos) return false;
    const char* s = text.c_str();
    char c0 = s[0];
    if (!(std::isdigit(static_cast<unsigned char>(c0)) || c0 == '.' || c0 == '-' || c0 == '+')) return false;
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s) return false;
    std::string rest = lower(end);
    // strtod accepts "inf"/"nan" and hexadecimal forms; a netlist number does not.
    for (const char* p = s; p < end; ++p)
        if (std::isalpha(static_cast<unsigned char>(*p)) && *p != 'e' && *p != 'E') return false;
    double scale = 1.0;
    size_t used = 0;
    if (rest.compare(0, 3, "meg") == 0) {
        scale = 1e6;
        used = 3;
    } else if (rest.compare(0, 3, "mil") == 0) {
        scale = kMil;
        used = 3;
    } else if (!rest.empty()) {
        switch (rest[0]) {
        case 'f': scale = 1e-15; used = 1; break;
        case 'p': scale = 1e-12; used = 1; break;
        case 'n': scale = 1e-9; used = 1; break;
        case 'u': scale = 1e-6; used = 1; break;
        case 'm': scale = 1e-3; used = 1; break;
        case 'k': scale = 1e3; used = 1; break;
        case 'g': scale = 1e9; used = 1; break;
        case 't': scale = 1e12; used = 1; break;
        default: break;
        }
    }
    for (size_t i = used; i < rest.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(rest[i]))) return false; // unit letters only
    value = v * scale;
    return std::isfinite(value);
}

std::string readNetlistFile(const std::string& path) {
    BoundedFile f = readBoundedFile(path, FileKinds::STREAMS, kMaxNetlistBytes);
    const std::string what = "cannot read netlist '" + path + "': ";
    if (f.fault == BoundedFile::Fault::TOO_LARGE)
        throw NetlistError(what + "larger than " + std::to_string(kMaxNetlistBytes >> 20) + " MiB");
    if (f.fault != BoundedFile::Fault::NONE) throw NetlistError(what + f.why);
    return std::move(f.bytes);
}

} // namespace vxr
