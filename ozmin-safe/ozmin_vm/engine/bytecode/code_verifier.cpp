/*
 * Walks a stored instruction string once from offset 0 and settles its jumps afterwards. The zero
 * padding is checked first; then the walk decodes one instruction at a time, marks where it starts
 * and tests its operands by kind against the table sizes. Jump targets are only collected on the
 * way, because a forward target cannot be judged before the code after it is decoded. A fault ends
 * the check at once, so an operand fault late in the code is answered ahead of a bad jump near its
 * beginning.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/code_verifier.h"

#include <vector>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"

namespace ozmin::vm::bytecode {

namespace {

bool is_key_constant(Value value) { return value.is_string() || value.is_symbol() || value.is_integer(); }

// The fault of one operand field, none when it is sound. `bool_position` counts the u16 fields
// before it, for the boolean texts.
std::optional<std::string_view> field_fault(
    OperandKind kind, uint32_t value, unsigned u16_position, uint16_t comparison_kind, CodeTables const& tables)
{
    // The comparison is strict, so a table of size 0 refuses every index, 0 included.
    auto inside = [](uint32_t index, size_t size) { return index < size; };
    switch (kind) {
    case OperandKind::None:
    case OperandKind::Slot:
    case OperandKind::KeptSlot:
    case OperandKind::Count:
    case OperandKind::ArgumentCount:
    case OperandKind::PrivateElement:
    case OperandKind::Target: // Checked once every instruction start is known.
        return std::nullopt;
    case OperandKind::Constant:
        return inside(value, tables.constants.size()) ? std::nullopt : std::optional(texts::operand_outside_table);
    // The meaning depends on the comparison kind read earlier in the same instruction: for the two
    // typeof kinds the value is a type tag from 0 to 7, for the others an index into the
    // constants.
    case OperandKind::ComparisonOperand:
        if (comparison_kind == comparison_typeof_equals || comparison_kind == comparison_typeof_differs) {
            return value < 8 ? std::nullopt : std::optional(texts::invalid_operand_value);
        }
        return inside(value, tables.constants.size()) ? std::nullopt : std::optional(texts::operand_outside_table);
    case OperandKind::WideConstant:
        return inside(value, tables.wide_constants) ? std::nullopt : std::optional(texts::operand_outside_table);
    case OperandKind::Name:
    case OperandKind::Message:
        // The bound comes first because the kind check below reads the constant itself.
        if (!inside(value, tables.constants.size())) {
            return texts::operand_outside_table;
        }
        return tables.constants[value].is_string() ? std::nullopt : std::optional(texts::identifier_not_string);
    case OperandKind::Key:
        if (!inside(value, tables.constants.size())) {
            return texts::operand_outside_table;
        }
        return is_key_constant(tables.constants[value]) ? std::nullopt : std::optional(texts::key_not_property_key);
    case OperandKind::Cache:
        return inside(value, tables.property_names) ? std::nullopt : std::optional(texts::operand_outside_table);
    case OperandKind::Site:
        return inside(value, tables.binding_sites) ? std::nullopt : std::optional(texts::operand_outside_table);
    case OperandKind::Function:
        return inside(value, tables.functions) ? std::nullopt : std::optional(texts::operand_outside_table);
    case OperandKind::Arrow:
        return inside(value, tables.arrows) ? std::nullopt : std::optional(texts::operand_outside_table);
    case OperandKind::ClassInitializer:
        return inside(value, tables.class_initializers) ? std::nullopt : std::optional(texts::operand_outside_table);
    case OperandKind::Shape:
        return inside(value, tables.shapes) ? std::nullopt : std::optional(texts::operand_outside_table);
    case OperandKind::CaseTable:
        return inside(value, tables.case_tables) ? std::nullopt : std::optional(texts::operand_outside_table);
    case OperandKind::ErrorKind:
        return value < error_kind_count ? std::nullopt : std::optional(texts::invalid_operand_value);
    case OperandKind::Bool:
        if (value <= 1) {
            return std::nullopt;
        }
        // The text depends on the field's place among the 2-byte operands, whatever their kinds: a
        // boolean after one other u16 operand is reported as the second.
        return u16_position == 0 ? texts::first_not_boolean : texts::second_not_boolean;
    case OperandKind::MethodFlags:
        // Three flag bits, of which the lowest two exclude each other: 3 and 7 are refused, 0, 1,
        // 2, 4, 5 and 6 pass.
        return value <= 7 && (value & 3) != 3 ? std::nullopt : std::optional(texts::invalid_operand_value);
    case OperandKind::StepFlags:
        // Here bits 1 and 2 exclude each other, so 0 to 5 pass while 6 and 7 are refused.
        return value <= 7 && (value & 6) != 6 ? std::nullopt : std::optional(texts::invalid_operand_value);
    case OperandKind::OperatorWord:
        return operator_word_number(uint16_t(value)) < binary_operator_count && operator_word_slot(uint16_t(value)) == 0
            ? std::nullopt
            : std::optional(texts::invalid_operand_value);
    // Unlike the plain operator word above, this one may carry slot bits, so only the operator
    // number is limited.
    case OperandKind::OperatorSlotWord:
        return operator_word_number(uint16_t(value)) < binary_operator_count
            ? std::nullopt
            : std::optional(texts::invalid_operand_value);
    case OperandKind::StepWord: {
        uint16_t const both = step_keeps_new_value | step_keeps_value_before;
        return (value & both) != both ? std::nullopt : std::optional(texts::invalid_operand_value);
    }
    case OperandKind::ComparisonKind:
        return value < comparison_kind_count ? std::nullopt : std::optional(texts::invalid_operand_value);
    case OperandKind::Unused:
        return value == 0 ? std::nullopt : std::optional(texts::invalid_operand_value);
    }
    // Reached only by a kind that no case names; it is refused rather than let through.
    return texts::invalid_operand_value;
}

}

std::optional<CodeFault> find_code_fault(std::span<uint8_t const> stored_code, CodeTables const& tables)
{
    // Must precede the subtraction below, which would wrap around for a string of, say, 3 bytes.
    // Exactly `code_padding` zero bytes pass and mean empty code.
    if (stored_code.size() < code_padding) {
        return CodeFault { 0, texts::missing_padding };
    }
    uint32_t const length = uint32_t(stored_code.size() - code_padding);
    for (uint32_t i = length; i < stored_code.size(); ++i) {
        if (stored_code[i] != 0) {
            return CodeFault { i, texts::missing_padding };
        }
    }
    // Decoding and the fit check get the code without its padding, so an instruction that runs on
    // into the zero bytes counts as cut short.
    std::span<uint8_t const> const code = stored_code.first(length);
    // One entry more than the code has bytes: the last stands for the code's end, which is a valid
    // jump target.
    std::vector<bool> starts(size_t(length) + 1, false);
    struct PendingTarget {
        uint32_t instruction;
        uint32_t target;
    };
    std::vector<PendingTarget> targets;
    uint32_t ip = 0;
    DecodedInstruction decoded;
    while (true) {
        DecodeStatus const status = decode_instruction(code, ip, decoded);
        if (status == DecodeStatus::End) {
            break;
        }
        // The fit must be established before the operand loop, which reads the fields straight
        // from the code bytes without a bound of its own.
        if (status == DecodeStatus::Invalid || !instruction_fits(code, ip, decoded)) {
            return CodeFault { ip, texts::invalid_instruction };
        }
        starts[ip] = true;
        InstructionInfo const& info = instruction_info(decoded.opcode);
        // Both start afresh for each instruction. A comparison operand is judged by the kind seen
        // so far, so the kind's field has to come before it in the instruction's field list.
        uint16_t comparison_kind = 0;
        unsigned u16_position = 0;
        for (unsigned f = 0; f < info.field_count; ++f) {
            OperandField const field = info.fields[f];
            uint8_t const* bytes = code.data() + ip + field.offset;
            uint32_t const value = operand_width(field.kind) == 4 ? read_u32(bytes) : read_u16(bytes);
            if (field.kind == OperandKind::ComparisonKind) {
                comparison_kind = uint16_t(value);
            }
            if (field.kind == OperandKind::Target) {
                targets.push_back({ ip, value });
            } else if (auto fault = field_fault(field.kind, value, u16_position, comparison_kind, tables)) {
                return CodeFault { ip, *fault };
            }
            if (operand_width(field.kind) == 2) {
                ++u16_position;
            }
        }
        ip = decoded.next;
    }
    starts[length] = true;
    for (PendingTarget const& pending : targets) {
        // The range test guards the lookup, as `starts` ends at index `length`. With a 5-byte jump
        // at 0 and a 1-byte instruction at 5, targets 0, 5 and 6 pass, 2 falls inside the jump and
        // 7 is out of range.
        if (pending.target > length || !starts[pending.target]) {
            return CodeFault { pending.instruction, texts::invalid_jump_target };
        }
    }
    return std::nullopt;
}

}
