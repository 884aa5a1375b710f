/*
 * Makes string iterators and advances them one code point at a time. An iterator is a heap record
 * holding the string and a byte position, and its Value carries the record's index. The
 * script-facing next checks its receiver, lets the step function move the position, and wraps the
 * outcome in a result object.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_iterator_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iterator_result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

Value create_string_iterator(Agent& agent, Value string)
{
    StringIteratorHeapData record;
    record.iterated = string;
    auto index = agent.heap.string_iterators.push(std::move(record));
    agent.heap.charge(charges::string_iterator);
    return keep_creating_realm_prototype(agent, Value::heap(ValueTag::StringIterator, index.value()));
}

// The position is a byte offset that always rests on the first byte of a code point, since it
// moves by whole widths: a text of 1-, 2- and 4-byte code points is read at 0, 1 and 3, and ends
// at 7. At the end it stays put, so further steps return none again.
std::optional<Value> string_iterator_step(Agent& agent, StringIteratorIndex iterator)
{
    StringIteratorHeapData& record = agent.heap.string_iterators[iterator];
    Value string = record.iterated;
    std::string_view text = string_bytes(agent.heap, string);
    if (record.position >= text.size()) {
        return std::nullopt;
    }
    size_t width = wtf8_width(uint8_t(text[record.position]));
    // Without this check substr would silently shorten a sequence that runs past the end.
    engine_check(record.position + width <= text.size(), texts::unreachable);
    Value next = Value::small_string(text.substr(record.position, width));
    record.position += width;
    return next;
}

JsResult<Value> string_iterator_next(Agent& agent, Value this_value, ArgumentsList)
{
    // The tag must be checked before the index is used, as the index only means a string iterator
    // record under this tag.
    if (this_value.tag() != ValueTag::StringIterator) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, string_texts::not_a_string_iterator);
    }
    auto next = string_iterator_step(agent, StringIteratorIndex::from_u32(this_value.index()));
    if (!next) {
        return create_iterator_result_object(agent, Value::undefined(), true);
    }
    return create_iterator_result_object(agent, *next, false);
}

}
