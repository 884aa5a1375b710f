#pragma once

#include <cstdint>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

// The heap's record of every source text the engine compiles (`SourceCodeHeapData`), and the
// conversion of a source string into the UTF-8 text the parser reads.
namespace ozmin::vm {

// The flag byte of a source record.
namespace source_code_flags {
inline constexpr uint8_t eval_or_module = 0;
inline constexpr uint8_t script = 1; // Scripts, dynamic functions and the widget script runner.
}

struct SourceText {
    // The heap string to record as the source. Unrooted: root it, or record it, before the
    // next allocation.
    HeapStringIndex source;
    // The text for the parser.
    std::string text;
};

// Turns a string value into UTF-8 source text, each lone surrogate replaced by U+FFFD. A heap
// string without lone surrogates is its own source; one with them is replaced by a new heap
// string of the converted text. A source record always names a heap string: an inline string
// (at most 7 bytes) is recorded as a heap string of its converted text followed by 10 spaces,
// and the parser reads the text without them.
SourceText source_string_to_utf8(Heap& heap, Value string);

// Appends the record {source, flags}, charges it to the allocation counter and answers its
// 1-based index.
SourceCodeIndex create_source_code(Heap& heap, HeapStringIndex source, uint8_t flags);

// Records a source text the parser reads as it is: a heap string of its UTF-8 form (each lone
// surrogate replaced by U+FFFD, which keeps every byte offset) in a new record.
SourceCodeIndex create_source_code_from_text(Heap& heap, std::string_view text, uint8_t flags);

// The UTF-8 bytes of a record's source text. Valid until the next allocation.
std::string_view get_source_text(Heap& heap, SourceCodeIndex index);

// Removes the record just created again, for a caller that ends up compiling nothing (eval code
// without statements, dynamic function text that is not one function). Stops the engine
// unless `index` is the last record.
void pop_source_code(Heap& heap, SourceCodeIndex index);

}
