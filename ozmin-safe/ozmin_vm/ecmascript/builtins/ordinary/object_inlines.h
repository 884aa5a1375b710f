#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"

// The hot paths of `Object` that read the heap inline in their caller. Only the callers on a
// hot path include this header: it brings the agent and the heap along.
namespace ozmin::vm {

// OPTIMIZATION: the warm own hit of an ordinary object of a shared shape is the own-place
// memo's shape check and one load, without a call, and a warm prototype hit or absent key
// the holder-place memo's; everything else is `try_get`.
inline TryGetResult Object::try_get_inline(Agent& agent, PropertyKey key, uint32_t lookup_cache) const
{
    if (kind() == ValueTag::Object) {
        auto const object = OrdinaryObjectIndex::from_u32(index());
        if (Value const* place = cached_own_place_by_memo(agent.heap, object, lookup_cache)) [[likely]] {
            return { TryGetResult::Code::Value, Value::from_bits(place->bits()) };
        }
        if (Value const* place = cached_holder_place_by_memo(agent.heap, object, lookup_cache)) {
            if (place == &memo_absent_place) {
                return { TryGetResult::Code::Unset, Value() };
            }
            return { TryGetResult::Code::Value, Value::from_bits(place->bits()) };
        }
    }
    return try_get(agent, key, lookup_cache);
}

// OPTIMIZATION: the warm [[Set]] of an own writable data property of an ordinary object of a
// shared shape, on itself as the receiver, is the own-place memo's shape check, the check
// that the values carry no descriptor, and one store; everything else is `try_set`.
inline TrySetResult Object::try_set_inline(
    Agent& agent, PropertyKey key, Value value, Value receiver, uint32_t lookup_cache) const
{
    if (kind() == ValueTag::Object && receiver == m_value) {
        if (Value* place = cached_own_write_place_by_memo(
                agent.heap, OrdinaryObjectIndex::from_u32(index()), lookup_cache)) [[likely]] {
            *place = value;
            return { TrySetResult::Code::Done, Value() };
        }
    }
    return try_set(agent, key, value, receiver, lookup_cache);
}

}
