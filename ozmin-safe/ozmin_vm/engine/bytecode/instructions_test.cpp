/*
 * Pins the numbers that the instruction table expands to and checks the decoder and the operator
 * words against hand-computed values. Sample opcodes fix names, sizes and target offsets, then a
 * sweep decodes each assigned opcode from a buffer of exactly its own length. The decoder tests
 * place instructions at the very end of the code, where the choice between reading, refusing and
 * ending is made.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"

namespace ozmin::vm::bytecode {
namespace {

TEST(InstructionTable, names_sizes_and_targets_of_sample_opcodes)
{
    struct Case {
        unsigned byte;
        std::string_view name;
        unsigned operand_bytes;
        unsigned target_offset;
    };
    // The byte numbers are positions in the instruction table, so inserting or moving an entry
    // there shifts these rows. A target offset of 5 means 4 bytes of other fields come first, at
    // offsets 1 to 4; 0 means no target.
    Case const cases[] = {
        { 0, "Load", 0, 0 },
        { 4, "JumpToCase", 4, 0 },
        { 15, "StoreConstantWide", 4, 0 },
        { 17, "Jump", 4, 1 },
        { 44, "GetIndexPropertyWithCache", 8, 0 },
        { 72, "JumpIfLooselyEqual", 4, 1 },
        { 73, "JumpIfIndexNotLessThanConstant", 8, 5 },
        { 100, "DecrementIndexJumpIfGreaterThanEqualsIndex", 8, 5 },
        { 123, "ArrayPush", 0, 0 },
        { 127, "CopyDataProperties", 0, 0 },
        { 171, "GetBindingAtSiteOnce", 8, 0 },
        { 185, "ThrowError", 2, 0 },
        { 213, "IteratorStepValue", 4, 1 },
        { 232, "JumpIfResultComparesWithConstant", 8, 5 },
        { 239, "StepIndex", 2, 0 },
        { 243, "JumpIfIndexNot", 8, 5 },
        { 245, "DropReference", 0, 0 },
        { 246, "EnterObjectEnvironment", 0, 0 },
        { 247, "ToPropertyKey", 0, 0 },
        { 248, "GetSuperConstructor", 0, 0 },
        { 249, "SetVariableBinding", 2, 0 },
        { 250, "EnterCatchEnvironment", 0, 0 },
        { 251, "CreatePerIterationEnvironment", 0, 0 },
        { 252, "GetIndexElementWithIndexKey", 4, 0 },
        { 253, "PutIndexElementWithIndexKey", 4, 0 },
        { 254, "ApplyBinaryOperatorToIndexWithElement", 8, 0 },
        { 255, "Unused255", 0, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(opcode_name(uint8_t(c.byte)), c.name);
        EXPECT_EQ(operand_bytes(uint8_t(c.byte)), c.operand_bytes);
        // `instruction_info` indexes a 255-entry array without a check, so the unassigned byte
        // must not reach it.
        if (c.byte < 255) {
            EXPECT_EQ(instruction_info(Opcode(c.byte)).target_offset, c.target_offset);
        }
    }
}

TEST(InstructionTable, every_opcode_decodes_to_one_byte_plus_its_operands)
{
    std::vector<uint8_t> code;
    unsigned jump_only = 0;
    for (unsigned byte = 0; byte < opcode_count; ++byte) {
        SCOPED_TRACE(byte);
        unsigned const bytes = operand_bytes(uint8_t(byte));
        EXPECT_TRUE(bytes == 0 || bytes == 2 || bytes == 4 || bytes == 8);
        // With no padding after the instruction, opcodes of 0 or 2 operand bytes go through the
        // decoder's short-tail branches instead of the 4-byte fetch.
        code.assign(1 + bytes, 0);
        code[0] = uint8_t(byte);
        DecodedInstruction decoded;
        ASSERT_EQ(decode_instruction(code, 0, decoded), DecodeStatus::Decoded);
        EXPECT_EQ(decoded.next, 1 + bytes);
        // Opcodes that carry other operands before the target, such as 73 with its target at
        // offset 5, are not counted.
        if (has_jump_target(Opcode(byte))) {
            ++jump_only;
        }
    }
    // The opcodes whose only operand is a jump target.
    EXPECT_EQ(jump_only, 23u);
    for (unsigned byte = 123; byte <= 127; ++byte) {
        EXPECT_EQ(operand_bytes(uint8_t(byte)), 0u);
    }
}

TEST(InstructionDecoder, reads_short_tails_and_refuses_what_runs_past_the_code)
{
    struct Case {
        std::string_view name;
        std::vector<uint8_t> code;
        uint32_t ip;
        DecodeStatus status;
        uint32_t operand_word;
        uint32_t next;
    };
    // In the second row `ip` 1 skips the byte 0x10, leaving 2 bytes after the opcode 0x0E: they
    // read as 0x1234 and the next offset is 1 + 1 + 2 = 4.
    Case const cases[] = {
        { "empty code has ended", {}, 0, DecodeStatus::End, 0, 0 },
        { "a 2-byte instruction last", { 0x10, 0x0E, 0x34, 0x12 }, 1, DecodeStatus::Decoded, 0x1234, 4 },
        { "a 2-byte instruction one byte short", { 0x0E, 0x34 }, 0, DecodeStatus::Invalid, 0, 0 },
        { "a 4-byte instruction 3 bytes before the end", { 0x11, 1, 2, 3 }, 0, DecodeStatus::Invalid, 0, 0 },
        { "a 0-byte instruction last", { 0x31 }, 0, DecodeStatus::Decoded, 0, 1 },
        { "the first unassigned byte", { 0xFF, 0, 0, 0, 0 }, 0, DecodeStatus::Invalid, 0, 0 },
        { "the last unassigned byte", { 0xFF }, 0, DecodeStatus::Invalid, 0, 0 },
        { "a jump reads its u32 target", { 0x11, 0x78, 0x56, 0x34, 0x12 }, 0, DecodeStatus::Decoded, 0x12345678, 5 },
        { "two u16 fill the word's halves", { 0x05, 0x02, 0x00, 0x05, 0x00 }, 0, DecodeStatus::Decoded, 0x00050002, 5 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedInstruction decoded;
        ASSERT_EQ(decode_instruction(c.code, c.ip, decoded), c.status);
        // The decoder sets the word and `next` in full only on success, so the zeros in the other
        // rows are not compared.
        if (c.status == DecodeStatus::Decoded) {
            EXPECT_EQ(decoded.operand_word, c.operand_word);
            EXPECT_EQ(decoded.next, c.next);
        }
    }
}

TEST(InstructionDecoder, an_eight_byte_instruction_decodes_its_word_but_may_not_fit)
{
    // Five bytes after the opcode: the operand word is readable, the instruction does not fit.
    std::vector<uint8_t> const code = { 0x49, 2, 0, 5, 0, 40 };
    // 0x49 is opcode 73, with 8 operand bytes. Its end would be offset 9, but the code has 6
    // bytes.
    DecodedInstruction decoded;
    ASSERT_EQ(decode_instruction(code, 0, decoded), DecodeStatus::Decoded);
    EXPECT_EQ(decoded.operand_word, 0x00050002u);
    EXPECT_FALSE(instruction_fits(code, 0, decoded));
}

TEST(OperatorWords, pack_and_unpack_the_operator_the_push_flag_and_the_slot)
{
    // Operator 11 gives 0xB000, the push flag adds 0x800 and slot 2047 adds 0x7FF, which makes
    // 0xBFFF. Slot 2047 fills its eleven bits without touching the flag.
    EXPECT_EQ(operator_word(1, false, 5), 0x1005);
    EXPECT_EQ(operator_word(1, true, 0), 0x1800);
    EXPECT_EQ(operator_word(11, true, 2047), 0xBFFF);
    EXPECT_EQ(operator_word_number(0xBFFF), 11);
    EXPECT_EQ(operator_word_slot(0xBFFF), 2047);
    EXPECT_TRUE(operator_word_pushes(0x0800));
    EXPECT_EQ(binary_operator_opcode(5), Opcode::ApplyExponentialBinaryOperator);
    EXPECT_EQ(binary_operator_number(Opcode::ApplyBitwiseAndBinaryOperator), 11);
}

}
}
