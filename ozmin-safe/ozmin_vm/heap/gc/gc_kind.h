#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/kinds.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm::gc {

// The record kinds the collector numbers: the kind list's kinds in its order, then the heap's
// own storage that records share (shapes). One mark-bit range, one work queue and one
// compaction list each. Kinds without records yet have an empty range, so any index of theirs
// lies past it.
enum class GcKind : uint8_t {
#define OZMIN_VM_GC_KIND(suffix, Kind, ...) Kind,
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_KIND)
#undef OZMIN_VM_GC_KIND
        ObjectShape,
};

inline constexpr size_t gc_kind_count = size_t(GcKind::ObjectShape) + 1;

// The collector's kind of each handle type.
template<typename Kind> struct GcKindOf;
#define OZMIN_VM_GC_KIND_OF(suffix, Kind, ...)                                                                         \
    template<> struct GcKindOf<kinds::Kind> {                                                                          \
        static constexpr GcKind value = GcKind::Kind;                                                                  \
    };
OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_KIND_OF)
#undef OZMIN_VM_GC_KIND_OF

namespace detail {
inline constexpr uint8_t no_kind = 0xFF;

constexpr std::array<uint8_t, 256> make_kind_of_tag()
{
    std::array<uint8_t, 256> table {};
    table.fill(no_kind);
#define OZMIN_VM_GC_TAG(suffix, Kind, printed, TagName, tag, ...) table[tag] = uint8_t(GcKind::Kind);
    OZMIN_VM_VALUE_KINDS(OZMIN_VM_GC_TAG)
#undef OZMIN_VM_GC_TAG
#define OZMIN_VM_GC_TYPED_TAG(TagName, tag) table[tag] = uint8_t(GcKind::TypedArray);
    OZMIN_VM_TYPED_ARRAY_TAGS(OZMIN_VM_GC_TYPED_TAG)
#undef OZMIN_VM_GC_TYPED_TAG
    // Arguments objects are ordinary objects under a tag of their own.
    table[uint8_t(ValueTag::Arguments)] = uint8_t(GcKind::OrdinaryObject);
    return table;
}
inline constexpr std::array<uint8_t, 256> kind_of_tag = make_kind_of_tag();
}

// Whether values of `tag` name a record (the inline tags and the empty value do not).
constexpr bool tag_names_record(uint8_t tag) { return detail::kind_of_tag[tag] != detail::no_kind; }
// The kind a value of a record-naming `tag` names.
constexpr GcKind kind_of_tag(uint8_t tag) { return GcKind(detail::kind_of_tag[tag]); }

}
