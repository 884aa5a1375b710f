#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/function_records.h"

namespace ozmin::vm {

// What OrdinaryFunctionCreate takes besides the agent.
struct OrdinaryFunctionParameters {
    // The function's [[Prototype]]; empty for the running realm's Function.prototype.
    Value function_prototype;
    ExecutableIndex executable;
    SourceCodeIndex source_code;
    // The byte range of the function's text in the source code record's text.
    uint32_t source_start { 0 };
    uint32_t source_end { 0 };
    uint32_t parameter_count { 0 };
    // [[Environment]]; none for the running context's LexicalEnvironment.
    std::optional<Environment> environment;
    // [[PrivateEnvironment]] (none = no private names in scope).
    PrivateEnvironmentIndex private_environment;
    bool strict { false };
    // Arrow functions: this comes from the enclosing code.
    bool lexical_this { false };
    // Passed through for the interpreter.
    FunctionKind function_kind { FunctionKind::Normal };
    uint32_t caller_data { 0 };
    // The name, when the function is named as it is made (a String, as SetFunctionName without
    // a prefix would give it); empty for a name given afterwards.
    Value name;
};

// ECMA-262 OrdinaryFunctionCreate: a new script function of the running context's realm and
// active script or module. "length" lives in the record unless the count does not fit its
// byte or the prototype is not Function.prototype; then a backing object holds it, and "name"
// after it when the parameters give one. Stops the engine without a running context, without
// script code to take the environment from, or without an active script or module.
ECMAScriptFunctionIndex ordinary_function_create(Agent& agent, OrdinaryFunctionParameters const& parameters);

// The prefix of SetFunctionName.
enum class FunctionNamePrefix : uint8_t {
    Get = 0,
    Set = 1,
    Bound = 2,
    None = 3,
};

// ECMA-262 SetFunctionName ( F, name, prefix ): the name from `key` (a symbol's description in
// brackets, an integer's decimal text, a private name's description in the running context's
// private environment), after the prefix and a space. Writes "name" into the backing object
// when the function has one. A second name stops the engine.
void set_function_name(Agent& agent, ECMAScriptFunctionIndex function, PropertyKey key, FunctionNamePrefix prefix);
// The same with the name already made: a String value, which SetFunctionName without a prefix
// gives for a key made from that string (an integer key's decimal text is that string again).
void set_function_name_string(Agent& agent, ECMAScriptFunctionIndex function, Value name);

// Defines "prototype" on a script function's backing object (made first when it has none);
// a refused definition throws a TypeError.
JsResult<void> ecmascript_function_define_prototype_property(
    Agent& agent, ECMAScriptFunctionIndex function, PropertyDescriptor const& descriptor);

// ECMAScriptFunction::get_prototype_property_cached: [[Get]] of "prototype" on a script
// function without collection, through that key's lookup cache `cache`: a warm read of the
// function's backing object answers without a walk, else the try layer's walk fills the cache.
TryGetResult get_prototype_property_cached(Agent& agent, ECMAScriptFunctionIndex function, uint32_t cache);
// The key "prototype", without a string-table lookup in a heap with the built-in names.
PropertyKey prototype_property_key(Heap& heap);
// The key "constructor", the same way.
PropertyKey constructor_property_key(Heap& heap);

// ECMA-262 MakeConstructor ( F [ , writablePrototype [ , prototype ] ] ): marks F a
// constructor (class constructors keep their status) and defines its "prototype": `prototype`,
// or, when empty, a new object inheriting from Object.prototype whose "constructor" is F.
void make_constructor(
    Agent& agent, ECMAScriptFunctionIndex function, bool writable_prototype = true, Value prototype = Value());

// The "prototype" of a generator (`async` false) or async generator function: a new object
// inheriting from the running realm's prototype of generator or async generator objects,
// writable, neither enumerable nor configurable.
void default_function_prototype(Agent& agent, ECMAScriptFunctionIndex function, bool async);

// What the default constructor of a class takes: its class name (a String), whether the
// class extends another, the constructor's [[Prototype]] (the parent constructor, or empty for
// the running realm's Function.prototype), the class's prototype object and the executable of
// its field initializers (none when it has none).
struct BuiltinConstructorParameters {
    Value class_name;
    bool derived { false };
    Value parent;
    Value prototype;
    ExecutableIndex field_initializer;
};

// The default constructor of a class: its backing object holds "length" 0, "name" the class
// name and "prototype" the class's prototype object; the record keeps the running context's
// environment, realm, source code and private environment. "constructor" on the prototype is
// the caller's to define.
BuiltinConstructorFunctionIndex create_builtin_constructor_function(
    Agent& agent, BuiltinConstructorParameters const& parameters);

}
