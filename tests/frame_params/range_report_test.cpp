// The out-of-range report: the log entry, the message with the value and the
// range, and the number texts, which read back to the value.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <gtest/gtest.h>

#include "VXR_RangeReport.h"
#include "VXR_RangeString.h"
#include "fixture_module.h"
#include "recording_host.h"

namespace {

using vxrtest::InstanceRecord;
using vxrtest::RecordingHost;
using vxrtest::withInstance;

constexpr double kInf = std::numeric_limits<double>::infinity();

using vxr_range::numberText;
using vxr_range::rangeText;

TEST(RangeText, NumbersAreShortAndReadBackExactly)
{
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.0, "0"},          {-1.0, "-1"},          {150.0, "150"},       {1e5, "100000"},
        {1e6, "1e+06"},      {1e15, "1e+15"},       {1e-4, "0.0001"},     {1e-8, "1e-08"},
        {86.12e-12, "8.612e-11"}, {-273.15, "-273.15"}, {0.1 + 0.2, "0.30000000000000004"},
        {DBL_MAX, "1.7976931348623157e+308"}, {4.9e-324, "5e-324"},
        {kInf, "inf"},       {-kInf, "-inf"},       {std::nan(""), "nan"}, {-std::nan(""), "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(numberText(c.v), c.text);
    }
    std::mt19937_64 gen(7);
    for (int i = 0; i < 5000; ++i) {
        const auto bits = gen();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        const std::string t = numberText(v);
        ASSERT_EQ(std::strtod(t.c_str(), nullptr), v) << t;
        const double scaled = std::ldexp(static_cast<double>(bits >> 11), -40); // values near 1 .. 1e4
        const std::string u = numberText(scaled);
        ASSERT_EQ(std::strtod(u.c_str(), nullptr), scaled) << u;
    }
}

// The rounded form of a value computed from decimals: the shortest decimal
// that reads back where one of at most 15 digits does, else 15 digits, which
// drops the noise of the last bits (273.15 - 50 is 223.14999999999998).
TEST(RangeText, RoundedNumbersDropTheNoiseOfTheLastBits)
{
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {273.15 - 50.0, "223.15"}, {-(273.15 - 50.0), "-223.15"}, {0.1 + 0.2, "0.3"},
        {300.15, "300.15"},        {150.0, "150"},                  {1e5, "100000"},
        {1e-20, "1e-20"},          {1.0 / 3.0, "0.333333333333333"}, {DBL_MAX, "1.79769313486232e+308"},
        {kInf, "inf"},             {std::nan(""), "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vxr_range::roundedText(c.v), c.text);
    }
}

TEST(RangeText, EndsAsTheTestsTreatThem)
{
    const struct {
        vxr_range::RealRange r;
        const char* text;
    } cases[] = {
        {{1e-8, true, DBL_MAX, true}, "[1e-08, inf)"}, // v <= DBL_MAX: infinity refused
        {{0.0, false, DBL_MAX, true}, "(0, inf)"},
        {{0.0, true, 360.0, false}, "[0, 360)"},
        {{0.0, true, kInf, true}, "[0, inf]"},          // no upper test: infinity admitted
        {{-DBL_MAX, true, DBL_MAX, true}, "(-inf, inf)"}, // every finite value
        {{-1.0, true, 1.0, true}, "[-1, 1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rangeText(c.r), c.text);
        EXPECT_EQ(vxr_range::accepts(c.r, kInf), c.r.hi == kInf);
        EXPECT_FALSE(vxr_range::accepts(c.r, std::nan("")));
    }
}

class RangeReport : public ::testing::Test {
protected:
    RecordingHost host;
    VXR_ModuleDescriptor md = fixtureDescriptor();
    InstanceRecord ti{host, "x1", &md, 3};
    VXR_DeviceInst* inst = &ti.inst;
};

// Each entry keeps the name as its text and comes with one ERROR about the
// instance; a full log takes nothing and nothing is reported.
TEST_F(RangeReport, LogsTheNameAndReportsValueAndRange)
{
    VXR_ErrorLog* log = VXR_createErrorLog(2, host.sim());
    const int flips[] = {-1, 1};
    VXR_insertRealRangeError(log, inst, "NCELL", -1.0, {1e-8, true, DBL_MAX, true});
    VXR_insertIntRangeError(log, inst, "TYPE", 2, flips, 2);
    VXR_insertRealRangeError(log, inst, "LGF", 0.0, {1e-8, true, DBL_MAX, true}); // full
    ASSERT_EQ(log->length, 2);
    EXPECT_STREQ(log->errorStr[0], "NCELL");
    EXPECT_STREQ(log->errorStr[1], "TYPE");
    EXPECT_EQ(log->errorInst[0], inst);
    const std::vector<std::string> reports = {
        withInstance("parameter 'NCELL' = -1 is out of range [1e-08, inf)", "x1", "fixmod"),
        withInstance("parameter 'TYPE' = 2 is out of range {-1, 1}", "x1", "fixmod")};
    EXPECT_EQ(host.messageTexts(MessageTypeE_ERROR), reports);
    EXPECT_EQ(host.messages().size(), 2u);
    EXPECT_EQ(host.exitRequests(), 0);
    VXR_freeErrorLog(log);
}

} // namespace
