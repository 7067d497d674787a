// Text of a parameter value and of the range a range check tests it against.
// Used by the runtime's out-of-range report and by the parameter-table
// generator, so that both write a range the same way. Needs no revision.
#ifndef VXR_RANGETEXT_H
#define VXR_RANGETEXT_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace vxr_range {

// Accepted reals: lo <= v (loClosed) or lo < v, and v <= hi (hiClosed) or
// v < hi. NaN is never accepted.
struct RealRange {
    double lo;
    bool loClosed;
    double hi;
    bool hiClosed;
};

constexpr bool accepts(const RealRange& r, double v)
{
    const bool loOk = r.loClosed ? r.lo <= v : r.lo < v;
    const bool hiOk = r.hiClosed ? v <= r.hi : v < r.hi;
    return loOk && hiOk;
}

// Appends text to buf (capacity n, always terminated); returns the length
// the whole text would have.
class Writer {
public:
    Writer(char* buf, std::size_t n) : buf_(buf), n_(n)
    {
        if (n_ > 0) buf_[0] = '\0';
    }
    void put(const char* s)
    {
        for (; *s; ++s) putChar(*s);
    }
    void putChar(char c)
    {
        if (n_ > 0 && len_ < n_ - 1) { // room for c and the terminator
            buf_[len_] = c;
            buf_[len_ + 1] = '\0';
        }
        ++len_;
    }
    // The shortest decimal that reads back to v, in %g form with at least
    // the integer digits of a value below 1e6 ("150", not "1.5e+02");
    // "inf", "-inf", "nan". Written with the C library alone: the runtime
    // links no code that needs a static initialiser.
    void number(double v) { shortest<17>(v); }
    // The same with at most 15 significant digits: v rounded to 15 digits
    // where no shorter decimal reads back (223.15 for the 223.14999999999998
    // that 273.15 - 50 gives). For values computed from decimals, whose last
    // bits are rounding.
    void rounded(double v) { shortest<15>(v); }
    void integer(int v)
    {
        char tmp[16];
        std::snprintf(tmp, sizeof tmp, "%d", v);
        put(tmp);
    }
    std::size_t length() const { return len_; }

private:
    // The cap is a constant, so that the compiler sees the text fit in tmp.
    template <int maxDigits>
    void shortest(double v)
    {
        if (std::isnan(v)) return put("nan");
        if (std::isinf(v)) return put(v < 0 ? "-inf" : "inf");
        char tmp[40];
        int digits = 1;
        for (; digits < maxDigits; ++digits) {
            std::snprintf(tmp, sizeof tmp, "%.*g", digits, v);
            if (std::strtod(tmp, nullptr) == v) break;
        }
        const int exponent = v == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(v))));
        if (exponent + 1 > digits) digits = exponent + 1 < 6 ? exponent + 1 : (digits > 6 ? digits : 6);
        std::snprintf(tmp, sizeof tmp, "%.*g", digits, v);
        put(tmp);
    }

    char* buf_;
    std::size_t n_;
    std::size_t len_ = 0;
};

// "[1e-08, inf)", "(0, 360)", "[0, inf]". A closed end at -DBL_MAX or
// DBL_MAX accepts every finite value on its side but not the infinity: it is
// written as an open infinite end.
inline void writeRange(Writer& w, const RealRange& r)
{
    if (r.loClosed && r.lo == -DBL_MAX) {
        w.put("(-inf");
    } else {
        w.putChar(r.loClosed ? '[' : '(');
        w.number(r.lo);
    }
    w.put(", ");
    if (r.hiClosed && r.hi == DBL_MAX) {
        w.put("inf)");
    } else {
        w.number(r.hi);
        w.putChar(r.hiClosed ? ']' : ')');
    }
}

// The start of a usable-range refusal: "parameter 'NAME' = VALUE is outside
// its usable range ".
inline void writeOutsideUsableStart(Writer& w, const char* name, double value)
{
    w.put("parameter '");
    w.put(name);
    w.put("' = ");
    w.number(value);
    w.put(" is outside its usable range ");
}

// A usable-range refusal's opening for a range whose ends follow from other
// values: "parameter 'NAME' = VALUE is outside its usable range FORMULA =
// OPEN LO, HI CLOSE", formula(w) writing the ends as a formula of those
// values and lo, hi their values at the instance, shortest or (computed
// from decimals) rounded.
template <class Formula>
void writeOutsideUsableWithEnds(Writer& w, const char* name, double value, Formula&& formula, char open, double lo,
                                double hi, char close, bool rounded = false)
{
    writeOutsideUsableStart(w, name, value);
    formula(w);
    w.put(" = ");
    w.putChar(open);
    rounded ? w.rounded(lo) : w.number(lo);
    w.put(", ");
    rounded ? w.rounded(hi) : w.number(hi);
    w.putChar(close);
}

// Whether a scale factor (an instance's $mfactor) keeps its products with
// values from least to greatest normal numbers.
constexpr bool scaleKeepsNormal(double scale, double least, double greatest)
{
    return least * scale >= DBL_MIN && greatest * scale <= DBL_MAX;
}

// The usable range of such a scale factor: "[MIN / c, MAX / C]".
inline void writeScaleRange(Writer& w)
{
    w.put("[");
    w.number(DBL_MIN);
    w.put(" / c, ");
    w.number(DBL_MAX);
    w.put(" / C]");
}

// The refusal of a scale factor that does not: "parameter 'NAME' = VALUE is
// outside its usable range [MIN / c, MAX / C] = [LO, HI] at c = LEAST and
// C = GREATEST: REASON".
inline void writeScaleOutsideUsable(Writer& w, const char* name, double value, double least, double greatest,
                                    const char* reason)
{
    writeOutsideUsableWithEnds(w, name, value, writeScaleRange, '[', DBL_MIN / least, DBL_MAX / greatest, ']');
    w.put(" at c = ");
    w.number(least);
    w.put(" and C = ");
    w.number(greatest);
    w.put(": ");
    w.put(reason);
}

// "{-1, 1}": the accepted integers.
inline void writeSet(Writer& w, const int* accepted, int count)
{
    w.putChar('{');
    for (int i = 0; i < count; ++i) {
        if (i > 0) w.put(", ");
        w.integer(accepted[i]);
    }
    w.putChar('}');
}

} // namespace vxr_range

#endif // VXR_RANGETEXT_H
