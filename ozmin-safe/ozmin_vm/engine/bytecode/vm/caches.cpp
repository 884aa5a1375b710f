#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/frame_state.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/operators.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

// The cached and site-addressed forms of the reference instructions. Each gives exactly what
// its uncached form gives; the lookup caches of the object layer answer through the cache
// handle that the instruction names.
// FIXME(#17): the binding sites are not filled or read yet; every site instruction takes its
// general path.
namespace ozmin::vm::bytecode {

uint32_t FrameRunner::cache_handle(uint16_t index)
{
    auto const& names = record().executable_code->property_names;
    if (index >= names.size()) [[unlikely]] {
        engine_stop(texts::cache_outside_table);
    }
    return names[index];
}

std::optional<Value> FrameRunner::cached_named_get(Value base, PropertyKey key, uint32_t cache)
{
    Heap& heap = m_agent.heap;
    switch (base.tag()) {
    case ValueTag::String:
    case ValueTag::SmallString:
        if (key == well_known_keys::length) {
            return Value::integer(int64_t(string_utf16_length(heap, base)));
        }
        return std::nullopt;
    case ValueTag::Array:
        if (key == well_known_keys::length) {
            return Value::integer(heap.arrays.elements(ArrayIndex::from_u32(base.index())).len);
        }
        return std::nullopt;
    case ValueTag::Object:
    case ValueTag::Arguments: {
        // The try layer answers a data value or an absent key; a getter or a proxy on the
        // chain goes the general way, which calls it.
        TryGetResult attempt = Object::try_from(base)->try_get(m_agent, key, cache);
        switch (attempt.code) {
        case TryGetResult::Code::Value:
            return attempt.payload;
        case TryGetResult::Code::Unset:
            return Value::undefined();
        default:
            return std::nullopt;
        }
    }
    default:
        return std::nullopt;
    }
}

JsResult<Value> FrameRunner::get_cached(Value base, PropertyKey key, uint32_t cache, size_t next)
{
    if (auto read = cached_named_get(base, key, cache)) {
        return *read;
    }
    Reference reference = Reference::property(base, key, code_state().strict);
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

// The name a binding site looks up: its constant, or the instruction's identifier.
Value FrameRunner::site_name(uint16_t site, Value fallback)
{
    auto const& sites = record().executable_code->binding_sites;
    if (site < sites.size() && sites[site].name.is_string()) {
        return sites[site].name;
    }
    return fallback;
}

JsResult<void> FrameRunner::cache_instruction(Opcode opcode, size_t pc, size_t next)
{
    uint16_t const a = read_u16(m_bytes + pc + 1);
    uint16_t const b = read_u16(m_bytes + pc + 3);
    bool const strict = code_state().strict;
    switch (opcode) {
    case Opcode::ResolveBindingWithCache: {
        Reference reference = OZMIN_TRY(resolve_binding(identifier(a), next));
        if (reference.kind == ReferenceKind::Variable || reference.kind == ReferenceKind::VariableStrict) {
            reference.cache = cache_handle(b);
        }
        m_vm.reference = reference;
        return {};
    }
    case Opcode::GetValueWithCache: {
        Reference reference = take_reference();
        if (reference.cache == 0) {
            reference.cache = cache_handle(a);
        }
        m_vm.result = OZMIN_TRY(get_value(reference, next));
        return {};
    }
    case Opcode::GetValueWithCacheKeepReference: {
        if (!m_vm.reference.has_value()) [[unlikely]] {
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
        PropertyKey key = key_constant(a);
        Value base = take_result();
        m_vm.reference.reset();
        // The base waits on the value stack, where a parked `Vm` keeps it.
        m_vm.stack.push_back(base);
        auto value = get_cached(base, key, cache_handle(b), next);
        base = pop();
        Value read = OZMIN_TRY(value);
        switch (opcode) {
        case Opcode::GetPropertyWithCache:
            m_vm.result = read;
            break;
        case Opcode::GetPropertyWithCacheKeepReference:
            m_vm.result = read;
            m_vm.reference = Reference::property(base, key_constant(a), strict);
            break;
        case Opcode::LoadPropertyWithCachePushReference:
            m_vm.reference_stack.push_back(Reference::property(base, key_constant(a), strict));
            m_vm.stack.push_back(read);
            break;
        default:
            m_vm.stack.push_back(base);
            m_vm.stack.push_back(read);
            break;
        }
        return {};
    }
    case Opcode::GetThisPropertyWithCache:
    case Opcode::GetThisPropertyWithCacheKeepReference: {
        Value this_value = OZMIN_TRY(resolve_this_binding(m_agent));
        m_vm.reference.reset();
        m_vm.stack.push_back(this_value);
        auto value = get_cached(this_value, key_constant(a), cache_handle(b), next);
        this_value = pop();
        m_vm.result = OZMIN_TRY(value);
        if (opcode == Opcode::GetThisPropertyWithCacheKeepReference) {
            m_vm.reference = Reference::property(this_value, key_constant(a), strict);
        }
        return {};
    }
    case Opcode::GetIndexPropertyWithCache:
    case Opcode::GetIndexPropertyWithCacheKeepReference:
    case Opcode::LoadIndexPropertyWithCachePushThis:
    case Opcode::LoadIndexPropertyWithCache: {
        uint16_t const index = read_u16(m_bytes + pc + 5);
        Value base = slot(index);
        m_vm.reference.reset();
        Value read = OZMIN_TRY(get_cached(base, key_constant(a), cache_handle(b), next));
        // Read again: the slot is where the collector left the base.
        base = slot(index);
        switch (opcode) {
        case Opcode::GetIndexPropertyWithCache:
            m_vm.result = read;
            break;
        case Opcode::GetIndexPropertyWithCacheKeepReference:
            m_vm.result = read;
            m_vm.reference = Reference::property(base, key_constant(a), strict);
            break;
        case Opcode::LoadIndexPropertyWithCachePushThis:
            m_vm.result = Value();
            m_vm.stack.push_back(base);
            m_vm.stack.push_back(read);
            break;
        default:
            m_vm.result = Value();
            m_vm.stack.push_back(read);
            break;
        }
        return {};
    }
    case Opcode::GetKeptPropertyWithCache: {
        uint16_t const index = read_u16(m_bytes + pc + 5);
        uint16_t const site = read_u16(m_bytes + pc + 7);
        Value base;
        if (index < m_vm.stack.size() && !slot(index).is_undefined()) {
            base = slot(index);
        } else {
            Reference reference = OZMIN_TRY(resolve_binding(site_name(site, Value()), next));
            base = OZMIN_TRY(get_value(reference, next));
        }
        m_vm.reference.reset();
        m_vm.result = OZMIN_TRY(get_cached(base, key_constant(a), cache_handle(b), next));
        return {};
    }
    case Opcode::PutPropertyWithCache: {
        Value value = take_result();
        Value base = pop();
        Reference reference = Reference::property(base, key_constant(a), strict);
        reference.cache = cache_handle(b);
        return put_value(reference, value, next);
    }
    case Opcode::PutIndexPropertyWithCache: {
        uint16_t const index = read_u16(m_bytes + pc + 5);
        Value value = take_result();
        Reference reference = Reference::property(slot(index), key_constant(a), strict);
        reference.cache = cache_handle(b);
        return put_value(reference, value, next);
    }
    case Opcode::ResolveBindingAtSite:
    case Opcode::ResolveGlobalAtSite:
    case Opcode::CheckGlobalAtSite:
        m_vm.reference = OZMIN_TRY(resolve_binding(identifier(a), next));
        return {};
    case Opcode::GetBindingAtSite:
    case Opcode::GetGlobalAtSite:
    case Opcode::LoadBindingAtSite:
    case Opcode::GetBindingAtSiteOnce:
    case Opcode::LoadBindingAtSiteOnce: {
        bool const once = opcode == Opcode::GetBindingAtSiteOnce || opcode == Opcode::LoadBindingAtSiteOnce;
        bool const load = opcode == Opcode::LoadBindingAtSite || opcode == Opcode::LoadBindingAtSiteOnce;
        uint16_t const index = read_u16(m_bytes + pc + 5);
        m_vm.reference.reset();
        Value value;
        if (once && index < m_vm.stack.size() && !slot(index).is_undefined()) {
            value = slot(index);
        } else {
            Reference reference = OZMIN_TRY(resolve_binding(identifier(a), next));
            value = OZMIN_TRY(get_value(reference, next));
        }
        if (load) {
            m_vm.result = Value();
            m_vm.stack.push_back(value);
        } else {
            m_vm.result = value;
        }
        return {};
    }
    case Opcode::PutBindingAtSite:
    case Opcode::PutGlobalAtSite:
    case Opcode::PutBindingAtSiteAndGet: {
        // The value stays in the result register, where a parked `Vm` keeps it, until the
        // binding is resolved.
        result_value();
        Reference reference = OZMIN_TRY(resolve_binding(identifier(a), next));
        Value value = take_result();
        OZMIN_TRY_VOID(put_value(reference, value, next));
        if (opcode == Opcode::PutBindingAtSiteAndGet) {
            Reference again = OZMIN_TRY(resolve_binding(identifier(a), next));
            m_vm.result = OZMIN_TRY(get_value(again, next));
        }
        return {};
    }
    case Opcode::StepValueWithCache: {
        // The update expressions on a property: the old value's numeric, stepped, stored
        // through the reference register's reference.
        bool const decrement = (b & 1) != 0;
        bool const keep_new = (b & 2) != 0;
        bool const keep_old = (b & 4) != 0;
        Value current = take_result();
        Value numeric = current;
        if (!current.is_number() && !current.is_bigint()) {
            RootScope scope(m_agent.scoped_roots);
            Rooted<Value> rooted(m_agent.scoped_roots, current);
            numeric = OZMIN_TRY(parked(next, [&] { return to_numeric_value(m_agent, rooted.get()); }));
        }
        if (keep_old) {
            m_vm.stack.push_back(numeric);
        }
        Value stepped = OZMIN_TRY(numeric_step(m_agent, numeric, decrement ? -1 : 1));
        if (keep_new) {
            m_vm.stack.push_back(stepped);
        }
        Reference reference = take_reference();
        if (reference.cache == 0) {
            reference.cache = cache_handle(a);
        }
        auto stored = put_value(reference, stepped, next);
        if (keep_new || keep_old) {
            m_vm.result = pop();
        }
        return stored;
    }
    case Opcode::PutValueAtSite: {
        Value value = take_result();
        Reference reference = m_vm.reference.has_value() ? take_reference() : global_reference(identifier(a));
        return put_value(reference, value, next);
    }
    default:
        engine_stop(texts::plain_not_handled);
    }
}

}
