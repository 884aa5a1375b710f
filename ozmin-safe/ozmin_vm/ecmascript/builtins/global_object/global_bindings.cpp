/*
 * Checks and creates the global names that var and function declarations introduce. A global
 * environment joins an object record, whose binding object is the global object, with a
 * declarative record for lexical names and the set var_names. The query functions come first and
 * tell whether a declaration may go ahead; the create functions then add the property and record
 * the name. Handles needed after a call that may run script are rooted, and the record is looked
 * up again.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/global_bindings.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

// The reference points into the heap's environment storage. It is fetched anew after calls that
// may run script instead of being kept.
GlobalEnvironmentRecord& record(Agent& agent, GlobalEnvironmentIndex env)
{
    return agent.heap.environments.globals.at(env, texts::invalid_environment_handle);
}

Object global_object(Agent& agent, GlobalEnvironmentIndex env)
{
    return *Object::try_from(object_environment_binding_object(agent, record(agent, env).object_record));
}

JsResult<std::optional<PropertyDescriptor>> own_property(Agent& agent, GlobalEnvironmentIndex env, Value name)
{
    return global_object(agent, env).internal_get_own_property(agent, property_key_from_value(agent.heap, name));
}

JsResult<void> define(Agent& agent, GlobalEnvironmentIndex env, Value name, PropertyDescriptor const& descriptor)
{
    bool const defined
        = OZMIN_TRY(global_object(agent, env)
                        .internal_define_own_property(agent, property_key_from_value(agent.heap, name), descriptor));
    if (!defined) {
        return throw_composed_error(agent, ExceptionType::TypeError, texts::define_property_failed, name);
    }
    return {};
}

}

bool global_has_lexical_declaration(Agent& agent, GlobalEnvironmentIndex env, Value name)
{
    return declarative_environment::find_binding(agent, record(agent, env).declarative_record, name).has_value();
}

bool global_has_var_declaration(Agent& agent, GlobalEnvironmentIndex env, Value name)
{
    return record(agent, env).var_names.contains(binding_name_key(name));
}

JsResult<bool> global_has_restricted_property(Agent& agent, GlobalEnvironmentIndex env, Value name)
{
    auto existing = OZMIN_TRY(own_property(agent, env, name));
    // A missing property is not restricted. The global undefined is non-configurable, so let
    // undefined at script level is refused, while a property made by plain assignment is
    // configurable and doesn't block it.
    return existing && existing->configurable == 0;
}

JsResult<bool> can_declare_global_function(Agent& agent, GlobalEnvironmentIndex env, Value name)
{
    RootScope scope(agent.scoped_roots);
    Rooted<GlobalEnvironmentIndex> rooted_env(agent.scoped_roots, env);
    auto existing = OZMIN_TRY(own_property(agent, env, name));
    if (!existing) {
        return global_object(agent, rooted_env.get()).is_extensible(agent);
    }
    if (existing->configurable == 1) {
        return true;
    }
    // A non-configurable property can still take a function if it is a writable, enumerable data
    // property: one left by an earlier var x passes, the global undefined fails.
    return existing->is_data_descriptor() && existing->writable == 1 && existing->enumerable == 1;
}

JsResult<bool> can_declare_global_var(Agent& agent, GlobalEnvironmentIndex env, Value name)
{
    RootScope scope(agent.scoped_roots);
    Rooted<GlobalEnvironmentIndex> rooted_env(agent.scoped_roots, env);
    auto existing = OZMIN_TRY(own_property(agent, env, name));
    // An existing property is enough whatever its attributes, because a var declaration reuses it
    // without redefining it.
    if (existing) {
        return true;
    }
    return global_object(agent, rooted_env.get()).is_extensible(agent);
}

JsResult<void> create_global_function_binding(Agent& agent, GlobalEnvironmentIndex env, Value name, bool deletable)
{
    // An ordinary, extensible global object without the property: OrdinaryDefineOwnProperty would
    // append it with the descriptor below, which is done here without looking the key up again.
    Object const object = global_object(agent, env);
    // Proxies and other kinds of object take the general path below, as their definition steps may
    // differ or run script.
    if (object.kind() == ValueTag::Object) {
        OrdinaryObjectIndex const ordinary = OrdinaryObjectIndex::from_u32(object.index());
        PropertyKey const key = property_key_from_value(agent.heap, name);
        if (!ordinary_get_own_property(agent.heap, ordinary, key) && ordinary_is_extensible(agent.heap, ordinary)) {
            std::optional<ElementDescriptor> descriptor;
            // A deletable binding, as eval code makes, needs no descriptor; in the other case the
            // descriptor records that the property is not configurable.
            if (!deletable) {
                descriptor = ElementDescriptor { ElementDescriptor::not_configurable, Value(), Value() };
            }
            // Read before the addition: the name's handle and the environment record stay put.
            auto& var_names = record(agent, env).var_names;
            auto const name_key = binding_name_key(name);
            auto added = ordinary_object_append_property(agent.heap, ordinary, key, Value::undefined(), descriptor);
            if (!added.has_value()) {
                // On a failed allocation the name is not recorded, so var_names doesn't claim a
                // property that was not added.
                return Thrown { alloc_error_message(agent, added.error()) };
            }
            var_names.insert(name_key);
            return {};
        }
    }
    RootScope scope(agent.scoped_roots);
    Rooted<GlobalEnvironmentIndex> rooted_env(agent.scoped_roots, env);
    Rooted<Value> rooted_name(agent.scoped_roots, name);
    auto existing = OZMIN_TRY(own_property(agent, env, name));
    PropertyDescriptor descriptor;
    // A new or configurable property gets the full set of attributes. A non-configurable one gets
    // a new value alone, since asking for different attributes could be refused;
    // can_declare_global_function has to have accepted it beforehand.
    if (!existing || existing->configurable == 1) {
        descriptor = PropertyDescriptor::data(Value::undefined(), true, true, deletable);
    } else {
        descriptor.value = Value::undefined();
    }
    OZMIN_TRY_VOID(define(agent, rooted_env.get(), rooted_name.get(), descriptor));
    record(agent, rooted_env.get()).var_names.insert(binding_name_key(rooted_name.get()));
    return {};
}

JsResult<void> create_global_var_binding(Agent& agent, GlobalEnvironmentIndex env, Value name, bool deletable)
{
    RootScope scope(agent.scoped_roots);
    Rooted<GlobalEnvironmentIndex> rooted_env(agent.scoped_roots, env);
    Rooted<Value> rooted_name(agent.scoped_roots, name);
    auto existing = OZMIN_TRY(own_property(agent, env, name));
    // An existing property keeps its value: with x already 5, var x leaves 5. The name is recorded
    // below even so, and also when a non-extensible object gets no property.
    if (!existing) {
        bool const extensible = OZMIN_TRY(global_object(agent, rooted_env.get()).is_extensible(agent));
        if (extensible) {
            OZMIN_TRY_VOID(define(agent, rooted_env.get(), rooted_name.get(),
                PropertyDescriptor::data(Value::undefined(), true, true, deletable)));
        }
    }
    record(agent, rooted_env.get()).var_names.insert(binding_name_key(rooted_name.get()));
    return {};
}

}
