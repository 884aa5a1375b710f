/*
 * Appends instructions whose operands are table indexes, and replaces known sequences with one
 * fused instruction on the way. An emitter first turns names and cache handles into operands, then
 * looks back at the recent instructions. To fuse, it reads the old operands out of the code bytes,
 * drops the old instructions and pushes the new one; the reads must come first because the drop
 * discards those bytes. `new_binding_site` reserves an entry in the shared `site_names` table, and
 * the site emitters later write the identifier into it. Sites and slots above 0xFFFF go uncut to
 * `add_index_operand`, as a cast to 16 bits would silently name another one.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm::bytecode {

namespace {

// The identifier table may take new names at 16-bit indexes while it holds fewer entries.
constexpr size_t narrow_key_threshold = 64000;

// `position` is that of the operand, not of its instruction. The opcode takes one byte and each
// operand read here two, so the operands of an instruction at `start` lie at `start + 1`, `start +
// 3` and `start + 5`.
uint16_t operand_at(ExecutableContext const& context, uint32_t position)
{
    return read_u16(context.code().data() + position);
}

}

// A name must get the same index on both paths, because `emit_with_site` compares these operands
// to tell whether two instructions use the same name.
uint16_t identifier_operand(ExecutableContext& context, std::string_view name)
{
    // OPTIMIZATION: a short name is an inline string, which the table's own search by value
    // finds (or appends) at once; a longer one is looked for by its text first, which saves
    // finding its heap string.
    if (name.size() > 7) {
        if (auto const held = context.constants().find_text(context.agent().heap, name)) {
            return uint16_t(*held);
        }
    }
    return context.constant_operand(context.name_string(name));
}

bool is_narrow_key(ExecutableContext& context, std::string_view name)
{
    // Below the threshold at least 65536 - 64000 = 1536 narrow indexes are still free, so a new
    // name fits without a search. From 64000 entries on, only a name already held at a narrow
    // index qualifies.
    if (context.constants().size() < narrow_key_threshold) {
        return true;
    }
    Heap& heap = context.agent().heap;
    auto const found = context.constants().find(heap, context.name_string(name));
    return found && *found <= 0xFFFF;
}

uint32_t lookup_cache_of_name(ExecutableContext& context, std::string_view name)
{
    // A string always names a key.
    auto const handle = context.names().lookup_cache_of(context.names().string(name));
    // A missing handle here means broken engine state, not an unusual script, so it stops.
    // `lookup_cache_of_constant` instead passes the missing case on, and its callers must handle
    // it.
    engine_check(handle.has_value(), texts::name_without_lookup_cache);
    return *handle;
}

std::optional<uint32_t> lookup_cache_of_constant(ExecutableContext& context, uint32_t constant)
{
    return context.names().lookup_cache_of(context.constants().get(constant));
}

std::optional<uint32_t> new_binding_site(ExecutableContext& context)
{
    auto& sites = context.tables().site_names;
    // The last site is granted at size 65535 and gets index 65535, so every site handed out fits a
    // 16-bit operand. At 65536 entries the answer is none.
    if (sites.size() > 0xFFFF) {
        return std::nullopt;
    }
    // The entry holds 0xFFFF until an instruction is emitted for the site and its identifier index
    // is stored.
    sites.push_back(0xFFFF);
    return uint32_t(sites.size() - 1);
}

void emit_with_site(ExecutableContext& context, Opcode opcode, std::string_view name, uint32_t site)
{
    uint16_t const identifier = identifier_operand(context, name);
    if (opcode == Opcode::GetBindingAtSite) {
        if (auto store = context.recent_instruction_is(0, Opcode::PutBindingAtSite)) {
            // With another name the read is of a different binding, so both instructions have to
            // stay.
            if (operand_at(context, *store + 1) == identifier) {
                uint16_t const stored_site = operand_at(context, *store + 3);
                context.drop_recent_instructions(*store, 1);
                // The fused instruction keeps the site of the store, and the site of the read goes
                // unused. Storing `x` at site 3 and then reading it at site 4 gives one
                // instruction with site 3, and `site_names[4]` is left as it was.
                context.push_instruction(Opcode::PutBindingAtSiteAndGet, identifier, stored_site);
                return;
            }
        }
    }
    if (site <= 0xFFFF) {
        context.push_instruction(opcode, identifier, uint16_t(site));
    } else {
        context.push_opcode(opcode);
        context.add_index_operand(identifier);
        context.add_index_operand(site);
    }
    // `site` may lie past the end of the table; the instruction is then emitted without recording
    // a name.
    if (site < context.tables().site_names.size()) {
        context.tables().site_names[site] = identifier;
    }
}

// `kept_slot` matters only when `once` is set; the plain read ignores it.
void emit_site_read(ExecutableContext& context, std::string_view name, uint32_t site, bool once, uint16_t kept_slot)
{
    if (!once) {
        emit_with_site(context, Opcode::GetBindingAtSite, name, site);
        return;
    }
    uint16_t const identifier = identifier_operand(context, name);
    // Taken before anything is pushed, so that it is the start of the instruction.
    // `emit_with_property_cache` later asks about the load by that same start.
    uint32_t const position = context.position();
    context.note_once_load(kept_slot, position);
    if (site <= 0xFFFF) {
        // The order matters to `emit_with_property_cache`, which reads the site back at offset 3
        // and the kept slot at offset 5.
        context.push_instruction(Opcode::GetBindingAtSiteOnce, identifier, uint16_t(site), kept_slot, uint16_t(0));
    } else {
        context.push_opcode(Opcode::GetBindingAtSiteOnce);
        context.add_index_operand(identifier);
        context.add_index_operand(site);
        context.add_index_operand(kept_slot);
        context.add_index_operand(0);
    }
    if (site < context.tables().site_names.size()) {
        context.tables().site_names[site] = identifier;
    }
}

void emit_with_key_and_cache(ExecutableContext& context, Opcode opcode, uint16_t key, uint32_t cache_handle)
{
    uint16_t const cache = context.property_name_operand(cache_handle);
    context.push_instruction(opcode, key, cache);
}

void emit_with_property_cache(ExecutableContext& context, Opcode opcode, uint32_t cache_handle)
{
    bool const reading = opcode == Opcode::GetValueWithCache;
    bool const keeping = opcode == Opcode::GetValueWithCacheKeepReference;
    auto access = context.recent_instruction_is(0, Opcode::EvaluatePropertyAccessWithIdentifierKey);
    // Only the two cached reads fuse, and only directly after the property access. Anything else
    // is appended with its cache operand alone.
    if ((!reading && !keeping) || !access) {
        uint16_t const cache = context.property_name_operand(cache_handle);
        context.push_instruction(opcode, cache);
        return;
    }
    uint16_t const key = operand_at(context, *access + 1);
    uint16_t const cache = context.property_name_operand(cache_handle);
    // Fetched while the access is still the last instruction; after a drop, the count back from
    // the end would reach a different one.
    auto before = context.recent_instruction(1);
    auto emit_keyed_slot
        = [&](Opcode fused, uint16_t slot) { context.push_instruction(fused, key, cache, slot, uint16_t(0)); };
    if (before) {
        auto [previous, start] = *before;
        switch (previous) {
        case Opcode::ResolveThisBinding:
            // Dropping from the start of the earlier instruction removes it and the access
            // together.
            context.drop_recent_instructions(start, 2);
            context.push_instruction(
                reading ? Opcode::GetThisPropertyWithCache : Opcode::GetThisPropertyWithCacheKeepReference, key, cache);
            return;
        case Opcode::GetValueFromIndex: {
            uint16_t const slot = operand_at(context, start + 1);
            context.drop_recent_instructions(start, 2);
            emit_keyed_slot(
                reading ? Opcode::GetIndexPropertyWithCache : Opcode::GetIndexPropertyWithCacheKeepReference, slot);
            return;
        }
        case Opcode::LoadFromIndexGetFromIndex: {
            // This pair was itself fused by `emit_with_slot`, so it is split again: the load stays
            // as its own instruction and the slot moves into the property read. Load 2 and read 5,
            // followed by a property access, become `LoadFromIndex` 2 and a property read on slot
            // 5.
            uint16_t const loaded = operand_at(context, start + 1);
            uint16_t const slot = operand_at(context, start + 3);
            context.drop_recent_instructions(start, 2);
            context.push_instruction(Opcode::LoadFromIndex, loaded);
            emit_keyed_slot(
                reading ? Opcode::GetIndexPropertyWithCache : Opcode::GetIndexPropertyWithCacheKeepReference, slot);
            return;
        }
        case Opcode::GetBindingAtSiteOnce:
            // Needs a plain read and a load that the context reports as repeated. Otherwise the
            // load stays and only the access is fused, below.
            if (reading && context.once_load_repeated_at(start)) {
                uint16_t const site = operand_at(context, start + 3);
                uint16_t const kept = operand_at(context, start + 5);
                context.drop_recent_instructions(start, 2);
                // The kept slot comes before the site here, the reverse of their order in
                // `GetBindingAtSiteOnce`.
                context.push_instruction(Opcode::GetKeptPropertyWithCache, key, cache, kept, site);
                return;
            }
            break;
        default:
            break;
        }
    }
    // No fusible base came before, so only the access is replaced and whatever instruction
    // produced the base stays in place.
    context.drop_recent_instructions(*access, 1);
    context.push_instruction(
        reading ? Opcode::GetPropertyWithCache : Opcode::GetPropertyWithCacheKeepReference, key, cache);
}

// The name is used twice: as an index into the constants and, through its lookup cache, as a
// property-cache operand. Both are made before the opcode is pushed.
void emit_with_identifier_and_cache(ExecutableContext& context, Opcode opcode, std::string_view name)
{
    uint16_t const identifier = identifier_operand(context, name);
    uint16_t const cache = context.property_name_operand(lookup_cache_of_name(context, name));
    context.push_instruction(opcode, identifier, cache);
}

void put_slot_property_with_cache(ExecutableContext& context, std::string_view key, uint64_t slot)
{
    uint16_t const identifier = identifier_operand(context, key);
    uint16_t const cache = context.property_name_operand(lookup_cache_of_name(context, key));
    context.push_opcode(Opcode::PutIndexPropertyWithCache);
    context.add_index_operand(identifier);
    context.add_index_operand(cache);
    // Passed at its full 64-bit width, so that a slot above 0xFFFF is not cut down to a
    // valid-looking one.
    context.add_index_operand(slot);
    context.add_index_operand(0);
}

void add_instruction_with_function(
    ExecutableContext& context, Opcode opcode, FunctionExpressionRecord record, uint16_t value)
{
    auto& functions = context.tables().functions;
    // The size before the push is the index of the new entry.
    uint64_t const index = functions.size();
    functions.push_back(std::move(record));
    context.push_opcode(opcode);
    if (index > 0xFFFF) {
        // Reached from the 65537th function on. The error is recorded and emission goes on; the
        // operand 0 keeps the instruction at its full length.
        context.set_limit_error(texts::too_many_functions);
        context.add_index_operand(0);
    } else {
        context.add_index_operand(index);
    }
    context.add_index_operand(value);
}

void emit_with_slot(ExecutableContext& context, Opcode opcode, uint64_t slot)
{
    switch (opcode) {
    case Opcode::GetValueFromIndex:
        if (auto load = context.recent_instruction_is(0, Opcode::LoadFromIndex)) {
            // Loading slot 2 and then reading slot 5 becomes one instruction with the operands 2
            // and 5, in that order.
            uint16_t const loaded = operand_at(context, *load + 1);
            context.drop_recent_instructions(*load, 1);
            if (slot <= 0xFFFF) {
                context.push_instruction(Opcode::LoadFromIndexGetFromIndex, loaded, uint16_t(slot));
            } else {
                context.push_opcode(Opcode::LoadFromIndexGetFromIndex);
                context.add_index_operand(loaded);
                context.add_index_operand(slot);
            }
            return;
        }
        break;
    case Opcode::EvaluateCall:
        if (auto pop = context.recent_instruction_is(0, Opcode::PopReference)) {
            context.drop_recent_instructions(*pop, 1);
            context.push_opcode(Opcode::PopReferenceAndEvaluateCall);
            context.add_index_operand(slot);
            return;
        }
        break;
    case Opcode::PutValueToIndex:
        // The target slot shares one operand word with the operator, which leaves it fewer values
        // than a full operand. Larger slots take the plain store at the end.
        if (slot <= max_operator_slot) {
            if (auto binary = context.last_binary_operator()) {
                // A slot and an element of slot object and key: one instruction.
                auto element = context.recent_instruction_is(1, Opcode::GetIndexElementWithIndexKey);
                auto left = context.recent_instruction_is(2, Opcode::LoadFromIndex);
                // Both must match, at distances 1 and 2 behind the operator: the left side loaded
                // from a slot, then the right side read as an element.
                if (element && left) {
                    uint16_t const left_slot = operand_at(context, *left + 1);
                    uint16_t const base_slot = operand_at(context, *element + 1);
                    uint16_t const key_slot = operand_at(context, *element + 3);
                    // Drops the load, the element read and the operator; the store has not been
                    // emitted yet. Loading 1, reading element 3 of 2, applying the operator and
                    // storing to 4 become one instruction with the word for operator and slot 4,
                    // then 1, 2 and 3.
                    context.drop_recent_instructions(*left, 3);
                    context.push_opcode(Opcode::ApplyBinaryOperatorToIndexWithElement);
                    context.add_index_operand(operator_word(binary->second, false, uint16_t(slot)));
                    context.add_index_operand(left_slot);
                    context.add_index_operand(base_slot);
                    context.add_index_operand(key_slot);
                    return;
                }
                // Only the operator goes. The instructions that produce its two sides stay, as the
                // fused form still takes their results.
                context.drop_recent_instructions(binary->first, 1);
                context.push_opcode(Opcode::ApplyBinaryOperatorAndMove);
                context.add_index_operand(operator_word(binary->second, false, uint16_t(slot)));
                return;
            }
        }
        break;
    default:
        break;
    }
    if (slot <= 0xFFFF) {
        context.push_instruction(opcode, uint16_t(slot));
        return;
    }
    context.push_opcode(opcode);
    context.add_index_operand(slot);
}

}
