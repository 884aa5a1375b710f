#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/heap/gc/heap_bits.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::gc {

// What the compaction of the element stores freed.
struct ElementSweepFigures {
    uint64_t removed_vectors { 0 };
};

// The element vectors' sweep, from one collection's mark bits: in every capacity class the
// vectors that no marked ordinary object or array names (those of removed records, and the
// ones a growing object or array left behind in a smaller class) are dropped, the others move
// down in order with their descriptors and flags, and every marked object's and array's vector
// number is rewritten. Runs before the records themselves are compacted: the holders are
// found by their marks. A holder naming a vector its class does not have stops the engine.
// Each store's room then follows the capacity rule.
ElementSweepFigures sweep_element_stores(Heap& heap, HeapBits const& bits);

// The key vectors' sweep, the same way: in every class the vectors that no marked shape names
// are dropped, the others move down in order and every marked shape's vector number is
// rewritten. Shapes of one line of transitions share a vector, each using a prefix: past the
// longest prefix a kept shape uses, the places become fillers again (the keys of removed
// shapes), free for the next child to share. Runs before the shapes are compacted.
ElementSweepFigures sweep_key_stores(Heap& heap, HeapBits const& bits);

}
