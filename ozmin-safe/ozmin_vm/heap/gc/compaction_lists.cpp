/*
 * Turns one collection's mark bits into renumbering lists, one slot per kind, and uses them to
 * carry weak keys over to the new numbering.
 */
#include "ozmin-safe/ozmin_vm/heap/gc/compaction_lists.h"

#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm::gc {

CompactionLists::CompactionLists(HeapBits const& bits, std::span<Compacted const, gc_kind_count> compacted)
{
    // A kind that is not compacted keeps its default-constructed list.
    for (size_t kind = 0; kind < gc_kind_count; ++kind) {
        if (compacted[kind] == Compacted::Yes) {
            BitRange range = bits.range(kind);
            m_lists[kind] = CompactionList::from_mark_bits(bits.bytes(), range.start, range.end);
        }
    }
}

Value CompactionLists::shift_weak_key(Value key) const
{
    uint8_t tag = key.raw_tag();
    if (tag == uint8_t(ValueTag::BuiltinProxyRevokerFunction)) {
        return Value::heap(ValueTag::BuiltinProxyRevokerFunction, 0);
    }
    // Must come before the lookup: kind_of_tag gives 0xFF for an inline tag, which is no position
    // in m_lists.
    if (tag != uint8_t(ValueTag::Symbol) && !is_object_tag(tag)) [[unlikely]] {
        engine_stop(vm::texts::unreachable);
    }
    uint32_t index = m_lists[size_t(kind_of_tag(tag))].shift_weak_index(key.index());
    return index == 0 ? Value() : Value::heap(ValueTag(tag), index);
}

void CompactionLists::release()
{
    for (CompactionList& list : m_lists) {
        list.release();
    }
}

}
