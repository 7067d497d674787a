// Opening a model library and the per-revision adapter behind ModelLibrary.
#include "vxrhost/ModelLibrary.h"
#include "vxrhost/ShownText.h"
#include "vxrhost/LibraryFile.h"
#include "vxrhost/instance/ModelInstance.h"

#include "VXR_Interface.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <sstream>
#include <stdlib.h>

namespace vxr {

namespace {

using instance::g_libMutex;
using instance::ModelInstance;
using instance::Rev;

// ---- The per-revision library adapter ------------------------------------------------

template <int R> class LibraryImpl final : public ModelLibrary {
    using T = Rev<R>;

public:
    // Copies the text fields of the manifest and of its first module into the base class's
    // members, and throws before any instance exists when the module is missing or lacks an entry
    // point; only pModules[0] is ever used.
    LibraryImpl(const std::string& path, const VXR_LibraryVersion* v, const typename T::Manifest* m) : manifest_(m) {
        path_ = path;
        revision_ = R;
        versionText_ = v->revision ? v->revision : "?";
        if (v->fullRevision) versionText_ += std::string(" (") + v->fullRevision + ")";
        buildId_ = m->buildId ? m->buildId : "";
        if (m->numOfModules < 1 || !m->pModules) throw SimError("library '" + shownPath(path) + "' holds no module");
        desc_ = &m->pModules[0];
        moduleName_ = desc_->moduleName ? desc_->moduleName : "";
        // Terminal names come from the first numOfTerminals entries; a missing array or a null
        // entry shows as "?".
        for (int i = 0; i < desc_->numOfTerminals; ++i)
            terminals_.push_back(desc_->terminalNames && desc_->terminalNames[i] ? desc_->terminalNames[i] : "?");
        // Parameters end at numOfParams or at the first entry typed VXR_INVALID_PARAM, whichever
        // comes first, so no entry after an invalid one is read.
        if (desc_->paramDescArray)
            for (int i = 0; i < desc_->numOfParams && desc_->paramDescArray[i].paramType != VXR_INVALID_PARAM; ++i) {
                auto& p = desc_->paramDescArray[i];
                params_.push_back({p.name ? p.name : "", static_cast<int>(p.paramType), p.paramLocation});
            }
        if (!desc_->pCreateInstance || !desc_->pFinalizeTopology || !desc_->pSetStamp || !desc_->pGenLoad)
            throw SimError("library '" + shownPath(path) + "': module '" + moduleName_ + "' lacks a required entry point");
    }

    std::unique_ptr<Element> makeInstance(Circuit& c, const std::string& name, const std::vector<int>& nodes,
                                          const std::vector<ParamValue>& params) override {
        // Takes the same recursive mutex as open, so no instance is made while another thread
        // loads a library, and a thread that already holds the lock can enter again.
        std::lock_guard<std::recursive_mutex> lk(g_libMutex);
        return std::make_unique<ModelInstance<R>>(c, desc_, name, nodes, params, params_);
    }

    // Finds each parameter's default by making a throwaway instance with no parameter values in a
    // private circuit, with one node named "__" plus each terminal name, then reading every
    // parameter back; echoMessages is off so that instance prints nothing.
    std::vector<ParamDefault> readDefaults() override {
        std::lock_guard<std::recursive_mutex> lk(g_libMutex);
        Circuit c;
        c.host().echoMessages = false;
        std::vector<int> nodes;
        for (auto& t : terminals_) nodes.push_back(c.node("__" + t));
        auto inst = std::make_unique<ModelInstance<R>>(c, desc_, "default", nodes, std::vector<ParamValue>{}, params_);
        std::vector<ParamDefault> out;
        for (auto& p : params_) out.push_back({p, inst->readParam(p)});
        return out;
    }

private:
    const typename T::Manifest* manifest_;
    const typename T::Desc* desc_ = nullptr;
};

} // namespace

// Linear search by exact, case-sensitive name; the first match wins, and nullptr means the library
// has no such parameter.
const ParamInfo* ModelLibrary::findParam(const std::string& name) const {
    for (auto& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

std::shared_ptr<ModelLibrary> ModelLibrary::open(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lk(g_libMutex);
    static std::map<std::string, std::shared_ptr<ModelLibrary>> cache;
    char resolved[PATH_MAX];
    // Keyed by the resolved path, so two spellings of one file share one library object; when
    // realpath fails, the path as given is the key.
    std::string key = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    // Tested after the cache lookup; an empty path is never stored, so it always ends here.
    if (path.empty()) throw SimError("cannot load library '': no file named");
    checkLibraryImage(readLibraryFile(key, path), path);
    // RTLD_NOW resolves every undefined symbol at once, so a missing one fails here with dlerror's
    // text rather than at first call; RTLD_LOCAL keeps this library's symbols from resolving other
    // libraries' references.
    void* h = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        throw SimError("cannot load library '" + shownPath(path) + "': " + (e ? e : "unknown error"));
    }
    // The library stays mapped for the life of the process.
    auto getVersion = reinterpret_cast<const VXR_LibraryVersion* (*)()>(dlsym(h, "getLibraryVersion"));
    // Left untyped until the version picks the manifest function's type for its revision.
    void* getManifest = dlsym(h, "getLibraryManifest");
    if (!getVersion || !getManifest)
        throw SimError("library '" + shownPath(path) + "' does not export getLibraryVersion and getLibraryManifest");
    const VXR_LibraryVersion* v = getVersion();
    if (!v) throw SimError("library '" + shownPath(path) + "': getLibraryVersion returned nothing");
    std::shared_ptr<ModelLibrary> lib;
    // The major and minor numbers pick the adapter, e.g. 1.60 gives LibraryImpl<160>; any other
    // pair is refused.
    if (v->major == 1 && v->minor == 87)
        lib = std::make_shared<LibraryImpl<187>>(key, v, reinterpret_cast<Rev<187>::GetManifestFn>(getManifest)());
    else if (v->major == 1 && v->minor == 60)
        lib = std::make_shared<LibraryImpl<160>>(key, v, reinterpret_cast<Rev<160>::GetManifestFn>(getManifest)());
    else if (v->major == 1 && v->minor == 42)
        lib = std::make_shared<LibraryImpl<142>>(key, v, reinterpret_cast<Rev<142>::GetManifestFn>(getManifest)());
    else
        throw SimError("library '" + shownPath(path) + "': unsupported interface revision " + std::to_string(v->major) + "." +
                       std::to_string(v->minor));
    // Only a library that opened fully is cached, so one that failed is tried again on the next
    // open.
    cache[key] = lib;
    return lib;
}

std::string describeLibrary(ModelLibrary& lib) {
    // Indexed by the parameter's type number; a number outside 0 to 5 prints as "?" below.
    static const char* types[] = {"real", "integer", "string", "real array", "integer array", "invalid"};
    std::ostringstream o;
    o << "library:    " << lib.path() << "\n";
    o << "revision:   " << lib.versionText() << "\n";
    o << "build id:   " << lib.buildId() << "\n";
    o << "module:     " << lib.moduleName() << "\n";
    o << "terminals:  ";
    for (size_t i = 0; i < lib.terminals().size(); ++i) o << (i ? " " : "") << lib.terminals()[i];
    o << "\n";
    // readDefaults makes an instance, so describing a library can throw whatever making one
    // throws.
    auto defs = lib.readDefaults();
    // The name column is at least 4 wide, the width of its heading "name", and widens to the
    // longest parameter name.
    size_t w = 4;
    for (auto& d : defs) w = std::max(w, d.info.name.size());
    o << "parameters: " << defs.size() << "\n";
    char line[512];
    std::snprintf(line, sizeof line, "  %-*s  %-13s  %s\n", static_cast<int>(w), "name", "type", "default");
    o << line;
    for (auto& d : defs) {
        int t = d.info.type;
        std::snprintf(line, sizeof line, "  %-*s  %-13s  %s\n", static_cast<int>(w), d.info.name.c_str(),
                      (t >= 0 && t <= 5) ? types[t] : "?", d.value.empty() ? "-" : d.value.c_str());
        o << line;
    }
    // The parameter records of every interface revision hold a name, a type and
    // a location (1.87 adds an attribute string, which the models leave empty):
    // ranges and units live in each model's own documentation and range check.
    o << "ranges, units: not in the library's records (the model's documentation gives them; "
         "a value out of range is refused when an instance is made)\n";
    return o.str();
}

} // namespace vxr
