/*
 * Walks an Array without a separate iterator object: get_iterator returns a record over the Array
 * itself, step_value advances a position kept in that record, and close_with_error only counts and
 * passes the error on. All progress sits in the caller's record, so several iterations can run
 * side by side.
 */
#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iteration_services.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm::testing {

// A stand-in for the iterator built-ins: an Array iterates over its elements (holes read as
// undefined); anything else is not iterable. Counts the iterators it closed.
class FakeIteration final : public IterationServices {
public:
    JsResult<IteratorRecord> get_iterator(Agent& agent, Value items) override
    {
        if (items.tag() != ValueTag::Array) {
            return agent.throw_exception_with_message(ExceptionType::TypeError, "fake: not iterable");
        }
        // The next_method slot carries the position of the next element, starting at 0, instead of
        // a method.
        return IteratorRecord { items, Value::integer(0), false };
    }
    JsResult<std::optional<Value>> step_value(Agent& agent, IteratorRecord& record) override
    {
        ElementsVector elements = agent.heap.arrays.elements(ArrayIndex::from_u32(record.iterator.index()));
        int64_t position = record.next_method.inline_integer();
        if (record.done || position >= int64_t(elements.len)) {
            // Setting done makes the end stick: later steps return nothing even if the Array has
            // grown.
            record.done = true;
            return std::optional<Value>();
        }
        record.next_method = Value::integer(position + 1);
        Value value = agent.heap.element_arrays.elements_vector_get(elements)[size_t(position)];
        return std::optional<Value>(value.is_empty() ? Value::undefined() : value);
    }
    Thrown close_with_error(Agent&, IteratorRecord const&, Thrown error) override
    {
        closed += 1;
        return error;
    }

    uint32_t closed { 0 };
};

}
