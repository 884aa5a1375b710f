/*
 * Turns engine failures and property keys into error values and message text, and tests number
 * values for the two infinities. Reservation failures pass through the general error constructor
 * as RangeErrors. Key texts depend on the key's tag, with symbol descriptions quoted and escaped
 * on the way.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"

#include <cmath>
#include <cstring>

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"

namespace ozmin::vm {

// Goes through the agent's throw_exception and keeps just the error value, so the caller decides
// what to do with it.
Value create_error_object(Agent& agent, ExceptionType kind, std::string message)
{
    return agent.throw_exception(kind, std::move(message)).value;
}

// Any reason other than AllocationFailed gets the capacity text.
Value alloc_error_message(Agent& agent, ReservationFailure failure)
{
    std::string_view text = failure.reason == ReservationFailure::Reason::AllocationFailed
        ? texts::allocation_failed_allocator_error
        : texts::allocation_failed_capacity_exceeded;
    return create_error_object(agent, ExceptionType::RangeError, std::string(text));
}

namespace {

// The description written as a quoted, escaped string.
void append_quoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    // The bytes are read as unsigned. With a signed char, UTF-8 bytes from 0x80 up would be
    // negative, pass the test for c < 0x20 and be escaped.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[12];
                std::snprintf(escaped, sizeof(escaped), "\\u{%x}", unsigned(c));
                out += escaped;
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}

}

std::string property_key_display(Heap& heap, PropertyKey key)
{
    // Lives to the end of the function, so it outlasts the copying of the converted text into the
    // result.
    std::string storage;
    switch (ValueTag(key.tag())) {
    case ValueTag::String:
    case ValueTag::SmallString: {
        Value string = key.as_value();
        return std::string(wtf8_to_utf8_lossy(string_bytes(heap, string), storage));
    }
    case ValueTag::Integer:
        return format_integer_decimal(key.integer_value());
    case ValueTag::Symbol: {
        Value description = heap.symbols[SymbolIndex::from_u32(key.as_value().index())].description;
        if (description.is_empty()) {
            return "Symbol()";
        }
        std::string out = "Symbol(";
        append_quoted(out, wtf8_to_utf8_lossy(string_bytes(heap, description), storage));
        out += ")";
        return out;
    }
    default:
        // The number of a private name sits in the upper 32 bits of the key.
        return "##" + std::to_string(uint32_t(key.bits() >> 32));
    }
}

// The tag is checked before the number is read, so inline integers and values that are not numbers
// answer false; NaN fails the comparison.
bool number_is_positive_infinity(Heap& heap, Value number)
{
    if (number.tag() == ValueTag::SmallF64 || number.tag() == ValueTag::Number) {
        return number_value(heap, number) == INFINITY;
    }
    return false;
}

bool number_is_negative_infinity(Heap& heap, Value number)
{
    if (number.tag() == ValueTag::SmallF64 || number.tag() == ValueTag::Number) {
        return number_value(heap, number) == -INFINITY;
    }
    return false;
}

}
