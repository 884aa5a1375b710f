#include "ozmin-safe/ozmin_vm/heap/array_heap.h"

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

uint32_t ArrayHeap::push(ArrayHeapData const& record)
{
    OZMIN_VM_ALLOCATION_POINT();
    if (m_elements.size() >= UINT32_MAX) {
        engine_stop(texts::array_allocation_failed);
    }
    m_elements.push_back(record.elements);
    m_backing_objects.push_back(record.backing_object);
    return uint32_t(m_elements.size());
}

uint32_t ArrayHeap::checked(uint32_t array) const
{
    if (array == 0 || array > m_elements.size()) {
        engine_stop(texts::invalid_array_reference);
    }
    return array - 1;
}

ElementsVector& ArrayHeap::elements(uint32_t array) { return m_elements[checked(array)]; }

OrdinaryObjectIndex& ArrayHeap::backing_object(uint32_t array) { return m_backing_objects[checked(array)]; }

}
