#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"

namespace ozmin::vm {

// ECMA-262 Environment Records, kept as records of five kinds and dispatched on the
// handle's kind. Binding names are String values. Operations that may run script take the
// agent and keep their own values rooted across the calls; the caller roots its own.

// Creation charges: the records' real sizes, so that the heap limit counts what they use; a
// function environment comes with its declarative record.
inline constexpr uint64_t declarative_environment_charge = sizeof(DeclarativeEnvironmentRecord);
inline constexpr uint64_t function_environment_charge
    = sizeof(FunctionEnvironmentRecord) + sizeof(DeclarativeEnvironmentRecord);

// NewDeclarativeEnvironment ( E ): an empty record with [[OuterEnv]] `outer`.
Environment new_declarative_environment(Agent& agent, Environment outer);
// A new declarative record with a copy of the bindings of the declarative record `env` (names,
// values, flags and positions) and the same [[OuterEnv]]; charged as a new declarative
// environment. The bindings keep their positions, so binding sites that name them stay valid.
Environment copy_declarative_environment(Agent& agent, Environment env);
// Marks a new declarative environment as a catch clause's; `is_catch_environment` answers it.
void mark_catch_environment(Agent& agent, Environment env);
bool is_catch_environment(Agent& agent, Environment env);
// NewObjectEnvironment ( O, W, E ).
Environment new_object_environment(Agent& agent, Value binding_object, bool is_with_environment, Environment outer);
// NewGlobalEnvironment ( G, thisValue ): the object record, then the declarative record,
// then the global record.
Environment new_global_environment(Agent& agent, Value global_object, Value this_value);
// NewModuleEnvironment ( E ).
Environment new_module_environment(Agent& agent, Environment outer);
// A function environment over a new declarative record whose [[OuterEnv]] is `outer`; the
// pair charges 96 bytes.
Environment new_function_environment(Agent& agent, FunctionEnvironmentRecord record, Environment outer);
// Releases a declarative record's bindings and name index.
void drop_declarative_environment(Agent& agent, DeclarativeEnvironmentIndex declarative);

// The binding storage of a declarative record (every kind keeps its bindings in one).
namespace declarative_environment {
// The position of the binding named `name`, or none.
std::optional<uint32_t> find_binding(Agent& agent, DeclarativeEnvironmentIndex record, Value name);
// Appends a binding, or overwrites the value and flags of an existing one in place.
void add_binding(Agent& agent, DeclarativeEnvironmentIndex record, Value name, Binding entry);
// DeleteBinding: false for a binding that is not deletable. The last binding moves into the
// freed position. The binding must exist.
bool delete_binding(Agent& agent, DeclarativeEnvironmentIndex record, Value name);
}

// The record that holds the bindings of a declarative, function or module environment (its
// own for a declarative one); none for global and object environments.
std::optional<DeclarativeEnvironmentIndex> own_declarative_record(Agent& agent, Environment env);
// The global environment's declarative and object records.
DeclarativeEnvironmentIndex global_declarative_record(Agent& agent, GlobalEnvironmentIndex global);
ObjectEnvironmentIndex global_object_record(Agent& agent, GlobalEnvironmentIndex global);
// The binding object of an object environment.
Value object_environment_binding_object(Agent& agent, ObjectEnvironmentIndex object_environment);
// DeleteBinding ( N ) of an object environment: the binding object's [[Delete]] of the name
// (which may run a Proxy trap). A global environment deletes its object bindings here, through
// its object record.
JsResult<bool> object_environment_delete_binding(Agent& agent, ObjectEnvironmentIndex object_environment, Value name);

// [[OuterEnv]]: none for a global environment.
Environment outer_env(Agent& agent, Environment env);

// HasBinding ( N ). The try form never runs script; none means the full form is needed.
JsResult<bool> has_binding(Agent& agent, Environment env, Value name);
JsResult<std::optional<bool>> try_has_binding(Agent& agent, Environment env, Value name);
// CreateMutableBinding ( N, D ).
JsResult<void> create_mutable_binding(Agent& agent, Environment env, Value name, bool deletable);
// Whether an immutable binding refuses assignments in sloppy code too (S of
// CreateImmutableBinding): const declarations are strict, the name of a named function
// expression is not.
enum class ImmutableStrictness : uint8_t { Strict, Sloppy };
// CreateImmutableBinding ( N, S ).
JsResult<void> create_immutable_binding(
    Agent& agent, Environment env, Value name, ImmutableStrictness strictness = ImmutableStrictness::Strict);
// InitializeBinding ( N, V ).
JsResult<void> initialize_binding(Agent& agent, Environment env, Value name, Value value);
// SetMutableBinding ( N, V, S ), the collection-capable form.
JsResult<void> set_mutable_binding(Agent& agent, Environment env, Value name, Value value, bool strict);
// GetBindingValue ( N, S ), the collection-capable form.
JsResult<Value> get_binding_value(Agent& agent, Environment env, Value name, bool strict);

// The outcome of the no-collection forms of the object-record operations.
struct BindingAccess {
    enum class Code : uint8_t {
        Value, // `value` is the answer (get), or the store is done (set).
        Getter, // `value` is a getter to call with the binding object.
        Setter, // `value` is a setter to call with the binding object and the value.
        Proxy, // `value` is a proxy whose traps must run.
        Thrown, // `value` is the thrown error.
        GiveUp, // The collection-capable form is needed.
    };
    Code code { Code::Value };
    Value value;
};
// GetBindingValue and SetMutableBinding without collection: never runs script.
BindingAccess try_get_binding_value(Agent& agent, Environment env, Value name, bool strict, uint32_t cache);
BindingAccess try_set_mutable_binding(
    Agent& agent, Environment env, Value name, Value value, bool strict, uint32_t cache);

// A module environment's import binding `name` to `target_name` of the module whose
// environment is `target_environment` (0 while that module is not linked).
void create_import_binding(Agent& agent, ModuleEnvironmentIndex module_environment, Value name, IndirectBinding target);

}
