// Files, messages and the other requests a module makes of its host:
// temperature, analysis masks, random numbers, stopping.
#pragma once

#include "vxrhost/instance/InstanceBase.h"
#include "vxrhost/instance/Revision.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace vxr::instance {

template <int R> class ModelInstance;

// Maps an analysis name to bit i of its place in the list, so "tran" gives 1 << 3 = 8 and "static"
// gives 1 << 5 = 32; a null or unknown name gives 0.
inline unsigned long analysisBit(const char* name) {
    static const char* names[] = {"ac", "dc", "noise", "tran", "ic", "static", "nodeset", "hb", "env", "pss"};
    for (int i = 0; i < 10; ++i)
        if (name && std::strcmp(name, names[i]) == 0) return 1ul << i;
    return 0;
}

template <int R> struct FileServices {
    using T = Rev<R>;
    using I = ModelInstance<R>;
    using Inst = typename T::Inst;
    using SimIf = typename T::SimIf;
    using Ldr = typename T::Ldr;

    // Finds the instance through the simulator interface when there is one, else through the
    // instance record alone.
    static I* of(Inst* inst, SimIf* sim) { return sim ? I::self(sim) : I::self(inst, nullptr); }

    // Asked in every load: the instance whose call is running is at hand,
    // where the table's owner field lies on a line the load reads nothing else from.
    static double cbGetTemperature(Inst* inst, SimIf* sim) {
        // g_current, when set, wins over the lookup; the option is shifted by 273.15, so a temp
        // option of 27 reads back as 300.15.
        const InstanceBase* s = g_current ? g_current : of(inst, sim);
        return s->host->options.temp + 273.15;
    }
    // An integrator asks for the static-analysis mask when it is made; where
    // the instance record cannot say so, that marks its history as taken
    // from the latest load.
    static unsigned long cbFormMask(SimIf* sim, int count, ...) {
        // The count must equal the number of names passed after it, since va_arg cannot tell where
        // they end.
        va_list ap;
        va_start(ap, count);
        // Bits of all names are ORed, so ("tran", "static") gives 8 | 32 = 40; unknown names add
        // nothing.
        unsigned long m = 0;
        bool asksStatic = false;
        for (int i = 0; i < count; ++i) {
            const char* name = va_arg(ap, const char*);
            m |= analysisBit(name);
            asksStatic = asksStatic || (name && std::strcmp(name, "static") == 0);
        }
        va_end(ap);
        // Only for revisions without kFlagsAcceptLoad, and only when one of the names is exactly
        // "static".
        if constexpr (!T::kFlagsAcceptLoad)
            if (I* s = asksStatic ? of(nullptr, sim) : nullptr) s->cold->historyFromLoad = true;
        return m;
    }
    static void cbMessage(VXR_MessageTypeE type, const char* text, Inst* inst, SimIf* sim) {
        I* s = of(inst, sim);
        // Trailing newlines are stripped; a message that is empty after that is dropped rather
        // than posted.
        std::string t = text ? text : "";
        while (!t.empty() && t.back() == '\n') t.pop_back();
        if (t.empty()) return;
        // The module instance's own name is used when it has one, else the host instance's name.
        if (s) s->host->message(type, t, inst && inst->instName ? inst->instName : s->name(), s->where());
    }
    static void cbProhibitConvergence(Inst* inst, SimIf* sim) {
        I* s = of(inst, sim);
        if (s && s->ctx) s->ctx->prohibitConvergence = true;
    }
    // The seed is cast to unsigned, so a negative seed wraps to a large one.
    static void cbSeedRand(SimIf* sim, int seed) { I::self(sim)->host->rng.seed(static_cast<unsigned>(seed)); }
    static int cbRand(SimIf* sim) { return I::self(sim)->host->rng(); }
    static void cbSystemRequest(const char* req, int code, Inst* inst, Ldr*, SimIf* sim) {
        I* s = of(inst, sim);
        s->host->systemRequest(req ? req : "", code, inst && inst->instName ? inst->instName : s->name(), s->name(),
                               s->where());
    }
    static const char* cbComposeFullName(Inst* inst) { return inst ? inst->instName : ""; }

    // ---- files: descriptors 1 and 2 are stdout and stderr, 3 on the
    // instance's own files ----
    static FILE* file(I* s, int fd) {
        if (fd == 1) return stdout;
        if (fd == 2) return stderr;
        // Descriptor 3 maps to files[0]; descriptors 0 and below 3 other than 1 and 2 fail the fd
        // >= 3 test and give nullptr.
        size_t i = static_cast<size_t>(fd - 3);
        return (fd >= 3 && i < s->cold->files.size()) ? s->cold->files[i] : nullptr;
    }
    static int cbFileOpen(const char* name, const char* mode, FILE** stream, const char** openMode, int, Inst* inst, SimIf* sim) {
        I* s = of(inst, sim);
        // A null or empty mode opens for writing.
        const char* m = (mode && *mode) ? mode : "w";
        FILE* f = name ? std::fopen(name, m) : nullptr;
        if (!f) {
            s->host->message(MessageTypeE_WARNING, std::string("cannot open file '") + (name ? name : "") + "'", s->name());
            return 0;
        }
        s->cold->files.push_back(f);
        if (stream) *stream = f;
        // Only the first letter is reported, so "r+" reads back as "r", "a+" as "a" and anything
        // else as "w".
        if (openMode) *openMode = m[0] == 'r' ? "r" : (m[0] == 'a' ? "a" : "w");
        // Size plus two makes the first file opened descriptor 3, matching the fd - 3 index in
        // file().
        return static_cast<int>(s->cold->files.size()) + 2;
    }
    static void cbFileClose(int fd, Inst* inst, SimIf* sim) {
        I* s = of(inst, sim);
        // The slot is nulled, not erased, so later descriptors keep their index and a second close
        // of the same descriptor does nothing.
        if (fd >= 3 && static_cast<size_t>(fd - 3) < s->cold->files.size() && s->cold->files[fd - 3]) {
            std::fclose(s->cold->files[fd - 3]);
            s->cold->files[fd - 3] = nullptr;
        }
    }
    static void cbFileWrite(int fd, const char* text, Inst* inst, SimIf* sim) {
        if (FILE* f = file(of(inst, sim), fd); f && text) std::fputs(text, f);
    }
    static int cbFileScanf(int fd, const char* format, void* target, Inst* inst, SimIf* sim) {
        FILE* f = file(of(inst, sim), fd);
        // Reading from stdout or stderr is refused, as are closed descriptors.
        if (!f || !format || fd < 3) return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // At most one target is passed, so the format is given one pointer to fill, or none when
        // target is null.
        return target ? std::fscanf(f, format, target) : std::fscanf(f, format);
#pragma GCC diagnostic pop
    }
    static void cbFileFlush(int fd, Inst* inst, SimIf* sim) {
        if (FILE* f = file(of(inst, sim), fd)) std::fflush(f);
    }
    // Seeks from the start of the file; a null stream gives -1.
    static int cbFileSeek(FILE* f, long pos, Inst*, SimIf*) { return f ? std::fseek(f, pos, SEEK_SET) : -1; }
    static long cbFileTell(FILE* f, Inst*, SimIf*) { return f ? std::ftell(f) : -1; }

    // Points every file, message, random and temperature slot of the simulator interface at this
    // revision's callbacks.
    static void install(SimIf& sim) {
        sim.pGetTemperature = &cbGetTemperature;
        sim.pFormAnalysisQueryMask = &cbFormMask;
        sim.pMessage = &cbMessage;
        sim.pProhibitConvergence = &cbProhibitConvergence;
        sim.pSeedRand = &cbSeedRand;
        sim.pRand = &cbRand;
        sim.pSystemRequest = &cbSystemRequest;
        sim.pFileOpen = &cbFileOpen;
        sim.pFileClose = &cbFileClose;
        sim.pFileWrite = &cbFileWrite;
        sim.pFileScanf = &cbFileScanf;
        sim.pFileFlush = &cbFileFlush;
        sim.pFileSeek = &cbFileSeek;
        sim.pFileTell = &cbFileTell;
        sim.pComposeFullName = &cbComposeFullName;
    }
};

} // namespace vxr::instance
