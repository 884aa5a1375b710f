/*
 * Implements Symbol and Boolean: their constructors, the symbol registry functions and the
 * prototype methods. The prototype methods first unwrap this_value, which may be the primitive or
 * a PrimitiveObject holding it. Registered symbols are shared through agent.symbol_registry, which
 * maps a key text to a global root slot; symbol_for fills it and symbol_key_for searches it in the
 * other direction.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/symbol_boolean_objects.h"

#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/fundamental_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// thisSymbolValue ( value ).
JsResult<Value> this_symbol_value(Agent& agent, Value value)
{
    if (value.is_symbol()) {
        return value;
    }
    if (value.tag() == ValueTag::PrimitiveObject) {
        // A PrimitiveObject may wrap another kind of primitive, so the inner value is checked too:
        // Symbol.prototype.toString called on new Boolean(true) throws.
        Value inner = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(value.index())].value;
        if (inner.is_symbol()) {
            return inner;
        }
    }
    return type_error(agent, texts::this_not_a_symbol);
}

// thisBooleanValue ( value ).
JsResult<Value> this_boolean_value(Agent& agent, Value value)
{
    if (value.is_boolean()) {
        return value;
    }
    if (value.tag() == ValueTag::PrimitiveObject) {
        Value inner = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(value.index())].value;
        if (inner.is_boolean()) {
            return inner;
        }
    }
    return type_error(agent, texts::not_a_boolean);
}

}

JsResult<Value> symbol_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // new Symbol() throws, while a plain call arrives with an empty or undefined new_target and
    // goes on.
    if (!new_target.is_empty() && !new_target.is_undefined()) {
        return type_error(agent, texts::symbol_not_constructor);
    }
    Value description = arguments.get(0);
    if (description.is_undefined()) {
        // An empty Value marks a missing description, which keeps Symbol() apart from
        // Symbol("undefined"); the description getter turns the marker into undefined.
        return Value::heap(ValueTag::Symbol, agent.heap.create_symbol(Value()).value());
    }
    Value text = OZMIN_TRY(to_string(agent, description));
    return Value::heap(ValueTag::Symbol, agent.heap.create_symbol(text).value());
}

JsResult<Value> symbol_for(Agent& agent, Value, ArgumentsList arguments)
{
    Value key = OZMIN_TRY(to_string(agent, arguments.get(0)));
    // The registry is keyed by a std::string copy of the text, not by the string value, so two
    // equal strings give the same symbol.
    std::string text(string_bytes(agent.heap, key));
    auto found = agent.symbol_registry.find(text);
    if (found != agent.symbol_registry.end()) {
        // The map holds a slot number of global_roots; the symbol's index is read through that
        // slot.
        RootSlot slot = agent.heap.global_roots.read(found->second);
        return Value::heap(ValueTag::Symbol, slot.index);
    }
    // A registered symbol lives as long as the agent: a global root holds it.
    Value symbol = Value::heap(ValueTag::Symbol, agent.heap.create_symbol(key).value());
    agent.heap.symbols[SymbolIndex::from_u32(symbol.index())].registered = true;
    uint32_t slot = agent.heap.global_roots.create_typed(SymbolIndex::from_u32(symbol.index()));
    agent.symbol_registry.emplace(std::move(text), slot);
    return symbol;
}

JsResult<Value> symbol_key_for(Agent& agent, Value, ArgumentsList arguments)
{
    Value symbol = arguments.get(0);
    if (!symbol.is_symbol()) {
        return type_error(agent, texts::key_for_not_symbol);
    }
    // There is no map from symbol to key, so this walks the registry and compares symbol indices;
    // the cost grows with the number of registered symbols. Symbol("a") matches nothing even if
    // Symbol.for("a") exists, as it has its own index.
    for (auto const& [text, slot] : agent.symbol_registry) {
        if (agent.heap.global_roots.read(slot).index == symbol.index()) {
            return agent.heap.string_from_str(text);
        }
    }
    return Value::undefined();
}

JsResult<Value> symbol_prototype_description(Agent& agent, Value this_value, ArgumentsList)
{
    Value symbol = OZMIN_TRY(this_symbol_value(agent, this_value));
    Value description = agent.heap.symbols[SymbolIndex::from_u32(symbol.index())].description;
    return description.is_empty() ? Value::undefined() : description;
}

JsResult<Value> symbol_prototype_to_string(Agent& agent, Value this_value, ArgumentsList)
{
    Value symbol = OZMIN_TRY(this_symbol_value(agent, this_value));
    return symbol_descriptive_string(agent, symbol);
}

JsResult<Value> symbol_prototype_value_of(Agent& agent, Value this_value, ArgumentsList)
{
    return this_symbol_value(agent, this_value);
}

JsResult<Value> boolean_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    bool b = to_boolean(agent, arguments.get(0));
    if (new_target.is_empty() || new_target.is_undefined()) {
        return Value::boolean(b);
    }
    RootScope scope(agent.scoped_roots);
    // Creating the wrapper allocates on the heap, so new_target is rooted first; it is needed
    // afterwards to choose the prototype, with the Boolean intrinsic as the fallback.
    Rooted<Value> rooted_new_target(agent.scoped_roots, new_target);
    Value object
        = Value::heap(ValueTag::PrimitiveObject, agent.heap.create_primitive_object(Value::boolean(b)).value());
    return ordinary_create_from_constructor(agent, object, rooted_new_target.get(), ProtoIntrinsics::Boolean);
}

JsResult<Value> boolean_prototype_to_string(Agent& agent, Value this_value, ArgumentsList)
{
    Value b = OZMIN_TRY(this_boolean_value(agent, this_value));
    return agent.heap.string_from_str(b.boolean_value() ? "true" : "false");
}

JsResult<Value> boolean_prototype_value_of(Agent& agent, Value this_value, ArgumentsList)
{
    return this_boolean_value(agent, this_value);
}

}
