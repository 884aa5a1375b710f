/*
 * Wraps the internal define and delete operations of objects, turning an answer of false into a
 * TypeError or a result code. Errors thrown by the operation itself pass through unchanged. Where
 * the message names the key and a proxy trap may run first, the key waits in a root until the
 * message is built. A separate conversion maps Number values to 64-bit integers with the two
 * extremes kept for the infinities.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// A TypeError whose message fills `pattern`'s one hole with the key's display text.
Thrown key_type_error(Agent& agent, std::string_view pattern, PropertyKey key)
{
    return Thrown { create_error_object(
        agent, ExceptionType::TypeError, base::fill_text(pattern, property_key_display(agent.heap, key))) };
}

PropertyDescriptor plain_data(Value value) { return PropertyDescriptor::data(value, true, true, true); }

}

JsResult<void> define_property_or_throw(
    Agent& agent, Object object, PropertyKey key, PropertyDescriptor const& descriptor)
{
    // 1.
    Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
    bool defined = OZMIN_TRY(object.internal_define_own_property(agent, key, descriptor));
    // 2. and 3.
    if (!defined) {
        // The key is read back from its root, because a trap may have run script and collected
        // garbage since the call began.
        return key_type_error(agent, texts::define_property_failed, rooted_key.get());
    }
    return {};
}

JsResult<void> create_data_property_or_throw(
    Agent& agent, Object object, PropertyKey key, PropertyDescriptor const& descriptor)
{
    // No root is needed here, as the key is not used again after the call.
    bool defined = OZMIN_TRY(object.internal_define_own_property(agent, key, descriptor));
    if (!defined) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::failed_to_define_property);
    }
    return {};
}

JsResult<void> try_create_data_property(Agent& agent, Object object, PropertyKey key, Value value)
{
    Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
    bool created = OZMIN_TRY(object.internal_define_own_property(agent, key, plain_data(value)));
    if (!created) {
        return key_type_error(agent, texts::could_not_create_property, rooted_key.get());
    }
    return {};
}

TrySetResult create_data_property_try(Agent& agent, Object object, PropertyKey key, Value value)
{
    // Tested before anything is defined, so the caller can start over on a path that may run the
    // trap.
    if (object.kind() == ValueTag::Proxy) {
        return { TrySetResult::Code::Proxy, object.value() };
    }
    // Every other kind defines without running script.
    auto defined = object.internal_define_own_property(agent, key, plain_data(value));
    if (defined.is_error()) {
        return { TrySetResult::Code::Break, defined.error().value };
    }
    // A refusal is not an error here: no exception object is made and the payload stays empty.
    return { defined.value() ? TrySetResult::Code::Done : TrySetResult::Code::Refused, Value() };
}

JsResult<bool> ordinary_create_data_property(Agent& agent, OrdinaryObjectIndex object, PropertyKey key, Value value)
{
    bool created = OZMIN_TRY(ordinary_define_own_property(agent, object, key, plain_data(value)));
    if (!created) {
        return key_type_error(agent, texts::could_not_create_property, key);
    }
    return true;
}

JsResult<void> delete_property_or_throw(Agent& agent, Object object, PropertyKey key)
{
    bool deleted = OZMIN_TRY(object.internal_delete(agent, key));
    if (!deleted) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::delete_property_failed);
    }
    return {};
}

int64_t value_to_index(Heap& heap, Value number)
{
    // 1.
    if (number.is_integer()) {
        // An inline integer is returned as it is, with no clamping.
        return number.inline_integer();
    }
    double x = number_value(heap, number);
    // 2.
    if (std::isnan(x) || x == 0) {
        // The zero test also covers -0.
        return 0;
    }
    // 3.
    if (std::isinf(x)) {
        return x > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    // 4. 2^63 is the first double past the largest 64-bit integer.
    double truncated = std::trunc(x);
    // Checked before the cast, since converting a double outside the 64-bit range is undefined.
    // 1e300 gives 9223372036854775806, one below the value kept for infinity.
    if (truncated >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max() - 1;
    }
    if (truncated <= -9223372036854775808.0) {
        // -2^63 itself would fit, but that value stands for minus infinity, so it moves up by one
        // as well.
        return std::numeric_limits<int64_t>::min() + 1;
    }
    // Now strictly between the bounds, so the cast is exact: 2.75 gives 2, and -0.5, truncated to
    // -0, gives 0.
    return int64_t(truncated);
}

}
