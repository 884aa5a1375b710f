#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/constant_table.h"

#include <bit>

#include <absl/hash/hash.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::bytecode {

namespace {
constexpr uint32_t no_older = UINT32_MAX;
}

uint64_t ConstantTable::content_hash(Heap& heap, Value value) const
{
    if (value.is_string()) {
        return string_text_hash(heap, value);
    }
    if (value.tag() == ValueTag::Number) {
        return absl::HashOf(uint8_t(ValueTag::Number), std::bit_cast<uint64_t>(number_value(heap, value)));
    }
    return absl::HashOf(value.bits());
}

bool ConstantTable::same_contents(Heap& heap, Value a, Value b) const
{
    if (a == b) {
        return true;
    }
    if (a.is_heap_string() && b.is_heap_string()) {
        return string_bytes(heap, a) == string_bytes(heap, b);
    }
    if (a.tag() == ValueTag::Number && b.tag() == ValueTag::Number) {
        return std::bit_cast<uint64_t>(number_value(heap, a)) == std::bit_cast<uint64_t>(number_value(heap, b));
    }
    return false;
}

std::optional<uint32_t> ConstantTable::find(Heap& heap, Value value) const
{
    if (m_values.size() <= linear_limit) {
        Value const* values = m_values.data();
        uint32_t const count = uint32_t(m_values.size());
        for (uint32_t index = 0; index < count; ++index) {
            if (values[index] == value) {
                return index;
            }
        }
        // Only heap numbers can be equal in contents and not the same value: every heap string
        // but a source text is made through the string table, so equal texts are one value.
        // (A second string of equal text would only cost a second entry.)
        if (value.tag() == ValueTag::Number) {
            for (uint32_t index = 0; index < count; ++index) {
                if (same_contents(heap, values[index], value)) {
                    return index;
                }
            }
        }
        return std::nullopt;
    }
    auto found = m_newest.find(content_hash(heap, value));
    if (found == m_newest.end()) {
        return std::nullopt;
    }
    for (uint32_t index = found->second; index != no_older; index = m_older[index]) {
        if (same_contents(heap, m_values.data()[index], value)) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> ConstantTable::find_text(Heap& heap, std::string_view text) const
{
    if (m_values.size() > linear_limit) {
        return std::nullopt;
    }
    Value const* values = m_values.data();
    // Text that fits a small string is only ever one; longer text is a heap string.
    if (text.size() <= 7) {
        Value const small = Value::small_string(text);
        for (uint32_t index = 0; index < m_values.size(); ++index) {
            if (values[index] == small) {
                return index;
            }
        }
        return std::nullopt;
    }
    for (uint32_t index = 0; index < m_values.size(); ++index) {
        if (values[index].is_heap_string() && string_bytes(heap, values[index]) == text) {
            return index;
        }
    }
    return std::nullopt;
}

void ConstantTable::index_contents(Heap& heap, uint32_t index)
{
    auto [slot, inserted] = m_newest.try_emplace(content_hash(heap, m_values.data()[index]), index);
    m_older.push_back(inserted ? no_older : slot->second);
    slot->second = index;
}

uint32_t ConstantTable::add(Heap& heap, Value value, bool* added)
{
    std::optional<uint32_t> const found = find(heap, value);
    if (added) {
        *added = !found;
    }
    if (found) {
        return *found;
    }
    uint32_t const index = uint32_t(m_values.size());
    m_values.push_back(value);
    if (m_values.size() == linear_limit + 1) {
        // The table outgrew its linear search: every entry goes into the map.
        for (uint32_t i = 0; i <= index; ++i) {
            index_contents(heap, i);
        }
    } else if (m_values.size() > linear_limit + 1) {
        index_contents(heap, index);
    }
    return index;
}

}
