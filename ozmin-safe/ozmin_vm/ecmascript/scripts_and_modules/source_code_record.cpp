/*
 * Turns script strings into the UTF-8 text the parser reads and keeps the heap's list of source
 * records. Converting a string also settles which heap string to record; that index goes into a
 * new record, from which the text can be read back later. Records are taken back like a stack:
 * just the newest one may go, and its charge goes with it.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code_record.h"

#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm {

namespace {

constexpr std::string_view pop_from_empty_text = "assertion failed: !self.source_codes.is_empty()";
constexpr std::string_view pop_not_last_text = "assertion failed: popped source code is the last one";
constexpr std::string_view no_source_text = "assertion failed: the function has a source code record";

}

SourceText source_string_to_utf8(Heap& heap, Value string)
{
    engine_check(string.is_string(), "assertion failed: source is a string");
    std::string storage;
    auto const bytes = string_bytes(heap, string);
    auto const converted = wtf8_to_utf8_lossy(bytes, storage);
    // Equal pointers mean the conversion handed back the input bytes untouched, so the original
    // heap string can serve as the source.
    bool const replaced = converted.data() != bytes.data();
    SourceText result;
    // Copied out before the allocations below, as `converted` may still view the bytes of the
    // input string.
    result.text = std::string(converted);
    if (string.is_small_string()) {
        // Ten spaces make the recorded text longer than any inline string.
        auto const padded = result.text + std::string(10, ' ');
        result.source = HeapStringIndex::from_u32(heap.string_from_str(padded).index());
        return result;
    }
    if (!replaced) {
        result.source = HeapStringIndex::from_u32(string.index());
        return result;
    }
    // A heap string has more than 7 bytes, and U+FFFD takes the 3 of a lone surrogate, so the
    // converted text is a heap string too.
    result.source = HeapStringIndex::from_u32(heap.string_from_str(result.text).index());
    return result;
}

SourceCodeIndex create_source_code(Heap& heap, HeapStringIndex source, uint8_t flags)
{
    auto const index = heap.source_codes.push(SourceCodeHeapData { source, flags });
    heap.charge(charges::source_code);
    return index;
}

SourceCodeIndex create_source_code_from_text(Heap& heap, std::string_view text, uint8_t flags)
{
    std::string storage;
    Value const source = heap.create_source_string(wtf8_to_utf8_lossy(text, storage));
    return create_source_code(heap, HeapStringIndex::from_u32(source.index()), flags);
}

std::string_view get_source_text(Heap& heap, SourceCodeIndex index)
{
    engine_check(!index.is_none(), no_source_text);
    HeapStringIndex const source = heap.source_codes[index].source;
    return string_bytes(heap, Value::heap(ValueTag::String, source.value()));
}

void pop_source_code(Heap& heap, SourceCodeIndex index)
{
    auto const size = heap.source_codes.size();
    engine_check(size != 0, pop_from_empty_text);
    // Indexes are 1-based, so the newest record's index equals the size: with two records, index 2
    // passes and index 1 stops the engine.
    engine_check(index.value() == size, pop_not_last_text);
    heap.source_codes.truncate(size - 1);
    // Clamped at zero: a counter of 3 less a charge of 8 gives 0.
    heap.alloc_counter = heap.alloc_counter >= charges::source_code ? heap.alloc_counter - charges::source_code : 0;
}

}
