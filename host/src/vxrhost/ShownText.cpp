/*
 * Turns user text into something a message line can show. utf8Length measures the well-formed
 * UTF-8 character at a byte offset, or gives 0 for bytes that form none. isControl flags C0, DEL
 * and C1 characters. shown walks the text with both: it replaces malformed bytes and control
 * characters by '?' and stops at the byte budget on a character boundary.
 */
#include "vxrhost/ShownText.h"

namespace vxr {

size_t utf8Length(std::string_view s, size_t i) {
    // Bytes past the end read as 0, which fails every continuation range, so a character cut off
    // by the end of s gets length 0.
    const auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const auto follows = [&](size_t k, unsigned lo, unsigned hi) { return at(k) >= lo && at(k) <= hi; };
    const unsigned c = at(0);
    if (c < 0x80) return 1;
    // The second byte's range: it rules out overlong forms, surrogates and code points above U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    size_t n;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (!follows(1, lo, hi)) return 0;
    for (size_t k = 2; k < n; ++k)
        if (!follows(k, 0x80, 0xBF)) return 0;
    return n;
}

bool isControl(std::string_view s, size_t i, size_t n) {
    const auto c = static_cast<unsigned char>(s[i]);
    return (n == 1 && (c < 0x20 || c == 0x7F)) || (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0);
}

std::string shown(std::string_view s, size_t most) {
    std::string o;
    size_t i = 0;
    while (i < s.size()) {
        const size_t n = utf8Length(s, i);
        const size_t width = n ? n : 1;
        // With most = 40, a 3-byte character starting at byte 38 would end at 41, so the walk
        // stops at 38. A malformed byte counts as width 1.
        if (i + width > most) break; // a character is shown whole or not at all
        if (n == 0 || isControl(s, i, n)) o += '?';
        else o.append(s.substr(i, n));
        i += width;
    }
    // N is the length of s in bytes, not in characters.
    return i < s.size() ? o + "... (" + std::to_string(s.size()) + " characters)" : o;
}

} // namespace vxr
