/*
 * Keeps the two array columns in step: a push, move, truncation or shrink is applied to both, and
 * m_count is refreshed whenever their length changes.
 */
#include "ozmin-safe/ozmin_vm/heap/array_heap.h"

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/record_storage.h"

namespace ozmin::vm {

ArrayIndex ArrayHeap::push(ArrayHeapData const& record)
{
    OZMIN_VM_ALLOCATION_POINT();
    // The new count is also the handle, so it must still fit in 32 bits.
    if (m_elements.size() >= UINT32_MAX) {
        engine_stop(texts::array_allocation_failed);
    }
    m_elements.push_back(record.elements);
    m_backing_objects.push_back(record.backing_object);
    m_count = uint32_t(m_elements.size());
    // Handles are 1-based: the first record gets 1.
    return ArrayIndex::from_u32(m_count);
}

void ArrayHeap::move_down(size_t from, size_t to)
{
    if (to > from || from >= m_count) {
        engine_stop(texts::unreachable);
    }
    // Compaction changes which record a position holds, so memos taken under the old epoch must
    // stop matching.
    m_layout_epoch += 1;
    m_elements[to] = m_elements[from];
    m_backing_objects[to] = m_backing_objects[from];
}

void ArrayHeap::truncate(size_t count)
{
    m_layout_epoch += 1;
    truncate_records(m_elements, count);
    truncate_records(m_backing_objects, count);
    m_count = uint32_t(m_elements.size());
}

void ArrayHeap::shrink_capacity(size_t capacity)
{
    shrink_record_capacity(m_elements, capacity);
    shrink_record_capacity(m_backing_objects, capacity);
}

}
