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
    // The elements read here are for reading: every change of them goes through
    // `elements_for_change` or `elements_for_append`, so that no writer can miss the raise of
    // the layout epoch.
    [[gnu::always_inline]] ElementsVector const& elements(ArrayIndex array) const { return m_elements[checked(array)]; }
    // The elements of an array for any change (length, vector, class, writability of the
    // length): raises the layout epoch, under which the interpreter's element read memos are
    // kept (`Heap::ArrayElementMemo`).
    ElementsVector& elements_for_change(ArrayIndex array)
    {
        m_layout_epoch += 1;
        return m_elements[checked(array)];
    }
    // The elements of an array for an append in place only: the length raised within the same
    // vector, whose places may grow in place but never move (a move goes through the element
    // arrays' place epoch). No raise: a memo answers only below the length and the places it
    // was taken with, and an append keeps both.
    [[gnu::always_inline]] ElementsVector& elements_for_append(ArrayIndex array) { return m_elements[checked(array)]; }
    // Raised at every change of an array's elements other than an append in place, and at
    // every move of the records (a collection's compaction).
    uint64_t layout_epoch() const { return m_layout_epoch; }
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
    uint64_t m_layout_epoch { 0 };
};

}
