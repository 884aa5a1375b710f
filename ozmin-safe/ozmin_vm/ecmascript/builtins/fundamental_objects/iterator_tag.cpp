/*
 * Implements the accessor pair for the iterator prototype's tag. The getter gives a fixed string,
 * while the setter turns an assignment on an inheriting object into a property of that object and
 * leaves the prototype's accessor alone.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/iterator_tag.h"

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/fundamental_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

constexpr uint32_t symbol_to_string_tag = 12;

}

JsResult<Value> iterator_prototype_tag_getter(Agent& agent, Value, ArgumentsList)
{
    return agent.heap.string_from_str("Iterator");
}

JsResult<Value> iterator_prototype_tag_setter(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!this_value.is_object()) {
        return type_error(agent, texts::this_value_not_object);
    }
    // The home object comes from the running realm, and the refusal is by identity with it.
    Value home = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Iterator);
    if (this_value == home) {
        return type_error(agent, texts::could_not_create_property_here);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> target(agent.scoped_roots, this_value);
    Rooted<Value> value(agent.scoped_roots, arguments.get(0));
    PropertyKey key = PropertyKey::symbol(symbol_to_string_tag);
    auto own = OZMIN_TRY(object_of(this_value).internal_get_own_property(agent, key));
    // Without an own property, an ordinary Set would find the inherited accessor and enter this
    // setter again, so the property is defined directly.
    if (!own) {
        OZMIN_TRY_VOID(try_create_data_property(agent, object_of(target.get()), key, value.get()));
        return Value::undefined();
    }
    bool stored = OZMIN_TRY(object_of(target.get()).internal_set(agent, key, value.get(), target.get()));
    // An own property that refuses the write, such as a read-only one, ends in a TypeError naming
    // the key.
    if (!stored) {
        return agent.throw_exception(ExceptionType::TypeError,
            base::fill_text(texts::could_not_set_property, property_key_display(agent.heap, key)));
    }
    return Value::undefined();
}

}
