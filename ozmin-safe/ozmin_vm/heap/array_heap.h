#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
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
    // Appends the record and returns its handle; the heap charges it.
    ArrayIndex push(ArrayHeapData const& record);
    // The columns of an array; a bad handle stops with "Invalid Array reference". Inline: the
    // interpreter's element reads and Array.prototype.push read them at every step, and its
    // method loads (`a.push`) the backing objects of the array and of %Array.prototype%.
    [[gnu::always_inline]] ElementsVector& elements(ArrayIndex array) { return m_elements[checked(array)]; }
    [[gnu::always_inline]] OrdinaryObjectIndex& backing_object(ArrayIndex array)
    {
        return m_backing_objects[checked(array)];
    }
    size_t size() const { return m_elements.size(); }
    size_t capacity() const { return m_elements.capacity(); }
    // The collector's compaction: moves the record at 0-based `from` down to `to`, keeps the
    // first `count` records, and lowers the room to `capacity` records (never below the length).
    void move_down(size_t from, size_t to);
    void truncate(size_t count);
    void shrink_capacity(size_t capacity);

private:
    // Handle 0 wraps to a position past every record and fails as well.
    // Always inline: a method road out of the frame loop called it otherwise.
    [[gnu::always_inline]] uint32_t checked(ArrayIndex array) const
    {
        uint32_t const position = array.position();
        if (position >= m_count) [[unlikely]] {
            engine_stop(texts::invalid_array_reference);
        }
        return position;
    }

    std::vector<ElementsVector> m_elements;
    std::vector<OrdinaryObjectIndex> m_backing_objects;
    // The record count of both columns, kept beside them so that a handle check is one compare
    // (a vector's size divides its byte span by the 12-byte record).
    uint32_t m_count { 0 };
};

}
