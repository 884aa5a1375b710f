#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/executable_context.h"

// The emitters of instructions whose operands are an identifier, a binding site, a value-stack
// slot or a property lookup cache. Each looks at the instructions just emitted in the current
// straight-line block and fuses a known pattern into one instruction instead of appending.
namespace ozmin::vm::bytecode {

// The constant-table index of the string `name`, with the identifier limit.
uint16_t identifier_operand(ExecutableContext& context, std::string_view name);
// Whether `name` can take a 16-bit identifier operand without the table overflowing: the table
// is not nearly full, or the string is in it already at a 16-bit index.
bool is_narrow_key(ExecutableContext& context, std::string_view name);
// The lookup-cache handle of the property key `name`.
uint32_t lookup_cache_of_name(ExecutableContext& context, std::string_view name);
// The lookup-cache handle of the constant at `constant` taken as a property key, none when it
// converts to none without running script.
std::optional<uint32_t> lookup_cache_of_constant(ExecutableContext& context, uint32_t constant);

// A new binding site, or none when the site table is full.
std::optional<uint32_t> new_binding_site(ExecutableContext& context);
// The opcode, the identifier of `name` and the site; `PutBindingAtSite` then `GetBindingAtSite`
// of the same name fuse into `PutBindingAtSiteAndGet`.
void emit_with_site(ExecutableContext& context, Opcode opcode, std::string_view name, uint32_t site);
// The read of a binding at a site: `GetBindingAtSiteOnce` for a once-kind kept capture, else
// `GetBindingAtSite`.
void emit_site_read(ExecutableContext& context, std::string_view name, uint32_t site, bool once, uint16_t kept_slot);
// The opcode and the property-cache operand. A cached read right after a 3-byte
// `EvaluatePropertyAccessWithIdentifierKey` fuses with it (and with a `this`, slot or kept-capture
// read before it) into one property read.
void emit_with_property_cache(ExecutableContext& context, Opcode opcode, uint32_t cache_handle);
// The opcode, a key operand (a constant-table index) and a property-cache operand.
void emit_with_key_and_cache(ExecutableContext& context, Opcode opcode, uint16_t key, uint32_t cache_handle);
// The opcode, the identifier of `name` and its property-cache operand.
void emit_with_identifier_and_cache(ExecutableContext& context, Opcode opcode, std::string_view name);
// `PutIndexPropertyWithCache`: stores the result register into property `key` of the object
// held in value-stack slot `slot`.
void put_slot_property_with_cache(ExecutableContext& context, std::string_view key, uint64_t slot);
// The opcode, a new function-expression table entry for `record` (with the function limit) and
// the 16-bit `value` (object-literal and class instructions that define methods and accessors).
void add_instruction_with_function(
    ExecutableContext& context, Opcode opcode, FunctionExpressionRecord record, uint16_t value);
// The opcode and a slot operand, with the slot limit. `GetValueFromIndex` after
// `LoadFromIndex`, `EvaluateCall` after `PopReference` and `PutValueToIndex` after a plain
// binary operator fuse.
void emit_with_slot(ExecutableContext& context, Opcode opcode, uint64_t slot);
// `emit_with_slot` of `GetValueFromIndex`, the commonest read, with its plain case inline: only
// a read after `LoadFromIndex`, which fuses, or a wide slot calls it.
inline void emit_slot_read(ExecutableContext& context, uint64_t slot)
{
    if (slot <= 0xFFFF && !context.recent_instruction_is(0, Opcode::LoadFromIndex)) {
        context.push_instruction(Opcode::GetValueFromIndex, uint16_t(slot));
        return;
    }
    emit_with_slot(context, Opcode::GetValueFromIndex, slot);
}

}
