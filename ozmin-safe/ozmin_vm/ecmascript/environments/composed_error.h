#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// A string value shown in a failure text, with every unpaired surrogate replaced by U+FFFD
// (which keeps its byte length).
struct ShownString {
    Heap& heap;
    Value string;
};
// Appends the shown text of a string value (the hole filler of `base::fill_text`).
void append_text_value(std::string& out, ShownString shown);
// The bytes of a string value's text.
uint64_t shown_size(Heap& heap, Value string);

namespace detail {
template<typename T> auto shown(Heap& heap, T const& value)
{
    if constexpr (std::is_same_v<T, Value>) {
        return ShownString { heap, value };
    } else {
        return std::string_view(value);
    }
}
template<typename T> uint64_t shown_bytes(Heap& heap, T const& value)
{
    if constexpr (std::is_same_v<T, Value>) {
        return shown_size(heap, value);
    } else {
        return std::string_view(value).size();
    }
}
}

// An error of `kind` whose message fills the holes of `pattern` in turn (see
// `base::fill_text`) with texts and string values. A shown name or key can be any string a
// script made, so the message size is checked against the heap limit before it is built; a
// refusal is thrown instead.
template<typename... Values>
Thrown throw_composed_error(Agent& agent, ExceptionType kind, std::string_view pattern, Values const&... values)
{
    uint64_t size = base::fixed_text_size(pattern) + (uint64_t(0) + ... + detail::shown_bytes(agent.heap, values));
    auto check = agent.check_heap_allocation(size);
    if (check.is_error()) {
        return check.error();
    }
    return agent.throw_exception(kind, base::fill_text(pattern, detail::shown(agent.heap, values)...));
}

}
