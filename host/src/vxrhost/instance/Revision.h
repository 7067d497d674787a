// The interface revisions a model library may implement (1.87, 1.60, 1.42):
// the record types of each, and every choice the host makes by revision.
// The rest of the instance adapter asks these traits, never the number.
#pragma once

#include "VXR_Interface.h"

namespace vxr::instance {

// How a module reports a noise contribution: through a right-hand-side
// handle, a pair of state variables, or not at all.
enum class NoiseSlot { Handle, StatePair, None };

template <int R> struct Rev;
#define VXR_HOST_REV_TYPES(P)                                       \
    using SV = P##StateVar;                                         \
    using Inst = P##DeviceInst;                                     \
    using SimIf = P##SimInterface;                                  \
    using Ldr = P##ContribLoader;                                   \
    using Desc = P##ModuleDescriptor;                               \
    using Manifest = P##LibraryManifest;                            \
    using PDesc = P##ParamDesc;                                     \
    using PAssn = P##ParamAssn;                                     \
    using BInfo = P##BranchInfo;                                    \
    using NInfo = P##NodalInfo;                                     \
    using ELog = P##ErrorLog;                                       \
    using Disc = P##DisciplineDescriptor;                           \
    using SimParam = P##SimParam;                                   \
    using LimitDesc = P##LimitFunctionDescriptor;                   \
    using Array = P##Array;                                         \
    using OpState = P##GenericOperatorState;                        \
    using EventDesc = P##EventDesc;                                 \
    using SVPair = P##StateVarPairT;                                \
    using GetManifestFn = P##GetLibraryManifestFn;

template <> struct Rev<187> {
    VXR_HOST_REV_TYPES(VXR187_)
    static constexpr int kNumber = 187;
    // Loader slots take the device instance as their last argument.
    static constexpr bool kLoaderTakesInst = true;
    // pCreateInstance takes two trailing flags; a short terminal list is
    // passed without width records (the module binds the rest unconnected).
    static constexpr bool kCreateHasFlags = true;
    static constexpr bool kShortListWithoutWidths = true;
    static constexpr bool kHasDestroy = true;
    // Branches, nodal information and topology reported after finalize;
    // the analog initial block run at each analysis's start.
    static constexpr bool kReportsBranches = true;
    static constexpr bool kHasAnalogInitial = true;
    static constexpr NoiseSlot kNoise = NoiseSlot::Handle;
    // Arrays carry dimension bounds by pointer (else inline bounds).
    static constexpr bool kArrayHasDims = true;
    // Time-step requests, operator-row entries, source level, integrator
    // steps and z-transform loads (else breakpoints and pole-residue branches).
    static constexpr bool kHasTimeControl = true;
    static constexpr bool kHasPoleResidue = false;
    static constexpr bool kPoleResFreeSelf = false;
    static constexpr bool kPoleResFreeSlot = false;
    static constexpr bool kHasFreeDelaySlot = false;
    // Transition and slew objects made by the host.
    static constexpr bool kHostWaveforms = false;
    // Default kinds 7 and 8 are the pole-residue tolerances.
    static constexpr bool kPoleResDefaults = false;
    // The instance record says whether its accept needs a load at the
    // accepted point (needPreAcceptLoad); else the host infers it from what
    // the instance makes (an integrator asks for the static-analysis mask).
    static constexpr bool kFlagsAcceptLoad = true;
};

template <> struct Rev<160> {
    VXR_HOST_REV_TYPES(VXR160_)
    static constexpr int kNumber = 160;
    static constexpr bool kLoaderTakesInst = false;
    static constexpr bool kCreateHasFlags = false;
    static constexpr bool kShortListWithoutWidths = false;
    static constexpr bool kHasDestroy = true;
    static constexpr bool kReportsBranches = false;
    static constexpr bool kHasAnalogInitial = false;
    static constexpr NoiseSlot kNoise = NoiseSlot::StatePair;
    static constexpr bool kArrayHasDims = false;
    static constexpr bool kHasTimeControl = false;
    static constexpr bool kHasPoleResidue = true;
    static constexpr bool kPoleResFreeSelf = true;
    static constexpr bool kPoleResFreeSlot = false;
    static constexpr bool kHasFreeDelaySlot = false;
    static constexpr bool kHostWaveforms = false;
    static constexpr bool kPoleResDefaults = true;
    static constexpr bool kFlagsAcceptLoad = false;
};

template <> struct Rev<142> {
    VXR_HOST_REV_TYPES(VXR142_)
    static constexpr int kNumber = 142;
    static constexpr bool kLoaderTakesInst = false;
    static constexpr bool kCreateHasFlags = false;
    static constexpr bool kShortListWithoutWidths = false;
    // No destroy slot: instances stay reachable until the process ends.
    static constexpr bool kHasDestroy = false;
    static constexpr bool kReportsBranches = false;
    static constexpr bool kHasAnalogInitial = false;
    static constexpr NoiseSlot kNoise = NoiseSlot::None;
    static constexpr bool kArrayHasDims = false;
    static constexpr bool kHasTimeControl = false;
    static constexpr bool kHasPoleResidue = true;
    static constexpr bool kPoleResFreeSelf = false;
    static constexpr bool kPoleResFreeSlot = true;
    static constexpr bool kHasFreeDelaySlot = true;
    static constexpr bool kHostWaveforms = true;
    static constexpr bool kPoleResDefaults = true;
    static constexpr bool kFlagsAcceptLoad = false;
};
#undef VXR_HOST_REV_TYPES

// A loader slot's function: with the trailing device-instance argument
// where the revision passes one.
#define VXR_REV_LOADER(T, fn)                                                           \
    [] {                                                                                \
        if constexpr (T::kLoaderTakesInst) return &fn<typename T::Inst*>;               \
        else return &fn<>;                                                              \
    }()

} // namespace vxr::instance
