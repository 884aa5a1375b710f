#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <absl/functional/function_ref.h>

#include "ozmin-safe/ozmin_vm/heap/gc/compaction_lists.h"
#include "ozmin-safe/ozmin_vm/heap/gc/gc_kind.h"
#include "ozmin-safe/ozmin_vm/heap/gc/heap_bits.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::gc {

class Marker;

// The kinds whose dead records the sweep removes: the heap numbers and big integers, which hold
// no edges of their own, are named by values alone and key no table by their numbers (maps hash
// them by what they hold); the heap strings and symbols, named by values, property keys and
// binding names (the string table, the shapes' transition tables and the lookup caches' key
// table are rebuilt; see `push_keys_of_kept_storage` for the ones that always stay); the ordinary
// objects (arguments objects among them) and arrays, whose element vectors are swept with them;
// the executables and source-code records, the declarative, function, object and private
// environments, the promise reactions, await reactions and promise groups, named by handles in
// records, frames and root slots that the edge and root visits all reach; the functions of
// every kind, errors, iterators, primitive wrappers, dates, proxies, regular expressions,
// generators, Maps, Sets, the weak kinds and promises, named by values, whose numbers the
// identity-keyed tables (Map and Set indexes, weak tables, root shapes, lookup-cache holders)
// follow; typed arrays (their offset and length side tables re-keyed), array buffers and data
// views; the realms (every realm is a root, so none is removed, and their runs of intrinsics
// move whole), the global and module environments, the scripts, the module records, module
// requests and namespace objects, named by handles and [[ScriptOrModule]] numbers that the
// edge and root visits reach; and the shapes (with the key vectors no kept shape names), whose
// words objects, executables, realms, the arguments shapes and the lookup caches hold, and
// whose parents, children and root shapes the shapes name (`sweep_shape_words`).
std::array<Compacted, gc_kind_count> swept_kinds();
// Pushes, as roots, what the heap names by fixed number, dead or alive: the built-in names
// and well-known symbols, the string and symbol edges of every record of a kind the sweep
// keeps whole (a record of a kept kind is never left naming a removed key), shape 1 (the
// placeholder records' shape), each realm's first root shape and the arguments shapes. Marking
// before a sweep and the verifier's marking run it.
void push_keys_of_kept_storage(Marker& marker, Heap& heap);
// The same kinds as flags, for the marker's WeakRef targets.
std::array<bool, gc_kind_count> swept_kind_flags();

// The bytes of records a sweep may remove from a vector and still keep their room: the
// collection threshold's floor, about what one cycle of allocation makes.
inline constexpr uint64_t kept_cycle_bytes = 0x200000;

// The capacity a vector of `length` records of `record_size` bytes keeps after a sweep, from
// room for `capacity`, when it held `peak` records before the sweep (0: not known): when the
// free room exceeds half the length and holds at least 4096 bytes, length + length / 4 (0
// frees the buffer), or the peak when that is more and the sweep removed at most
// `kept_cycle_bytes` of records; otherwise the capacity stays. Never above the capacity. A
// vector that shrinks and grows again does not reallocate at every collection, and one that
// a program fills and empties at each cycle keeps its room for the next.
size_t capacity_after_sweep(size_t length, size_t capacity, size_t record_size, size_t peak = 0);

// The edge visitor of the sweep: every value and handle it is given is rewritten to its
// record's new index, or to index 0 (a none handle) when the record was removed. Kept records
// never name removed ones, so for them this is the strong rule; dead records of the kinds that
// keep their records are left naming nothing that is gone.
struct RewriteEdges {
    CompactionLists const& lists;

    void operator()(Value& value) const
    {
        uint8_t tag = value.raw_tag();
        if (!tag_names_record(tag)) {
            return;
        }
        CompactionList const& list = lists[kind_of_tag(tag)];
        uint32_t index = value.index();
        if (index != 0 && !list.is_identity()) {
            value = Value::heap(ValueTag(tag), list.shift_weak_index(index));
        }
    }
    template<typename Kind> void operator()(BaseIndex<Kind>& handle) const
    {
        handle = lists[GcKindOf<Kind>::value].shift_weak(handle);
    }
};

// What one sweep removed.
struct SweepFigures {
    uint64_t removed_records { 0 };
    // Element vectors of removed objects and arrays, and ones left behind by growth.
    uint64_t removed_element_vectors { 0 };
    // Key vectors no kept shape names.
    uint64_t removed_key_vectors { 0 };
};

// The sweep of one collection, from its mark bits: every edge of every record and of the
// element storage, the shapes' prototypes, and every root (`rewrite_roots`, which hands the
// agent's roots to the visitor), is rewritten to the new indexes; weak keys of removed records
// are emptied and their entries dropped, lookup-cache entries found on removed holders
// emptied, and Maps and Sets rebuild their indexes before their next keyed read; then the
// swept kinds' vectors are compacted in place and their capacity lowered by
// `capacity_after_sweep`. The element vectors no kept object or array names and the key
// vectors no kept shape names go first (`sweep_element_stores`, `sweep_key_stores`). Nothing
// more is done when every record of the swept kinds is marked.
SweepFigures sweep(Heap& heap, HeapBits const& bits, absl::FunctionRef<void(RewriteEdges const&)> rewrite_roots);

// The verifier's check after a sweep, from the bits of a second marking: every record of a
// swept kind is reachable (none names freed space and nothing dead stayed), and the ranges
// match the vectors. A failure stops the engine.
void check_swept_kinds_reached(Heap& heap, HeapBits const& bits);

// The verifier's check of the tables the sweep rebuilds: the string table finds each of its
// strings by its text under its own number, the lookup caches' key table finds each key, each
// shape's transitions find their children (whose parent it is) and the prototype map finds
// each root shape under its prototype. A failure stops the engine.
void check_keyed_tables(Heap& heap);

}
