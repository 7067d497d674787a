// Concatenation items and their replication, string concatenation and
// replication, and the string functions.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "VXR_ParamsData.h"

extern "C" {
// The one empty result of string concatenation and replication; VXR_free
// leaves it alone.
const char VXR_emptyText[1] = "";
}

namespace {

// The host of an instance, or null when there is no instance, so the error helpers can be called
// with a null inst.
VXR_SimInterface* hostOf(VXR_DeviceInst* inst)
{
    return inst ? inst->pSimInterface : nullptr;
}

// Reports the fixed negative-replication text as a fatal user error. It is also used for negative
// item lengths and, in VXR_pSV, for a bad width.
void negativeReplication(VXR_DeviceInst* inst)
{
    VXR_fatalUserError(hostOf(inst), inst, "Attempt to use a negative-valued replication constant.");
}

// Element access of one replication kind: the item type it reads, how an
// element of another numeric item converts, and the item's block of elements.
template <class T>
struct Kind;
template <>
struct Kind<double> {
    static constexpr VXR_DataTypeE type = VXR_REAL_DATA;
    // An integer element is widened to double; a real element is read as is.
    static double get(const VXR_Data& e, int j)
    {
        return e.dataType == VXR_INT_DATA ? static_cast<double>(e.arrayData.pInt[j]) : e.arrayData.pReal[j];
    }
    // Reals and integers may be mixed within one numeric replication.
    static bool reads(VXR_DataTypeE t) { return t == VXR_REAL_DATA || t == VXR_INT_DATA; }
    static double*& block(VXR_Data& e) { return e.arrayData.pReal; }
};
template <>
struct Kind<int> {
    static constexpr VXR_DataTypeE type = VXR_INT_DATA;
    // A real element goes through VXR_truncToIntChecked; an integer element is read as is.
    static int get(const VXR_Data& e, int j)
    {
        return e.dataType == VXR_REAL_DATA ? VXR_truncToIntChecked(e.arrayData.pReal[j]) : e.arrayData.pInt[j];
    }
    static bool reads(VXR_DataTypeE t) { return t == VXR_REAL_DATA || t == VXR_INT_DATA; }
    static int*& block(VXR_Data& e) { return e.arrayData.pInt; }
};
template <>
struct Kind<VXR_StateVar*> {
    static constexpr VXR_DataTypeE type = VXR_STATE_VAR_PTR;
    static VXR_StateVar* get(const VXR_Data& e, int j) { return e.arrayData.ppSV[j]; }
    // State-variable items take only other state-variable items, with no conversion.
    static bool reads(VXR_DataTypeE t) { return t == VXR_STATE_VAR_PTR; }
    static VXR_StateVar**& block(VXR_Data& e) { return e.arrayData.ppSV; }
};

// A zero-length item of the kind, with every other field zeroed: the result of each failed or
// empty case.
template <class T>
VXR_Data emptyItem()
{
    VXR_Data e{};
    e.dataType = Kind<T>::type;
    return e;
}

// {replNum{item_0, ..., item_count-1}}: copy r of the joined items fills
// positions r*L .. r*L + L-1. A negative count or length, or an item the
// kind cannot read, is an ERROR with an empty result; so is a size past
// int or the address space ("Out of memory.").
template <class T>
VXR_Data replicate(VXR_DeviceInst* inst, int replNum, int count, va_list ap)
{
    VXR_Data result = emptyItem<T>();
    if (replNum < 0) {
        negativeReplication(inst);
        return result;
    }
    // A zero or negative item count gives the empty item without any error.
    if (count < 1)
        return result;
    VXR_Data* items = static_cast<VXR_Data*>(VXR_calloc(static_cast<size_t>(count), sizeof(VXR_Data), hostOf(inst),
                                                        inst, nullptr));
    if (!items)
        return result;
    long long joined = 0;
    bool ok = true;
    // Every item is taken from ap even after one fails, so each one is checked and reported.
    for (int i = 0; i < count; ++i) {
        items[i] = va_arg(ap, VXR_Data);
        if (items[i].arrayLen < 0) {
            negativeReplication(inst);
            ok = false;
        } else if (!Kind<T>::reads(items[i].dataType)) {
            VXR_fatalUserError(hostOf(inst), inst, "Concatenation mixes nets and numbers.");
            ok = false;
        } else {
            joined += items[i].arrayLen; // at most count * INT_MAX: no overflow
        }
    }
    const long long total = joined * replNum; // below 2^62
    // A zero replNum, or items that are all empty, leaves total at 0: the result is the empty
    // item, with no error.
    if (ok && total > 0) {
        // arrayLen is an int, and total * sizeof(T) must fit size_t for the allocation.
        if (total > INT_MAX || static_cast<unsigned long long>(total) > SIZE_MAX / sizeof(T)) {
            VXR_fatalUserError(hostOf(inst), inst, "Out of memory.");
        } else if (T* block = static_cast<T*>(
                       VXR_calloc(static_cast<size_t>(total), sizeof(T), hostOf(inst), inst, nullptr))) {
            // k is where item i starts inside one copy. Example: replNum 2, items a (length 2) and
            // b (length 1) give joined 3 and total 6. a[j] goes to j and j+3, and b[0] to 2 and 5,
            // giving a0 a1 b0 a0 a1 b0.
            long long k = 0;
            for (int i = 0; i < count; ++i) {
                const VXR_Data& e = items[i];
                for (int j = 0; e.arrayData.pReal && j < e.arrayLen; ++j)
                    for (int r = 0; r < replNum; ++r)
                        block[k + j + r * joined] = Kind<T>::get(e, j);
                k += e.arrayLen;
            }
            Kind<T>::block(result) = block;
            result.arrayLen = static_cast<int>(total);
        }
    }
    // Only the array of item copies is released here; the result's block is a separate allocation.
    VXR_free(items);
    return result;
}

// A one-element item holding v. When the allocation fails, the item stays empty with length 0.
template <class T>
VXR_Data single(VXR_DeviceInst* inst, T v)
{
    VXR_Data e = emptyItem<T>();
    T* block = static_cast<T*>(VXR_calloc(1, sizeof(T), hostOf(inst), inst, nullptr));
    if (block) {
        *block = v;
        Kind<T>::block(e) = block;
        e.arrayLen = 1;
    }
    return e;
}

} // namespace

extern "C" {

VXR_Data VXR_Real(VXR_DeviceInst* pParent, double x)
{
    return single(pParent, x);
}

VXR_Data VXR_Int(VXR_DeviceInst* pParent, int n)
{
    return single(pParent, n);
}

// The items follow count as VXR_Data values, and replicate reads them all from ap before va_end.
VXR_Data VXR_RealReplicate(VXR_DeviceInst* pParent, int replNum, int count, ...)
{
    va_list ap;
    va_start(ap, count);
    const VXR_Data e = replicate<double>(pParent, replNum, count, ap);
    va_end(ap);
    return e;
}

VXR_Data VXR_IntReplicate(VXR_DeviceInst* pParent, int replNum, int count, ...)
{
    va_list ap;
    va_start(ap, count);
    const VXR_Data e = replicate<int>(pParent, replNum, count, ap);
    va_end(ap);
    return e;
}

#if VXR_REVISION == 187

VXR_Data VXR_pSV(VXR_DeviceInst* pParent, VXR_StateVar* pSV, int* pWidth)
{
    // Without a width, the item holds pSV itself as its one element.
    if (!pWidth)
        return single(pParent, pSV);
    VXR_Data e = emptyItem<VXR_StateVar*>();
    // A zero or negative width, or a null pSV, is reported with the negative-replication error and
    // gives the empty item.
    if (*pWidth <= 0 || !pSV) {
        negativeReplication(pParent);
        return e;
    }
    const int n = *pWidth;
    // Example: a width of 3 gives a block of 3 pointers copied from pSV onward, with arrayLen 3.
    auto* block = static_cast<VXR_StateVar**>(
        VXR_malloc(static_cast<size_t>(n) * sizeof(VXR_StateVar*), hostOf(pParent), pParent, nullptr));
    if (block) {
        // pSV is the first of n consecutive slots of a vector's element array.
        memcpy(block, reinterpret_cast<VXR_StateVar**>(pSV), static_cast<size_t>(n) * sizeof(VXR_StateVar*));
        e.arrayData.ppSV = block;
        e.arrayLen = n;
    }
    return e;
}

VXR_Data VXR_pSV_Replicate(VXR_DeviceInst* pParent, int replNum, int count, ...)
{
    va_list ap;
    va_start(ap, count);
    const VXR_Data e = replicate<VXR_StateVar*>(pParent, replNum, count, ap);
    va_end(ap);
    return e;
}

// Both bitwise forms only warn and return 0; their other arguments are not read.
int VXR_BitwiseConcatenate(VXR_DeviceInst* pParent, int, ...)
{
    VXR_Message(hostOf(pParent), pParent, nullptr, MessageTypeE_WARNING,
                "Bitwise concatenation within the analog domain is not currently supported.");
    return 0;
}

int VXR_BitwiseReplicate(VXR_DeviceInst* pParent, int, int)
{
    VXR_Message(hostOf(pParent), pParent, nullptr, MessageTypeE_WARNING,
                "Bitwise replication within the analog domain is not currently supported.");
    return 0;
}

// Null arguments count as empty text. Each step allocates a fresh len + add + 1 block and frees
// the previous one. If an allocation fails, the text becomes null, the loop stops and null is
// returned. A negative count gives null, zero gives the shared empty text, and one gives a fresh
// copy.
char* VXR_StringConcatenate(VXR_DeviceInst* pParent, int count, ...)
{
    if (count < 0)
        return nullptr;
    if (count == 0)
        return const_cast<char*>(VXR_emptyText);
    va_list ap;
    va_start(ap, count);
    const char* first = va_arg(ap, const char*);
    char* text = VXR_strdup(first ? first : "", hostOf(pParent), pParent);
    size_t len = text ? strlen(text) : 0;
    for (int i = 1; text && i < count; ++i) {
        const char* next = va_arg(ap, const char*);
        const size_t add = next ? strlen(next) : 0;
        char* joined = static_cast<char*>(VXR_calloc(len + add + 1, 1, hostOf(pParent), pParent, nullptr));
        if (joined) {
            memcpy(joined, text, len);
            memcpy(joined + len, next ? next : "", add);
            len += add;
        }
        VXR_free(text);
        text = joined;
    }
    va_end(ap);
    return text;
}

// An empty orig returns the shared empty text before replNum's sign is checked, so a negative
// replNum with empty text gives the empty text without an error. Example: "ab" with 3 gives a
// 7-byte block holding "ababab".
char* VXR_StringReplicate(VXR_DeviceInst* pParent, int replNum, const char* orig)
{
    const size_t len = orig ? strlen(orig) : 0;
    if (len == 0 || replNum == 0)
        return const_cast<char*>(VXR_emptyText);
    if (replNum < 0) {
        negativeReplication(pParent);
        return const_cast<char*>(VXR_emptyText);
    }
    // This check keeps len * replNum + 1 within size_t.
    if (len > (SIZE_MAX - 1) / static_cast<size_t>(replNum)) {
        VXR_fatalUserError(hostOf(pParent), pParent, "Out of memory.");
        return const_cast<char*>(VXR_emptyText);
    }
    char* text = static_cast<char*>(
        VXR_calloc(len * static_cast<size_t>(replNum) + 1, 1, hostOf(pParent), pParent, nullptr));
    for (int r = 0; text && r < replNum; ++r)
        memcpy(text + static_cast<size_t>(r) * len, orig, len);
    return text;
}

// Null counts as length 0, and a length past INT_MAX is clamped to INT_MAX.
int VXR_rfc_len(VXR_DeviceInst*, const char* str)
{
    if (!str)
        return 0;
    const size_t n = strlen(str);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// i1 and i2 are inclusive character indices, and i2 must be below the text's length. Example:
// "hello" with 1 and 3 gives n = 3 and "ell".
const char* VXR_rfc_substr(VXR_DeviceInst* pParent, const char* str, int i1, int i2)
{
    if (i1 < 0 || !str || i1 > i2 || static_cast<size_t>(i2) >= strlen(str))
        return VXR_strdup("", hostOf(pParent), pParent); // a fresh empty text
    const size_t n = static_cast<size_t>(i2) - static_cast<size_t>(i1) + 1;
    char* s = static_cast<char*>(VXR_calloc(n + 1, 1, hostOf(pParent), pParent, nullptr));
    if (s)
        memcpy(s, str + i1, n);
    return s;
}

// Parses the leading number as strtod does; a null text or one with no number gives 0.0.
double VXR_rfc_atoreal(VXR_DeviceInst*, const char* str)
{
    return str ? strtod(str, nullptr) : 0.0;
}

#endif // VXR_REVISION == 187

} // extern "C"
