#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "ozmin-safe/ozmin_vm/engine/bytecode/instruction_table.h"

// The encoding of the bytecode: one opcode byte, then the opcode's operand fields, each
// little-endian and unaligned, with nothing between instructions. Everything here is derived
// from `OZMIN_VM_INSTRUCTIONS`.
namespace ozmin::vm::bytecode {

enum class Opcode : uint8_t {
#define OZMIN_VM_OPCODE_ENUM(Name, ...) Name,
    OZMIN_VM_INSTRUCTIONS(OZMIN_VM_OPCODE_ENUM)
#undef OZMIN_VM_OPCODE_ENUM
};

// The assigned opcodes run from 0 to `opcode_count` - 1; the bytes above are never an opcode.
inline constexpr unsigned opcode_count = 0
#define OZMIN_VM_OPCODE_COUNT(...) +1
    OZMIN_VM_INSTRUCTIONS(OZMIN_VM_OPCODE_COUNT)
#undef OZMIN_VM_OPCODE_COUNT
    ;
static_assert(opcode_count == 255);

// What an operand field holds. Every kind is a u16 except `Target` (a u32 absolute byte offset
// into the code) and `WideConstant` (a u32 index into the wide constant table).
enum class OperandKind : uint8_t {
    None, // No field.
    Slot, // A value-stack slot of the frame.
    KeptSlot, // The value-stack slot of a kept capture.
    Constant, // An index into the constant table, any value.
    WideConstant, // A u32 index into the wide constant table.
    Name, // A constant index whose constant is a binding name (a string).
    Key, // A constant index whose constant is a property key.
    Message, // A constant index whose constant is a message text (a string), listed as a key.
    Cache, // An index into the property-name table (lookup caches).
    Site, // A binding-site index.
    Target, // A u32 jump target.
    Count, // A plain number of values, names, elements or a stack length.
    ArgumentCount, // Pushed arguments; 0xFFFF means the count is in the result register.
    ErrorKind, // An `ExceptionType` number, 0 to 7.
    Function, // An index into the function-expression table.
    Arrow, // An index into the arrow-function table.
    ClassInitializer, // An index into the class-initializer table.
    Shape, // An index into the object-shape table.
    CaseTable, // An index into the switch tables.
    PrivateElement, // A private-name position within the current private environment.
    Bool, // 0 or 1.
    MethodFlags, // Bit 0 getter, bit 1 setter, bit 2 static.
    StepFlags, // Bit 0 decrement, bit 1 the result takes the new value, bit 2 the value before.
    OperatorWord, // Operator number in bits 12-15, the push flag in bit 11, bits 0-10 zero.
    OperatorSlotWord, // Operator number in bits 12-15, the push flag in bit 11, a slot in bits 0-10.
    StepWord, // A slot in bits 0-12, bit 13 decrement, bit 14 keeps the new value, bit 15 the value before.
    ComparisonKind, // 0 to 11, the comparison of a result-and-constant jump.
    ComparisonOperand, // A constant index, or the type tag for the typeof kinds 10 and 11.
    Unused, // Always written as 0; never read.
};

// How the listing prints an instruction's operands: `Plain` prints each field's own text in
// encoding order; the other forms are the instructions whose text has a shape of its own.
enum class ListingForm : uint8_t {
    Plain,
    CaseJump,
    IndexWithConstant,
    IndexWithResult,
    OperatorAndMove,
    IndexWithElement,
    KeyedSlot,
    KeptProperty,
    ClassConstructor,
    ObjectMethod,
    ObjectGetter,
    ObjectSetter,
    PrivateMethod,
    PrivateProperty,
    VariableEnvironment,
    ArrayPattern,
    BindArguments,
    BindNamed,
    BindToIndex,
};

constexpr uint8_t operand_width(OperandKind kind)
{
    if (kind == OperandKind::None) {
        return 0;
    }
    return kind == OperandKind::Target || kind == OperandKind::WideConstant ? 4 : 2;
}

// One operand field: its kind and its offset from the opcode byte.
struct OperandField {
    OperandKind kind { OperandKind::None };
    uint8_t offset { 0 };
};

// The layout of one opcode.
struct InstructionInfo {
    std::string_view name;
    ListingForm form { ListingForm::Plain };
    uint8_t operand_bytes { 0 };
    uint8_t field_count { 0 };
    std::array<OperandField, 4> fields {};
    // The offset of the u32 jump target from the opcode byte, 0 when there is none.
    uint8_t target_offset { 0 };
};

namespace detail {
constexpr InstructionInfo make_instruction_info(
    std::string_view name, ListingForm form, std::array<OperandKind, 4> kinds)
{
    InstructionInfo info { name, form, 0, 0, {}, 0 };
    uint8_t offset = 1;
    for (OperandKind kind : kinds) {
        if (kind == OperandKind::None) {
            break;
        }
        if (kind == OperandKind::Target) {
            info.target_offset = offset;
        }
        info.fields[info.field_count++] = { kind, offset };
        offset = uint8_t(offset + operand_width(kind));
    }
    info.operand_bytes = uint8_t(offset - 1);
    return info;
}
}

inline constexpr std::array<InstructionInfo, opcode_count> instruction_infos = {
#define OZMIN_VM_OPCODE_INFO(Name, Form, F1, F2, F3, F4)                                                               \
    detail::make_instruction_info(                                                                                     \
        #Name, ListingForm::Form, { OperandKind::F1, OperandKind::F2, OperandKind::F3, OperandKind::F4 }),
    OZMIN_VM_INSTRUCTIONS(OZMIN_VM_OPCODE_INFO)
#undef OZMIN_VM_OPCODE_INFO
};

constexpr InstructionInfo const& instruction_info(Opcode opcode) { return instruction_infos[uint8_t(opcode)]; }

constexpr bool is_assigned_opcode(uint8_t byte) { return byte < opcode_count; }

// The operand byte count of an opcode byte (0, 2, 4 or 8); 0 for unassigned bytes.
constexpr uint8_t operand_bytes(uint8_t byte)
{
    return is_assigned_opcode(byte) ? instruction_infos[byte].operand_bytes : 0;
}
constexpr uint8_t operand_bytes(Opcode opcode) { return instruction_info(opcode).operand_bytes; }
// The encoded length of an instruction of `opcode`.
constexpr uint32_t instruction_length(Opcode opcode) { return 1u + operand_bytes(opcode); }

// The opcode's name as listings print it; "Unused255" for the unassigned bytes.
std::string_view opcode_name(uint8_t byte);
inline std::string_view opcode_name(Opcode opcode) { return instruction_info(opcode).name; }

// Whether the opcode's only operand is a u32 jump target right after the opcode byte.
constexpr bool has_jump_target(Opcode opcode)
{
    InstructionInfo const& info = instruction_info(opcode);
    return info.field_count == 1 && info.fields[0].kind == OperandKind::Target;
}
// Whether the opcode carries a jump target anywhere in its operands.
constexpr bool has_any_jump_target(Opcode opcode) { return instruction_info(opcode).target_offset != 0; }

// Whether appending the opcode makes the next instruction unreachable.
namespace detail {
inline constexpr std::array<bool, 256> terminal_opcodes = [] {
    std::array<bool, 256> table {};
    for (Opcode const opcode : { Opcode::Jump, Opcode::Return, Opcode::Throw, Opcode::ThrowError }) {
        table[uint8_t(opcode)] = true;
    }
    return table;
}();
}

// OPTIMIZATION: one table read (every emitted instruction asks it).
constexpr bool is_terminal(Opcode opcode) { return detail::terminal_opcodes[uint8_t(opcode)]; }

// The binary operators: operator number n is the plain opcode `ApplyAdditionBinaryOperator` + n.
inline constexpr uint8_t binary_operator_count = 12;
inline constexpr uint8_t exponential_operator_number = 5;
constexpr bool is_plain_binary_operator(Opcode opcode)
{
    return uint8_t(opcode) >= uint8_t(Opcode::ApplyAdditionBinaryOperator)
        && uint8_t(opcode) <= uint8_t(Opcode::ApplyBitwiseAndBinaryOperator);
}
constexpr uint8_t binary_operator_number(Opcode opcode)
{
    return uint8_t(uint8_t(opcode) - uint8_t(Opcode::ApplyAdditionBinaryOperator));
}
constexpr Opcode binary_operator_opcode(uint8_t number)
{
    return Opcode(uint8_t(Opcode::ApplyAdditionBinaryOperator) + number);
}

// The packed operator words of the fused arithmetic instructions.
inline constexpr uint16_t operator_push_flag = 0x800;
inline constexpr uint16_t operator_slot_mask = 0x7FF;
// The largest slot an operator word can name; larger slots are never fused.
inline constexpr uint16_t max_operator_slot = 2047;
constexpr uint16_t operator_word(uint8_t number, bool push, uint16_t slot)
{
    return uint16_t((uint16_t(number) << 12) | (push ? operator_push_flag : 0) | (slot & operator_slot_mask));
}
constexpr uint8_t operator_word_number(uint16_t word) { return uint8_t(word >> 12); }
constexpr bool operator_word_pushes(uint16_t word) { return (word & operator_push_flag) != 0; }
constexpr uint16_t operator_word_slot(uint16_t word) { return word & operator_slot_mask; }

// The step word of `StepIndex`.
inline constexpr uint16_t step_slot_mask = 0x1FFF;
inline constexpr uint16_t step_decrement = 0x2000;
inline constexpr uint16_t step_keeps_new_value = 0x4000;
inline constexpr uint16_t step_keeps_value_before = 0x8000;
// The flags of `StepValueWithCache`.
inline constexpr uint16_t step_flag_decrement = 1;
inline constexpr uint16_t step_flag_keeps_new_value = 2;
inline constexpr uint16_t step_flag_keeps_value_before = 4;
// The flags of `ClassDefinePrivateMethod`.
inline constexpr uint16_t method_flag_getter = 1;
inline constexpr uint16_t method_flag_setter = 2;
inline constexpr uint16_t method_flag_static = 4;

// The comparison kinds of `JumpIfResultComparesWithConstant`.
inline constexpr uint16_t comparison_typeof_equals = 10;
inline constexpr uint16_t comparison_typeof_differs = 11;
inline constexpr uint16_t comparison_kind_count = 12;
// The argument count that means "the count is in the result register".
inline constexpr uint16_t argument_count_in_result = 0xFFFF;
// The error kinds run over `ExceptionType`, Error (0) to URIError (7).
inline constexpr uint16_t error_kind_count = 8;

inline uint16_t read_u16(uint8_t const* bytes)
{
    uint16_t value;
    std::memcpy(&value, bytes, 2);
    return value;
}
inline uint32_t read_u32(uint8_t const* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}
inline void write_u16(uint8_t* bytes, uint16_t value) { std::memcpy(bytes, &value, 2); }
inline void write_u32(uint8_t* bytes, uint32_t value) { std::memcpy(bytes, &value, 4); }

// The zero bytes after the last instruction of every executable's code, so that a decoder may
// always fetch the 4 bytes after an opcode.
inline constexpr uint32_t code_padding = 8;

// One decoded instruction: the opcode, the operand word (the u16 at offset 1 in the low half,
// the u16 at offset 3 in the high half; for 4-byte operands the whole u32) and where the next
// instruction starts. Fields at offsets 5 and 7 are read from the bytes.
struct DecodedInstruction {
    Opcode opcode { Opcode::Load };
    uint32_t operand_word { 0 };
    uint32_t next { 0 };
};

enum class DecodeStatus : uint8_t {
    Decoded,
    End, // `ip` is at or past the code length.
    Invalid, // An unassigned opcode, or operands that run past the code length.
};

// Decodes the instruction at `ip` of `code`, the instruction bytes without their padding.
// The padding lets a 4- or 8-byte instruction read its operand word even when it ends past the
// code length; the frame loop relies on that. Use `instruction_fits` to ask for whole fits.
DecodeStatus decode_instruction(std::span<uint8_t const> code, uint32_t ip, DecodedInstruction& out);

// Whether the instruction at `ip`, decoded as `decoded`, lies wholly within `code`.
inline bool instruction_fits(std::span<uint8_t const> code, uint32_t ip, DecodedInstruction const& decoded)
{
    return ip + 1u + operand_bytes(decoded.opcode) <= code.size();
}

}
