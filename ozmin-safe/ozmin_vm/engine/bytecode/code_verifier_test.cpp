/*
 * Runs the verifier over small instruction strings put together by a chained byte builder. One
 * test holds code that must pass, including backward jumps, jumps to the end and empty code. The
 * other is a table of malformed strings, each with the offset and text of the fault it must give.
 * Table sizes and constants are chosen so that the refused indexes lie just past the last valid
 * one.
 */
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/code_verifier.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"

namespace ozmin::vm::bytecode {
namespace {

// Appends raw bytes and checks nothing, so that cut, misaligned or unassigned instructions can be
// written as easily as sound ones. Each call returns the builder for chaining.
struct Code {
    std::vector<uint8_t> bytes;
    Code& op(uint8_t byte)
    {
        bytes.push_back(byte);
        return *this;
    }
    Code& op(Opcode opcode) { return op(uint8_t(opcode)); }
    // Low byte first: 0xC001 is appended as 0x01, 0xC0.
    Code& u16(uint16_t value)
    {
        bytes.push_back(uint8_t(value));
        bytes.push_back(uint8_t(value >> 8));
        return *this;
    }
    // Low half first, so a target of 5 becomes the bytes 5, 0, 0, 0.
    Code& u32(uint32_t value)
    {
        u16(uint16_t(value));
        return u16(uint16_t(value >> 16));
    }
    // Pads a copy; the builder's own bytes stay without padding and can be extended further.
    std::vector<uint8_t> stored() const
    {
        std::vector<uint8_t> out = bytes;
        out.insert(out.end(), code_padding, 0);
        return out;
    }
};

TEST(CodeVerifier, accepts_sound_code_and_jumps_to_starts_and_to_the_end)
{
    // Index 0 can serve as a name or a key, index 1 only as a key, which is why the binding below
    // uses 0 and the property access 1.
    std::vector<Value> const constants = { Value::small_string("x"), Value::integer(3) };
    CodeTables const tables { .constants = constants, .case_tables = 1, .property_names = 1 };
    Code code;
    // The offsets in the comments add up from one opcode byte plus 2 or 4 bytes per operand. This
    // jump takes 5 bytes, so its target 5 is the next instruction; a change of any instruction
    // here shifts the offsets after it and the final target 32.
    code.op(Opcode::Jump).u32(5); // To the next instruction.
    code.op(Opcode::ResolveBinding).u16(0); // 5
    code.op(Opcode::GetPropertyWithCache).u16(1).u16(0); // 8: integer keys are property keys.
    // Target 0 makes this a backward jump to the first instruction.
    code.op(Opcode::JumpIfIndexNotLessThanConstant).u16(2).u16(1).u32(0); // 13
    code.op(Opcode::JumpToCase).u16(0).u16(0); // 22
    code.op(Opcode::JumpIfTrue).u32(32); // 27: to the end.
    EXPECT_EQ(find_code_fault(code.stored(), tables), std::nullopt);
    // Empty code is only padding, and with no operands to check it passes even with empty tables.
    EXPECT_EQ(find_code_fault(Code {}.stored(), {}), std::nullopt);
}

TEST(CodeVerifier, refuses_every_malformed_instruction_string)
{
    // The string at 0 passes as name and key, the integer at 1 only as key, the undefined at 2 as
    // neither. Index 3 is the first outside the table.
    std::vector<Value> const constants = { Value::small_string("x"), Value::integer(3), Value::undefined() };
    // With sizes of 1 and 2, the cases use index 1 or 2 to hit the exact bound, where a check with
    // `<=` in place of `<` would show.
    CodeTables const tables { .constants = constants,
        .wide_constants = 1,
        .functions = 1,
        .arrows = 1,
        .class_initializers = 1,
        .shapes = 1,
        .case_tables = 1,
        .property_names = 2,
        .binding_sites = 2 };
    struct Case {
        std::string_view name;
        std::vector<uint8_t> stored;
        uint32_t offset;
        std::string_view text;
    };
    // Takes the number of zero bytes from the caller. In its one use, the code is 4 bytes long,
    // one short of the 5 that a jump needs, and the 8 bytes after it must not make up for the
    // missing one.
    auto unpadded = [](Code const& code, size_t padding) {
        std::vector<uint8_t> out = code.bytes;
        out.insert(out.end(), padding, 0);
        return out;
    };
    // One code byte and 8 padding bytes make 9, so the changed last byte is at offset 8, the
    // offset the case expects.
    std::vector<uint8_t> dirty_padding = Code {}.op(Opcode::Load).stored();
    dirty_padding.back() = 1;
    // Only the first fault is answered, so the operands not under test are kept valid; conditional
    // jumps, for example, target 0, their own start. A lone jump is 5 bytes long: its target 6 is
    // past the end, while 5 would be accepted.
    Case const cases[] = {
        { "shorter than its padding", { 0, 0, 0 }, 0, texts::missing_padding },
        { "padding that is not zero", dirty_padding, 8, texts::missing_padding },
        { "an unassigned opcode", Code {}.op(Opcode::Load).op(0xFF).stored(), 1, texts::invalid_instruction },
        { "a 4-byte instruction 3 bytes before the end", unpadded(Code {}.op(Opcode::Jump).u16(0).op(0), 8), 0,
            texts::invalid_instruction },
        { "an 8-byte instruction past the code", Code {}.op(Opcode::JumpIfIndexNot).u16(0).u16(0).u16(0).stored(), 0,
            texts::invalid_instruction },
        { "a 2-byte instruction cut short", Code {}.op(Opcode::Load).op(Opcode::StoreConstant).op(0).stored(), 1,
            texts::invalid_instruction },
        { "a jump into an instruction", Code {}.op(Opcode::Jump).u32(2).op(Opcode::Load).stored(), 0,
            texts::invalid_jump_target },
        { "a jump past the end", Code {}.op(Opcode::Jump).u32(6).stored(), 0, texts::invalid_jump_target },
        { "a constant past the table", Code {}.op(Opcode::StoreConstant).u16(3).stored(), 0,
            texts::operand_outside_table },
        { "a wide constant past the table", Code {}.op(Opcode::LoadConstantWide).u32(1).stored(), 0,
            texts::operand_outside_table },
        { "a name that is not a string", Code {}.op(Opcode::ResolveBinding).u16(1).stored(), 0,
            texts::identifier_not_string },
        { "a key that is not a key", Code {}.op(Opcode::EvaluatePropertyAccessWithIdentifierKey).u16(2).stored(), 0,
            texts::key_not_property_key },
        { "a cache past the table", Code {}.op(Opcode::GetValueWithCache).u16(2).stored(), 0,
            texts::operand_outside_table },
        { "a site past the table", Code {}.op(Opcode::GetBindingAtSite).u16(0).u16(2).stored(), 0,
            texts::operand_outside_table },
        { "a function past the table", Code {}.op(Opcode::InstantiateOrdinaryFunctionExpression).u16(1).stored(), 0,
            texts::operand_outside_table },
        { "an arrow past the table", Code {}.op(Opcode::InstantiateArrowFunctionExpression).u16(1).stored(), 0,
            texts::operand_outside_table },
        { "a class initializer past the table", Code {}.op(Opcode::ClassDefineDefaultConstructor).u16(1).stored(), 0,
            texts::operand_outside_table },
        { "a shape past the table", Code {}.op(Opcode::ObjectCreateWithShape).u16(1).stored(), 0,
            texts::operand_outside_table },
        { "a case table past the table", Code {}.op(Opcode::JumpToCase).u16(0).u16(1).stored(), 0,
            texts::operand_outside_table },
        { "an error kind past URIError", Code {}.op(Opcode::ThrowError).u16(8).stored(), 0,
            texts::invalid_operand_value },
        { "the first boolean operand", Code {}.op(Opcode::BeginSimpleObjectBindingPattern).u16(2).stored(), 0,
            texts::first_not_boolean },
        { "the second boolean operand", Code {}.op(Opcode::ObjectDefineMethod).u16(0).u16(2).stored(), 0,
            texts::second_not_boolean },
        { "an operator code of 12", Code {}.op(Opcode::ApplyBinaryOperatorAndMove).u16(0xC000).stored(), 0,
            texts::invalid_operand_value },
        { "slot bits in a plain operator word",
            Code {}.op(Opcode::ApplyBinaryOperatorWithConstant).u16(0).u16(0x0001).stored(), 0,
            texts::invalid_operand_value },
        { "a comparison kind of 12",
            Code {}.op(Opcode::JumpIfResultComparesWithConstant).u16(12).u16(0).u32(0).stored(), 0,
            texts::invalid_operand_value },
        { "a type tag of 8", Code {}.op(Opcode::JumpIfResultComparesWithConstant).u16(10).u16(8).u32(0).stored(), 0,
            texts::invalid_operand_value },
        { "an unused operand that is not 0", Code {}.op(Opcode::JumpIfIndexTrue).u16(0).u16(1).u32(0).stored(), 0,
            texts::invalid_operand_value },
        { "a getter that is also a setter", Code {}.op(Opcode::ClassDefinePrivateMethod).u16(0).u16(3).stored(), 0,
            texts::invalid_operand_value },
        { "a step that keeps both values", Code {}.op(Opcode::StepIndex).u16(0xC001).stored(), 0,
            texts::invalid_operand_value },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const fault = find_code_fault(c.stored, tables);
        // Stops the whole test when a string is accepted, since the lines below read the fault. A
        // wrong offset or text only marks its case as failed, and the later cases still run.
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->offset, c.offset);
        EXPECT_EQ(fault->text, c.text);
    }
}

}
}
