/*
 * Creates the heap records of ECMAScript functions and class constructors and gives them "length",
 * "name" and "prototype". A function starts without a backing object where it can, with its length
 * and name held in the record; make_constructor or default_function_prototype then adds the
 * "prototype" property. A name is given once, at creation or later, and a later naming also writes
 * to a backing object that exists by then. The running execution context supplies the realm and,
 * unless the caller gives one, the environment. Failures to define these properties stop the
 * engine in most steps, since script has no way to handle them.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"

#include <iterator>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/private_environment.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

namespace {

// {writable false, enumerable false, configurable true}: "length" and "name".
constexpr uint8_t readonly_hidden = ElementDescriptor::not_writable | ElementDescriptor::not_enumerable;

// The fixed string handle of a built-in name (1-based, `builtin_names.h`).
constexpr uint32_t builtin_name_handle(std::string_view name)
{
    // The name at table index 0 has handle 1, the next one handle 2, and so on.
    for (uint32_t i = 0; i < std::size(builtin_names); ++i) {
        if (builtin_names[i] == name) {
            return i + 1;
        }
    }
    // Handles start at 1, which leaves 0 free to mean that the name is not in the table.
    return 0;
}
constexpr uint32_t prototype_handle = builtin_name_handle("prototype");
constexpr uint32_t constructor_handle = builtin_name_handle("constructor");
// Removing or renaming either table entry breaks the build here instead of giving an unusable
// handle at run time.
static_assert(prototype_handle != 0 && constructor_handle != 0);

// The key of a built-in name by its fixed handle, without a string-table lookup; a heap made
// without the built-in names looks it up.
PropertyKey builtin_name_key(Heap& heap, std::string_view name, uint32_t handle)
{
    // The built-in strings hold handles 1 up to the count, so a handle within it can be used
    // directly. With a count of 0 no handle passes, as the smallest is 1.
    if (heap.fixed_string_count >= handle) {
        return PropertyKey::from_string_value(Value::heap(ValueTag::String, handle));
    }
    return property_key_from_str(heap, name);
}

// The reference points into the context stack, so it must not be kept across a push or a pop.
ExecutionContext& running_context(Agent& agent)
{
    if (agent.execution_context_stack.empty()) [[unlikely]] {
        engine_stop(texts::agent_corrupted);
    }
    return agent.execution_context_stack.back();
}

// The active script or module: that of the innermost context that has one.
Value active_script_or_module(Agent& agent)
{
    // Searches from the top of the stack outwards, because a context may have no script or module
    // of its own.
    for (auto it = agent.execution_context_stack.rbegin(); it != agent.execution_context_stack.rend(); ++it) {
        if (!it->script_or_module.is_empty()) {
            return it->script_or_module;
        }
    }
    engine_stop(texts::unwrap_none);
}

// Appends without a redefinition step, so the key must not be on the object yet. The callers meet
// this by using it on a backing object they have just made, "length" first and then "name".
void append_readonly(Heap& heap, OrdinaryObjectIndex object, PropertyKey key, Value value)
{
    auto added = ordinary_object_append_property(
        heap, object, key, value, ElementDescriptor { readonly_hidden, Value(), Value() });
    engine_check(added.has_value(), texts::should_perform_gc);
}

// The trailing space belongs to the prefix, so the name can follow directly: Get and "size" give
// "get size".
std::string_view prefix_text(FunctionNamePrefix prefix)
{
    switch (prefix) {
    case FunctionNamePrefix::Get:
        return "get ";
    case FunctionNamePrefix::Set:
        return "set ";
    case FunctionNamePrefix::Bound:
        return "bound ";
    case FunctionNamePrefix::None:
        break;
    }
    return {};
}

// The name SetFunctionName gives for `key` after `prefix`.
Value function_name_for_key(Agent& agent, PropertyKey key, FunctionNamePrefix prefix)
{
    Heap& heap = agent.heap;
    Value key_value = key.as_value();
    // Without a prefix the key's own string is the name already, and no new string is made.
    if (key_value.is_string() && prefix == FunctionNamePrefix::None) {
        return key_value;
    }
    std::string text(prefix_text(prefix));
    if (key_value.is_string()) {
        text += string_bytes(heap, key_value);
    } else if (key_value.is_symbol()) {
        // A symbol's description goes in brackets: "foo" with Get gives "get [foo]". Without a
        // description nothing is added, so the name is the bare prefix, or an empty text when
        // there is none.
        Value description = heap.symbols[SymbolIndex::from_u32(key_value.index())].description;
        if (!description.is_empty()) {
            text += '[';
            text += string_bytes(heap, description);
            text += ']';
        }
    } else if (key.is_integer()) {
        // An integer key is written in decimal: 7 with Set gives "set 7".
        text += std::to_string(key.integer_value());
    } else if (key.tag() == PropertyKey::private_name_tag) {
        // A private name key carries only an identifier, in its upper 32 bits; the text has to be
        // found through the running code's private environment. Naming by such a key therefore
        // works only while code that has the name in scope is running.
        ExecutionContext& context = running_context(agent);
        PrivateEnvironmentIndex environment
            = context.code ? context.code->private_environment : PrivateEnvironmentIndex();
        // A context without code leaves the environment at none, so this one check covers both
        // cases.
        engine_check(!environment.is_none(), texts::private_name_not_in_scope);
        auto description = private_environment::find_description(heap, environment, uint32_t(key.bits() >> 32));
        engine_check(description.has_value(), texts::private_name_not_in_scope);
        text += string_bytes(heap, *description);
    } else {
        engine_stop(texts::unreachable);
    }
    // The parts were copied into `text` before this allocation, so no view into heap string bytes
    // is in use while the new string is made.
    return heap.string_from_str(text);
}

}

PropertyKey prototype_property_key(Heap& heap) { return builtin_name_key(heap, "prototype", prototype_handle); }

PropertyKey constructor_property_key(Heap& heap) { return builtin_name_key(heap, "constructor", constructor_handle); }

// Asks the cache about the backing object first and returns at once on a hit. A function without a
// backing object, or a cache without an answer, takes the general read with the same key and
// cache. That read may report a getter or a proxy, so callers must handle codes other than Value
// and Unset.
TryGetResult get_prototype_property_cached(Agent& agent, ECMAScriptFunctionIndex function, uint32_t cache)
{
    OrdinaryObjectIndex backing = agent.heap.ecmascript_functions[function].backing_object;
    if (!backing.is_none()) {
        CachedRead read = cached_read(agent.heap, backing, cache);
        if (read.code == CachedRead::Code::Value) {
            return { TryGetResult::Code::Value, *read.place };
        }
        // Absent is an answer as well: the cache knows that there is no such property, and no
        // lookup follows.
        if (read.code == CachedRead::Code::Absent) {
            return { TryGetResult::Code::Unset, Value() };
        }
    }
    return Object::try_from(Value::heap(ValueTag::ECMAScriptFunction, function.value()))
        ->try_get(agent, prototype_property_key(agent.heap), cache);
}

// Works in two halves. Whatever may allocate or stop the engine comes first: the backing object,
// the active script and the environment. Only then is the record pushed and filled, so a
// half-filled one is never left behind. A name given here counts as the function's one naming, and
// set_function_name on it afterwards stops the engine.
ECMAScriptFunctionIndex ordinary_function_create(Agent& agent, OrdinaryFunctionParameters const& parameters)
{
    OZMIN_VM_ALLOCATION_POINT();
    Heap& heap = agent.heap;
    ExecutionContext& context = running_context(agent);
    // A backing object from the start only for a prototype other than Function.prototype or a
    // count the length byte cannot hold; it holds "length" alone until the function is named.
    // OPTIMIZATION: Function.prototype is looked up only when it is compared or used.
    OrdinaryObjectIndex backing_object;
    // An empty value means that the caller leaves the choice to the default.
    bool const given_prototype = !parameters.function_prototype.is_empty();
    if (given_prototype || parameters.parameter_count >= 256) [[unlikely]] {
        Value function_prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Function);
        // Passing the running realm's own Function.prototype counts as passing none, so such a
        // function still starts without a backing object.
        bool const other_prototype = given_prototype && !(parameters.function_prototype == function_prototype);
        if (other_prototype || parameters.parameter_count >= 256) {
            Value prototype = other_prototype ? parameters.function_prototype : function_prototype;
            backing_object = ordinary_object_create_empty(agent, prototype);
            append_readonly(
                heap, backing_object, well_known_keys::length, Value::integer(int64_t(parameters.parameter_count)));
            // Added after "length", so that own keys are listed in that order.
            if (!parameters.name.is_empty()) {
                append_readonly(heap, backing_object, well_known_keys::name, parameters.name);
            }
        }
    }
    // SetFunctionName at once: the name is read inside this allocation, where it stays current.
    engine_check(parameters.name.is_empty() || parameters.name.is_string(), texts::unreachable);
    Value const script_or_module = active_script_or_module(agent);
    // The environment and strictness: given, or those of the running script code.
    Environment environment;
    bool strict = parameters.strict;
    // A given environment goes with the caller's strictness as it stands. An inherited one adds
    // that of the running code: strict code with parameters.strict false still makes a strict
    // function.
    if (parameters.environment) {
        environment = *parameters.environment;
    } else {
        engine_check(context.code.has_value(), texts::agent_corrupted);
        environment = context.code->lexical_environment;
        strict = context.code->strict || parameters.strict;
    }
    // OPTIMIZATION: the record is filled where it lies in the vector; nothing allocates from
    // the push to the end.
    auto index = heap.ecmascript_functions.push_default();
    ECMAScriptFunctionHeapData& record = heap.ecmascript_functions.back();
    record.environment = environment;
    record.strict = strict;
    // A lexical `this` is decided before strictness, because such a function takes `this` from its
    // surroundings in either mode. The record's strict flag is kept all the same.
    if (parameters.lexical_this) {
        record.this_mode = ThisMode::Lexical;
    } else {
        record.this_mode = strict ? ThisMode::Strict : ThisMode::Global;
    }
    record.realm = context.realm;
    record.script_or_module = script_or_module;
    record.executable = parameters.executable;
    record.source_code = parameters.source_code;
    record.source_start = parameters.source_start;
    record.source_end = parameters.source_end;
    record.private_environment = parameters.private_environment;
    record.function_kind = parameters.function_kind;
    record.caller_data = parameters.caller_data;
    // A count of 255 fits and needs no backing object. A count of 300 is stored as 255 here, while
    // the "length" property made above holds the real 300.
    record.length = uint8_t(parameters.parameter_count < 255 ? parameters.parameter_count : 255);
    record.backing_object = backing_object;
    record.name = parameters.name;
    heap.charge(charges::ecmascript_function);
    return index;
}

void set_function_name(Agent& agent, ECMAScriptFunctionIndex function, PropertyKey key, FunctionNamePrefix prefix)
{
    OZMIN_VM_ALLOCATION_POINT();
    // Building the name may allocate a string, so the function is rooted and its index read back
    // for the next call.
    Rooted<ECMAScriptFunctionIndex> rooted(agent.scoped_roots, function);
    Value name = function_name_for_key(agent, key, prefix);
    set_function_name_string(agent, rooted.get(), name);
}

// Writes the name to the record and, if there is one, to the backing object, whose properties were
// set up before the name was known. Without the second write a function made with 256 parameters
// would have no "name" property there.
void set_function_name_string(Agent& agent, ECMAScriptFunctionIndex function, Value name)
{
    OZMIN_VM_ALLOCATION_POINT();
    engine_check(name.is_string(), texts::unreachable);
    Heap& heap = agent.heap;
    auto& record = heap.ecmascript_functions[function];
    // Naming happens once per function; an empty value in the record marks it as still unnamed.
    engine_check(record.name.is_empty(), texts::function_named_twice);
    record.name = name;
    if (!record.backing_object.is_none()) {
        // The three flags are writable, enumerable and configurable, in that order: the same
        // attributes that readonly_hidden gives.
        auto written = ordinary_set_descriptor(
            heap, record.backing_object, well_known_keys::name, PropertyDescriptor::data(name, false, false, true));
        engine_check(written.has_value(), texts::function_name_allocation_failed);
    }
}

// Goes through the general property definition, so it serves functions with and without a backing
// object. A failure comes back as a result; make_constructor and default_function_prototype both
// turn it into an engine stop.
JsResult<void> ecmascript_function_define_prototype_property(
    Agent& agent, ECMAScriptFunctionIndex function, PropertyDescriptor const& descriptor)
{
    OZMIN_VM_ALLOCATION_POINT();
    Object object = *Object::try_from(Value::heap(ValueTag::ECMAScriptFunction, function.value()));
    PropertyKey prototype_key = builtin_name_key(agent.heap, "prototype", prototype_handle);
    return create_data_property_or_throw(agent, object, prototype_key, descriptor);
}

namespace {

// MakeConstructor of a function that has no backing object yet and no given prototype (every
// function declaration and expression): the prototype object and the backing object are made
// with all their properties at once, as the general definitions would leave them. The backing
// object holds "length", "name" and "prototype" in that order, the prototype its "constructor".
void make_fresh_constructor(Agent& agent, Rooted<ECMAScriptFunctionIndex> const& function,
    Rooted<Value>& rooted_prototype, bool writable_prototype)
{
    OZMIN_VM_ALLOCATION_POINT();
    Heap& heap = agent.heap;
    // One bit serves two properties: with writable_prototype false, both the function's
    // "prototype" and the prototype's "constructor" become read-only.
    uint8_t const writable_bit = writable_prototype ? 0 : ElementDescriptor::not_writable;
    Value const object_prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
    OrdinaryObjectIndex const object = ordinary_object_create_empty(agent, object_prototype);
    // Stored in the caller's root at once: nothing else refers to the new object yet, and the
    // backing object is still to be allocated.
    rooted_prototype.set(Value::heap(ValueTag::Object, object.value()));
    {
        PropertyKey const keys[] = { builtin_name_key(heap, "constructor", constructor_handle) };
        // The index is read from the root here, after the allocation above, and not kept from
        // before it.
        Value const values[] = { Value::heap(ValueTag::ECMAScriptFunction, function.get().value()) };
        uint8_t const kinds[] = { uint8_t(ElementDescriptor::not_enumerable | writable_bit) };
        auto defined = ordinary_object_define_fresh_properties(heap, object, keys, values, kinds);
        engine_check(defined.has_value(), texts::constructor_allocation_failed);
    }
    // The backing object, as `create_backing_object` makes it, then "prototype".
    Object const function_object = *Object::try_from(Value::heap(ValueTag::ECMAScriptFunction, function.get().value()));
    // The function is asked for its prototype, and Function.prototype is not assumed, so the
    // backing object keeps whatever the function had without one.
    auto inherited = function_object.try_get_prototype_of(agent);
    engine_check(inherited.has_value(), texts::unreachable);
    OrdinaryObjectIndex const backing = ordinary_object_create_empty(agent, *inherited);
    PropertyKey const keys[]
        = { well_known_keys::length, well_known_keys::name, builtin_name_key(heap, "prototype", prototype_handle) };
    // Length and name come from the record. The length is exact there: a count of 256 or more
    // would have given the function a backing object, and it would not have come this way.
    Value const values[] = { Value::integer(fixed_function_length(heap, function_object)),
        fixed_function_name(heap, function_object), rooted_prototype.get() };
    // "prototype" is neither enumerable nor configurable and writable only on request, whereas
    // "length" and "name" stay configurable. The three arrays go together by position, so a change
    // to one needs the same change in the others.
    uint8_t const kinds[] = { readonly_hidden, readonly_hidden,
        uint8_t(ElementDescriptor::not_enumerable | ElementDescriptor::not_configurable | writable_bit) };
    auto defined = ordinary_object_define_fresh_properties(heap, backing, keys, values, kinds);
    engine_check(defined.has_value(), texts::constructor_allocation_failed);
    // The record is looked up only after the last allocation, and the backing object is attached
    // when it is complete, so the function is never seen with part of its properties.
    auto& record = heap.ecmascript_functions[function.get()];
    engine_check(record.backing_object.is_none(), texts::backing_object_exists);
    record.backing_object = backing;
}

}

// ECMA-262 MakeConstructor ( F [ , writablePrototype [ , prototype ] ] )
void make_constructor(Agent& agent, ECMAScriptFunctionIndex function, bool writable_prototype, Value prototype)
{
    OZMIN_VM_ALLOCATION_POINT();
    RootScope scope(agent.scoped_roots);
    Rooted<ECMAScriptFunctionIndex> rooted_function(agent.scoped_roots, function);
    // 1. and 2. Class constructors are constructors of their own form already.
    auto& status = agent.heap.ecmascript_functions[function].constructor_status;
    // The reference into the record is used only here, before anything below allocates.
    if (status == ConstructorStatus::NotConstructor) {
        status = ConstructorStatus::Ordinary;
    }
    // 4. A new prototype object whose "constructor" is the function.
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype);
    // The fast path builds both objects itself, so it needs both conditions. A function that got a
    // backing object at creation, for another prototype or 256 parameters and more, goes the
    // general way, and so does a call with a given prototype.
    if (prototype.is_empty() && agent.heap.ecmascript_functions[function].backing_object.is_none()) {
        make_fresh_constructor(agent, rooted_function, rooted_prototype, writable_prototype);
        return;
    }
    // A given prototype is taken as it is: no "constructor" is defined on it here.
    if (prototype.is_empty()) {
        Value object_prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
        OrdinaryObjectIndex object = ordinary_object_create_empty(agent, object_prototype);
        // Fills the slot that was rooted empty, so the new object is protected while its property
        // and the function's are defined.
        rooted_prototype.set(Value::heap(ValueTag::Object, object.value()));
        Value constructor = Value::heap(ValueTag::ECMAScriptFunction, rooted_function.get().value());
        auto defined = ordinary_define_own_property(agent, object,
            builtin_name_key(agent.heap, "constructor", constructor_handle),
            PropertyDescriptor::data(constructor, writable_prototype, false, true));
        // The object is new and extensible, so neither a refusal nor a throw is expected, and
        // either one stops the engine.
        engine_check(defined.has_value() && *defined, texts::constructor_allocation_failed);
    }
    // 5.
    auto defined = ecmascript_function_define_prototype_property(agent, rooted_function.get(),
        PropertyDescriptor::data(rooted_prototype.get(), writable_prototype, false, false));
    engine_check(defined.has_value(), texts::constructor_allocation_failed);
}

// Gives a generator function, async or not, its "prototype" object. Unlike make_constructor it
// adds no "constructor" property and leaves the constructor status alone, since generator
// functions cannot be called with `new`. The property is writable but neither enumerable nor
// configurable.
void default_function_prototype(Agent& agent, ECMAScriptFunctionIndex function, bool async)
{
    OZMIN_VM_ALLOCATION_POINT();
    RootScope scope(agent.scoped_roots);
    Rooted<ECMAScriptFunctionIndex> rooted_function(agent.scoped_roots, function);
    Value inherited = intrinsic_prototype_for(
        agent.running_realm_intrinsics(), async ? ProtoIntrinsics::AsyncGenerator : ProtoIntrinsics::Generator);
    OrdinaryObjectIndex object = ordinary_object_create_empty(agent, inherited);
    auto defined = ecmascript_function_define_prototype_property(agent, rooted_function.get(),
        PropertyDescriptor::data(Value::heap(ValueTag::Object, object.value()), true, false, false));
    engine_check(defined.has_value(), texts::unreachable);
}

// Makes the function object of a class from the running code: environment, source and private
// environment all come from the current context, so it must be called while the code that defines
// the class runs. Unlike an ordinary function it has a backing object from the start, holding
// "length", "name" and "prototype" in that order.
BuiltinConstructorFunctionIndex create_builtin_constructor_function(
    Agent& agent, BuiltinConstructorParameters const& parameters)
{
    OZMIN_VM_ALLOCATION_POINT();
    Heap& heap = agent.heap;
    ExecutionContext& context = running_context(agent);
    // A context without code has none of the three things read from it below.
    engine_check(context.code.has_value(), texts::agent_corrupted);
    BuiltinConstructorFunctionHeapData record;
    record.class_name = parameters.class_name;
    record.environment = context.code->lexical_environment;
    record.realm = context.realm;
    record.source_code = context.code->source_code;
    record.private_environment = context.code->private_environment;
    record.field_initializer = parameters.field_initializer;
    // Taken from the caller and not worked out from the parent, which may be empty.
    record.derived = parameters.derived;
    // The backing object is made with the record and in one go, so nothing waits unrooted.
    Value prototype = parameters.parent.is_empty()
        ? intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Function)
        : parameters.parent;
    // In `class B extends A` the function object B inherits from A, which is how static members
    // are found; an empty parent leaves Function.prototype.
    OrdinaryObjectIndex backing = ordinary_object_create_empty(agent, prototype);
    // The length is fixed at 0, whatever the parent's is.
    append_readonly(heap, backing, well_known_keys::length, Value::integer(0));
    append_readonly(heap, backing, well_known_keys::name, parameters.class_name);
    // The "prototype" of a class can be neither replaced nor reconfigured, so all three
    // restricting bits are set, in contrast to the two properties before it.
    auto added = ordinary_object_append_property(heap, backing, builtin_name_key(heap, "prototype", prototype_handle),
        parameters.prototype,
        ElementDescriptor {
            ElementDescriptor::not_writable | ElementDescriptor::not_enumerable | ElementDescriptor::not_configurable,
            Value(), Value() });
    engine_check(added.has_value(), texts::should_perform_gc);
    record.backing_object = backing;
    auto index = heap.builtin_constructor_functions.push(std::move(record));
    heap.charge(charges::builtin_constructor_function);
    return index;
}

}
