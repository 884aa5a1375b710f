/*
 * Converts receivers and arguments for string built-ins and cuts, builds and measures strings
 * whose text is WTF-8 but whose positions count UTF-16 units. Values already of the wanted type
 * skip conversion. Results of up to 7 bytes are stored inline as small strings and longer ones go
 * to the heap, so the cutting code keeps choosing between the two.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_support.h"

#include <algorithm>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"

namespace ozmin::vm::detail {

Thrown throw_not_coercible(Agent& agent)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, string_texts::not_coercible);
}

// Undefined and null must be refused before to_string, which would turn them into the texts
// "undefined" and "null".
JsResult<Value> this_string(Agent& agent, Value this_value)
{
    if (this_value.is_string()) {
        return this_value;
    }
    if (this_value.is_undefined() || this_value.is_null()) {
        return throw_not_coercible(agent);
    }
    return to_string(agent, this_value);
}

JsResult<Value> argument_string(Agent& agent, Value value)
{
    if (value.is_string()) {
        return value;
    }
    return to_string(agent, value);
}

// Converting a non-Integer can run script code and throw, so the order in which a caller converts
// its arguments is observable.
JsResult<int64_t> argument_integer(Agent& agent, Value value)
{
    if (value.is_integer()) {
        return value.inline_integer();
    }
    return to_integer_or_infinity(agent, value);
}

// Uses a length already recorded on the slice or the UTF-16 cell, and otherwise counts through the
// bytes without storing the result.
uint64_t utf16_length_scanned(Heap& heap, Value string)
{
    if (string.is_small_string()) {
        return wtf8_utf16_units(string.small_string_text());
    }
    auto& record = heap.string_record(string);
    if (auto const* slice = record.text_slice()) {
        return slice->utf16_length;
    }
    if (auto const* cell = record.utf16_cell()) {
        return cell->utf16_length;
    }
    return wtf8_utf16_units(record.text());
}

// The limit is in bytes, not characters: four "é" take 8 bytes and go to the heap.
Value string_of_text(Agent& agent, std::string_view text)
{
    if (text.size() <= 7) {
        return Value::small_string(text);
    }
    return agent.heap.string_from_str(text);
}

// One unit, even a lone surrogate, takes at most 3 bytes, so it always fits a small string.
Value code_unit_string(uint16_t unit)
{
    std::string text;
    wtf8_append_code_point(text, unit);
    return Value::small_string(text);
}

// Returns units [from, to), with `to` allowed past the end.
Value utf16_substring(Agent& agent, Value string, uint64_t from, uint64_t to)
{
    if (from >= to) {
        return Value::empty_string();
    }
    if (string.is_heap_string()) {
        // OPTIMIZATION: a string already known to be ASCII has a unit for each byte, so the
        // piece is cut at the same offsets (a match list cuts thousands from one subject).
        auto const* cell = agent.heap.string_record(string).utf16_cell();
        if (cell != nullptr && cell->is_ascii) {
            to = std::min(to, cell->utf16_length);
            if (from == 0 && to == cell->utf16_length) {
                return string;
            }
            // Needed again after the clamp: with length 10, the range 12 to 20 becomes 12 to 10,
            // and `to - from` would wrap around.
            if (from >= to) {
                return Value::empty_string();
            }
            if (to - from <= 7) {
                Value local = string;
                return Value::small_string(string_bytes(agent.heap, local).substr(from, to - from));
            }
            return heap_string_substring(agent.heap, string, from, to);
        }
    }
    uint64_t length = string_utf16_length(agent.heap, string);
    if (from == 0 && to >= length) {
        return string;
    }
    if (to - from == 1) {
        return code_unit_string(string_code_unit_at(agent.heap, string, from));
    }
    // A cut inside a surrogate pair leaves a half that has no bytes of its own in the source, so
    // it is reported apart from the whole characters between. Units 1 to 3 of two emoji are a
    // trail and a lead with an empty middle.
    Utf16SliceBounds bounds = string_utf16_slice(agent.heap, string, from, to);
    Value local = string;
    std::string_view bytes = string_bytes(agent.heap, local);
    std::string_view middle = bounds.end_byte > bounds.start_byte
        ? bytes.substr(bounds.start_byte, bounds.end_byte - bounds.start_byte)
        : std::string_view();
    if (!bounds.trail_in_front && !bounds.lead_behind) {
        if (middle.size() > 7 && local.is_heap_string()) {
            return heap_string_substring(agent.heap, local, bounds.start_byte, bounds.end_byte);
        }
        return string_of_text(agent, middle);
    }
    std::string text;
    // Room for two halves of 3 bytes each.
    text.reserve(middle.size() + 6);
    if (bounds.trail_in_front) {
        wtf8_append_code_point(text, bounds.front_unit);
    }
    text.append(middle);
    if (bounds.lead_behind) {
        wtf8_append_code_point(text, bounds.back_unit);
    }
    return string_of_text(agent, text);
}

// Takes counts, not a string, so it can run before the result is built. 1073741823 units pass the
// first test and one more throws a RangeError.
JsResult<void> check_string_size(Agent& agent, uint64_t units, uint64_t bytes)
{
    if (units >= (uint64_t(1) << 30)) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::invalid_length);
    }
    return agent.check_heap_allocation(std::max(units, bytes));
}

}
