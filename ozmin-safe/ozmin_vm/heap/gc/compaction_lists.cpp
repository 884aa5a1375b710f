#include "ozmin-safe/ozmin_vm/heap/gc/compaction_lists.h"

namespace ozmin::vm::gc {

CompactionLists::CompactionLists(HeapBits const& bits, std::span<Compacted const, gc_kind_count> compacted)
{
    for (size_t kind = 0; kind < gc_kind_count; ++kind) {
        if (compacted[kind] == Compacted::Yes) {
            BitRange range = bits.range(kind);
            m_lists[kind] = CompactionList::from_mark_bits(bits.bytes(), range.start, range.end);
        }
    }
}

void CompactionLists::release()
{
    for (CompactionList& list : m_lists) {
        list.release();
    }
}

}
