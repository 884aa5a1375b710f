#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

#include "base/check.h"

namespace ozmin::vm {

namespace {

struct TagInfo {
    uint8_t tag;
    std::string_view name;
};

// clang-format off
constexpr TagInfo tag_infos[] = {
    { 1, "Undefined" }, { 2, "Null" }, { 3, "Boolean" }, { 4, "String" }, { 5, "SmallString" },
    { 6, "Symbol" }, { 7, "Number" }, { 8, "Integer" }, { 9, "SmallF64" }, { 10, "BigInt" },
    { 11, "SmallBigInt" }, { 12, "Object" }, { 13, "BoundFunction" }, { 14, "BuiltinFunction" },
    { 15, "ECMAScriptFunction" }, { 16, "BuiltinConstructorFunction" },
    { 17, "BuiltinPromiseResolvingFunction" }, { 18, "BuiltinPromiseFinallyFunction" },
    { 19, "BuiltinProxyRevokerFunction" }, { 20, "PrimitiveObject" }, { 21, "Arguments" },
    { 22, "Array" }, { 23, "Date" }, { 27, "Error" }, { 28, "FinalizationRegistry" }, { 29, "Map" },
    { 30, "Promise" }, { 31, "Proxy" }, { 32, "RegExp" }, { 33, "Set" }, { 34, "WeakMap" },
    { 35, "WeakRef" }, { 36, "WeakSet" }, { 37, "ArrayBuffer" }, { 39, "DataView" },
    { 41, "Int8Array" }, { 42, "Uint8Array" }, { 43, "Uint8ClampedArray" }, { 44, "Int16Array" },
    { 45, "Uint16Array" }, { 46, "Int32Array" }, { 47, "Uint32Array" }, { 48, "BigInt64Array" },
    { 49, "BigUint64Array" }, { 51, "Float32Array" }, { 52, "Float64Array" }, { 65, "AsyncGenerator" },
    { 66, "ArrayIterator" }, { 67, "SetIterator" }, { 68, "MapIterator" }, { 69, "StringIterator" },
    { 70, "RegExpStringIterator" }, { 71, "Generator" }, { 72, "Module" }, { 127, "EmbedderObject" },
};
// clang-format on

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

bool is_object_tag(uint8_t tag) { return tag >= 12 && is_valid_value_tag(tag); }

std::string_view value_tag_name(uint8_t tag)
{
    auto name = tag_table.names[tag];
    return name.empty() ? std::string_view("?") : name;
}

Value Value::small_string(std::string_view text)
{
    BASE_CHECK(text.size() <= 7);
    uint64_t bits = 0xFFFFFFFFFFFFFF05;
    for (size_t i = 0; i < text.size(); ++i) {
        bits &= ~(uint64_t(0xFF) << (8 * (i + 1)));
        bits |= uint64_t(uint8_t(text[i])) << (8 * (i + 1));
    }
    return from_bits(bits);
}

uint32_t Value::small_string_length() const
{
    uint64_t payload = bits() >> 8;
    uint32_t length = 0;
    while (length < 7 && ((payload >> (8 * length)) & 0xFF) != 0xFF) {
        ++length;
    }
    return length;
}

std::string_view Value::small_string_text() const&
{
    // Bytes 1 to 7 of the value in memory order: the value is little-endian by layout.
    auto const* bytes = reinterpret_cast<char const*>(this) + 1;
    static_assert(std::endian::native == std::endian::little);
    return std::string_view(bytes, small_string_length());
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
        return a.index() == b.index();
    }
}

}
