// Parameters: the values of an instance line handed to the module, the
// range check, the values read back through the get slots, and the
// simulator parameters a module may ask for.
#pragma once

#include "vxrhost/ModelLibrary.h"
#include "vxrhost/instance/InstanceBase.h"
#include "vxrhost/instance/Revision.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace vxr::instance {

template <int R> class ModelInstance;

// The source-stepping level scales transition outputs at DC unless the
// netlist sets the parameter itself.
constexpr const char* kTransitionSourceScale = "_transitionSourceScale";
constexpr int kMaxSimParams = 16;

template <class Inst, int K> double simParamValue(Inst*, double def) {
    InstanceBase* self = g_current;
    if (!self || K >= static_cast<int>(self->cold->simParamNames.size())) return def;
    auto& m = self->host->options.simParams;
    const std::string& name = self->cold->simParamNames[K];
    auto it = m.find(name);
    if (it != m.end()) return it->second;
    if (name == kTransitionSourceScale && self->ctx) return self->ctx->srcScale;
    return def;
}
template <class Inst, class SimParam, int... K>
void fillSimParams(std::vector<SimParam>& t, const std::vector<std::string>& names, std::integer_sequence<int, K...>) {
    ((K < static_cast<int>(names.size()) ? (void)t.push_back(SimParam{names[K].c_str(), &simParamValue<Inst, K>})
                                         : (void)0),
     ...);
}

template <int R> struct ParamServices {
    using T = Rev<R>;
    using I = ModelInstance<R>;
    using Inst = typename T::Inst;
    using SimIf = typename T::SimIf;

    // Per instance: array values handed to the module (valid while the
    // instance lives) and the simulator-parameter table.
    struct State {
        std::list<typename T::Array> arrays;
        std::list<std::vector<double>> arrayData;
        std::list<std::array<int, 2>> arrayBounds;
        std::vector<typename T::SimParam> simParams;
    };

    // A real array record over host storage; the module copies it (bounds [0, n-1]).
    static typename T::Array* hostArray(State& st, const std::vector<double>& values) {
        auto& data = st.arrayData.emplace_back(values);
        auto& a = st.arrays.emplace_back();
        std::memset(static_cast<void*>(&a), 0, sizeof a);
        a._arrayName = "";
        a._arrayType = VXR_REAL_ARRAY;
        const int n = static_cast<int>(values.size());
        if constexpr (T::kArrayHasDims) {
            auto& b = st.arrayBounds.emplace_back(std::array<int, 2>{0, n - 1});
            a._digID = -1;
            a._numDims = 1;
            a._pLeftBounds = &b[0];
            a._pRightBounds = &b[1];
        } else {
            a._leftBound = 0;
            a._rightBound = n - 1;
        }
        a._boundsSet = n > 0; // an empty array has no bounds
        a._contentsModified = 1;
        a._dataLen = n;
        a._data._pReal = data.data();
        return &a;
    }

    // What keeps a number from an integer parameter (the end of its message),
    // or "" when it is a value of the type.
    static std::string integerFault(double v) {
        const std::string type = " for an integer (its type holds " + std::to_string(INT_MIN) + " to " +
                                 std::to_string(INT_MAX) + ")";
        if (v > INT_MAX) return " is too large" + type;
        if (v < INT_MIN) return " is too small" + type;
        if (v != std::floor(v)) return " is not a whole number (the parameter is an integer)";
        return "";
    }

    // The assignments of an instance line, typed by the parameter table.
    static std::vector<typename T::PAssn> assignments(State& st, const std::string& instance,
                                                      const std::vector<ParamValue>& params,
                                                      const std::vector<ParamInfo>& table) {
        std::vector<typename T::PAssn> assn(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const ParamValue& p = params[i];
            auto& a = assn[i];
            a.assnName = p.name.c_str();
            const ParamInfo* info = nullptr;
            for (auto& pi : table)
                if (pi.name == p.name) info = &pi;
            if (p.isString) {
                a.paramType = VXR_STRING_PARAM;
                a.paramVal.strval = p.text.c_str();
            } else if (p.isArray) {
                a.paramType = VXR_ARRAY_OF_REAL_PARAM;
                a.paramVal.pArrayVal = hostArray(st, p.values);
            } else if (info && info->type == VXR_INT_PARAM) {
                if (const std::string fault = integerFault(p.number); !fault.empty())
                    throw SimError("parameter '" + p.name + "' of instance '" + shown(instance) + "' = " +
                                   numberText(p.number) + fault);
                a.paramType = VXR_INT_PARAM;
                a.paramVal.ival = static_cast<int>(p.number);
            } else {
                a.paramType = VXR_REAL_PARAM;
                a.paramVal.dval = p.number;
            }
        }
        return assn;
    }

    // The error the module reported, from message `first` on, about
    // parameter `name` ("parameter 'NAME' = VALUE is out of range RANGE"):
    // its index, or SIZE_MAX when it reported none.
    static size_t rangeReport(const I& s, size_t first, const std::string& name) {
        const std::string head = "parameter '" + name + "' = ";
        const auto& messages = s.host->messages;
        for (size_t i = first; i < messages.size(); ++i) {
            const Message& m = messages[i];
            if (m.severity == MessageTypeE_ERROR && m.text.compare(0, head.size(), head) == 0) return i;
        }
        return SIZE_MAX;
    }

    // Throws SimError naming the parameters the module finds out of range,
    // with value and range where the module's report gives them, and every
    // value it refuses besides (an error and a request to stop), in one form
    // whatever the library: "instance 'N1': TEXT; TEXT".
    static void checkRange(I& s, const typename T::Desc* desc, Inst* inst) {
        if (!desc->pCheckRange) return;
        const int cap = 32;
        std::vector<Inst*> insts(cap);
        std::vector<char*> strs(cap);
        typename T::ELog log{0, cap, insts.data(), strs.data()};
        const size_t firstMessage = s.host->messages.size();
        {
            CallGuard g(&s);
            desc->pCheckRange(inst, &log);
        }
        if (log.length <= 0 && !s.host->exitRequested) return s.host->checkExit();
        const int n = std::clamp(log.length, 0, cap);
        std::vector<size_t> said = s.host->stopReports();
        std::vector<std::string> unreported; // the logged names without a report
        for (int i = 0; i < n; ++i) {
            const std::string name = strs[i] ? strs[i] : "?";
            const size_t r = rangeReport(s, firstMessage, name);
            if (r == SIZE_MAX) unreported.push_back(name);
            else if (std::find(said.begin(), said.end(), r) == said.end()) said.push_back(r);
        }
        std::sort(said.begin(), said.end());
        std::string text = s.host->failureText(said);
        if (!unreported.empty()) {
            std::string names;
            for (const std::string& name : unreported) names += (names.empty() ? "'" : ", '") + name + "'";
            text += (text.empty() ? "" : "; ") + std::string(unreported.size() > 1 ? "parameters " : "parameter ") +
                    names + " out of range";
        }
        throw SimError("instance '" + shown(s.name()) + "': " + text);
    }

    template <class A> static std::string formatArray(const A* a) {
        if (!a) return "";
        char buf[64];
        std::string s = "[";
        for (int i = 0; i < a->_dataLen; ++i) {
            if (i) s += ", ";
            if (a->_arrayType == VXR_REAL_ARRAY)
                std::snprintf(buf, sizeof buf, "%.6g", a->_data._pReal[i]);
            else
                std::snprintf(buf, sizeof buf, "%d", a->_data._pInt[i]);
            s += buf;
        }
        return s + "]";
    }
    // A parameter's value through the get slots; empty without a slot.
    static std::string readParam(I& s, const typename T::Desc* desc, Inst* inst, const ParamInfo& p) {
        CallGuard g(&s);
        char buf[64];
        switch (p.type) {
        case VXR_REAL_PARAM:
            if (!desc->pGetRealParam) return "";
            std::snprintf(buf, sizeof buf, "%.6g", desc->pGetRealParam(inst, p.location));
            return buf;
        case VXR_INT_PARAM:
            if (!desc->pGetIntParam) return "";
            return std::to_string(desc->pGetIntParam(inst, p.location));
        case VXR_STRING_PARAM: {
            if (!desc->pGetStringParam) return "";
            const char* str = desc->pGetStringParam(inst, p.location);
            return str ? std::string("\"") + str + "\"" : "\"\"";
        }
        case VXR_ARRAY_OF_REAL_PARAM:
            return formatArray(desc->pGetRealArrayParam ? desc->pGetRealArrayParam(inst, p.location) : nullptr);
        case VXR_ARRAY_OF_INT_PARAM:
            return formatArray(desc->pGetIntArrayParam ? desc->pGetIntArrayParam(inst, p.location) : nullptr);
        default:
            return "";
        }
    }

    // The simulator parameters: the netlist's, up to kMaxSimParams, after
    // the transition source scale where the netlist does not set it.
    static void install(I& s, SimIf& sim) {
        if (!s.host->options.simParams.count(kTransitionSourceScale)) s.cold->simParamNames.push_back(kTransitionSourceScale);
        for (auto& kv : s.host->options.simParams) {
            if (static_cast<int>(s.cold->simParamNames.size()) >= kMaxSimParams) break;
            s.cold->simParamNames.push_back(kv.first);
        }
        auto& table = s.params_.simParams;
        fillSimParams<Inst>(table, s.cold->simParamNames, std::make_integer_sequence<int, kMaxSimParams>{});
        sim.numOfSimParams = static_cast<int>(table.size());
        sim.pSimParamArray = table.empty() ? nullptr : table.data();
    }
};

} // namespace vxr::instance
