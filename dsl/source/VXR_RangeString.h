// The texts of VXR_RangeText.h as strings, for code outside the libraries
// (the parameter-table generator, tests).
#ifndef VXR_RANGESTRING_H
#define VXR_RANGESTRING_H

#include "VXR_RangeText.h"

#include <string>

namespace vxr_range {

// The text write(Writer&) puts, whole however long.
template <class Write>
std::string text(Write write)
{
    char probe[64];
    Writer sizing(probe, sizeof probe);
    write(sizing);
    std::string s(sizing.length() + 1, '\0');
    Writer w(s.data(), s.size());
    write(w);
    s.pop_back();
    return s;
}

inline std::string numberText(double v)
{
    return text([&](Writer& w) { w.number(v); });
}

inline std::string roundedText(double v)
{
    return text([&](Writer& w) { w.rounded(v); });
}

inline std::string rangeText(const RealRange& r)
{
    return text([&](Writer& w) { writeRange(w, r); });
}

inline std::string setText(const int* accepted, int count)
{
    return text([&](Writer& w) { writeSet(w, accepted, count); });
}

} // namespace vxr_range

#endif // VXR_RANGESTRING_H
