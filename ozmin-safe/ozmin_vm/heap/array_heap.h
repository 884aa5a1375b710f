#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/ozmin_vm/heap/element_array.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

// One Array: its backing object (0 = none) and the elements: length, element-array index,
// capacity class and whether the length is writable.
struct ArrayHeapData {
    OrdinaryObjectIndex backing_object;
    ElementsVector elements;
};

// The array records, column by column: the elements of every array, then their backing
// objects, so that lengths and storage are read without touching the backing column.
class ArrayHeap {
public:
    // ArrayHeap::push: appends the record and returns its 1-based index; the heap charges it.
    uint32_t push(ArrayHeapData const& record);
    // The columns of a 1-based index; a bad index stops with "Invalid Array reference".
    ElementsVector& elements(uint32_t array);
    OrdinaryObjectIndex& backing_object(uint32_t array);
    size_t size() const { return m_elements.size(); }

private:
    uint32_t checked(uint32_t array) const;

    std::vector<ElementsVector> m_elements;
    std::vector<OrdinaryObjectIndex> m_backing_objects;
};

}
