// Netlist text: reading the file, logical lines, tokens and numbers.
#include "vxrhost/NetlistParts.h"
#include "vxrhost/AnalysisChecks.h"
#include "vxrhost/BoundedFile.h"
#include "vxrhost/ShownText.h"
#include "vxrhost/StopRequest.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string_view>

namespace vxr {

namespace {
// The largest netlist read: far above any circuit's text (a million-corner
// PWL source is about 30 MB), low enough that its lines fit in memory.
constexpr uint64_t kMaxNetlistBytes = uint64_t{256} << 20;
// One mil, a thousandth of an inch, in metres: 254e-7.
constexpr int kMilDigits = 254;
constexpr long kMilExponent = -7;
} // namespace

namespace netlist {

std::string lower(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

void fail(int line, const std::string& msg) { throw NetlistError("line " + std::to_string(line) + ": " + msg); }

void throwFaults(const std::vector<std::string>& faults) {
    if (faults.empty()) return;
    std::string text, previous;
    for (const std::string& f : faults) {
        // "line N: " of a fault from fail(), or nothing
        const size_t colon = f.rfind("line ", 0) == 0 ? f.find(": ") : std::string::npos;
        const std::string prefix = colon == std::string::npos ? "" : f.substr(0, colon + 2);
        const bool sameLine = !text.empty() && !prefix.empty() && prefix == previous;
        text += (text.empty() ? "" : "; ") + (sameLine ? f.substr(prefix.size()) : f);
        previous = prefix;
    }
    throw NetlistError(text);
}

void stopIfRequestedAt(int line) {
    if (stopSignal == 0) return;
    throw NetlistError("stopped by " + stopSignalName() + " while reading the netlist" +
                       (line > 0 ? " at line " + std::to_string(line) : std::string()));
}

std::vector<std::string> tokenize(const std::string& s, bool splitParens, size_t most) {
    std::vector<std::string> out;
    std::string cur;
    // After "=": the next token joins the one before it ("a = b" is "a=b").
    bool joinNext = false;
    auto push = [&](std::string t) {
        if (joinNext) {
            out.back() += t;
            joinNext = false;
        } else {
            out.push_back(std::move(t));
        }
    };
    auto flush = [&] {
        if (!cur.empty()) push(std::move(cur));
        cur.clear();
    };
    for (size_t i = 0; i < s.size() && (out.size() <= most || joinNext); ++i) {
        char ch = s[i];
        // A quote starts a quoted token; inside a name (b"x) it is part of
        // the name, which the name check then refuses.
        if (ch == '"' && cur.empty()) {
            size_t j = s.find('"', i + 1);
            if (j == std::string::npos) j = s.size();
            push(s.substr(i, j - i + 1));
            i = j;
        } else if (std::isspace(static_cast<unsigned char>(ch)) || (splitParens && (ch == '(' || ch == ')' || ch == ','))) {
            flush();
        } else if (ch == '=') {
            flush();
            if (out.empty()) {
                out.push_back("=");
            } else if (joinNext) {
                push("=");
            } else {
                out.back() += "="; // "NAME =" with no value: a bad assignment, not a model name
                joinNext = true;
            }
        } else {
            cur += ch;
        }
    }
    flush();
    if (out.size() > most) out.resize(most);
    out.shrink_to_fit();
    return out;
}

void checkName(const std::string& name, int line, const std::string& what) {
    for (size_t i = 0; i < name.size();) {
        const size_t n = utf8Length(name, i);
        if (n == 0) fail(line, what + " '" + shown(name) + "' is not valid UTF-8");
        if (isControl(name, i, n)) fail(line, what + " '" + shown(name) + "' has a control character");
        if (name[i] == '"') fail(line, what + " '" + shown(name) + "' has a quote");
        i += n;
    }
}

double number(const std::string& s, int line, const std::string& what) {
    double v;
    if (!parseNumber(s, v)) fail(line, "bad number '" + shown(s) + "' for " + what);
    return v;
}

double temperature(const std::string& s, int line, const std::string& what) {
    const double t = number(s, line, what);
    if (!(t > -273.15)) fail(line, what + ": " + shown(s) + " degrees Celsius is not above absolute zero");
    if (belowNormal(t)) fail(line, what + ": " + shown(s) + " is " + belowNormalText());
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
        stopIfRequestedAt(++n);
        if (n == 1) {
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
        stopIfRequestedAt(lines[i].number);
        const Directive* d = findDirective(lower(tokenize(lines[i].text, false, 1)[0]));
        if (d && d->pass == Pass::END) {
            lines.resize(i);
            break;
        }
        // A directive that reads its own text keeps its first tokens only.
        lines[i].tok = tokenize(lines[i].text, false, d && d->ownText ? kOwnTextTokens : kAllTokens);
    }
    return lines;
}

} // namespace netlist

using netlist::lower;

namespace {

// Past the decimal exponents of a double (-324 .. 308) by a wide margin.
constexpr long long kExponentMargin = 100000;

// The decimal number text[0, n) (sign, digits, point, exponent: what strtod
// took) times factor * 10^exponent, read as one decimal string so that it
// rounds once: "15u" is the double nearest 15e-6, as "15e-6" is.
double scaledDecimal(const char* text, size_t n, int factor, long long exponent) {
    std::string digits;
    size_t i = 0;
    const bool negative = n > 0 && text[0] == '-';
    if (n > 0 && (text[0] == '-' || text[0] == '+')) ++i;
    for (bool point = false; i < n && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') point = true;
        else {
            digits += text[i];
            if (point) --exponent;
        }
    }
    if (i < n) {
        // The exponent strtod read. Beyond the digits' count and the range
        // of a double it reads as infinite or zero either way: clamped there,
        // the sum cannot overflow.
        const long long bound = static_cast<long long>(digits.size()) + kExponentMargin;
        exponent += std::clamp(std::strtoll(text + i + 1, nullptr, 10), -bound, bound);
    }
    // digits * factor, in decimal.
    std::string product(digits.size() + 4, '0');
    long carry = 0;
    size_t k = product.size();
    for (size_t j = digits.size(); j-- > 0;) {
        carry += static_cast<long>(digits[j] - '0') * factor;
        product[--k] = static_cast<char>('0' + carry % 10);
        carry /= 10;
    }
    while (carry > 0) {
        product[--k] = static_cast<char>('0' + carry % 10);
        carry /= 10;
    }
    const std::string decimal = (negative ? "-" : "") + product + "e" + std::to_string(exponent);
    return std::strtod(decimal.c_str(), nullptr);
}

} // namespace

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
    // A scale suffix: an integer factor and a power of ten (a mil is 254e-7 m).
    int factor = 1;
    long exponent = 0;
    size_t used = 0;
    if (rest.compare(0, 3, "meg") == 0) {
        exponent = 6;
        used = 3;
    } else if (rest.compare(0, 3, "mil") == 0) {
        factor = kMilDigits;
        exponent = kMilExponent;
        used = 3;
    } else if (!rest.empty()) {
        switch (rest[0]) {
        case 'f': exponent = -15; used = 1; break;
        case 'p': exponent = -12; used = 1; break;
        case 'n': exponent = -9; used = 1; break;
        case 'u': exponent = -6; used = 1; break;
        case 'm': exponent = -3; used = 1; break;
        case 'k': exponent = 3; used = 1; break;
        case 'g': exponent = 9; used = 1; break;
        case 't': exponent = 12; used = 1; break;
        default: break;
        }
    }
    for (size_t i = used; i < rest.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(rest[i]))) return false; // unit letters only
    value = used ? scaledDecimal(s, static_cast<size_t>(end - s), factor, exponent) : v;
    return std::isfinite(value);
}

bool parseInfinity(const std::string& text, double& value) {
    const std::string t = lower(text);
    const size_t sign = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (t.compare(sign, std::string::npos, "inf") != 0) return false;
    value = t[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return true;
}

std::string numberText(double v) {
    char b[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(b, sizeof b, "%.*g", digits, v);
        if (std::strtod(b, nullptr) == v) break;
    }
    return b;
}

std::string readNetlistFile(const std::string& path) {
    BoundedFile f = readBoundedFile(path, FileKinds::STREAMS, kMaxNetlistBytes);
    netlist::stopIfRequestedAt(0);
    const std::string what = "cannot read netlist '" + shownPath(path) + "': ";
    if (f.fault == BoundedFile::Fault::TOO_LARGE)
        throw NetlistError(what + "larger than " + std::to_string(kMaxNetlistBytes >> 20) + " MiB");
    if (f.fault != BoundedFile::Fault::NONE) throw NetlistError(what + f.why);
    return std::move(f.bytes);
}

} // namespace vxr
