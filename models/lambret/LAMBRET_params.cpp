// LAMBRET parameters: one table from which the descriptor rows, defaults,
// setters and range checks are all derived.
#include <array>
#include <cfloat>
#include <cmath>
#include <string_view>
#include <utility>

#include "LAMBRET_module.h"
#include "VXR_RangeReport.h"

using namespace lambret;

namespace {

// Proves the table at compile time: names strictly ascending as bytes, which also rules out a
// repeated name; no real or integer location and no declaration slot taken twice; Flip only on
// integer rows. With 14 rows, at most 12 distinct real locations, 2 distinct integer ones and 14
// distinct slots, every location and every slot ends up used exactly once.
constexpr bool tableIsConsistent() {
    bool realLoc[kNumRealParams] = {}, intLoc[kNumIntParams] = {}, decl[kNumParams] = {};
    for (int r = 0; r < kNumParams; ++r) {
        const ParamSpec& p = kParams[r];
        if (r > 0 && !(std::string_view(kParams[r - 1].name) < std::string_view(p.name))) return false;
        bool& loc = p.kind == Kind::Real ? realLoc[p.location] : intLoc[p.location];
        if (loc || decl[p.decl] || (p.range == Range::Flip && p.kind != Kind::Int)) return false;
        loc = decl[p.decl] = true;
    }
    return true;
}
static_assert(tableIsConsistent(),
              "parameter rows must be sorted with unique locations and declaration slots, flips integer");

// Row of each declaration slot.
constexpr std::array<int, kNumParams> kDeclRows = [] {
    std::array<int, kNumParams> rows{};
    // Inverts decl into a row number; for example $yposition has decl 0 and sits at row 5, so
    // kDeclRows[0] is 5.
    for (int r = 0; r < kNumParams; ++r) rows[kParams[r].decl] = r;
    return rows;
}();

// Setter ids run 15 to 28, 15 plus the declaration slot: id 15 maps to row 5 ($yposition), and id
// 28 maps to decl 13, row 12 (RPAD3).
constexpr int rowOfSetterId(int id) { return kDeclRows[id - 15]; }

// None admits anything, NaN and infinities included. Flip admits exactly -1 or 1, so a $hflip of 0
// is out of range. Interval hands the bounds built by realRange to vxr_range::accepts.
bool inRange(const ParamSpec& p, double v) {
    switch (p.range) {
    case Range::None: return true;
    case Range::Flip: return v == kFlipValues[0] || v == kFlipValues[1];
    case Range::Interval: break;
    }
    return vxr_range::accepts(realRange(p), v); // false for NaN
}

double storedValue(const PrivateData__module1* pd, const ParamSpec& p) {
    return p.kind == Kind::Real ? pd->realParams[p.location] : pd->intParams[p.location];
}

template <int Row> using ValueOf = std::conditional_t<kParams[Row].kind == Kind::Real, double, int>;

// Every setter: mark given, store, request the parameter code, flag a violation.
template <int Row> void setParam(VXR_DeviceInst* inst, ValueOf<Row> value, int* pRangeViolation) {
    constexpr const ParamSpec& p = kParams[Row];
    PrivateData__module1* pd = lambretPrivate(inst);
    // Bit Row marks the parameter as given; 14 rows fit the 16-bit mask, e.g. $mfactor at row 2
    // sets 0x4.
    pd->givenBits |= static_cast<std::uint16_t>(1u << Row);
    if constexpr (p.kind == Kind::Real)
        pd->realParams[p.location] = value;
    else
        pd->intParams[p.location] = value;
    pd->recomputeInvar = 1;
    // An out-of-range value is still stored. The caller's flag is only set, never cleared, so one
    // flag can collect violations over several calls, and a null pointer skips the report.
    if (!inRange(p, value) && pRangeViolation) *pRangeViolation = 1;
}

// The setters under their numbered names (numbered by declaration order).
[[maybe_unused]] constexpr auto _module1_setParam__id15 = &setParam<rowOfSetterId(15)>;
[[maybe_unused]] constexpr auto _module1_setParam__id16 = &setParam<rowOfSetterId(16)>;
[[maybe_unused]] constexpr auto _module1_setParam__id17 = &setParam<rowOfSetterId(17)>;
[[maybe_unused]] constexpr auto _module1_setParam__id18 = &setParam<rowOfSetterId(18)>;
[[maybe_unused]] constexpr auto _module1_setParam__id19 = &setParam<rowOfSetterId(19)>;
[[maybe_unused]] constexpr auto _module1_setParam__id20 = &setParam<rowOfSetterId(20)>;
[[maybe_unused]] constexpr auto _module1_setParam__id21 = &setParam<rowOfSetterId(21)>;
[[maybe_unused]] constexpr auto _module1_setParam__id22 = &setParam<rowOfSetterId(22)>;
[[maybe_unused]] constexpr auto _module1_setParam__id23 = &setParam<rowOfSetterId(23)>;
[[maybe_unused]] constexpr auto _module1_setParam__id24 = &setParam<rowOfSetterId(24)>;
[[maybe_unused]] constexpr auto _module1_setParam__id25 = &setParam<rowOfSetterId(25)>;
[[maybe_unused]] constexpr auto _module1_setParam__id26 = &setParam<rowOfSetterId(26)>;
[[maybe_unused]] constexpr auto _module1_setParam__id27 = &setParam<rowOfSetterId(27)>;
[[maybe_unused]] constexpr auto _module1_setParam__id28 = &setParam<rowOfSetterId(28)>;

struct SetterTables {
    std::array<LambretRealSetter, kNumRealParams> real{};
    std::array<LambretIntSetter, kNumIntParams> integer{};
};

// Folds over rows 0 to 13, placing setParam<Row> at its location in the array of its kind; since
// every location is used once, as checked above, no entry remains null.
template <std::size_t... Rows> constexpr SetterTables makeSetterTables(std::index_sequence<Rows...>) {
    SetterTables t;
    auto place = [&t]<int Row>() {
        if constexpr (kParams[Row].kind == Kind::Real)
            t.real[kParams[Row].location] = &setParam<Row>;
        else
            t.integer[kParams[Row].location] = &setParam<Row>;
    };
    (place.template operator()<static_cast<int>(Rows)>(), ...);
    return t;
}
constexpr SetterTables kSetters = makeSetterTables(std::make_index_sequence<kNumParams>{});

// Descriptor rows follow kParams order (sorted names), each carrying the location in both index
// fields; the extra last row, with a null name and VXR_INVALID_PARAM, ends the list.
constexpr std::array<VXR_ParamDesc, kNumParams + 1> makeRows() {
    std::array<VXR_ParamDesc, kNumParams + 1> rows{};
    for (int r = 0; r < kNumParams; ++r) {
        const ParamSpec& p = kParams[r];
        rows[r] = {p.name, p.kind == Kind::Real ? VXR_REAL_PARAM : VXR_INT_PARAM, p.location, p.location, nullptr};
    }
    rows[kNumParams] = {nullptr, VXR_INVALID_PARAM, 0, 0, nullptr};
    return rows;
}

} // namespace

constinit std::array<VXR_ParamDesc, kNumParams + 1> ParamDescArray__module1 = makeRows();

// Location tables reached by the modify slots.
constinit const LambretRealSetter _module1_setRealParam[kNumRealParams] = {
    kSetters.real[0], kSetters.real[1], kSetters.real[2], kSetters.real[3], kSetters.real[4],  kSetters.real[5],
    kSetters.real[6], kSetters.real[7], kSetters.real[8], kSetters.real[9], kSetters.real[10], kSetters.real[11]};
constinit const LambretIntSetter _module1_setIntParam[kNumIntParams] = {kSetters.integer[0], kSetters.integer[1]};

// A location outside 0..11 sets the violation flag, when one is given, and stores nothing. A valid
// one dispatches to that location's setter, which also tests the value's range.
void _module1_modifyRealParam(VXR_DeviceInst* inst, int location, double value, int* pRangeViolation) {
    if (location < 0 || location >= kNumRealParams) {
        if (pRangeViolation) *pRangeViolation = 1;
        return;
    }
    _module1_setRealParam[location](inst, value, pRangeViolation);
    lambretPrivate(inst)->recomputeInvar = 1;
}

void _module1_modifyIntParam(VXR_DeviceInst* inst, int location, int value, int* pRangeViolation) {
    if (location < 0 || location >= kNumIntParams) {
        if (pRangeViolation) *pRangeViolation = 1;
        return;
    }
    _module1_setIntParam[location](inst, value, pRangeViolation);
    lambretPrivate(inst)->recomputeInvar = 1;
}

double _module1_getRealParam(VXR_DeviceInst* inst, int location) {
    if (location < 0 || location >= kNumRealParams) return 0.0;
    return lambretPrivate(inst)->realParams[location];
}

int _module1_getIntParam(VXR_DeviceInst* inst, int location) {
    if (location < 0 || location >= kNumIntParams) return 0;
    return lambretPrivate(inst)->intParams[location];
}

// Rebuilds every value from one assignment list. A row with map[row] >= 0 takes the host's value,
// and any other takes its table default. Its given bit is set or cleared to match, so marks left
// by earlier setter calls do not survive. map is read by row number.
void _module1_setParameters(VXR_DeviceInst* inst, int numOfAssn, VXR_ParamAssn* assn) {
    PrivateData__module1* pd = lambretPrivate(inst);
    pd->recomputeInvar = 1;
    int map[kNumParams];
    VXR_setupParamMap(inst, numOfAssn, assn, map);
    for (int row : kDeclRows) {
        const ParamSpec& p = kParams[row];
        const bool given = map[row] >= 0;
        if (p.kind == Kind::Real)
            pd->realParams[p.location] = given ? VXR_initRealParam(inst, row, map, assn) : p.defVal;
        else
            pd->intParams[p.location] =
                given ? VXR_initIntegerParam(inst, row, map, assn) : static_cast<int>(p.defVal);
        const auto bit = static_cast<std::uint16_t>(1u << row);
        pd->givenBits = static_cast<std::uint16_t>(given ? pd->givenBits | bit : pd->givenBits & ~bit);
    }
}

namespace {

// Refuses each in-range value outside its usable range: "parameter 'NAME' =
// VALUE is outside its usable range RANGE: REASON". True when none is.
bool checkUsable(VXR_DeviceInst* inst) {
    // Tests only the real locations listed in kUsable and does not stop at the first failure, so
    // each bad value gets its own refusal.
    const PrivateData__module1* pd = lambretPrivate(inst);
    bool usable = true;
    for (const Usable& u : kUsable) {
        const double v = pd->realParams[u.location];
        if (vxr_range::accepts(u.usable, v)) continue;
        char text[VXR_MESSAGE_BUFFER_CHARS + 1];
        vxr_range::Writer w(text, sizeof text);
        vxr_range::writeOutsideUsableStart(w, u.name, v);
        vxr_range::writeRange(w, u.usable);
        w.put(": ");
        w.put(kUsableReason);
        VXR_refuseInstance(inst, text);
        usable = false;
    }
    return usable;
}

// Every derivative the loads hand over is $mfactor times one of these: the
// capacitance, the inductances, the conductances, the sections' series
// resistance and the branch coupling's 1. The host takes a subnormal
// derivative as 0 (a reactive part lost without a word), and one just above
// loses digits in the host's sums: $mfactor must keep every one that is at
// least kLeastDerivative so (one below is none to keep), and stay at most
// kMaxMfactor, which keeps the greatest of them finite at usable values.
// Refused, naming
// $mfactor with the range that does at the other values (usable
// [kLeastDerivative / c, kMaxMfactor], c the least of them); nothing when a value is
// out of its range or usable range (those checks report it).
void checkDerivativeScale(VXR_DeviceInst* inst) {
    const PrivateData__module1* pd = lambretPrivate(inst);
    // Integer rows are skipped because none feeds a coefficient.
    for (const ParamSpec& p : kParams)
        if (p.kind == Kind::Real && !inRange(p, storedValue(pd, p))) return;
    // The usable check runs only from here, so its refusals appear only when every real is in
    // range, and any of them also ends the $mfactor test.
    if (!checkUsable(inst)) return;
    const double* v = pd->realParams;
    const double m = v[LOC_MFACTOR];
    // Resistances enter as conductances; every RPAD value is at least 1e-12 by now, so each 1/R is
    // at most 1e12 and finite.
    const double coefficients[] = {v[LOC_CPAD],       std::fabs(v[LOC_LPAD1]), std::fabs(v[LOC_LPAD2]),
                                   std::fabs(v[LOC_LPAD3]), 1.0 / v[LOC_RPADSUB], 1.0 / v[LOC_RPAD1],
                                   1.0 / v[LOC_RPAD2], 1.0 / v[LOC_RPAD3], kRmin, 1.0};
    // Only coefficients at or above kLeastDerivative compete, so an LPAD of 0, or 1/R for R near
    // DBL_MAX (about 5.6e-309), is skipped. kRmin keeps least at most 1e-12. With the defaults,
    // CPAD = 8.2e-14 is the least, so $mfactor must be at least 1e-298 / 8.2e-14, about 1.2e-285.
    double least = DBL_MAX;
    for (const double c : coefficients)
        if (c >= kLeastDerivative) least = std::fmin(least, c);
    // Passes only when least times m stays at or above kLeastDerivative and m is at most
    // kMaxMfactor; at the default m = 1 both hold.
    if (least * m >= kLeastDerivative && m <= kMaxMfactor) return;
    char text[VXR_MESSAGE_BUFFER_CHARS + 1];
    vxr_range::Writer w(text, sizeof text);
    vxr_range::writeOutsideUsableWithEnds(w, "$mfactor", m, writeMfactorRange, '[', kLeastDerivative / least,
                                          kMaxMfactor, ']');
    w.put(" at c = ");
    w.number(least);
    w.put(": ");
    w.put(kMfactorReason);
    VXR_refuseInstance(inst, text);
}

} // namespace

// Nothing is checked without a log or with a full one. Otherwise each out-of-range parameter is
// logged in declaration order until the log fills. Filling it also skips the usable and $mfactor
// checks that follow.
void _module1_checkRangeAll(VXR_DeviceInst* inst, VXR_ErrorLog* log) {
    if (!log || log->length >= log->maxLength) return;
    const PrivateData__module1* pd = lambretPrivate(inst);
    for (int row : kDeclRows) {
        const ParamSpec& p = kParams[row];
        if (p.range == Range::None || inRange(p, storedValue(pd, p))) continue;
        if (p.range == Range::Flip)
            VXR_insertIntRangeError(log, inst, p.name, pd->intParams[p.location], kFlipValues, 2);
        else
            VXR_insertRealRangeError(log, inst, p.name, storedValue(pd, p), realRange(p));
        if (log->length >= log->maxLength) return;
    }
    checkDerivativeScale(inst);
}

void _module1_forceExecInvarCode(VXR_DeviceInst* inst, int force) {
    lambretPrivate(inst)->recomputeInvar = force != 0;
}

// Every entry gets its descriptor pointer, but only a real output whose index lies in
// 0..kNumModuleVars-1 gets a value; any other keeps what vals held.
void _module1_getOutVarInfo(int n, const VXR_OutVarDesc* descs, VXR_OutVal* vals, VXR_DeviceInst* inst,
                            VXR_ContribLoader*) {
    for (int i = 0; i < n; ++i) {
        vals[i].pOutVarDesc = &descs[i];
        if (descs[i].outputVarType == VXR_OUT_REALVAR && descs[i].ix >= 0 && descs[i].ix < kNumModuleVars)
            vals[i].outVal.realVal = lambretPrivate(inst)->moduleVars[descs[i].ix];
    }
}
