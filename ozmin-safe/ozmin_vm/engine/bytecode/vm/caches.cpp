/*
 * Runs the bytecode instructions that read, write and resolve properties and identifiers through
 * lookup caches or binding sites. Each handler goes from the cheapest answer to the most general:
 * a direct place in the object, a cached lookup, an accessor entered inline, and last the ordinary
 * get_value, put_value or resolve_binding. Helpers that may miss return an empty optional or false
 * and leave the registers as they were, so the next step can start from the same state. The steps
 * share the frame's result and reference registers, its value stack and the binding site table.
 * General steps can run script and collect garbage, so operands wait where the collector sees them
 * and are read back afterwards.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_inlines.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/binding_site_walk.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/binding_site_walk_inlines.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/frame_state.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/operators.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

// The cached and site-addressed forms of the reference instructions. Each gives exactly what
// its uncached form gives; the lookup caches of the object layer answer through the cache
// handle that the instruction names.
// Binding sites remember where an identifier's binding was found and are re-checked at each
// use; a stale or unusable one sends the instruction to the ordinary resolution.
namespace ozmin::vm::bytecode {

namespace {

// OPTIMIZATION: "length" of a typed array without a backing object, which owns no such key:
// what the cached read of its prototype's record finds there, with the getter of
// %TypedArray.prototype% answered without its call (the array's length, as that getter gives
// it). Any other getter, or a proxy on the chain, goes the general way.
std::optional<Value> typed_array_length_get(Agent& agent, Value base, PropertyKey key, uint32_t cache)
{
    // For the record of its prototype, "length" is a plain name to a typed array.
    OrdinaryObjectIndex const record = named_read_record(agent, base, key_not_index | key_not_numeric);
    // No record answers for this array, for instance when it has something of its own to consult
    // first; the caller then reads it the general way.
    if (record.is_none()) {
        return std::nullopt;
    }
    // The lookup starts at the prototype's record, not at the array, so a getter comes back as a
    // function to inspect and has not been called with the wrong receiver.
    TryGetResult attempt = Object::try_from(Value::heap(ValueTag::Object, record.value()))->try_get(agent, key, cache);
    switch (attempt.code) {
    case TryGetResult::Code::Value:
        return attempt.payload;
    case TryGetResult::Code::Unset:
        return Value::undefined();
    case TryGetResult::Code::Get:
        // Comparing the behaviour pointer recognises the built-in getter itself, so a script that
        // replaced "length" on the prototype still gets its own getter called.
        if (attempt.payload.tag() == ValueTag::BuiltinFunction
            && agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(attempt.payload.index())].behaviour
                == &typed_array_prototype_length) {
            // Computed from `base`, the real receiver, since the record searched above is only its
            // prototype.
            return typed_array_length(agent, base.tag(), TypedArrayIndex::from_u32(base.index()));
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}

// An empty optional means "not answered here", while a contained undefined is a real answer: the
// key is absent along the chain. Callers must not mix the two up, because the first still needs
// the general read. Runs no getter.
std::optional<Value> FrameRunner::cached_named_get(Value base, PropertyKey key, uint32_t cache)
{
    Heap& heap = m_agent.heap;
    // For strings and arrays "length" is computed from the value itself, so no cache entry is used
    // or filled for it.
    if (key == well_known_keys::length) {
        if (base.is_string()) {
            // Counts UTF-16 code units, as the language requires: a single character outside the
            // Basic Multilingual Plane gives 2.
            return Value::integer(int64_t(string_utf16_length(heap, base)));
        }
        if (base.tag() == ValueTag::Array) {
            return Value::integer(heap.arrays.elements(ArrayIndex::from_u32(base.index())).len);
        }
        if (is_typed_array_tag(base.tag())) {
            // Returned as it is, even when empty: the typed array case has already tried what the
            // code below could offer.
            return typed_array_length_get(m_agent, base, key, cache);
        }
    }
    // An ordinary object, or a receiver that owns no property of the key: the record that
    // answers for it is read through the cache. The try layer answers a data value or an
    // absent key; a getter (which needs the base as its receiver) or a proxy on the chain goes
    // the general way, which calls it.
    std::optional<TryGetResult> attempt = try_get_named_cached(m_agent, base, key, named_key_facts(heap, key), cache);
    // An arguments object that the named lookup gave no attempt for gets a second one through its
    // own try_get.
    if (!attempt && base.tag() == ValueTag::Arguments) {
        attempt = Object::try_from(base)->try_get(m_agent, key, cache);
    }
    if (!attempt) {
        return std::nullopt;
    }
    switch (attempt->code) {
    case TryGetResult::Code::Value:
        return attempt->payload;
    case TryGetResult::Code::Unset:
        return Value::undefined();
    // Getters, proxies and every other outcome need a receiver or a call, so they are left to the
    // caller.
    default:
        return std::nullopt;
    }
}

// The quickest read: the cache names the place of an own data property, with no key comparison
// here. An empty optional says nothing about whether the property exists, just that this cache
// cannot answer for this object.
std::optional<Value> FrameRunner::read_own_place(Value base, uint16_t cache_index)
{
    if (base.tag() != ValueTag::Object) {
        return std::nullopt;
    }
    Value const* place = cached_own_data_place(
        m_agent.heap, OrdinaryObjectIndex::from_u32(base.index()), cache_handle(cache_index), OwnPlaceUse::Read);
    if (place == nullptr) {
        return std::nullopt;
    }
    // Copies the value out at once; the pointer leads into heap storage and must not be kept
    // across anything that can allocate or change the object.
    return *place;
}

// Stores the result register into an own property. True means that the value is stored and the
// register emptied; on false the register is untouched, so the caller can still take the value for
// the ordinary put.
bool FrameRunner::store_in_own_place(Value base, uint16_t cache_index)
{
    if (base.tag() != ValueTag::Object || m_vm->result.is_empty()) {
        return false;
    }
    auto const object = OrdinaryObjectIndex::from_u32(base.index());
    uint32_t const cache = cache_handle(cache_index);
    // An existing place is written directly; without one, cached_own_store_checked gets its chance
    // before the store is given up.
    if (Value* place = cached_own_data_place(m_agent.heap, object, cache, OwnPlaceUse::Write)) {
        *place = m_vm->result;
    } else if (!cached_own_store_checked(m_agent.heap, object, cache, m_vm->result)) {
        return false;
    }
    // Emptied only after a store succeeded, since the fallback needs the value.
    m_vm->result = Value();
    return true;
}

// Enters a cached getter or setter written in script without the general call path. `stored`
// chooses which: empty looks for a getter, a value looks for a setter and becomes its one
// argument. An empty optional means that nothing was called; otherwise the caller must return the
// answer directly, since the callee may only have been entered and not finished.
std::optional<JsResult<void>> FrameRunner::call_accessor_inline(Value base, uint32_t cache, Value stored, size_t next)
{
    if (base.tag() != ValueTag::Object) {
        return std::nullopt;
    }
    auto const object = OrdinaryObjectIndex::from_u32(base.index());
    ECMAScriptFunctionIndex const function = stored.is_empty() ? cached_getter_function(m_agent.heap, object, cache)
                                                               : cached_setter_function(m_agent.heap, object, cache);
    if (function.is_none()) {
        return std::nullopt;
    }
    Value const callee = Value::heap(ValueTag::ECMAScriptFunction, function.value());
    if (!can_call_inline(callee)) {
        return std::nullopt;
    }
    // Stays empty for a getter, which takes no arguments.
    std::vector<Value> arguments;
    if (!stored.is_empty()) {
        arguments = take_argument_buffer();
        arguments.push_back(stored);
    }
    auto called = call_inline(callee, base, arguments, next);
    // What a setter returns is not the value of the assignment, so the entered frame is marked to
    // drop it. A getter's return value is the wanted result and passes through.
    if (m_entered_inline && !stored.is_empty()) {
        innermost().drops_result = true;
        innermost().special = true;
    }
    return called;
}

// For callers that have not tried the cache yet; the ones that have go straight to get_uncached
// and save a second failing lookup.
JsResult<Value> FrameRunner::get_cached(Value base, PropertyKey key, uint32_t cache, size_t next)
{
    if (auto read = cached_named_get(base, key, cache)) {
        return *read;
    }
    return get_uncached(base, key, cache, next);
}

JsResult<Value> FrameRunner::get_uncached(Value base, PropertyKey key, uint32_t cache, size_t next)
{
    Reference reference = Reference::property(base, key, code_state().strict);
    // Despite the method's name the cache handle travels along, so the general read still knows
    // which cache belongs to the instruction.
    reference.cache = cache;
    return get_value(reference, next);
}

// A `Variable` reference to the running realm's global environment, for the site stores that
// name a global binding without a resolution.
Reference FrameRunner::global_reference(Value name)
{
    Environment global = Environment::global(running_global_environment(m_agent));
    return Reference::variable(global, name, code_state().strict);
}

namespace {

// The descriptor of a site operand past the table: nothing is cached or written there.
constexpr BindingSite absent_site = BindingSite::marker(BindingSite::not_cacheable_marker);

// Whether a site descriptor names a hop walk or a global binding that the site forms may try.
bool is_usable_site(BindingSite site) { return site.hops() <= BindingSite::max_hops || site.is_global(); }

}

// An index past the table gives a marker descriptor instead of an out-of-range read, so callers
// need no bounds check of their own.
BindingSite FrameRunner::site_at(uint16_t site)
{
    auto const& sites = m_tables->binding_sites;
    return site < sites.size() ? BindingSite::from_bits(sites[site].site_bits) : absent_site;
}

// The name a binding site compares: its constant, or the empty value past the table.
Value FrameRunner::site_name(uint16_t site)
{
    auto const& sites = m_tables->binding_sites;
    // A name that is not a string counts as missing too; callers test for the empty value and then
    // resolve the ordinary way.
    return site < sites.size() && sites[site].name.is_string() ? sites[site].name : Value();
}

// Sites of the non-global instructions are filled once, from the unfilled state; sites of the
// global instructions follow the binding each time it is resolved the ordinary way.
void FrameRunner::refill_site(uint16_t site, Reference const& reference, bool global)
{
    auto& sites = m_tables->binding_sites;
    if (site >= sites.size()) {
        return;
    }
    BindingSite const current = BindingSite::from_bits(sites[site].site_bits);
    // For a non-global instruction just one state leads to a lookup: the not_variable marker with
    // both slot fields zero, which is how an unfilled site looks. A filled site is kept even after
    // a miss, while a global instruction recomputes on each call.
    bool recompute = global;
    if (current.hops() == BindingSite::not_variable_marker && current.global_slot() == 0) {
        recompute = global || current.slot() == 0;
    }
    if (!recompute) {
        return;
    }
    BindingSite const filled = lookup_binding_cached(m_agent, reference, global);
    // Writes only when the descriptor really changed.
    if (filled.bits() != current.bits()) {
        sites[site].site_bits = filled.bits();
    }
}

// Reads a binding through its site without resolving the name. There are three ways in: a walk of
// a fixed number of environments, a property of the global object, and the remaining global forms.
// An empty optional stands for each kind of miss, and nothing is refilled here.
std::optional<Value> FrameRunner::read_at_site(uint16_t site)
{
    auto const& sites = m_tables->binding_sites;
    if (site >= sites.size()) {
        return std::nullopt;
    }
    BindingSite const descriptor = BindingSite::from_bits(sites[site].site_bits);
    if (descriptor.hops() <= BindingSite::max_hops) {
        // OPTIMIZATION: the hop walk inline, as `get_binding_at_site` makes it.
        Value const name = sites[site].name;
        Binding const* binding = name.is_string() ? declarative_binding_at_site(m_agent, descriptor, name) : nullptr;
        // An empty value is a binding that is not initialized yet. Treating it as a miss sends the
        // read to the ordinary path, which throws the ReferenceError.
        if (binding == nullptr || binding->value.is_empty()) {
            return std::nullopt;
        }
        return binding->value;
    }
    if (descriptor.is_global_object() && sites[site].name.is_string()) {
        // Checked by the global site cache's generation and the global object's shape, not by name.
        Value value;
        // The global object belongs to the running context, so with no context on the stack there
        // is nothing to check the site against.
        if (m_agent.execution_context_stack.empty() || !read_global_object_site(m_agent, descriptor, value)) {
            return std::nullopt;
        }
        return value;
    }
    if (!is_usable_site(descriptor)) {
        return std::nullopt;
    }
    Value const name = site_name(site);
    if (name.is_empty()) {
        return std::nullopt;
    }
    auto value = get_binding_at_site(m_agent, descriptor, name);
    // The same rule as for the hop walk: an uninitialized binding is a miss, not a value.
    if (!value || value->is_empty()) {
        return std::nullopt;
    }
    return value;
}

// The storing counterpart of read_at_site, with the contract of store_in_own_place: true consumes
// the result register, false leaves it for the fallback.
bool FrameRunner::store_at_site(uint16_t site)
{
    auto const& sites = m_tables->binding_sites;
    if (site >= sites.size() || m_vm->result.is_empty()) {
        return false;
    }
    BindingSite const descriptor = BindingSite::from_bits(sites[site].site_bits);
    Value const name = sites[site].name;
    if (!name.is_string()) {
        return false;
    }
    // Few hops mean a walk to a declarative binding; any other descriptor is offered to the global
    // object store, which reports whether it applied.
    bool const stored = descriptor.hops() <= BindingSite::max_hops
        ? store_into(declarative_binding_at_site(m_agent, descriptor, name), m_vm->result)
        : write_global_object_site(m_agent, descriptor, m_vm->result);
    if (!stored) {
        return false;
    }
    m_vm->result = Value();
    return true;
}

JsResult<Reference> FrameRunner::resolve_and_fill(Value name, uint16_t site, bool global, size_t next)
{
    Reference reference = OZMIN_TRY(resolve_binding(name, next));
    // Reached only when the resolution succeeded, so an error leaves the site as it was.
    refill_site(site, reference, global);
    return reference;
}

// `hit` tells the caller whether the value came through the site. GetKeptPropertyWithCache needs
// this, because it may keep a value in a slot only when the site vouched for it.
JsResult<Value> FrameRunner::get_at_site(Value name, uint16_t site, bool global, bool& hit, size_t next)
{
    if (auto value = read_at_site(site)) {
        hit = true;
        return *value;
    }
    hit = false;
    return get_after_site_miss(name, site, global, next);
}

// Does not try the site again: resolves the name, refills the site from the reference, then reads
// through that same reference.
JsResult<Value> FrameRunner::get_after_site_miss(Value name, uint16_t site, bool global, size_t next)
{
    Reference reference = OZMIN_TRY(resolve_and_fill(name, site, global, next));
    return get_value(reference, next);
}

// Tries the site first, then a global binding addressed without a walk, then full resolution. Each
// path empties the result register, the first one only after its store succeeded.
JsResult<void> FrameRunner::put_at_site(Value name, uint16_t site, bool global, size_t next)
{
    BindingSite const descriptor = site_at(site);
    Value const site_binding = site_name(site);
    if (!site_binding.is_empty()) {
        // OPTIMIZATION: the hop walk inline; a binding that is immutable or uninitialized goes
        // the ordinary way, which throws.
        bool const stored = descriptor.hops() <= BindingSite::max_hops
            ? store_into(declarative_binding_at_site(m_agent, descriptor, site_binding), result_value())
            : descriptor.is_global() && put_global_at_site(m_agent, descriptor, site_binding, result_value());
        if (stored) {
            m_vm->result = Value();
            return {};
        }
    }
    // The site already says that the name is global, but a store through it did not work. The
    // range check relies on the global markers being adjacent numbers.
    if (global && descriptor.hops() >= BindingSite::uncacheable_global_marker
        && descriptor.hops() <= BindingSite::global_declarative_marker) {
        // A global binding named directly, without a walk; the site follows it afterwards.
        Reference reference = global_reference(name);
        Value value = take_result();
        OZMIN_TRY_VOID(put_value(reference, value, next));
        // Follows the put, because the store itself can create or change the global binding that
        // the site should describe. If the put throws, the site stays as it is.
        refill_site(site, reference, true);
        return {};
    }
    // The value stays in the result register, where a parked `Vm` keeps it, until the
    // binding is resolved.
    result_value();
    Reference reference = OZMIN_TRY(resolve_and_fill(name, site, global, next));
    // Taken only now, since resolving can run script through a proxy or a `with` object and the
    // register keeps the value visible to the collector until then.
    Value value = take_result();
    return put_value(reference, value, next);
}

// Continues a site read that has already missed, so it goes directly to resolution. It takes its
// operands from the code bytes again, as cache_instruction does.
JsResult<void> FrameRunner::read_after_site_miss(Opcode opcode, size_t pc, size_t next)
{
    uint16_t const a = read_u16(m_bytes + pc + 1);
    uint16_t const b = read_u16(m_bytes + pc + 3);
    m_vm->reference.reset();
    m_vm->result = OZMIN_TRY(get_after_site_miss(identifier(a), b, opcode == Opcode::GetGlobalAtSite, next));
    return {};
}

// Handles the instructions of this family. `pc` points at the opcode byte, so the 16-bit operands
// stand at pc + 1, + 3, + 5 and + 7; the bytes 5, 0, 2, 0 after the opcode give a = 5 and b = 2.
// `next` is the offset after the instruction, which helpers need when they leave the frame. An
// opcode outside the family stops the engine.
JsResult<void> FrameRunner::cache_instruction(Opcode opcode, size_t pc, size_t next)
{
    uint16_t const a = read_u16(m_bytes + pc + 1);
    uint16_t const b = read_u16(m_bytes + pc + 3);
    bool const strict = code_state().strict;
    switch (opcode) {
    case Opcode::ResolveBindingWithCache: {
        Reference reference = OZMIN_TRY(resolve_binding(identifier(a), next));
        // Only a variable reference gets the cache; other kinds keep the handle they came with.
        if (reference.kind == ReferenceKind::Variable || reference.kind == ReferenceKind::VariableStrict) {
            reference.cache = cache_handle(b);
        }
        m_vm->reference = reference;
        return {};
    }
    case Opcode::GetValueWithCache: {
        Reference reference = take_reference();
        // Zero means that no cache was attached yet. One set by ResolveBindingWithCache takes
        // precedence over this instruction's own.
        if (reference.cache == 0) {
            reference.cache = cache_handle(a);
        }
        m_vm->result = OZMIN_TRY(get_value(reference, next));
        return {};
    }
    case Opcode::GetValueWithCacheKeepReference: {
        if (!m_vm->reference.has_value()) [[unlikely]] {
            engine_stop(texts::empty_reference);
        }
        // The uncached form converts a computed key once and keeps it in the reference.
        OZMIN_TRY_VOID(reference_instruction(Opcode::GetValueKeepReference, 0, next));
        return {};
    }
    case Opcode::PutValueWithCache: {
        Value value = take_result();
        Reference reference = take_reference();
        return put_value(reference, value, next);
    }
    case Opcode::GetPropertyWithCache:
    case Opcode::GetPropertyWithCacheKeepReference:
    case Opcode::LoadPropertyWithCachePushReference:
    case Opcode::LoadPropertyWithCachePushThis: {
        // Taking the base empties the result register, so the Load forms below need not clear it.
        Value base = take_result();
        m_vm->reference.reset();
        Value read;
        if (auto hit = read_own_place(base, b)) {
            read = *hit;
        } else if (auto cached = cached_named_get(base, key_constant(a), cache_handle(b))) {
            read = *cached;
        } else {
            // Only the plain read may enter a getter inline. The other three go on to push or
            // store the value right here, and an entered callee would not have delivered it yet.
            if (opcode == Opcode::GetPropertyWithCache) {
                if (auto called = call_accessor_inline(base, cache_handle(b), Value(), next)) {
                    return *called;
                }
            }
            // The base waits on the value stack, where a parked `Vm` keeps it.
            m_vm->stack.push_back(base);
            // The answer is not unwrapped until the base is popped; returning the error earlier
            // would leave an extra entry on the stack.
            auto value = get_uncached(base, key_constant(a), cache_handle(b), next);
            // The popped copy replaces the local, because a collection during the read may have
            // changed what the old one referred to.
            base = pop();
            read = OZMIN_TRY(value);
        }
        switch (opcode) {
        case Opcode::GetPropertyWithCache:
            m_vm->result = read;
            break;
        case Opcode::GetPropertyWithCacheKeepReference:
            m_vm->result = read;
            m_vm->reference = Reference::property(base, key_constant(a), strict);
            break;
        // Prepares a method call: the reference goes to its own stack to supply the receiver, the
        // function to the value stack.
        case Opcode::LoadPropertyWithCachePushReference:
            m_vm->reference_stack.push_back(Reference::property(base, key_constant(a), strict));
            m_vm->stack.push_back(read);
            break;
        // The PushThis form puts the receiver below the function, both on the value stack.
        default:
            m_vm->stack.push_back(base);
            m_vm->stack.push_back(read);
            break;
        }
        return {};
    }
    case Opcode::GetThisPropertyWithCache:
    case Opcode::GetThisPropertyWithCacheKeepReference: {
        // Can throw, for example in a derived constructor before super() has returned.
        Value this_value = OZMIN_TRY(resolve_this_binding(m_agent));
        m_vm->reference.reset();
        // The form that keeps its reference skips this block, as it needs the value here and not
        // from an inline callee; its cached lookup happens in get_cached below.
        if (opcode == Opcode::GetThisPropertyWithCache) {
            if (auto read = cached_named_get(this_value, key_constant(a), cache_handle(b))) {
                m_vm->result = *read;
                return {};
            }
            if (auto called = call_accessor_inline(this_value, cache_handle(b), Value(), next)) {
                return *called;
            }
        }
        m_vm->stack.push_back(this_value);
        // The plain read has tried the caches above.
        auto value = opcode == Opcode::GetThisPropertyWithCache
            ? get_uncached(this_value, key_constant(a), cache_handle(b), next)
            : get_cached(this_value, key_constant(a), cache_handle(b), next);
        // Popped before the result is unwrapped, which keeps the stack balanced when the read
        // throws.
        this_value = pop();
        m_vm->result = OZMIN_TRY(value);
        if (opcode == Opcode::GetThisPropertyWithCacheKeepReference) {
            m_vm->reference = Reference::property(this_value, key_constant(a), strict);
        }
        return {};
    }
    case Opcode::GetIndexPropertyWithCache:
    case Opcode::GetIndexPropertyWithCacheKeepReference:
    case Opcode::LoadIndexPropertyWithCachePushThis:
    case Opcode::LoadIndexPropertyWithCache: {
        uint16_t const index = read_u16(m_bytes + pc + 5);
        // The base stays in its slot, which the collector sees, so no extra push is needed around
        // the general read.
        Value base = slot(index);
        m_vm->reference.reset();
        Value read;
        if (auto hit = read_own_place(base, b)) {
            read = *hit;
        } else if (auto cached = cached_named_get(base, key_constant(a), cache_handle(b))) {
            read = *cached;
        } else {
            if (opcode == Opcode::GetIndexPropertyWithCache) {
                if (auto called = call_accessor_inline(base, cache_handle(b), Value(), next)) {
                    return *called;
                }
            }
            read = OZMIN_TRY(get_uncached(base, key_constant(a), cache_handle(b), next));
        }
        // Read again: the slot is where the collector left the base.
        base = slot(index);
        switch (opcode) {
        case Opcode::GetIndexPropertyWithCache:
            m_vm->result = read;
            break;
        case Opcode::GetIndexPropertyWithCacheKeepReference:
            m_vm->result = read;
            m_vm->reference = Reference::property(base, key_constant(a), strict);
            break;
        case Opcode::LoadIndexPropertyWithCachePushThis:
            // The Load forms deliver on the stack only, so a leftover result is cleared.
            m_vm->result = Value();
            m_vm->stack.push_back(base);
            m_vm->stack.push_back(read);
            break;
        default:
            m_vm->result = Value();
            m_vm->stack.push_back(read);
            break;
        }
        return {};
    }
    case Opcode::GetKeptPropertyWithCache: {
        uint16_t const index = read_u16(m_bytes + pc + 5);
        uint16_t const site = read_u16(m_bytes + pc + 7);
        Value base;
        // Undefined in the slot means that no base is kept there. A binding whose value really is
        // undefined is therefore read again each time.
        if (index < m_vm->stack.size() && !slot(index).is_undefined()) {
            base = slot(index);
        } else {
            Value name = site_name(site);
            if (name.is_empty()) [[unlikely]] {
                engine_stop(texts::identifier_not_string);
            }
            bool hit = false;
            base = OZMIN_TRY(get_at_site(name, site, false, hit, next));
            // A base found by full resolution is not kept, so the next execution resolves again or
            // uses the refilled site.
            if (hit && index < m_vm->stack.size()) {
                slot(index) = base;
            }
        }
        m_vm->reference.reset();
        m_vm->result = OZMIN_TRY(get_cached(base, key_constant(a), cache_handle(b), next));
        return {};
    }
    case Opcode::PutPropertyWithCache: {
        // With an empty stack the empty value is passed, which is no object, so the quick store
        // declines and the checks below take over. The base is popped only after a successful
        // store.
        if (store_in_own_place(m_vm->stack.empty() ? Value() : m_vm->stack.back(), b)) {
            m_vm->stack.pop_back();
            return {};
        }
        Value value = take_result();
        Value base = pop();
        // Reached when no own place took the value: a cached setter is entered with it as its
        // argument.
        if (auto called = call_accessor_inline(base, cache_handle(b), value, next)) {
            return *called;
        }
        Reference reference = Reference::property(base, key_constant(a), strict);
        reference.cache = cache_handle(b);
        return put_value(reference, value, next);
    }
    case Opcode::PutIndexPropertyWithCache: {
        uint16_t const index = read_u16(m_bytes + pc + 5);
        if (store_in_own_place(slot(index), b)) {
            return {};
        }
        Value value = take_result();
        // The slot is read anew for each attempt and nothing is popped, unlike in the stack form
        // above.
        if (auto called = call_accessor_inline(slot(index), cache_handle(b), value, next)) {
            return *called;
        }
        Reference reference = Reference::property(slot(index), key_constant(a), strict);
        reference.cache = cache_handle(b);
        return put_value(reference, value, next);
    }
    case Opcode::ResolveBindingAtSite:
    case Opcode::ResolveGlobalAtSite: {
        bool const global = opcode == Opcode::ResolveGlobalAtSite;
        BindingSite const descriptor = site_at(b);
        Value const name = site_name(b);
        // A site can be usable and still fail its re-check, so both the descriptor test and the
        // resolution must succeed before the name is resolved the ordinary way.
        if (is_usable_site(descriptor) && !name.is_empty()) {
            if (auto reference = resolve_binding_at_site(m_agent, descriptor, name, strict)) {
                m_vm->reference = *reference;
                return {};
            }
        }
        m_vm->reference = OZMIN_TRY(resolve_and_fill(identifier(a), b, global, next));
        return {};
    }
    case Opcode::CheckGlobalAtSite: {
        // A valid global site needs no reference: the store that follows writes through it.
        BindingSite const descriptor = site_at(b);
        Value const name = site_name(b);
        if (descriptor.is_global() && !name.is_empty() && resolve_binding_at_site(m_agent, descriptor, name, strict)) {
            // An empty reference register is the signal that PutValueAtSite reads later: it then
            // writes through the site instead of through a reference.
            m_vm->reference.reset();
            return {};
        }
        // On a miss the resolved reference stays in the register, so the later store uses the
        // binding found now, before the assigned value is evaluated.
        m_vm->reference = OZMIN_TRY(resolve_and_fill(identifier(a), b, true, next));
        return {};
    }
    case Opcode::LoadBindingAtSite:
    case Opcode::GetBindingAtSiteOnce:
    case Opcode::LoadBindingAtSiteOnce: {
        bool const once = opcode == Opcode::GetBindingAtSiteOnce || opcode == Opcode::LoadBindingAtSiteOnce;
        bool const load = opcode == Opcode::LoadBindingAtSite || opcode == Opcode::LoadBindingAtSiteOnce;
        uint16_t const index = read_u16(m_bytes + pc + 5);
        m_vm->reference.reset();
        Value value;
        // The Once forms keep the value in a slot, again with undefined for "nothing kept yet",
        // and do not look at the site once the slot is filled.
        if (once && index < m_vm->stack.size() && !slot(index).is_undefined()) {
            value = slot(index);
        } else {
            // The name constant is read only when the site misses.
            std::optional<Value> const read = read_at_site(b);
            bool const hit = read.has_value();
            value = hit ? *read : OZMIN_TRY(get_after_site_miss(identifier(a), b, false, next));
            // Only a value read through the site is kept.
            if (once && hit && index < m_vm->stack.size()) {
                slot(index) = value;
            }
        }
        if (load) {
            // The Load forms push the value and leave the result register empty; the others do the
            // reverse.
            m_vm->result = Value();
            m_vm->stack.push_back(value);
        } else {
            m_vm->result = value;
        }
        return {};
    }
    case Opcode::PutBindingAtSite:
    case Opcode::PutGlobalAtSite:
        return put_at_site(identifier(a), b, opcode == Opcode::PutGlobalAtSite, next);
    case Opcode::PutBindingAtSiteAndGet: {
        BindingSite const descriptor = site_at(b);
        Value const name = site_name(b);
        // A store through the site leaves the result register alone, so the assigned value is
        // already in place as the value of the expression.
        if (is_usable_site(descriptor) && !name.is_empty()
            && put_binding_at_site(m_agent, descriptor, name, result_value())) {
            return {};
        }
        // This path consumes the result register, so the binding is read back to produce the
        // expression's value.
        OZMIN_TRY_VOID(put_at_site(identifier(a), b, false, next));
        bool hit = false;
        m_vm->result = OZMIN_TRY(get_at_site(identifier(a), b, false, hit, next));
        return {};
    }
    case Opcode::StepValueWithCache: {
        // The update expressions on a property: the old value's numeric, stepped, stored
        // through the reference register's reference.
        bool const decrement = (b & 1) != 0;
        // With b = 5, which is 4 + 1, and the string "7" as current value, the numeric 7 is
        // pushed, 6 is stored, and 7 ends up in the result register.
        bool const keep_new = (b & 2) != 0;
        bool const keep_old = (b & 4) != 0;
        Value current = take_result();
        Value numeric = current;
        // Other values are converted first, which can call a script's valueOf; hence the rooting
        // and the parked `Vm`.
        if (!current.is_number() && !current.is_bigint()) {
            RootScope scope(m_agent.scoped_roots);
            Rooted<Value> rooted(m_agent.scoped_roots, current);
            numeric = OZMIN_TRY(parked(next, [&] { return to_numeric_value(m_agent, rooted.get()); }));
        }
        if (keep_old) {
            // Kept on the value stack because the store below may run a setter, which can collect
            // and overwrite the result register.
            m_vm->stack.push_back(numeric);
        }
        Value stepped = OZMIN_TRY(numeric_step(m_agent, numeric, decrement ? -1 : 1));
        if (keep_new) {
            m_vm->stack.push_back(stepped);
        }
        Reference reference = take_reference();
        if (reference.cache == 0) {
            reference.cache = cache_handle(a);
        }
        auto stored = put_value(reference, stepped, next);
        // The kept value is popped even when the store failed, and the error is returned only
        // afterwards, so the stack is balanced either way.
        if (keep_new || keep_old) {
            m_vm->result = pop();
        }
        return stored;
    }
    case Opcode::PutValueAtSite: {
        // Never refills its site: the resolution before it did.
        BindingSite const descriptor = site_at(b);
        Value const name = site_name(b);
        // An empty result skips the site and is left for take_result to deal with.
        if (!m_vm->result.is_empty() && descriptor.is_global() && !name.is_empty()) {
            // Without a reference, CheckGlobalAtSite found the site valid and the store goes by
            // site and name alone; with one, the store is also given the reference resolved
            // earlier.
            bool const stored = m_vm->reference.has_value()
                ? put_value_at_site(m_agent, descriptor, name, *m_vm->reference, m_vm->result)
                : put_global_at_site(m_agent, descriptor, name, m_vm->result);
            if (stored) {
                m_vm->result = Value();
                m_vm->reference.reset();
                return {};
            }
        }
        Value value = take_result();
        // The site may have become stale while the value was evaluated. With no reference to fall
        // back on, one to the global environment is built from the name constant.
        Reference reference = m_vm->reference.has_value() ? take_reference() : global_reference(identifier(a));
        return put_value(reference, value, next);
    }
    default:
        engine_stop(texts::plain_not_handled);
    }
}

}
