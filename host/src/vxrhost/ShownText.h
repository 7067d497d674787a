// User text in a message: a name, value, option or path as it was given,
// bounded, so that a runaway argument or netlist token cannot flood the
// message line, and with what a terminal would act on made harmless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vxr {

// Characters of a name, value or option a message shows: enough for any
// that a person types, short enough that a runaway one does not flood it.
inline constexpr size_t kShownChars = 40;
// Characters of a file path a message shows: enough for a deep directory
// tree, whose file name is at its end.
inline constexpr size_t kShownPathChars = 256;

// The length of the UTF-8 character at s[i], 0 when the bytes there are not one.
size_t utf8Length(std::string_view s, size_t i);

// Whether the character at s[i], of UTF-8 length n, is a control character:
// C0, DEL or C1 (U+0080 to U+009F).
bool isControl(std::string_view s, size_t i, size_t n);

// s as a message shows it: its first `most` bytes, whole characters only,
// control characters and bytes that are no UTF-8 as '?'; text cut there
// ends in "... (N characters)", N the length of s in bytes.
std::string shown(std::string_view s, size_t most = kShownChars);

// A file path as a message shows it.
inline std::string shownPath(std::string_view path) { return shown(path, kShownPathChars); }

} // namespace vxr
