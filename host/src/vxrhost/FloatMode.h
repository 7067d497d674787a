// The floating-point mode of the host's own arithmetic.
//
// An analysis solves with subnormal operands and results taken as zero: a
// value below 2.2e-308 lies far inside every tolerance, and on some
// processors each operation on one costs about a hundred normal ones (the
// far end of a long RC line fills with them). A model library's code runs
// with IEEE subnormals, so a model computes what it computes anywhere else.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define VXR_HOST_MXCSR 1
#endif

namespace vxr {

class FloatMode {
public:
#if defined(VXR_HOST_MXCSR)
    // MXCSR: flush-to-zero (results) and denormals-are-zero (operands).
    static constexpr unsigned kFlushBits = 0x8040u;
#else
    static constexpr unsigned kFlushBits = 0u;
#endif
    // The flush bits in force; the status flags beside them are left alone.
    static unsigned flushBits() { return current() & kFlushBits; }
    FloatMode(const FloatMode&) = delete;
    FloatMode& operator=(const FloatMode&) = delete;
    ~FloatMode() { setFlushBits(current(), saved_); }

protected:
    // One read of the register on entry: a guard stands around every library call.
    explicit FloatMode(bool flush) {
        const unsigned now = current();
        saved_ = now & kFlushBits;
        setFlushBits(now, flush ? kFlushBits : 0u);
    }

private:
#if defined(VXR_HOST_MXCSR)
    static unsigned current() { return _mm_getcsr(); }
    static void set(unsigned mode) { _mm_setcsr(mode); }
#else
    static unsigned current() { return 0u; }
    static void set(unsigned) {}
#endif
    // The register's value now, with its flush bits replaced by bits.
    static void setFlushBits(unsigned now, unsigned bits) {
        if ((now & kFlushBits) != bits) set((now & ~kFlushBits) | bits);
    }
    unsigned saved_;
};

// For the length of an analysis: subnormals flushed to zero.
struct SolverFloatMode : FloatMode {
    SolverFloatMode() : FloatMode(true) {}
};

// For the length of an element pass or a call into a model library: IEEE
// subnormals.
struct ElementFloatMode : FloatMode {
    ElementFloatMode() : FloatMode(false) {}
};

} // namespace vxr
