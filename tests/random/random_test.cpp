// Random numbers: exact sequences against the independent transcription
// (reference/), the seed convention, init/accept points, count errors and
// the order of the host-generator calls.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_probe.h"
#include "random_util.h"
#include "recording_host.h"

namespace {

using vxrtest::InstanceRecord;
using vxrtest::RecordingHost;
using vxrtest::withInstance;

struct IntSequence {
    const char* name;
    int a, b;
    int seed;
    int values[5];
    int seeds[5];
};

struct RealSequence {
    const char* name;
    double a, b;
    int seed;
    double values[5];
    int seeds[5];
};

#include "reference_sequences.inc"

// The seed whose generator step gives sNew (69069 is odd, so invertible mod 2^32).
int seedBefore(uint32_t sNew)
{
    uint32_t inv = 1;
    for (int i = 0; i < 5; ++i) // Newton: each round doubles the correct low bits
        inv *= 2u - 69069u * inv;
    return static_cast<int>((sNew - 1u) * inv);
}

// Real results: the transcription's libm may differ in the last bits of a
// logarithm on another ABI (-m32); everything else is compared exactly.
void expectReal(double actual, double expected)
{
    EXPECT_NEAR(actual, expected, 1e-13 * std::max(1.0, std::fabs(expected)));
}

class Random : public ::testing::Test {
protected:
    RecordingHost host;
    InstanceRecord inst{host, "r1"};
    VXR_RandomDesc* desc = nullptr;

    void SetUp() override { desc = VXR_createRandomDesc(inst.ptr()); }
    void TearDown() override { VXR_free(desc); }
};

TEST_F(Random, IntegerSequencesMatchTranscription)
{
    for (const IntSequence& row : kIntSequences) {
        SCOPED_TRACE(std::string(row.name) + "(" + std::to_string(row.a) + ", " + std::to_string(row.b) +
                     ") from seed " + std::to_string(row.seed));
        int seed = row.seed;
        for (int k = 0; k < 5; ++k) {
            const int v = randtest::drawInt(row.name, desc, &seed, row.a, row.b);
            EXPECT_EQ(v, row.values[k]) << "draw " << k;
            EXPECT_EQ(seed, row.seeds[k]) << "draw " << k;
            EXPECT_EQ(desc->_currentSeed, seed);
            EXPECT_EQ(desc->_cacheIntRand, v);
        }
        // NULL seed pointer: the descriptor's seed, advanced in place.
        desc->_currentSeed = row.seed;
        EXPECT_EQ(randtest::drawInt(row.name, desc, nullptr, row.a, row.b), row.values[0]);
        EXPECT_EQ(desc->_currentSeed, row.seeds[0]);
        // By value: the same draw; the descriptor follows it.
        desc->_currentSeed = 7;
        EXPECT_EQ(randtest::drawInt2(row.name, desc, row.seed, row.a, row.b), row.values[0]);
        EXPECT_EQ(desc->_currentSeed, row.seeds[0]);
    }
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(Random, RealSequencesMatchTranscription)
{
    for (const RealSequence& row : kRealSequences) {
        const std::string name = row.name;
        SCOPED_TRACE(name + "(" + std::to_string(row.a) + ", " + std::to_string(row.b) + ") from seed " +
                     std::to_string(row.seed));
        const bool recordsResult = name != "rdist_uniform" && name != "rdist_exponential";
        int seed = row.seed;
        for (int k = 0; k < 5; ++k) {
            const double v = randtest::drawReal(name, desc, &seed, row.a, row.b);
            expectReal(v, row.values[k]);
            EXPECT_EQ(seed, row.seeds[k]) << "draw " << k;
            EXPECT_EQ(desc->_currentSeed, seed);
            if (recordsResult) {
                EXPECT_EQ(desc->_cacheDblRand, v);
            }
        }
        desc->_currentSeed = row.seed;
        expectReal(randtest::drawReal(name, desc, nullptr, row.a, row.b), row.values[0]);
        EXPECT_EQ(desc->_currentSeed, row.seeds[0]);
        desc->_currentSeed = 7;
        expectReal(randtest::drawReal2(name, desc, row.seed, row.a, row.b), row.values[0]);
        EXPECT_EQ(desc->_currentSeed, row.seeds[0]);
    }
    EXPECT_TRUE(host.messages().empty());
}

// The lowest and highest generator values (new seeds below 512 and from
// 0xFFFFFE00): integer draws stay in range and, where the mapping reaches 0
// and 1 exactly, land on the ends.
TEST_F(Random, ExtremeGeneratorValuesStayInRange)
{
    const struct {
        int start, end;
    } ranges[] = {{1, 6},       {-3, -1},      {INT_MIN, 5},       {-10, INT_MAX},
                  {INT_MIN, INT_MAX}, {INT_MIN, INT_MIN + 1}, {INT_MAX - 1, INT_MAX}};
    const uint32_t lows[] = {0u, 2u, 511u}; // 1 follows only seed 0, which the generator replaces
    const uint32_t highs[] = {0xFFFFFE00u, 0xFFFFFFFFu};
    for (const auto& r : ranges) {
        SCOPED_TRACE('[' + std::to_string(r.start) + ", " + std::to_string(r.end) + "]");
        for (uint32_t s : lows) {
            int seed = seedBefore(s);
            const int v = VXR_dist_uniform(desc, &seed, r.start, r.end);
            EXPECT_EQ(static_cast<uint32_t>(seed), s);
            EXPECT_GE(v, r.start);
            EXPECT_LE(v, r.end);
            if (VXR_REVISION == 187) {
                EXPECT_EQ(v, r.start) << "new seed " << s;
            }
        }
        for (uint32_t s : highs) {
            int seed = seedBefore(s);
            EXPECT_EQ(VXR_dist_uniform(desc, &seed, r.start, r.end), r.end) << "new seed " << s;
        }
    }
}

TEST_F(Random, UniformExamples)
{
    int seed = 0;
    const double u = VXR_rdist_uniform(desc, &seed, 0.0, 1.0);
    if (VXR_REVISION == 187)
        EXPECT_NEAR(u, 0.5706359829219607, 1e-9);
    else
        EXPECT_NEAR(u, 0.5706359829219607, 2e-7); // the other mapping differs by about 1.2e-7
    // minVal > maxVal: 0.0, with the draw made all the same.
    seed = 0;
    EXPECT_EQ(VXR_rdist_uniform(desc, &seed, 2.0, 1.0), 0.0);
    EXPECT_EQ(seed, -1844104698);
#if VXR_REVISION == 187
    seed = seedBefore(512); // w = 512
    EXPECT_EQ(VXR_random(desc, &seed), 512 - 2147483647 - 1);
#endif
}

TEST_F(Random, DescriptorTakesHostSeedAndStartsFromZero)
{
    host.scriptRand({777});
    host.clearLog();
    VXR_RandomDesc* d = VXR_createRandomDesc(inst.ptr());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(host.trace(), (std::vector<std::string>{"rand -> 777"}));
    EXPECT_EQ(d->_pParent, inst.ptr());
    EXPECT_EQ(d->_initialSeed, 777);
    EXPECT_EQ(d->_currentSeed, 0);
    VXR_random(d, nullptr); // before any init point: from seed 0
    EXPECT_EQ(d->_currentSeed, -1844104698);
    VXR_free(d);
}

// A rejected time point (init again without accept) replays its draws; an
// accepted one moves every later evaluation on.
TEST_F(Random, InitPointReplaysAcceptPointCommits)
{
    const auto evaluate = [](VXR_RandomDesc* d, int* seed) {
        return std::vector<double>{static_cast<double>(VXR_random(d, seed)),
                                   static_cast<double>(VXR_dist_normal(d, seed, 0, 100)),
                                   VXR_rdist_exponential(d, seed, 1.0), VXR_rdist_normal(d, seed, 0.0, 1.0)};
    };
    VXR_RandomDesc* chain = VXR_createRandomDesc(inst.ptr());
    int seed = desc->_initialSeed;
    const std::vector<double> first = evaluate(chain, &seed);
    const std::vector<double> second = evaluate(chain, &seed);
    ASSERT_NE(first, second);

    VXR_randomInitPoint(desc);
    EXPECT_EQ(evaluate(desc, nullptr), first);
    VXR_randomInitPoint(desc); // rejected: the same draws again
    EXPECT_EQ(evaluate(desc, nullptr), first);
    VXR_randomAcceptPoint(desc);
    VXR_randomInitPoint(desc);
    EXPECT_EQ(evaluate(desc, nullptr), second);
    VXR_randomInitPoint(desc);
    EXPECT_EQ(evaluate(desc, nullptr), second);
    VXR_free(chain);
}

TEST_F(Random, FailedCreationLeavesCallsHarmless)
{
    vxr_test::resetAllocationProbe();
    host.clearLog();
    vxr_test::failAllocationAfter(0);
    EXPECT_EQ(VXR_createRandomDesc(inst.ptr()), nullptr);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].body, "Out of memory.");
    EXPECT_EQ(host.exitRequests(), 1);
    int seed = 42;
    EXPECT_EQ(VXR_random(nullptr, &seed), 0);
    EXPECT_EQ(VXR_dist_erlang(nullptr, &seed, 0, 1), 0);
    EXPECT_EQ(VXR_rdist_t(nullptr, &seed, 3.0), 0.0);
    EXPECT_EQ(seed, 42);
    VXR_randomInitPoint(nullptr);
    VXR_randomAcceptPoint(nullptr);
    EXPECT_EQ(host.messages().size(), 1u);
}

TEST_F(Random, HostWithoutGeneratorDrawsNothing)
{
    host.sim()->pRand = nullptr;
    VXR_RandomDesc* d = VXR_createRandomDesc(inst.ptr());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->_initialSeed, 0);
    int seed = 42;
    EXPECT_EQ(VXR_rdist_normal(d, &seed, 1.5, 2.0), 1.5);
    EXPECT_EQ(VXR_rdist_chi_square(d, &seed, 4.0), 0.0);
    EXPECT_EQ(VXR_rdist_t(d, &seed, 3.0), 0.0);
    EXPECT_EQ(seed, 42);
    EXPECT_EQ(d->_currentSeed, 0);
    // The runtime's own generator serves as before: Erlang of order 1 is the
    // exponential of the same single draw.
    int s1 = 0, s2 = 0;
    const double e = VXR_rdist_erlang(d, &s1, 1.0, 1.0);
    EXPECT_EQ(e, VXR_rdist_exponential(d, &s2, 1.0));
    EXPECT_NEAR(e, 0.56, 0.005);
    VXR_free(d);
}

// Counts below 1: the ERROR texts with their exit requests, and what the call
// still returns and leaves as seed.
TEST_F(Random, CountBelowOneIsReported)
{
    const std::string chi = "In $rdist_chi_square(degree_of_freedom), degree_of_freedom must be positive";
    const struct {
        const char* what;
        std::function<double(VXR_RandomDesc*, int*)> call;
        std::vector<std::string> texts;
        bool advancesOneStep; // by one VXR_random draw (else unchanged or host-renewed)
        bool integer;
    } cases[] = {
        {"dist_chi_square", [](VXR_RandomDesc* d, int* s) { return VXR_dist_chi_square(d, s, 0); },
         {"In $dist_chi_square(degree_of_freedom), degree_of_freedom must be positive"}, false, true},
        {"dist_t", [](VXR_RandomDesc* d, int* s) { return VXR_dist_t(d, s, -3); },
         {"In $dist_t(degree_of_freedom), degree_of_freedom must be positive"}, false, true},
        {"dist_erlang", [](VXR_RandomDesc* d, int* s) { return VXR_dist_erlang(d, s, 0, 10); },
         {"In $dist_erlang, 'k' must be positive"}, false, true},
        {"rdist_erlang", [](VXR_RandomDesc* d, int* s) { return VXR_rdist_erlang(d, s, 0.5, 10.0); },
         {"In $rdist_erlang, 'm' must be positive"}, true, false},
        {"rdist_chi_square", [](VXR_RandomDesc* d, int* s) { return VXR_rdist_chi_square(d, s, 0.9); }, {chi},
         false, false},
        {"rdist_chi_square NaN", [](VXR_RandomDesc* d, int* s) { return VXR_rdist_chi_square(d, s, NAN); }, {chi},
         false, false},
        {"rdist_t", [](VXR_RandomDesc* d, int* s) { return VXR_rdist_t(d, s, 0.5); },
         {"In $rdist_t(degree_of_freedom), degree_of_freedom must be positive", chi}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.clearLog();
        int seed = 0;
        desc->_currentSeed = 5;
        desc->_cacheIntRand = 5;
        EXPECT_EQ(c.call(desc, &seed), 0.0);
        std::vector<std::string> expected;
        for (const std::string& t : c.texts) expected.push_back(withInstance(t, "r1", "MOD"));
        EXPECT_EQ(host.messageTexts(MessageTypeE_ERROR), expected);
        EXPECT_EQ(host.exitRequests(), static_cast<int>(c.texts.size()));
        if (c.integer) {
            EXPECT_EQ(seed, 0);
            EXPECT_EQ(desc->_currentSeed, 0);
            EXPECT_EQ(desc->_cacheIntRand, 0);
        } else if (c.advancesOneStep) {
            EXPECT_EQ(seed, -1844104698);
            EXPECT_EQ(desc->_currentSeed, -1844104698);
        } else {
            EXPECT_EQ(seed, desc->_currentSeed); // renewed from the host generator
            EXPECT_EQ(host.randCalls().back().value, seed);
        }
    }
    // A negative odd count still squares one normal draw.
    int seed = 3;
    EXPECT_GT(VXR_rdist_chi_square(desc, &seed, -1.0), 0.0);
}

// Means whose e^-mean is not a normal double: 10^4 chained draws keep the
// mean (within 1 %) and the variance (within 10 %) of the distribution.
TEST_F(Random, LargePoissonMeansKeepTheirDistribution)
{
    const int draws = 10000;
    const auto check = [&](const char* what, double mean, const std::function<double(int*)>& draw) {
        SCOPED_TRACE(std::string(what) + " mean " + std::to_string(mean));
        int seed = 1;
        double sum = 0.0, sumSq = 0.0; // of the deviations from the mean
        for (int i = 0; i < draws; ++i) {
            const double d = draw(&seed) - mean;
            sum += d;
            sumSq += d * d;
        }
        const double m = sum / draws, var = (sumSq - draws * m * m) / (draws - 1);
        EXPECT_NEAR(m, 0.0, 0.01 * mean);
        EXPECT_NEAR(var, mean, 0.1 * mean);
    };
    // Long runs of the 1.87 generator's values are correlated: from about
    // 5000 factors a draw its product's variance is too large (the method
    // and the stream are the integer form's own).
    for (int mean : {709, 800})
        check("dist_poisson", mean, [&](int* s) { return VXR_dist_poisson(desc, s, mean); });
    for (double mean : {708.5, 800.0, 1e5, 1e13})
        check("rdist_poisson", mean, [&](int* s) { return VXR_rdist_poisson(desc, s, mean); });
    EXPECT_TRUE(host.messages().empty());
}

// Integer results beyond int saturate by sign; NaN stays INT_MIN.
TEST_F(Random, IntegerResultsSaturateBySign)
{
    const struct {
        const char* what;
        int seed;
        std::function<int(VXR_RandomDesc*, int*)> call;
        int expected;
    } cases[] = {
        // The first uniform value is exactly 0 (1.87 mapping only): +inf.
        {"erlang of a zero uniform", 1511872763, [](VXR_RandomDesc* d, int* s) { return VXR_dist_erlang(d, s, 1, 10); },
         VXR_REVISION == 187 ? INT_MAX : 159},
        {"erlang of a zero uniform, negative mean", 1511872763,
         [](VXR_RandomDesc* d, int* s) { return VXR_dist_erlang(d, s, 1, -10); }, VXR_REVISION == 187 ? INT_MIN : -159},
        {"erlang product underflow", 0, [](VXR_RandomDesc* d, int* s) { return VXR_dist_erlang(d, s, 2000, 1); },
         INT_MAX},
        {"normal above int", 0, [](VXR_RandomDesc* d, int* s) { return VXR_dist_normal(d, s, INT_MAX, INT_MAX); },
         INT_MAX},
        {"normal below int", 0, [](VXR_RandomDesc* d, int* s) { return VXR_dist_normal(d, s, INT_MIN, -INT_MAX); },
         INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int seed = c.seed;
        EXPECT_EQ(c.call(desc, &seed), c.expected);
    }
}

// Counts beyond int are valid: a chi-square (and t) draw without an error,
// seeded and renewed from the host generator. 2000 draws at 10^10 degrees
// of freedom, standardised, have mean 0 and variance 1.
TEST_F(Random, ChiSquareCountsBeyondIntAreValid)
{
    for (double dof : {2147483648.0, 1e10, 1e15}) {
        SCOPED_TRACE(dof);
        host.clearLog();
        int seed = 7;
        const double v = VXR_rdist_chi_square(desc, &seed, dof);
        EXPECT_TRUE(host.messages().empty());
        EXPECT_EQ(host.exitRequests(), 0);
        EXPECT_NEAR(v, dof, 8.0 * std::sqrt(2.0 * dof));
        EXPECT_TRUE(host.randCalls().front().seeding);
        EXPECT_EQ(host.randCalls().front().value, 7);
        EXPECT_EQ(seed, host.randCalls().back().value);
        EXPECT_EQ(desc->_currentSeed, seed);
        EXPECT_EQ(desc->_cacheDblRand, v);
        int same = 7;
        EXPECT_EQ(VXR_rdist2_chi_square(desc, same, dof), v);
        host.clearLog();
        EXPECT_TRUE(std::isfinite(VXR_rdist_t(desc, &seed, dof)));
        EXPECT_TRUE(host.messages().empty());
    }
    const int draws = 2000;
    const double n = 1e10;
    double sum = 0.0, sumSq = 0.0;
    int seed = 1;
    host.recordRand(false);
    for (int i = 0; i < draws; ++i) {
        const double z = (VXR_rdist_chi_square(desc, &seed, n) - n) / std::sqrt(2.0 * n);
        sum += z;
        sumSq += z * z;
    }
    EXPECT_NEAR(sum / draws, 0.0, 0.1);
    EXPECT_NEAR(sumSq / draws, 1.0, 0.15);
}

// The host-generator forms with scripted draws: the order of pSeedRand and
// pRand calls, the value from the drawn numbers, the new seed.
TEST_F(Random, HostGeneratorCallOrder)
{
    const double m = 2147483647.0;
    // A polar-method normal from the pair (a, b), accepted.
    const auto polar = [m](int a, int b) {
        const double x1 = a / m, x2 = b / m, w = x1 * x1 + x2 * x2;
        return x1 * std::sqrt(-2.0 * std::log(w) / w);
    };
    const auto chi2 = [](int f) { return -2.0 * std::log((f / 2147483647.0 + 1.0) * 0.5); };
    const int a = 1073741823, b = -536870911, f = 858993459;
    const struct {
        const char* what;
        std::function<double(VXR_RandomDesc*, int*)> call;
        std::vector<int> script;
        std::vector<std::string> trace;
        double value;
    } cases[] = {
        {"rdist_normal, first pair rejected",
         [](VXR_RandomDesc* d, int* s) { return VXR_rdist_normal(d, s, 1.0, 2.0); },
         {INT_MAX, INT_MAX, a, b, 99},
         {"seedRand 5", "rand -> 2147483647", "rand -> 2147483647", "rand -> " + std::to_string(a),
          "rand -> " + std::to_string(b), "rand -> 99"},
         1.0 + 2.0 * polar(a, b)},
        {"rdist_chi_square 4", [](VXR_RandomDesc* d, int* s) { return VXR_rdist_chi_square(d, s, 4.9); },
         {f, a, 99},
         {"seedRand 5", "rand -> " + std::to_string(f), "rand -> " + std::to_string(a), "rand -> 99"},
         chi2(f) + chi2(a)},
        {"rdist_chi_square 3: the normal reseeds with the same seed",
         [](VXR_RandomDesc* d, int* s) { return VXR_rdist_chi_square(d, s, 3.0); },
         {f, a, b, 98, 99},
         {"seedRand 5", "rand -> " + std::to_string(f), "seedRand 5", "rand -> " + std::to_string(a),
          "rand -> " + std::to_string(b), "rand -> 98", "rand -> 99"},
         polar(a, b) * polar(a, b) + chi2(f)},
        {"rdist_t 2: normal first, chi-square from its seed",
         [](VXR_RandomDesc* d, int* s) { return VXR_rdist_t(d, s, 2.0); },
         {a, b, 98, f, 97, 99},
         {"seedRand 5", "rand -> " + std::to_string(a), "rand -> " + std::to_string(b), "rand -> 98", "seedRand 98",
          "rand -> " + std::to_string(f), "rand -> 97", "rand -> 99"},
         polar(a, b) / std::sqrt(chi2(f) / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.clearLog();
        host.scriptRand(c.script);
        int seed = 5;
        expectReal(c.call(desc, &seed), c.value);
        EXPECT_EQ(host.trace(), c.trace);
        EXPECT_EQ(seed, 99);
        EXPECT_EQ(desc->_currentSeed, 99);
        expectReal(desc->_cacheDblRand, c.value);
    }
}

} // namespace
