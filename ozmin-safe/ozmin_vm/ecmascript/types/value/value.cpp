/*
 * Builds a 256-entry name table at compile time from the kind lists, and answers tag validity,
 * object-ness and naming from it. Independently of that table, it packs short texts into a value
 * word and compares two values without reading any heap record.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

#include "base/check.h"

namespace ozmin::vm {

namespace {

struct TagInfo {
    uint8_t tag;
    std::string_view name;
};

#define OZMIN_VM_INLINE_TAG_INFO(TagName, tag) { tag, #TagName },
#define OZMIN_VM_KIND_TAG_INFO(suffix, Kind, printed, TagName, tag, ...) { tag, #TagName },
constexpr TagInfo tag_infos[] = { OZMIN_VM_INLINE_TAGS(OZMIN_VM_INLINE_TAG_INFO)
        OZMIN_VM_VALUE_KINDS(OZMIN_VM_KIND_TAG_INFO) OZMIN_VM_TYPED_ARRAY_TAGS(OZMIN_VM_INLINE_TAG_INFO) };
#undef OZMIN_VM_INLINE_TAG_INFO
#undef OZMIN_VM_KIND_TAG_INFO

// A tag missing from the lists keeps an empty name, which is what marks it invalid. The root kinds
// are not fed in, so 128 is invalid here.
struct TagTable {
    std::string_view names[256];
    constexpr TagTable()
    {
        for (auto const& info : tag_infos) {
            names[info.tag] = info.name;
        }
    }
};

constexpr TagTable tag_table;

}

bool is_valid_value_tag(uint8_t tag) { return !tag_table.names[tag].empty(); }

// Relies on the numbering: listed primitives end at 11 and listed objects start at 12. The gap at
// 24 still yields false.
bool is_object_tag(uint8_t tag) { return tag >= uint8_t(ValueTag::Object) && is_valid_value_tag(tag); }

std::string_view value_tag_name(uint8_t tag)
{
    auto name = tag_table.names[tag];
    return name.empty() ? std::string_view("?") : name;
}

Value Value::small_string(std::string_view text)
{
    size_t const size = text.size();
    // Seven bytes fill the word beside the tag; a size of 8 would also make the fill shift 64
    // bits, which is undefined.
    BASE_CHECK(size <= 7);
    // OPTIMIZATION: the bytes are gathered by two overlapping loads instead of a byte loop
    // (the compiler makes an inline string of every name it meets); unused bytes are 0xFF.
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    uint64_t payload = ~uint64_t(0);
    if (size >= 4) {
        uint32_t first = 0;
        uint32_t last = 0;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + size - 4, 4);
        // For "abcde", `first` holds abcd and `last` holds bcde shifted by 8 bits; the shared
        // bytes agree, so OR is harmless, and the fill starts at bit 40.
        payload = (uint64_t(first) | (uint64_t(last) << (8 * (size - 4)))) | (~uint64_t(0) << (8 * size));
    } else if (size > 0) {
        // Sizes 1 and 2 read a byte twice into the same position, so no further branch is needed.
        payload = uint64_t(bytes[0]) | (uint64_t(bytes[size / 2]) << (8 * (size / 2)))
            | (uint64_t(bytes[size - 1]) << (8 * (size - 1))) | (~uint64_t(0) << (8 * size));
    }
    static_assert(std::endian::native == std::endian::little);
    return from_bits((payload << 8) | uint8_t(ValueTag::SmallString));
}

bool value_identical(Value a, Value b)
{
    if (a.raw_tag() != b.raw_tag()) {
        return false;
    }
    switch (a.tag()) {
    case ValueTag::Empty:
    case ValueTag::Undefined:
    case ValueTag::Null:
    case ValueTag::BuiltinProxyRevokerFunction:
        return true;
    case ValueTag::Boolean:
        return a.boolean_value() == b.boolean_value();
    case ValueTag::SmallString:
    case ValueTag::Integer:
    case ValueTag::SmallF64:
    case ValueTag::SmallBigInt:
        return (a.bits() >> 8) == (b.bits() >> 8);
    default:
        // Heap kinds compare by index, so two records with equal contents are not identical.
        return a.index() == b.index();
    }
}

}
