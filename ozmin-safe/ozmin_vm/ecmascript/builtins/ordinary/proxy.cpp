/*
 * Implements a Proxy's internal methods by calling traps on its handler. The usual path opens a
 * RootScope, checks the native stack, takes and roots the target and handler, and looks up the
 * trap. Without a trap the operation goes to the target, which may be another proxy; with one,
 * most answers are checked against the target, and a contradiction throws a TypeError. Script can
 * run in a trap, in a getter on the handler and in a target that is a proxy, so values needed
 * after such a call are read back from roots.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"

#include <string>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/property_descriptor_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

namespace {

// A TypeError whose message names a key between two fixed texts.
Thrown key_error(Agent& agent, std::string_view pattern, PropertyKey key)
{
    return Thrown { create_error_object(
        agent, ExceptionType::TypeError, base::fill_text(pattern, property_key_display(agent.heap, key))) };
}

// Hands back the Thrown value instead of unwinding, so the caller has to return it.
Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

// Roots the values a trap needs across calls that may run script and hands them back.
class TrapRoots {
public:
    // Takes the parts straight from enter, before anything can run script. The class has no
    // destructor and pops nothing itself, so each method that makes one opens a RootScope first.
    // Methods whose trap takes no key pass well_known_keys::length to fill the third slot and
    // never read it back.
    TrapRoots(Agent& agent, Proxy::Parts parts, PropertyKey key)
        : m_agent(agent)
        , m_target(agent.scoped_roots.push_value(parts.target.value()))
        , m_handler(agent.scoped_roots.push_value(parts.handler.value()))
        , m_key(agent.scoped_roots.push_property_key(key))
    {
    }
    // Reads the root anew on each call, so the result is right even after a collection has
    // renumbered records. Do not keep the returned Object across a call that may run script.
    Object target() const { return *Object::try_from(m_agent.scoped_roots.get_value(m_target)); }
    Object handler() const { return *Object::try_from(m_agent.scoped_roots.get_value(m_handler)); }
    PropertyKey key() const { return m_agent.scoped_roots.get_property_key(m_key); }

private:
    Agent& m_agent;
    RootedValue m_target;
    RootedValue m_handler;
    RootedValue m_key;
};

// The common entry: the native stack check and the live proxy's target and handler.
JsResult<Proxy::Parts> enter(Agent& agent, ProxyIndex proxy)
{
    // A proxy may have a proxy as its target, and each one forwards from inside its own native
    // call. The internal methods below pass through this check before they forward, so a long
    // chain ends in an exception rather than running out of native stack.
    if (agent.native_stack_exceeded()) {
        return agent.throw_stack_overflow();
    }
    return Proxy::get_target_or_throw(agent, proxy);
}

// GetMethod ( handler, name ): empty when there is no trap; a value that is not a function
// throws "not a function".
JsResult<Value> get_trap(Agent& agent, Object handler, PropertyKey name)
{
    // Tries the plain lookup first, with 0 for no lookup cache. A missing property or a plain
    // value is settled here without a full [[Get]].
    TryGetResult attempt = handler.try_get(agent, name, 0);
    Value trap;
    switch (attempt.code) {
    case TryGetResult::Code::Unset:
        trap = Value::undefined();
        break;
    case TryGetResult::Code::Value:
        trap = attempt.payload;
        break;
    case TryGetResult::Code::Break:
        // A filled payload is a thrown value and goes to the caller. An empty one carries no
        // exception, so the read falls through to the full [[Get]].
        if (!attempt.payload.is_empty()) {
            return Thrown { attempt.payload };
        }
        [[fallthrough]];
    case TryGetResult::Code::Get:
    case TryGetResult::Code::Proxy:
        // May run a getter or another proxy's trap, with the handler as receiver. Whatever the
        // caller needs afterwards must be rooted before get_trap is called.
        trap = OZMIN_TRY(handler.internal_get(agent, name, handler.value()));
        break;
    }
    // Both count as having no trap. The empty value reports this to the callers, which then
    // forward to the target.
    if (trap.is_undefined() || trap.is_null()) {
        return Value();
    }
    if (!trap.is_function()) {
        return type_error(agent, texts::not_a_function);
    }
    return trap;
}

// Trap names longer than 7 bytes are interned built-in names.
PropertyKey trap_name(Agent& agent, std::string_view name) { return property_key_from_str(agent.heap, name); }

// ToLength ( argument ) of an already read value.
JsResult<uint64_t> to_length(Agent& agent, Value value)
{
    // The conversion may run script and may throw. A negative length becomes 0 before the cast, as
    // -1 would turn into a huge unsigned number, and a length above max_safe_integer is cut to
    // that limit.
    int64_t length = OZMIN_TRY(to_integer_or_infinity(agent, value));
    if (length <= 0) {
        return uint64_t(0);
    }
    return uint64_t(std::min<int64_t>(length, max_safe_integer));
}

// Removes the collection on every way out.
class ScopedKeys {
public:
    // Keeps a list of keys in the agent, where a collection can update them. Keys in a plain
    // vector go stale when the records they name are renumbered.
    explicit ScopedKeys(Agent& agent)
        : m_agent(agent)
        , m_collection(agent.scoped_collections.push_keys({}))
    {
    }
    ~ScopedKeys() { (void)m_agent.scoped_collections.take_keys(m_collection); }
    // A copy would make two destructors take the same collection.
    ScopedKeys(ScopedKeys const&) = delete;
    ScopedKeys& operator=(ScopedKeys const&) = delete;
    void push(PropertyKey key) { m_agent.scoped_collections.key_push(m_collection, key); }
    // Positions stay valid across a collection while copied keys do not, so loops that run script
    // hold a position and ask again.
    PropertyKey get(uint32_t position) { return m_agent.scoped_collections.key_get(m_collection, position); }
    // The returned vector is a plain copy that no root covers: use it up, or push it into another
    // ScopedKeys, before script can run.
    std::vector<PropertyKey> collect()
    {
        return m_agent.scoped_collections.key_collect(m_agent.scoped_collections.key_iter(m_collection));
    }

private:
    Agent& m_agent;
    uint32_t m_collection;
};

// CreateListFromArrayLike ( obj, « String, Symbol » ) for the keys an "ownKeys" trap
// answered: charged to the step budget per element and to the heap limit as it grows.
JsResult<std::vector<PropertyKey>> keys_from_array_like(Agent& agent, Object array_like)
{
    // The list is an object from script whose getters may run at each read, so it is rooted and
    // fetched anew through list() every time.
    Rooted<Value> rooted_list(agent.scoped_roots, array_like.value());
    auto list = [&] { return *Object::try_from(rooted_list.get()); };
    Value length_value = OZMIN_TRY(get(agent, list(), well_known_keys::length));
    uint64_t length = OZMIN_TRY(to_length(agent, length_value));
    ScopedKeys keys(agent);
    for (uint64_t index = 0; index < length; ++index) {
        // The length comes from script, and an object such as { length: 2 ** 53 - 1 } would keep
        // this loop going almost without end. Charging each element lets the agent's limits stop
        // it.
        OZMIN_TRY_VOID(agent.charge_steps(1));
        // Runs at 4096, 8192 and so on, and asks for the size of the keys gathered so far. Index 0
        // is left out because nothing has been stored yet.
        if (index != 0 && index % 4096 == 0) {
            OZMIN_TRY_VOID(agent.check_heap_allocation(index * sizeof(PropertyKey)));
        }
        Value element = OZMIN_TRY(get(agent, list(), PropertyKey::integer(int64_t(index))));
        // Nothing is converted to a key here: ["1"] is accepted and [1] throws. A hole reads as
        // undefined and throws as well.
        if (element.is_string()) {
            keys.push(property_key_from_value(agent.heap, element));
        } else if (element.is_symbol()) {
            keys.push(PropertyKey::symbol(element.index()));
        } else {
            return type_error(agent, texts::proxy_own_keys_element_types);
        }
    }
    // The vector is filled before the scoped collection is removed, and it leaves without a root,
    // so the caller must root the keys before it runs script.
    return keys.collect();
}

}

// A record whose target is not an object stands for a proxy that can no longer be used. The
// handler is taken without a check of its own, so a record that has a target must also have an
// object as its handler.
JsResult<Proxy::Parts> Proxy::get_target_or_throw(Agent& agent, ProxyIndex proxy)
{
    auto const& record = agent.heap.proxies[proxy];
    auto target = Object::try_from(record.target);
    if (!target) {
        return type_error(agent, texts::proxy_target_missing);
    }
    return Parts { *target, *Object::try_from(record.handler) };
}

// ECMA-262 [[Get]] ( P, Receiver ) of a Proxy exotic object
JsResult<Value> Proxy::internal_get(Agent& agent, ProxyIndex proxy, PropertyKey key, Value receiver)
{
    // Opened before the first root is pushed, so that the roots made below are released on each
    // way out, the early returns of OZMIN_TRY included. The other internal methods rely on the
    // same order.
    RootScope scope(agent.scoped_roots);
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, key);
    // Rooted before the trap is looked up, because that lookup can already run a getter on the
    // handler.
    RootedValue rooted_receiver = agent.scoped_roots.push_value(receiver);
    Rooted<Value> trap(agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), well_known_keys::get)));
    // 7. No trap: the target answers with the same receiver.
    if (trap.get().is_empty()) {
        return roots.target().internal_get(agent, roots.key(), agent.scoped_roots.get_value(rooted_receiver));
    }
    // 8.
    // The key's value may be a new string: it is made before the other arguments are read.
    Value key_value = property_key_to_value(agent.heap, roots.key());
    Value arguments[3] = { roots.target().value(), key_value, agent.scoped_roots.get_value(rooted_receiver) };
    Value trap_result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 3)));
    // Asking for the descriptor can run script when the target is itself a proxy, so the trap's
    // answer is kept in a root and read back afterwards.
    RootedValue rooted_result = agent.scoped_roots.push_value(trap_result);
    // 9. and 10. The answer must agree with a non-configurable own property of the target.
    auto target_descriptor = OZMIN_TRY(roots.target().internal_get_own_property(agent, roots.key()));
    trap_result = agent.scoped_roots.get_value(rooted_result);
    // The attribute fields can also be absent, so the comparison with 0 asks for a plain false. A
    // configurable or missing property puts no limit on the trap.
    if (target_descriptor && target_descriptor->configurable == 0) {
        PropertyDescriptor const& d = *target_descriptor;
        // If the target's property is fixed at 1, the trap may answer 1, but 2 throws.
        if (d.is_data_descriptor() && d.writable == 0 && !same_value(agent, trap_result, d.value)) {
            return type_error(agent, texts::proxy_invalid_get);
        }
        // Reading an accessor that has no getter gives undefined, so another answer would
        // contradict the target.
        if (d.is_accessor_descriptor() && d.get.is_undefined() && !trap_result.is_undefined()) {
            return type_error(agent, texts::proxy_invalid_get);
        }
    }
    return trap_result;
}

// ECMA-262 [[Set]] ( P, V, Receiver ) of a Proxy exotic object
JsResult<bool> Proxy::internal_set(Agent& agent, ProxyIndex proxy, PropertyKey key, Value value, Value receiver)
{
    RootScope scope(agent.scoped_roots);
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, key);
    // The value is needed twice after script may have run: as the trap's argument and again for
    // the comparison with the target's value.
    RootedValue rooted_value = agent.scoped_roots.push_value(value);
    RootedValue rooted_receiver = agent.scoped_roots.push_value(receiver);
    Rooted<Value> trap(agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), well_known_keys::set)));
    // 7. No trap: the target's [[Set]].
    if (trap.get().is_empty()) {
        return roots.target().internal_set(agent, roots.key(), agent.scoped_roots.get_value(rooted_value),
            agent.scoped_roots.get_value(rooted_receiver));
    }
    // 8. and 9.
    Value key_value = property_key_to_value(agent.heap, roots.key());
    Value arguments[4] = { roots.target().value(), key_value, agent.scoped_roots.get_value(rooted_value),
        agent.scoped_roots.get_value(rooted_receiver) };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 4)));
    // A refusal contradicts nothing, so the target is not consulted. The checks below apply when
    // the trap claims that the value was set.
    if (!to_boolean(agent, result)) {
        return false;
    }
    // 10. and 11.
    auto target_descriptor = OZMIN_TRY(roots.target().internal_get_own_property(agent, roots.key()));
    if (target_descriptor && target_descriptor->configurable == 0) {
        PropertyDescriptor const& d = *target_descriptor;
        // Compares the value that was to be written with the one the target holds. With a property
        // fixed at 1, a claimed write of 1 passes and a claimed write of 2 throws.
        if (d.is_data_descriptor() && d.writable == 0
            && !same_value(agent, agent.scoped_roots.get_value(rooted_value), d.value)) {
            return type_error(agent, texts::proxy_invalid_set);
        }
        // Without a setter the accessor cannot have taken the value, so a claim of success is
        // refused whatever the value is.
        if (d.is_accessor_descriptor() && d.set.is_undefined()) {
            return type_error(agent, texts::proxy_invalid_set);
        }
    }
    // 12.
    return true;
}

// ECMA-262 [[GetOwnProperty]] ( P ) of a Proxy exotic object
JsResult<std::optional<PropertyDescriptor>> Proxy::internal_get_own_property(
    Agent& agent, ProxyIndex proxy, PropertyKey key)
{
    RootScope scope(agent.scoped_roots);
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, key);
    Rooted<Value> trap(
        agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), trap_name(agent, "getOwnPropertyDescriptor"))));
    // 1. No trap: the target's own property.
    if (trap.get().is_empty()) {
        return roots.target().internal_get_own_property(agent, roots.key());
    }
    // 2. and 3.
    Value key_value = property_key_to_value(agent.heap, roots.key());
    Value arguments[2] = { roots.target().value(), key_value };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 2)));
    if (!result.is_object() && !result.is_undefined()) {
        return type_error(agent, texts::proxy_gopd_result);
    }
    // The answer becomes a descriptor only after two calls into the target, either of which may
    // run script, so the conversion reads it from this root. The undefined test in between can use
    // the old copy, as a collection does not change what kind of value it is.
    RootedValue rooted_result = agent.scoped_roots.push_value(result);
    // 4.
    auto target_descriptor = OZMIN_TRY(roots.target().internal_get_own_property(agent, roots.key()));
    // 5. The trap reports no property.
    if (result.is_undefined()) {
        // Both sides agree that there is no property, so the target's extensibility, which might
        // be answered by a trap, is not asked for.
        if (!target_descriptor) {
            return std::optional<PropertyDescriptor>();
        }
        if (target_descriptor->configurable == 0) {
            return key_error(agent, texts::proxy_report_non_configurable_as_non_existent_stop, roots.key());
        }
        // Hiding an existing property is allowed only while it is configurable and the target is
        // extensible. For a target that takes no new properties, a hidden one could not come back
        // later.
        bool extensible = OZMIN_TRY(roots.target().is_extensible(agent));
        if (!extensible) {
            return key_error(agent, texts::proxy_report_extensible_as_non_existent, roots.key());
        }
        return std::optional<PropertyDescriptor>();
    }
    // 6. The target's functions and value stay rooted while script may run.
    std::optional<RootedDescriptor> rooted_target;
    // Without a target property the optional stays empty, and step 7 then judges the answer as a
    // new property.
    if (target_descriptor) {
        rooted_target.emplace(agent.scoped_roots, *target_descriptor);
    }
    bool extensible = OZMIN_TRY(roots.target().is_extensible(agent));
    // Reads the fields of an object made by script, so getters may run. That is why the target's
    // descriptor is fetched again from its roots below.
    PropertyDescriptor result_descriptor
        = OZMIN_TRY(to_property_descriptor(agent, agent.scoped_roots.get_value(rooted_result)));
    // Fills the fields left out with their defaults, so { value: 1 } counts as non-writable and
    // non-configurable. If the target's property is configurable, such an answer passes step 7 on
    // an extensible target and then throws in step 8.
    complete_property_descriptor(result_descriptor);
    if (rooted_target) {
        target_descriptor = rooted_target->get();
    }
    // 7.
    if (!is_compatible_property_descriptor(agent, extensible, result_descriptor, target_descriptor)) {
        return type_error(agent, texts::proxy_incompatible_descriptor);
    }
    // 8. A non-configurable answer must match a non-configurable target property.
    if (result_descriptor.configurable == 0) {
        // The caller would take the property as permanent, yet the target lacks it or could still
        // drop or redefine it.
        if (!target_descriptor || target_descriptor->configurable == 1) {
            return key_error(agent, texts::proxy_report_non_existent_as_non_configurable, roots.key());
        }
        // An accessor answer has no writable field, so it does not enter this branch.
        if (result_descriptor.writable == 0) {
            if (target_descriptor->writable == PropertyDescriptor::absent) {
                engine_stop(texts::proxy_target_desc_writable); // Step 7 refused an accessor target.
            }
            // The value would be reported as fixed while the target could still change it.
            if (target_descriptor->writable == 1) {
                return key_error(agent, texts::proxy_report_writable_as_non_writable, roots.key());
            }
        }
    }
    // 9.
    return std::optional<PropertyDescriptor>(result_descriptor);
}

// ECMA-262 [[HasProperty]] ( P ) of a Proxy exotic object
JsResult<bool> Proxy::internal_has_property(Agent& agent, ProxyIndex proxy, PropertyKey key)
{
    RootScope scope(agent.scoped_roots);
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, key);
    Rooted<Value> trap(agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), well_known_keys::has)));
    // 2.
    if (trap.get().is_empty()) {
        return roots.target().internal_has_property(agent, roots.key());
    }
    // 3. and 4.
    Value key_value = property_key_to_value(agent.heap, roots.key());
    Value arguments[2] = { roots.target().value(), key_value };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 2)));
    // A claim that the property exists is never compared with the target. Only an answer of absent
    // has to be checked.
    if (to_boolean(agent, result)) {
        return true;
    }
    // 5. A property reported absent must not be a non-configurable one, nor any property of
    // a non-extensible target.
    auto target_descriptor = OZMIN_TRY(roots.target().internal_get_own_property(agent, roots.key()));
    // The target lacks the property too, so its extensibility does not matter and is not asked
    // for.
    if (!target_descriptor) {
        return false;
    }
    if (target_descriptor->configurable == 0) {
        return key_error(agent, texts::proxy_report_non_configurable_as_non_existent, roots.key());
    }
    bool extensible = OZMIN_TRY(roots.target().is_extensible(agent));
    if (!extensible) {
        return type_error(agent, texts::proxy_has_non_extensible);
    }
    return false;
}

// ECMA-262 [[IsExtensible]] ( ) of a Proxy exotic object
JsResult<bool> Proxy::internal_is_extensible(Agent& agent, ProxyIndex proxy)
{
    RootScope scope(agent.scoped_roots);
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, well_known_keys::length);
    Rooted<Value> trap(
        agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), trap_name(agent, "isExtensible"))));
    if (trap.get().is_empty()) {
        return roots.target().is_extensible(agent);
    }
    Value arguments[1] = { roots.target().value() };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 1)));
    // Reduced to a boolean before the target is asked, so the trap's answer needs no root.
    bool answer = to_boolean(agent, result);
    bool target_answer = OZMIN_TRY(roots.target().is_extensible(agent));
    // A difference in either direction throws, so the trap can confirm the target's state but
    // never alter the answer.
    if (answer != target_answer) {
        return type_error(agent, texts::proxy_same_extensibility);
    }
    return answer;
}

// ECMA-262 [[DefineOwnProperty]] ( P, Desc ) of a Proxy exotic object
JsResult<bool> Proxy::internal_define_own_property(
    Agent& agent, ProxyIndex proxy, PropertyKey key, PropertyDescriptor const& descriptor)
{
    RootScope scope(agent.scoped_roots);
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, key);
    // The caller's descriptor is not updated by a collection, so its value and functions are read
    // through this root from here on. Its attribute flags are plain numbers and are still read
    // from the parameter below.
    RootedDescriptor rooted(agent.scoped_roots, descriptor);
    auto rooted_descriptor = [&] { return rooted.get(); };
    Rooted<Value> trap(
        agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), trap_name(agent, "defineProperty"))));
    // 3.
    if (trap.get().is_empty()) {
        return roots.target().internal_define_own_property(agent, roots.key(), rooted_descriptor());
    }
    // 5. to 7.
    Rooted<Value> key_value(agent.scoped_roots, property_key_to_value(agent.heap, roots.key()));
    // Makes a new object and may collect, which is why the key's value was rooted first. The
    // target and the key are read after it, when the argument list is filled.
    Value descriptor_object = from_property_descriptor(agent, rooted_descriptor());
    Value arguments[3] = { roots.target().value(), key_value.get(), descriptor_object };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 3)));
    if (!to_boolean(agent, result)) {
        return false;
    }
    // 8. to 10.
    auto target_descriptor = OZMIN_TRY(roots.target().internal_get_own_property(agent, roots.key()));
    std::optional<RootedDescriptor> rooted_target;
    // The is_extensible call that follows may run script, so the functions and the value in the
    // target's descriptor are rooted before it.
    if (target_descriptor) {
        rooted_target.emplace(agent.scoped_roots, *target_descriptor);
    }
    bool extensible = OZMIN_TRY(roots.target().is_extensible(agent));
    // An absent field does not count: a definition of { value: 1 } makes no claim about
    // configurable, while { configurable: false } does.
    bool setting_config_false = descriptor.configurable == 0;
    // 11.
    if (!target_descriptor) {
        // The trap claims to have added a property that the target could not have accepted.
        if (!extensible) {
            return key_error(agent, texts::proxy_define_new, roots.key());
        }
        // A trap that answers true for { configurable: false } without defining the property on
        // the target ends here, since a permanent property must really exist there.
        if (setting_config_false) {
            return key_error(agent, texts::proxy_define_non_existent, roots.key());
        }
        return true;
    }
    // Can be dereferenced because the case without a target property has returned above.
    target_descriptor = rooted_target->get();
    // 12.
    PropertyDescriptor const& d = *target_descriptor;
    if (!is_compatible_property_descriptor(agent, extensible, rooted_descriptor(), target_descriptor)) {
        return key_error(agent, texts::proxy_define_incompatible_as_configurable, roots.key());
    }
    // Compatibility alone is not enough, since a configurable property could still be made
    // non-configurable. The trap says that this has happened, and the target shows that it has
    // not.
    if (setting_config_false && d.configurable == 1) {
        return key_error(agent, texts::proxy_define_incompatible_as_non_configurable, roots.key());
    }
    // The same gap exists for writable: a non-configurable property may still go from writable to
    // non-writable, so the compatibility check accepts the change. The claim is refused because
    // the target is still writable.
    if (d.is_data_descriptor() && d.configurable == 0 && d.writable == 1 && descriptor.writable == 0) {
        return key_error(agent, texts::proxy_define_incompatible_as_non_writable, roots.key());
    }
    return true;
}

// ECMA-262 [[OwnPropertyKeys]] ( ) of a Proxy exotic object
JsResult<std::vector<PropertyKey>> Proxy::internal_own_property_keys(Agent& agent, ProxyIndex proxy)
{
    RootScope scope(agent.scoped_roots);
    // 1.
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, well_known_keys::length);
    // 2.
    Rooted<Value> trap(agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), well_known_keys::own_keys)));
    if (trap.get().is_empty()) {
        return roots.target().internal_own_property_keys(agent);
    }
    // 3.
    Value arguments[1] = { roots.target().value() };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 1)));
    auto result_object = Object::try_from(result);
    if (!result_object) {
        return type_error(agent, texts::not_an_object);
    }
    // 4. The trap's keys stay rooted in a scoped collection while script runs.
    ScopedKeys trap_keys(agent);
    // Moved into a scoped list at once, since the vector has no root. The order is kept, as this
    // list is the method's answer in the end.
    for (PropertyKey key : OZMIN_TRY(keys_from_array_like(agent, *result_object))) {
        trap_keys.push(key);
    }
    // 5. Each key once. No collection runs in this loop.
    {
        // The set's insert answers true for a key it already holds, so ["a", "a"] throws at the
        // second "a". The block ends the set before script can run again, because its keys would
        // not be updated by a collection.
        PropertyKeyHashSet seen;
        for (PropertyKey key : trap_keys.collect()) {
            OZMIN_TRY_VOID(agent.charge_steps(1));
            if (seen.insert(key)) {
                return key_error(agent, texts::proxy_own_keys_duplicate, key);
            }
        }
    }
    // 6. The target's keys, sorted into non-configurable and configurable ones.
    bool extensible = OZMIN_TRY(roots.target().is_extensible(agent));
    std::vector<PropertyKey> target_keys = OZMIN_TRY(roots.target().internal_own_property_keys(agent));
    ScopedKeys configurable(agent);
    ScopedKeys non_configurable(agent);
    {
        // Each descriptor read may run script, so the target's keys wait in a scoped list and are
        // fetched by position. The plain vector gives only its size after this copy.
        ScopedKeys pending(agent);
        for (PropertyKey key : target_keys) {
            pending.push(key);
        }
        auto const count = uint32_t(target_keys.size());
        for (uint32_t position = 0; position < count; ++position) {
            auto descriptor = OZMIN_TRY(roots.target().internal_get_own_property(agent, pending.get(position)));
            // The key is read again after the call: the target's trap may have collected.
            if (descriptor && descriptor->configurable == 0) {
                non_configurable.push(pending.get(position));
            } else {
                // A key for which the target has no descriptor, as a target that is a proxy may
                // report, is filed here too.
                configurable.push(pending.get(position));
            }
        }
    }
    std::vector<PropertyKey> non_configurable_keys = non_configurable.collect();
    // 7.
    if (extensible && non_configurable_keys.empty()) {
        return trap_keys.collect();
    }
    // 8. The trap's keys are read back after the target's traps ran (a collection may have
    //    renumbered them); from here on nothing runs script.
    PropertyKeyHashSet unchecked = PropertyKeyHashSet::from_keys(trap_keys.collect());
    for (PropertyKey key : non_configurable_keys) {
        // A non-configurable key must be in the trap's list whether the target is extensible or
        // not.
        if (!unchecked.contains(key)) {
            return key_error(agent, texts::proxy_skip_non_configurable, key);
        }
        // Taking out each matched key leaves the ones the target does not have, which step 11
        // looks for.
        unchecked.remove(key);
    }
    // 9.
    if (extensible) {
        // An extensible target allows both extra keys and missing configurable ones, so the rest
        // of the checks are for a closed target.
        return trap_keys.collect();
    }
    // 10.
    for (PropertyKey key : configurable.collect()) {
        // For a closed target the two lists must hold the same keys. With a target that has a and
        // b, where b is configurable, the answer [a] throws here because b is missing, and [a, b,
        // c] gets through this loop but leaves c for step 11.
        if (!unchecked.contains(key)) {
            return key_error(agent, texts::proxy_report_existing_as_non_existent, key);
        }
        unchecked.remove(key);
    }
    // 11.
    if (!unchecked.empty()) {
        return type_error(agent, texts::proxy_extra_keys);
    }
    return trap_keys.collect();
}

// ECMA-262 [[Call]] ( thisArgument, argumentsList ) of a Proxy exotic object
JsResult<Value> Proxy::internal_call(Agent& agent, ProxyIndex proxy, Value this_value, ArgumentsList arguments)
{
    // 1. One step of the budget; its last step runs the periodic limit check.
    if (agent.step_budget == 0) {
        engine_stop(texts::unreachable);
    }
    agent.step_budget -= 1;
    if (agent.step_budget == 0) {
        OZMIN_TRY_VOID(agent.check_limits());
    }
    RootScope scope(agent.scoped_roots);
    // 2. The arguments stay rooted while the trap is read.
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, well_known_keys::length);
    // The empty value is internal, so a call without a this value passes undefined to the trap or
    // the target.
    RootedValue rooted_this = agent.scoped_roots.push_value(this_value.is_empty() ? Value::undefined() : this_value);
    // The arguments stay rooted through the trap's call as well: the array made for the trap
    // is allocated before they are copied in.
    RootedVector<Value> values(agent.scoped_roots);
    // Copied into rooted storage because looking up the trap can run script. Both ways of calling
    // below take the arguments from this copy and not from the caller's list.
    values.reserve(arguments.size());
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        values.push_back(arguments.get(i));
    }
    Rooted<Value> trap(agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), well_known_keys::apply)));
    // 3. No trap: the target is called with the same this value.
    if (trap.get().is_empty()) {
        return call(agent, roots.target().value(), agent.scoped_roots.get_value(rooted_this),
            ArgumentsList(values.data(), uint32_t(values.size())));
    }
    // 4.
    Value array = array_create_or_oom(agent, values.elements());
    // The target and the this value are read from their roots after the array is made, since that
    // allocation may collect. The array itself is used at once, so it gets no root here.
    Value trap_arguments[3] = { roots.target().value(), agent.scoped_roots.get_value(rooted_this), array };
    // The result goes back as it is: a call has no rule that ties it to the target.
    return call(agent, trap.get(), roots.handler().value(), ArgumentsList(trap_arguments, 3));
}

// ECMA-262 [[Construct]] ( argumentsList, newTarget ) of a Proxy exotic object
JsResult<Value> Proxy::internal_construct(Agent& agent, ProxyIndex proxy, ArgumentsList arguments, Value new_target)
{
    RootScope scope(agent.scoped_roots);
    // 1. to 4.
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, well_known_keys::length);
    // Rooted under the same rule as the arguments, as it is needed after the trap lookup on both
    // paths.
    Rooted<Value> rooted_new_target(agent.scoped_roots, new_target);
    RootedVector<Value> values(agent.scoped_roots);
    values.reserve(arguments.size());
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        values.push_back(arguments.get(i));
    }
    // 5. and 6.
    Rooted<Value> trap(agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), trap_name(agent, "construct"))));
    // 7. No trap: the target constructs.
    if (trap.get().is_empty()) {
        // The new target is passed on unchanged and is not replaced by the proxy's target.
        return function_internal_construct(agent, roots.target().value(),
            ArgumentsList(values.data(), uint32_t(values.size())), rooted_new_target.get());
    }
    // 8. to 10.
    Value array = array_create_or_oom(agent, values.elements());
    // Arguments travel as one array, before the new target, and the roots are again read after
    // that array has been allocated.
    Value trap_arguments[3] = { roots.target().value(), array, rooted_new_target.get() };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(trap_arguments, 3)));
    // 11.
    if (!result.is_object()) {
        return type_error(agent, texts::proxy_construct_not_object);
    }
    return result;
}

// ECMA-262 [[Delete]] ( P ) of a Proxy exotic object
JsResult<bool> Proxy::internal_delete(Agent& agent, ProxyIndex proxy, PropertyKey key)
{
    RootScope scope(agent.scoped_roots);
    // 1. to 5.
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, key);
    Rooted<Value> trap(
        agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), trap_name(agent, "deleteProperty"))));
    // 6. No trap: the target's [[Delete]].
    if (trap.get().is_empty()) {
        return roots.target().internal_delete(agent, roots.key());
    }
    // 7. and 8.
    Value key_value = property_key_to_value(agent.heap, roots.key());
    Value arguments[2] = { roots.target().value(), key_value };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 2)));
    // The trap declined, which is allowed for any property, so the target is not asked.
    if (!to_boolean(agent, result)) {
        return false;
    }
    // 9. to 13. A property reported deleted must not be a non-configurable one, nor any
    // property of a non-extensible target.
    auto target_descriptor = OZMIN_TRY(roots.target().internal_get_own_property(agent, roots.key()));
    // The property is gone from the target, or never existed, so the claim holds.
    if (!target_descriptor) {
        return true;
    }
    if (target_descriptor->configurable == 0) {
        return key_error(agent, texts::proxy_delete_non_configurable, roots.key());
    }
    // With a configurable property on an extensible target, a trap may answer true without
    // deleting anything, and the method still returns true. On a closed target the same answer
    // throws.
    bool extensible = OZMIN_TRY(roots.target().is_extensible(agent));
    if (!extensible) {
        return key_error(agent, texts::proxy_delete_non_extensible, roots.key());
    }
    // 14.
    return true;
}

// ECMA-262 [[PreventExtensions]] ( ) of a Proxy exotic object
JsResult<bool> Proxy::internal_prevent_extensions(Agent& agent, ProxyIndex proxy)
{
    RootScope scope(agent.scoped_roots);
    // 1. and 2.
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, well_known_keys::length);
    // 4.
    Rooted<Value> trap(
        agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), trap_name(agent, "preventExtensions"))));
    // 5.
    if (trap.get().is_empty()) {
        return roots.target().internal_prevent_extensions(agent);
    }
    // 7. and 8.
    Value arguments[1] = { roots.target().value() };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 1)));
    // Declining leaves the target as it is, and nothing is checked.
    if (!to_boolean(agent, result)) {
        return false;
    }
    // 9.
    bool extensible = OZMIN_TRY(roots.target().is_extensible(agent));
    if (extensible) {
        return type_error(agent, texts::proxy_has_non_extensible);
    }
    // 10.
    return true;
}

// ECMA-262 [[GetPrototypeOf]] ( ) of a Proxy exotic object
JsResult<Value> Proxy::internal_get_prototype_of(Agent& agent, ProxyIndex proxy)
{
    RootScope scope(agent.scoped_roots);
    // 1. to 3.
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, well_known_keys::length);
    Rooted<Value> trap(
        agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), trap_name(agent, "getPrototypeOf"))));
    // 4.
    if (trap.get().is_empty()) {
        return roots.target().internal_get_prototype_of(agent);
    }
    // 5. and 6.
    Value arguments[1] = { roots.target().value() };
    Value handler_proto = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 1)));
    // Null is the only primitive accepted; a trap that returns nothing answers undefined and
    // throws.
    if (!handler_proto.is_object() && !handler_proto.is_null()) {
        return type_error(agent, texts::proxy_handler_prototype);
    }
    // Null is stored as the empty value, the form in which an ordinary target reports that it has
    // no prototype, so the two can be compared below. It is rooted because both questions to the
    // target may run script.
    Rooted<Value> rooted_proto(agent.scoped_roots, handler_proto.is_null() ? Value() : handler_proto);
    // 7.
    bool extensible = OZMIN_TRY(roots.target().is_extensible(agent));
    // The prototype of an extensible target could still change, so the trap may name another
    // object or null.
    if (extensible) {
        return rooted_proto.get();
    }
    // 8. and 9.
    Value target_proto = OZMIN_TRY(roots.target().internal_get_prototype_of(agent));
    // A closed target keeps its prototype, so the trap's answer must be that same object, or no
    // prototype if the target has none.
    if (!(rooted_proto.get() == target_proto)) {
        return type_error(agent, texts::proxy_prototype_mismatch);
    }
    return rooted_proto.get();
}

// ECMA-262 [[SetPrototypeOf]] ( V ) of a Proxy exotic object
JsResult<bool> Proxy::internal_set_prototype_of(Agent& agent, ProxyIndex proxy, Value prototype)
{
    RootScope scope(agent.scoped_roots);
    // Rooted before the trap is looked up, since the value is needed for forwarding, for the
    // trap's argument and for the final comparison.
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype);
    // 1.
    Parts parts = OZMIN_TRY(enter(agent, proxy));
    TrapRoots roots(agent, parts, well_known_keys::length);
    // 2. and 4.
    Rooted<Value> trap(
        agent.scoped_roots, OZMIN_TRY(get_trap(agent, roots.handler(), trap_name(agent, "setPrototypeOf"))));
    // 3.
    if (trap.get().is_empty()) {
        return roots.target().internal_set_prototype_of(agent, rooted_prototype.get());
    }
    // 5. and 6.
    Value prototype_argument = rooted_prototype.get().is_empty() ? Value::null() : rooted_prototype.get();
    // The trap receives null and never the internal empty value when the prototype is to be
    // removed.
    Value arguments[2] = { roots.target().value(), prototype_argument };
    Value result = OZMIN_TRY(call(agent, trap.get(), roots.handler().value(), ArgumentsList(arguments, 2)));
    if (!to_boolean(agent, result)) {
        return false;
    }
    // 7.
    bool extensible = OZMIN_TRY(roots.target().is_extensible(agent));
    // The target could still take the prototype, so the claim stands even if the trap changed
    // nothing.
    if (extensible) {
        return true;
    }
    // 8. and 9.
    Value target_proto = OZMIN_TRY(roots.target().internal_get_prototype_of(agent));
    if (!(rooted_prototype.get() == target_proto)) {
        return type_error(agent, texts::proxy_set_prototype_non_extensible);
    }
    return true;
}

// Needs a new target, so a plain call of Proxy throws. The target is checked before the handler:
// with two numbers as arguments, the message is about the target.
JsResult<Value> proxy_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, texts::proxy_constructor_without_new);
    }
    // ProxyCreate ( target, handler ).
    Value target = arguments.get(0);
    Value handler = arguments.get(1);
    if (!target.is_object()) {
        return type_error(agent, texts::proxy_target_not_object);
    }
    if (!handler.is_object()) {
        return type_error(agent, texts::proxy_handler_not_object);
    }
    // Both values are known to be objects here, which get_target_or_throw depends on when it takes
    // the handler from the record without a check.
    return agent.heap.create_proxy(target, handler);
}

JsResult<Value> proxy_revocable(Agent& agent, Value, ArgumentsList)
{
    // DEVIATION: revoker functions are not made; the revoked state is still honoured by
    // every trap.
    return agent.throw_exception_with_message(ExceptionType::Error, texts::proxy_revocable_not_implemented);
}

}
