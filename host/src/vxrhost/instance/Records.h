// Host-side records a module keeps pointers to: the stamp handles and the
// arena that places one circuit's records together in load order.
#pragma once

#include "vxrhost/Circuit.h"

#include "VXR_Interface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace vxr::instance {

inline bool isMarker(const void* p) {
    auto v = reinterpret_cast<intptr_t>(p);
    return v == VXR_UNCONNECTED_SV_VALUE || v == VXR_NO_NODE_SV_VALUE;
}
// Null, a marker or another address just below null: one comparison.
constexpr uintptr_t kMarkerSpan = 4;
static_assert(VXR_UNCONNECTED_SV_VALUE >= -static_cast<intptr_t>(kMarkerSpan) && VXR_UNCONNECTED_SV_VALUE < 0 &&
              VXR_NO_NODE_SV_VALUE >= -static_cast<intptr_t>(kMarkerSpan) && VXR_NO_NODE_SV_VALUE < 0);
inline bool isNullOrMarker(const void* p) { return reinterpret_cast<uintptr_t>(p) + kMarkerSpan <= kMarkerSpan; }

constexpr uint32_t kRhsMagic = 0x52485348u; // "RHSH"
constexpr uint32_t kJacMagic = 0x4a414348u; // "JACH"

// Host-side stamp handles; the library keeps them as opaque pointers.
struct RhsHandle {
    uint32_t magic = kRhsMagic;
    uint32_t charge = 0; // beside the magic: one load checks both
    int a = -1, b = -1;  // rows; -1 = ground or absent
};
struct JacHandle {
    uint32_t magic = kJacMagic;
    int target = DC_ENTRY; // beside the magic: one load checks both
    int r1 = -1, r2 = -1, c1 = -1, c2 = -1;
    Quartet slots; // the entries' slots in the circuit's pattern
    int top = -1;  // the largest of them
    void setSlots(const Quartet& q) {
        slots = q;
        top = std::max(std::max(q.s11, q.s12), std::max(q.s21, q.s22));
    }
};

static_assert(offsetof(JacHandle, target) == sizeof(uint32_t) && sizeof(int) == sizeof(uint32_t));
static_assert(offsetof(RhsHandle, charge) == sizeof(uint32_t));

// Records a module keeps pointers to (state variables, stamp handles, names),
// placed one after another in creation order in blocks that never move: the
// records of a circuit's instances lie together in the order the load pass
// reads them.
class RecordArena {
public:
    static constexpr size_t kLine = 64;
    static constexpr size_t kMinBlock = 1024;
    static constexpr size_t kMaxBlock = size_t{1} << 20;

    RecordArena() = default;
    RecordArena(const RecordArena&) = delete;
    RecordArena& operator=(const RecordArena&) = delete;
    ~RecordArena() {
        for (Block& b : blocks_) ::operator delete(b.data, std::align_val_t{kLine});
    }

    template <class T> T& make() {
        static_assert(std::is_trivially_destructible_v<T>);
        return *::new (take(sizeof(T), alignof(T))) T();
    }
    const char* copy(const std::string& s) {
        char* p = static_cast<char*>(take(s.size() + 1, 1));
        std::memcpy(p, s.c_str(), s.size() + 1);
        return p;
    }

private:
    struct Block {
        std::byte* data;
        size_t size;
    };
    void* take(size_t size, size_t align) {
        size_t at = blocks_.empty() ? 0 : (pos_ + align - 1) & ~(align - 1);
        if (blocks_.empty() || at + size > blocks_.back().size) {
            const size_t last = blocks_.empty() ? 0 : blocks_.back().size;
            addBlock(std::max(size, std::clamp(2 * last, kMinBlock, kMaxBlock)));
            at = 0;
        }
        pos_ = at + size;
        return blocks_.back().data + at;
    }
    void addBlock(size_t bytes) {
        bytes = (bytes + kLine - 1) & ~(kLine - 1);
        blocks_.push_back({static_cast<std::byte*>(::operator new(bytes, std::align_val_t{kLine})), bytes});
        pos_ = 0;
    }
    std::vector<Block> blocks_;
    size_t pos_ = 0; // first free byte of the last block
};

// The records of one circuit's model instances, shared by them: what every
// load reads, and the names and branch records besides.
struct CircuitRecords {
    RecordArena hot, cold;
};
// Called with g_libMutex held; the circuit's instances keep its records alive.
inline std::shared_ptr<CircuitRecords> circuitRecords(const Circuit& c) {
    static auto* byCircuit = new std::map<const Circuit*, std::weak_ptr<CircuitRecords>>;
    std::erase_if(*byCircuit, [](const auto& kv) { return kv.second.expired(); });
    std::weak_ptr<CircuitRecords>& w = (*byCircuit)[&c];
    std::shared_ptr<CircuitRecords> r = w.lock();
    if (!r) {
        r = std::make_shared<CircuitRecords>();
        w = r;
    }
    return r;
}

} // namespace vxr::instance
