#pragma once

#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm::testing {

// A stand-in realm for tests: a realm record whose runs of intrinsics are the intrinsic
// ordinary objects (%Object.prototype% first, the others inheriting from it), the three
// primitive-wrapper prototypes and %Function.prototype%, each with an empty backing object,
// made the running realm by a context of its own.
class TestRealm {
public:
    explicit TestRealm(Agent& agent)
        : m_agent(agent)
    {
        Heap& heap = agent.heap;
        m_realm = heap.realms.push(RealmRecord {});
        auto object_prototype = ordinary_object_create_empty(heap, Value());
        m_bases.objects = object_prototype.value();
        m_object_prototype = Value::heap(ValueTag::Object, object_prototype.value());
        for (int i = 1; i < 50; ++i) {
            ordinary_object_create_empty(heap, m_object_prototype);
        }
        Value wrapped[3] = { Value::boolean(false), Value::integer(0), Value::empty_string() };
        for (int i = 0; i < 3; ++i) {
            auto wrapper = heap.create_primitive_object(wrapped[i]);
            if (i == 0) {
                m_bases.primitive_objects = wrapper.value();
            }
            heap.primitive_objects[wrapper].backing_object = OrdinaryObjectIndex::from_u32(new_object().index());
        }
        // %Function.prototype% is the third of the realm's built-in functions.
        for (int i = 0; i < 3; ++i) {
            Value function = create_builtin_function(
                agent, [](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); }, Value(), 0,
                m_realm);
            if (i == 0) {
                m_bases.builtin_functions = function.index();
            }
            if (i == 2) {
                heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(function.index())].backing_object
                    = OrdinaryObjectIndex::from_u32(new_object().index());
            }
        }
        // %Array.prototype% is an Array whose properties live in its backing object.
        ArrayHeapData array_prototype;
        array_prototype.backing_object = OrdinaryObjectIndex::from_u32(new_object().index());
        m_bases.array = heap.arrays.push(array_prototype).value();
        RealmRecord& record = heap.realms[m_realm];
        record.object_base = m_bases.objects;
        record.primitive_object_base = m_bases.primitive_objects;
        record.array_base = m_bases.array;
        record.builtin_function_base = m_bases.builtin_functions;
        ExecutionContext context;
        context.realm = m_realm;
        agent.execution_context_stack.push_back(context);
    }

    RealmIndex index() const { return m_realm; }

    RealmIntrinsicBases const& bases() const { return m_bases; }
    Value object_prototype() const { return m_object_prototype; }
    // The default prototype of `kind`.
    Value prototype(ProtoIntrinsics kind) const { return intrinsic_prototype_for(m_bases, kind); }
    // The ordinary object that holds the properties of `object` (itself, or its backing object).
    OrdinaryObjectIndex holder(Value object) const
    {
        Heap& heap = m_agent.heap;
        switch (object.tag()) {
        case ValueTag::PrimitiveObject:
            return heap.primitive_objects[PrimitiveObjectIndex::from_u32(object.index())].backing_object;
        case ValueTag::BuiltinFunction:
            return heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(object.index())].backing_object;
        case ValueTag::Array:
            return heap.arrays.backing_object(ArrayIndex::from_u32(object.index()));
        default:
            return OrdinaryObjectIndex::from_u32(object.index());
        }
    }

    // A new empty ordinary object inheriting from %Object.prototype% (or `prototype`).
    Value new_object() { return new_object(m_object_prototype); }
    Value new_object(Value prototype)
    {
        return Value::heap(ValueTag::Object, ordinary_object_create_empty(m_agent, prototype).value());
    }
    // A built-in function running `behaviour`.
    Value function(RegularBehaviour behaviour)
    {
        return create_builtin_function(m_agent, behaviour, Value(), 0, m_realm);
    }

    // Adds a plain data property (or an accessor when `descriptor` is given).
    void define(Value object, PropertyKey key, Value value, std::optional<ElementDescriptor> descriptor = {})
    {
        auto added = ordinary_object_append_property(m_agent.heap, holder(object), key, value, descriptor);
        EXPECT_TRUE(added.has_value());
    }
    void define(Value object, std::string_view name, Value value)
    {
        define(object, property_key_from_str(m_agent.heap, name), value);
    }
    // Adds an accessor property with a getter only.
    void define_getter(Value object, std::string_view name, Value getter)
    {
        define(object, property_key_from_str(m_agent.heap, name), Value(), ElementDescriptor { 12, getter, Value() });
    }

private:
    Agent& m_agent;
    RealmIndex m_realm;
    RealmIntrinsicBases m_bases;
    Value m_object_prototype;
};

}
