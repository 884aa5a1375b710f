#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {
class Heap;
}

namespace ozmin::vm::bytecode {

// The strings of the names and texts one compilation puts in its constant tables, shared by the
// units it compiles: the same name in many functions is made once. A text of eight bytes or more
// is found by a cheap hash of its first and last eight bytes and its length, and checked against
// the string's own text (the heap's string table hashes every byte with its concatenable hash,
// several times dearer). Shorter texts are inline strings, made in place. The strings are rooted: the collector
// renumbers them in place while the compilation runs.
class NameStrings {
public:
    NameStrings(ScopedRoots& roots, Heap& heap)
        : m_heap(heap)
        , m_strings(roots)
    {
    }
    NameStrings(NameStrings const&) = delete;
    NameStrings& operator=(NameStrings const&) = delete;

    // The string of `text` (the heap's own, interned as `Heap::string_from_str` makes it).
    Value string(std::string_view text) { return text.size() <= 7 ? Value::small_string(text) : long_string(text); }

    // The property lookup cache handle of the key that the primitive `value` (a constant of the
    // compilation) names, or none when it names no key without a conversion. Remembered by the
    // value's bits until the next collection, which may renumber heap strings.
    std::optional<uint32_t> lookup_cache_of(Value value);

private:
    Value long_string(std::string_view text);

    Heap& m_heap;
    RootedVector<Value> m_strings;
    // The hash of a text to the position of its string, probed in order and at most half full:
    // the 32-bit slot hash of the text (its slot in any size of table, compared before the text)
    // and the position plus one (0 for a free slot). A text whose slot hash matches another's
    // goes on probing, so both are found again.
    struct PositionEntry {
        uint32_t slot_hash { 0 };
        uint32_t position_plus_one { 0 };
    };
    std::vector<PositionEntry> m_positions;
    void grow_positions();
    // Value bits to lookup cache handle (0 for a value that names no key), made under
    // collection `m_caches_at_collection`. OPTIMIZATION: open addressing on the bits, probed in
    // order and at most half full (a property access asks it once or twice).
    struct CacheEntry {
        uint64_t bits;
        uint32_t handle;
        bool used;
    };
    std::vector<CacheEntry> m_lookup_caches;
    uint32_t m_lookup_cache_count { 0 };
    uint64_t m_caches_at_collection { 0 };
    void grow_lookup_caches();
};

}
