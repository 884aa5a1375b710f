/*
 * Turns values and root slots into object handles and defines identity, order and hashing for
 * them. Handles are made through try_from, which rejects primitives and settles the index of the
 * proxy revoker kind. The comparison and hashing functions for handles then treat that kind as
 * having no index, so that equal handles also order and hash alike. The seeded hashes start from a
 * tag and fold in the payload one word at a time.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

uint64_t fold_step(uint64_t accumulator, uint64_t word, SeedPair seeds)
{
    return folded_multiply(accumulator ^ word, seeds.s1);
}

}

// The tag must be known to be an object tag before a handle is built; a reserved one stops the
// engine instead of passing as a primitive.
std::optional<Object> Object::try_from(Value value)
{
    if (value.is_primitive()) {
        return std::nullopt;
    }
    if (!is_object_tag(value.raw_tag())) {
        engine_stop(texts::reserved_tag);
    }
    // The index of this kind is replaced by 0, so its handles all carry the same bits.
    if (value.tag() == ValueTag::BuiltinProxyRevokerFunction) {
        return Object(Value::heap(ValueTag::BuiltinProxyRevokerFunction, 0));
    }
    return Object(value);
}

std::optional<Object> Object::try_from_root(RootSlot slot)
{
    // Taken slots, the heap primitives and the kinds values never carry are no objects.
    if (slot.tag == RootSlot::taken || slot.tag == uint8_t(ValueTag::String) || slot.tag == uint8_t(ValueTag::Symbol)
        || slot.tag == uint8_t(ValueTag::Number) || slot.tag == uint8_t(ValueTag::BigInt) || is_root_kind(slot.tag)) {
        return std::nullopt;
    }
    if (!is_object_tag(slot.tag)) {
        engine_stop(texts::reserved_tag);
    }
    return try_from(Value::heap(ValueTag(slot.tag), slot.index));
}

bool object_identical(Object a, Object b)
{
    return a.kind() == b.kind() && (a.kind() == ValueTag::BuiltinProxyRevokerFunction || a.index() == b.index());
}

int object_order(Object a, Object b)
{
    if (a.kind() != b.kind()) {
        return uint8_t(a.kind()) < uint8_t(b.kind()) ? -1 : 1;
    }
    // Returns 0 exactly where object_identical is true. With equal kinds, indices 3 and 8 give -1.
    if (a.kind() == ValueTag::BuiltinProxyRevokerFunction || a.index() == b.index()) {
        return 0;
    }
    return a.index() < b.index() ? -1 : 1;
}

void value_hash_feed(Object object, SipHasher13& hasher)
{
    hasher.write_u8(uint8_t(object.kind()));
    // Leaving the index out keeps the hash in step with object_identical, which ignores it for
    // this kind.
    if (object.kind() != ValueTag::BuiltinProxyRevokerFunction) {
        hasher.write_u32(object.index());
    }
}

uint64_t weak_key_hash(SeedPair seeds, Value key)
{
    uint64_t accumulator;
    if (key.is_symbol()) {
        // Symbols start from a constant instead of their raw tag and fold in the index less one,
        // so this hash differs from value_identity_hash for the same symbol.
        accumulator = folded_multiply(uint64_t(6) ^ seeds.s0, seeds.s1);
        return fold_step(accumulator, key.index() - 1, seeds);
    }
    // Only symbols and objects can be weak keys, so another primitive here is a broken
    // precondition of the caller.
    if (!key.is_object()) {
        engine_stop(texts::unreachable);
    }
    accumulator = folded_multiply(uint64_t(key.raw_tag()) ^ seeds.s0, seeds.s1);
    if (key.tag() == ValueTag::BuiltinProxyRevokerFunction) {
        return accumulator;
    }
    return fold_step(accumulator, key.index(), seeds);
}

uint64_t value_identity_hash(SeedPair seeds, Value value)
{
    // The tag goes in first, so that equal payloads under different tags start from different
    // states.
    uint64_t accumulator = folded_multiply(uint64_t(value.raw_tag()) ^ seeds.s0, seeds.s1);
    switch (value.tag()) {
    case ValueTag::Boolean:
        return fold_step(accumulator, value.boolean_value() ? 1 : 0, seeds);
    case ValueTag::String:
    case ValueTag::Symbol:
    case ValueTag::Object:
        // Strings hash by heap index, not by text, which suits representation equality and not
        // string equality.
        return fold_step(accumulator, value.index(), seeds);
    case ValueTag::Number:
        return fold_step(accumulator, value.index() - 1, seeds);
    case ValueTag::Integer:
        return fold_step(accumulator, uint64_t(value.inline_integer()), seeds);
    case ValueTag::SmallF64:
        // Clears the low byte, which holds the tag, and leaves the payload bits in place.
        return fold_step(accumulator, value.bits() & ~uint64_t(0xFF), seeds);
    case ValueTag::SmallString: {
        // The seven payload bytes as one byte string.
        uint64_t t_low, t_high;
        // The full 128-bit product is needed because both halves are mixed into the next word.
        unsigned __int128 t = static_cast<unsigned __int128>(accumulator ^ 7) * seeds.s1;
        t_low = uint64_t(t);
        t_high = uint64_t(t >> 64);
        uint64_t w = value.bits() >> 8;
        uint64_t next = t_high ^ t_low ^ w ^ 0x3800000000000000;
        return folded_multiply(next, seeds.s1);
    }
    default:
        // Remaining tags hash by tag alone, so the table's equality test has to tell their values
        // apart.
        return accumulator;
    }
}

}
