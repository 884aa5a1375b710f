/*
 * Checks the instructions that the bytecode compiler's code buffer ends up holding after its
 * folding of neighbouring instructions, and the operands, tables and return paths that go with
 * them. Most tests emit instructions into an ExecutableContext, turn the buffer into text with
 * lines_of and compare it with a list, so a change to a folding rule or to the listing's wording
 * shows up here. run_cases gives each table row its own Agent and context. The table tests fill
 * the constant and shape tables past their 16-bit operands and look values up again, in two tests
 * also after a collection. The finaliser tests compile returns and single exits for hand-built
 * nestings of open constructs.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/executable_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/listing.h"

namespace ozmin::vm::bytecode {
namespace {

// The instruction lines of the context's code as the listing prints them, without the offsets.
std::vector<std::string> lines_of(ExecutableContext& context)
{
    // list_executable is given a copy with code_padding zero bytes behind the code. The expected
    // lists hold no entry for that tail, so it must not be counted as instructions.
    std::vector<uint8_t> stored(context.code().begin(), context.code().end());
    stored.insert(stored.end(), code_padding, 0);
    // The constants go along so that operands print as values: a StoreConstant with table index 0
    // shows as StoreConstant(1) when entry 0 is the integer 1.
    std::string const listing
        = list_executable(context.agent().heap, stored, { .constants = context.constants().values() });
    std::vector<std::string> lines;
    // 14 is the length of the heading "Instructions:" plus its newline, so start lands on the
    // first instruction. Changing the heading means changing this number.
    size_t start = listing.find("Instructions:\n") + 14;
    while (start < listing.size()) {
        size_t const end = listing.find('\n', start);
        // An empty line ends the instruction block; whatever the listing prints after it is
        // ignored.
        if (end == start) {
            break;
        }
        std::string line = listing.substr(start, end - start);
        // Cuts through the first ": ", which follows the offset. A later colon inside an operand's
        // text is kept. Dropping offsets lets the lists stay the same when an earlier instruction
        // changes its length.
        lines.push_back(line.substr(line.find(": ") + 2));
        start = end + 1;
    }
    return lines;
}

void slot_instruction(ExecutableContext& context, Opcode opcode, uint16_t slot)
{
    // The operand bytes belong directly behind their opcode, so nothing else may be emitted
    // between these two calls.
    context.push_opcode(opcode);
    context.add_index_operand(slot);
}

void two_slot_instruction(ExecutableContext& context, Opcode opcode, uint16_t first, uint16_t second)
{
    // Operand order is emission order: the first slot is the one pushed first, hence the object in
    // a keyed access and the left side in a comparison.
    context.push_opcode(opcode);
    context.add_index_operand(first);
    context.add_index_operand(second);
}

struct EmissionCase {
    // Shown by SCOPED_TRACE when the row fails. It is a view, so it must refer to text that
    // outlives the run; the rows here use literals.
    std::string_view name;
    std::function<void(ExecutableContext&)> emit;
    // Instruction texts in code order, after all folding. Jumps whose target was not set print 0
    // as their last operand.
    std::vector<std::string> expected;
};

void run_cases(std::span<EmissionCase const> cases)
{
    for (EmissionCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new agent and context for each row, so constant indices start at 0 and no earlier
        // instruction is there to fold with the row's first one.
        Agent agent;
        ExecutableContext context(agent);
        c.emit(context);
        EXPECT_EQ(lines_of(context), c.expected);
    }
}

TEST(ExecutableContext, peephole_folds_loads_returns_and_constant_operands)
{
    // An integer value can be made before any agent exists and used in all rows. Strings have to
    // come from the heap of the row's own agent.
    Value const one = Value::integer(1);
    EmissionCase const cases[] = {
        { "pops right before a return go",
            [](auto& c) {
                // Both pops disappear, but the Load before them stays: the return removes the run
                // of PopStack directly in front of it and does not look further back.
                c.add_instruction(Opcode::Load);
                c.add_instruction(Opcode::PopStack);
                c.add_instruction(Opcode::PopStack);
                c.add_instruction(Opcode::Return);
            },
            { "Load", "Return" } },
        { "a pop apart from the return stays",
            [](auto& c) {
                // Store stands between the pop and the return, so the pop is no longer part of a
                // run that ends at the return.
                c.add_instruction(Opcode::PopStack);
                c.add_instruction(Opcode::Store);
                c.add_instruction(Opcode::Return);
            },
            { "PopStack", "Store", "Return" } },
        { "a stored constant at the block start stays stored",
            [&](auto& c) {
                // With nothing emitted before it in the block, the pair stays two instructions.
                // The next row has pushes in front and the same pair becomes LoadConstant(1).
                c.add_constant(Opcode::StoreConstant, one);
                c.add_instruction(Opcode::Load);
            },
            { "StoreConstant(1)", "Load" } },
        { "a stored constant after a push is loaded",
            [&](auto& c) {
                c.add_instruction(Opcode::Load);
                c.add_constant(Opcode::LoadConstant, Value::undefined());
                c.add_constant(Opcode::StoreConstant, one);
                c.add_instruction(Opcode::Load);
            },
            { "Load", "LoadConstant(undefined)", "LoadConstant(1)" } },
        { "a slot read then a load pushes the slot",
            [](auto& c) {
                // GetValueFromIndex(3) puts the slot into the result and Load pushes the result;
                // LoadFromIndex(3) does both steps at once.
                slot_instruction(c, Opcode::GetValueFromIndex, 3);
                c.add_instruction(Opcode::Load);
            },
            { "LoadFromIndex(3)" } },
        { "a load right after a jump target does not fuse across it",
            [](auto& c) {
                slot_instruction(c, Opcode::GetValueFromIndex, 3);
                // A jump landing here brings its own result and must run the Load alone. A fused
                // instruction would push slot 3 for that path too, and would leave no instruction
                // start to jump to.
                c.mark_jump_target();
                c.add_instruction(Opcode::Load);
            },
            { "GetValueFromIndex(3)", "Load" } },
        { "a reference push folds into a cached read",
            [](auto& c) {
                // Three instructions become one, which keeps both operands of the first. The first
                // operand is a constant index that the listing resolves to p; the second stays the
                // number 0.
                c.push_opcode(Opcode::GetPropertyWithCacheKeepReference);
                c.add_index_operand(c.constant_operand(c.agent().heap.string_from_str("p")));
                c.add_index_operand(0);
                c.add_instruction(Opcode::PushReference);
                c.add_instruction(Opcode::Load);
            },
            { "LoadPropertyWithCachePushReference(p, 0)" } },
        { "a binary operator then a load moves its result onto the stack",
            [](auto& c) {
                // The operator's opcode turns into an operand of the fused form. The word pushed
                // in the listing stands for the Load that was folded in.
                c.add_instruction(Opcode::ApplySubtractionBinaryOperator);
                c.add_instruction(Opcode::Load);
            },
            { "ApplyBinaryOperatorAndMove(ApplySubtractionBinaryOperator, pushed)" } },
        { "exponentiation is never fused",
            [](auto& c) {
                c.add_instruction(Opcode::ApplyExponentialBinaryOperator);
                c.add_instruction(Opcode::Load);
            },
            { "ApplyExponentialBinaryOperator", "Load" } },
        { "a constant right operand becomes an operand of the operator",
            [&](auto& c) {
                // The opening Load served to keep the left operand while the constant took its
                // place in the result. With the constant as an operand that push is not needed, so
                // four instructions shrink to one.
                c.add_instruction(Opcode::Load);
                c.add_constant(Opcode::StoreConstant, one);
                c.add_instruction(Opcode::ApplyAdditionBinaryOperator);
                c.add_instruction(Opcode::Load);
            },
            { "ApplyBinaryOperatorWithConstant(1, ApplyAdditionBinaryOperator, pushed)" } },
        { "a slot and a constant make one slot operation",
            [&](auto& c) {
                // Both operands move into the instruction: slot 4, then constant 1. No Load
                // follows, so the text ends without pushed, unlike the row above.
                slot_instruction(c, Opcode::LoadFromIndex, 4);
                c.add_constant(Opcode::StoreConstant, one);
                c.add_instruction(Opcode::ApplyMultiplicationBinaryOperator);
            },
            { "ApplyBinaryOperatorToIndexWithConstant(4, 1, ApplyMultiplicationBinaryOperator)" } },
        { "a slot above 2047 keeps the operator apart",
            [&](auto& c) {
                // 2048 is the first slot the combined form does not take. The push and the
                // constant still pair up as LoadFromIndexStoreConstant, and the operator follows
                // on its own.
                slot_instruction(c, Opcode::LoadFromIndex, 2048);
                c.add_constant(Opcode::StoreConstant, one);
                c.add_instruction(Opcode::ApplyMultiplicationBinaryOperator);
            },
            { "LoadFromIndexStoreConstant(2048, 1)", "ApplyMultiplicationBinaryOperator" } },
        { "two slot pushes and a constant keep the first push",
            [&](auto& c) {
                // The operator uses the upper push, slot 2, and the constant. The fused pair
                // therefore has to be split again, because slot 1 must still be on the stack for
                // whatever consumes it later.
                two_slot_instruction(c, Opcode::LoadFromIndexLoadFromIndex, 1, 2);
                c.add_constant(Opcode::StoreConstant, one);
                c.add_instruction(Opcode::ApplyBitwiseAndBinaryOperator);
            },
            { "LoadFromIndex(1)", "ApplyBinaryOperatorToIndexWithConstant(2, 1, ApplyBitwiseAndBinaryOperator)" } },
        { "strict equality with a pushed slot and a constant",
            [&](auto& c) {
                // The push turns into a plain read of slot 2 into the result, which the constant
                // comparison then tests without using the stack.
                slot_instruction(c, Opcode::LoadFromIndex, 2);
                c.add_constant(Opcode::StoreConstant, one);
                c.add_instruction(Opcode::IsStrictlyEqual);
            },
            { "GetValueFromIndex(2)", "IsStrictlyEqualConstant(1)" } },
        { "a keyed read of a slot key",
            [](auto& c) {
                // Operand order in the fused read is object slot, then key slot: here slot 1 is
                // the object and slot 2 the key.
                slot_instruction(c, Opcode::LoadFromIndex, 1);
                slot_instruction(c, Opcode::GetValueFromIndex, 2);
                c.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
                c.add_instruction(Opcode::GetValue);
            },
            { "GetIndexElementWithIndexKey(1, 2)" } },
        { "a keyed read of a slot key after another pushed slot",
            [](auto& c) {
                // The object is the upper of the two pushed slots, slot 1. Slot 3 lies below it
                // and belongs to an outer expression, so it remains as a single push.
                two_slot_instruction(c, Opcode::LoadFromIndexLoadFromIndex, 3, 1);
                slot_instruction(c, Opcode::GetValueFromIndex, 2);
                c.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
                c.add_instruction(Opcode::GetValue);
            },
            { "LoadFromIndex(3)", "GetIndexElementWithIndexKey(1, 2)" } },
        { "a keyed read of a slot object and key fused as a pair",
            [](auto& c) {
                // The same access as two rows above, but with the push and the read already
                // joined. The fold must recognise both shapes and give the same instruction.
                two_slot_instruction(c, Opcode::LoadFromIndexGetFromIndex, 1, 2);
                c.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
                c.add_instruction(Opcode::GetValue);
            },
            { "GetIndexElementWithIndexKey(1, 2)" } },
        { "a keyed read of a slot key on a pushed property",
            [](auto& c) {
                // The object is computed here, so only the key can become an operand. The Load
                // after ToNumeric goes away because the object can stay in the result.
                slot_instruction(c, Opcode::LoadFromIndex, 1);
                c.add_instruction(Opcode::ToNumeric);
                c.add_instruction(Opcode::Load);
                slot_instruction(c, Opcode::GetValueFromIndex, 2);
                c.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
                c.add_instruction(Opcode::GetValue);
            },
            { "LoadFromIndex(1)", "ToNumeric", "GetValueWithIndexKey(2)" } },
        { "a keyed store of a slot value and of a constant to slot object and key",
            [&](auto& c) {
                // Object and key pushes vanish and the value instruction comes first. The second
                // store checks the same fold with a constant, and that it works directly after a
                // finished store.
                two_slot_instruction(c, Opcode::LoadFromIndexLoadFromIndex, 1, 2);
                slot_instruction(c, Opcode::GetValueFromIndex, 3);
                c.add_instruction(Opcode::PutValueWithExpressionKey);
                two_slot_instruction(c, Opcode::LoadFromIndexLoadFromIndex, 1, 2);
                c.add_constant(Opcode::StoreConstant, one);
                c.add_instruction(Opcode::PutValueWithExpressionKey);
            },
            { "GetValueFromIndex(3)", "PutIndexElementWithIndexKey(1, 2)", "StoreConstant(1)",
                "PutIndexElementWithIndexKey(1, 2)" } },
        { "a keyed store of a computed value keeps the pushes",
            [](auto& c) {
                // In ECMAScript a numeric conversion can run user code. Folding would read slots 1
                // and 2 after ToNumeric instead of before it, so the pushes stay in front.
                two_slot_instruction(c, Opcode::LoadFromIndexLoadFromIndex, 1, 2);
                slot_instruction(c, Opcode::GetValueFromIndex, 3);
                c.add_instruction(Opcode::ToNumeric);
                c.add_instruction(Opcode::PutValueWithExpressionKey);
            },
            { "LoadFromIndexLoadFromIndex(1, 2)", "GetValueFromIndex(3)", "ToNumeric", "PutValueWithExpressionKey" } },
        { "a keyed read of a computed key",
            [](auto& c) {
                // Neither object nor key comes from a slot, so just the property evaluation and
                // the read of its value combine.
                c.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
                c.add_instruction(Opcode::GetValue);
            },
            { "GetValueWithExpressionKey" } },
    };
    run_cases(cases);
}

TEST(ExecutableContext, jumps_fuse_their_tests_into_compare_and_branch_forms)
{
    // Takes the heap from the context it is handed, since run_cases makes a new agent for each row
    // and a heap string belongs to one heap.
    auto const string
        = [](ExecutableContext& c, std::string_view text) { return c.agent().heap.string_from_str(text); };
    EmissionCase const cases[] = {
        { "a slot pair and less-than under a false jump",
            [](auto& c) {
                // The fused test is "not less than" and not "greater or equal": with NaN on either
                // side less-than is false, so the false jump must be taken, while greater-or-equal
                // would be false as well.
                two_slot_instruction(c, Opcode::LoadFromIndexGetFromIndex, 1, 2);
                c.add_instruction(Opcode::LessThan);
                c.add_jump(Opcode::JumpIfNot);
            },
            { "JumpIfIndexNotLessThanIndex(1, 2, 0)" } },
        { "a slot and a constant under a false jump",
            [](auto& c) {
                slot_instruction(c, Opcode::LoadFromIndex, 1);
                c.add_constant(Opcode::StoreConstant, Value::integer(10));
                c.add_instruction(Opcode::LessThan);
                c.add_jump(Opcode::JumpIfNot);
            },
            { "JumpIfIndexNotLessThanConstant(1, 10, 0)" } },
        { "an increment of the compared slot joins a true jump",
            [](auto& c) {
                // The shape of a counting loop's end: add one to slot 1, compare it with slot 2,
                // jump back while it is less. All of it fits one instruction when the incremented
                // slot is the left operand.
                slot_instruction(c, Opcode::IncrementIndex, 1);
                two_slot_instruction(c, Opcode::LoadFromIndexGetFromIndex, 1, 2);
                c.add_instruction(Opcode::LessThan);
                c.add_jump(Opcode::JumpIfTrue);
            },
            { "IncrementIndexJumpIfLessThanIndex(1, 2, 0)" } },
        { "an increment of a slot compared with itself stays",
            [](auto& c) {
                // Slot 1 is on both sides of the comparison. The increment stays separate, while
                // the comparison and the jump still fuse.
                slot_instruction(c, Opcode::IncrementIndex, 1);
                two_slot_instruction(c, Opcode::LoadFromIndexGetFromIndex, 1, 1);
                c.add_instruction(Opcode::LessThan);
                c.add_jump(Opcode::JumpIfTrue);
            },
            { "IncrementIndex(1)", "JumpIfIndexLessThanIndex(1, 1, 0)" } },
        { "typeof against a type name",
            [&](auto& c) {
                // The string is a typeof result name, so the Typeof is absorbed into the jump and
                // no longer appears by itself.
                c.add_instruction(Opcode::Typeof);
                c.add_constant(Opcode::IsStrictlyEqualConstant, string(c, "string"));
                c.add_jump(Opcode::JumpIfNot);
            },
            { "JumpIfResultComparesWithConstant(11, 2, 0)" } },
        { "typeof against another string",
            [&](auto& c) {
                // "strung" has the length of "string" and differs in one letter, so a match on
                // length alone would fail here. Typeof stays and its result is compared with the
                // constant.
                c.add_instruction(Opcode::Typeof);
                c.add_constant(Opcode::IsStrictlyEqualConstant, string(c, "strung"));
                c.add_jump(Opcode::JumpIfNot);
            },
            { "Typeof", "JumpIfResultComparesWithConstant(9, 0, 0)" } },
        { "loose typeof through the stack",
            [&](auto& c) {
                // typeof yields a string in every case, and for two strings loose and strict
                // equality agree. That allows this form to fold like the strict one, including the
                // push of the typeof result.
                c.add_instruction(Opcode::Typeof);
                c.add_instruction(Opcode::Load);
                c.add_constant(Opcode::StoreConstant, string(c, "function"));
                c.add_instruction(Opcode::IsLooselyEqual);
                c.add_jump(Opcode::JumpIfTrue);
            },
            { "JumpIfResultComparesWithConstant(10, 7, 0)" } },
        { "a negation inverts the jump and fuses on",
            [](auto& c) {
                // Jumping when "not x" is false is jumping when x is true. LogicalNot is dropped,
                // the jump is inverted, and the slot read that is now its neighbour folds in as
                // well.
                slot_instruction(c, Opcode::GetValueFromIndex, 5);
                c.add_instruction(Opcode::LogicalNot);
                c.add_jump(Opcode::JumpIfNot);
            },
            { "JumpIfIndexTrue(5, 0)" } },
        { "a pushed value against a constant under a true jump",
            [](auto& c) {
                c.add_instruction(Opcode::Load);
                c.add_constant(Opcode::StoreConstant, Value::integer(3));
                c.add_instruction(Opcode::GreaterThanEquals);
                c.add_jump(Opcode::JumpIfTrue);
            },
            { "JumpIfResultComparesWithConstant(3, 0, 0)" } },
        { "a strict equality of two values",
            [](auto& c) {
                c.add_instruction(Opcode::IsStrictlyEqual);
                c.add_jump(Opcode::JumpIfTrue);
            },
            { "JumpIfStrictlyEqual(0)" } },
        { "a jump right after a jump target is never fused",
            [](auto& c) {
                c.add_instruction(Opcode::LogicalNot);
                // A path that jumps here carries a value that did not pass through LogicalNot.
                // Dropping the negation and inverting the jump would give that path the wrong
                // direction.
                c.mark_jump_target();
                c.add_jump(Opcode::JumpIfNot);
            },
            { "LogicalNot", "JumpIfNot(0)" } },
    };
    run_cases(cases);
}

TEST(ExecutableContext, a_jump_to_the_next_instruction_goes_only_when_unconditional)
{
    Agent agent;
    ExecutableContext context(agent);
    context.add_instruction(Opcode::Load);
    // Load takes byte 0, so this jump starts at 1. Its target is set directly behind it, which
    // makes it pointless, and it is taken out again; the next instruction starts at 1 too.
    JumpIndex const jump = context.add_jump(Opcode::Jump);
    EXPECT_TRUE(context.is_unreachable());
    context.set_jump_target_here(jump);
    EXPECT_FALSE(context.is_unreachable());
    // A conditional jump is kept even when it leads to the next instruction. It has one opcode
    // byte and a four-byte target, so it fills bytes 1 to 5 and its target is 6.
    JumpIndex const conditional = context.add_jump(Opcode::JumpIfTrue);
    context.set_jump_target_here(conditional);
    // Braces evaluate from left to right, so JumpIfNot is emitted at 6 and Jump at 11. Setting
    // both targets removes the trailing Jump, and JumpIfNot then points to 11.
    std::vector<JumpIndex> const both = { context.add_jump(Opcode::JumpIfNot), context.add_jump(Opcode::Jump) };
    context.set_jumps_target_here(both);
    // A backward jump to a known offset: 1 is the start of JumpIfTrue. It takes the place of the
    // removed Jump at 11.
    context.add_jump_to(Opcode::Jump, 1);
    EXPECT_EQ(lines_of(context), (std::vector<std::string> { "Load", "JumpIfTrue(6)", "JumpIfNot(11)", "Jump(1)" }));
}

TEST(ExecutableContext, table_limits_give_their_texts_at_the_boundary_and_keep_the_first)
{
    Agent agent;
    {
        ExecutableContext context(agent);
        // 65535 is the largest value two bytes hold and passes without an error; 65536 is the
        // first one that sets the limit text.
        context.add_index_operand(65535);
        EXPECT_EQ(context.limit_error(), std::nullopt);
        context.add_index_operand(65536);
        EXPECT_EQ(context.limit_error(), "too many variables, arguments or values in one function or script");
        // 65537 different integers overflow the constant table as well. The text set first has to
        // survive that second overflow.
        for (int i = 0; i < 65537; ++i) {
            (void)context.constant_operand(Value::integer(i));
        }
        EXPECT_EQ(context.limit_error(), "too many variables, arguments or values in one function or script");
    }
    ExecutableContext context(agent);
    // Fills entries 0 to 59999, each integer at the index equal to itself, so the constant 5 below
    // is found again at index 5.
    for (int i = 0; i < 60000; ++i) {
        (void)context.constant_operand(Value::integer(i));
    }
    // A full table sends new stored and loaded values to the wide table; known ones stay narrow.
    context.add_constant(Opcode::StoreConstant, Value::integer(70000));
    context.add_constant(Opcode::LoadConstant, Value::integer(5));
    // A comparison constant goes into the narrow table even now. It becomes entry 60000, which is
    // 0xEA60 and is stored low byte first as 0x60, 0xEA.
    context.add_constant(Opcode::IsStrictlyEqualConstant, Value::integer(70001));
    EXPECT_EQ(context.wide_constant_values().size(), 1u);
    // The wide store carries a four-byte index, 0 for the first wide entry. The narrow
    // instructions carry two bytes.
    std::vector<uint8_t> const expected = { uint8_t(Opcode::StoreConstantWide), 0, 0, 0, 0,
        uint8_t(Opcode::LoadConstant), 5, 0, uint8_t(Opcode::IsStrictlyEqualConstant), 0x60, 0xEA };
    EXPECT_EQ(std::vector<uint8_t>(context.code().begin(), context.code().end()), expected);
    // 60001 entries exist by now. These 5535 further values, 80001 to 85535, are all new and bring
    // the table to exactly 65536 entries, the last of them at index 65535.
    for (int i = 60001; i < 65536; ++i) {
        (void)context.constant_operand(Value::integer(i + 20000));
    }
    EXPECT_EQ(context.limit_error(), std::nullopt);
    // One value more has no two-byte index. The call answers 0 as a placeholder and records the
    // limit, so its result means nothing once limit_error is set.
    EXPECT_EQ(context.constant_operand(Value::integer(-1)), 0);
    EXPECT_EQ(context.limit_error(), "too many identifiers and constants in one function or script");
}

TEST(ExecutableContext, the_shape_table_gives_its_limit_text_past_65536_shapes_and_shares_equal_ones)
{
    Agent agent;
    ExecutableContext context(agent);
    for (uint32_t word = 1; word <= 65536; ++word) {
        // Shape words start at 1 and indices at 0, so word w gets index w - 1. The assertion ends
        // the test at the first mismatch instead of reporting thousands.
        ASSERT_EQ(context.shape_operand(word), word - 1);
    }
    EXPECT_EQ(context.shape_operand(7), 6);
    EXPECT_EQ(context.limit_error(), std::nullopt);
    // The entry past the limit is still appended, which is why the table has 65537 shapes below,
    // but the operand returned is 0.
    EXPECT_EQ(context.shape_operand(65537), 0);
    EXPECT_EQ(context.limit_error(), "too many object literals in one function or script");
    EXPECT_EQ(context.tables().object_shapes.size(), 65537u);
}

TEST(ExecutableContext, equal_constants_share_one_entry)
{
    Agent agent;
    ExecutableContext context(agent);
    Value const long_text = agent.heap.string_from_str("a string of some length");
    EXPECT_EQ(context.constant_operand(long_text), 0);
    EXPECT_EQ(context.constant_operand(Value::integer(1)), 1);
    // The text is requested from the heap a second time and must lead to entry 0. Together with 1
    // and "ab" this leaves three entries after six calls.
    EXPECT_EQ(context.constant_operand(agent.heap.string_from_str("a string of some length")), 0);
    EXPECT_EQ(context.constant_operand(Value::small_string("ab")), 2);
    EXPECT_EQ(context.constant_operand(Value::small_string("ab")), 2);
    EXPECT_EQ(context.constant_operand(Value::integer(1)), 1);
    EXPECT_EQ(context.constants().size(), 3u);
}

// Tables searched in order and indexed ones, before and after a collection that moves the
// strings the table holds: an equal value answers the entry it answered before.
TEST(ExecutableContext, constants_stay_found_in_small_and_indexed_tables_across_a_collection)
{
    for (int const count : { 3, 8, 9, 40, 600 }) {
        SCOPED_TRACE(count);
        Agent agent;
        agent.sweeping = true;
        ExecutableContext context(agent);
        auto text = [](int i) { return "constant text number " + std::to_string(i); };
        // Cycles through heap strings, heap numbers, integers and small strings. The half in 0.5 +
        // i keeps a number from equalling any integer in the table. Values are made again at each
        // call, because a value kept here from before the collection could refer to a moved
        // object.
        auto value = [&](int i) -> Value {
            switch (i % 4) {
            case 0:
                return agent.heap.string_from_str(text(i));
            case 1:
                return agent.heap.create_number(0.5 + i);
            case 2:
                return Value::integer(i);
            default:
                return Value::small_string(std::to_string(i));
            }
        };
        for (int i = 0; i < count; ++i) {
            // Garbage between the strings, so that the collection moves those the table keeps.
            (void)agent.heap.string_from_str("garbage text " + std::to_string(i));
            ASSERT_EQ(context.constant_operand(value(i)), i);
        }
        // A second round before the collection: each value must be found, not added. The size
        // check at the end would show duplicates.
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(context.constant_operand(value(i)), i);
        }
        (void)agent.gc();
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(context.constant_operand(value(i)), i);
        }
        // Entry 0 comes from i = 0 and is thus a heap string. Reading its bytes shows that the
        // table's own reference was updated when the string moved.
        Value const held = context.constants().get(0);
        ASSERT_TRUE(held.is_heap_string());
        EXPECT_EQ(string_bytes(agent.heap, held), text(0));
        EXPECT_EQ(context.constants().size(), size_t(count));
    }
}

// The compilation's shared strings answer the heap's interned string of every text: short and
// long ones, texts that agree in length and in their first and last eight bytes, and the same
// texts again after a collection moved them.
TEST(ExecutableContext, shared_name_strings_are_the_interned_strings_of_their_texts)
{
    Agent agent;
    agent.sweeping = true;
    ExecutableContext outer(agent);
    // inner uses outer's name table instead of one of its own, so outer has to outlive it.
    // Declared first, outer is destroyed last.
    ExecutableContext inner(agent, &outer.names());
    std::vector<std::string> const texts = { "", "x", "seven77", "eight888", "a longer name of a method",
        "abcdefgh-middle-one-ijklmnop", "abcdefgh-middle-two-ijklmnop", "abcdefghijklmnop", "abcdefghijklmnoq",
        // Texts of nine to seventeen bytes that differ only where their first and last eight
        // bytes overlap, or only in length.
        "abcdefgh1", "abcdefgh2", "abcdefghijk1", "abcdefghijk2", "abcdefghijkl", "abcdefghijklm", "fifteen-bytes-a",
        "fifteen-bytes-b", "sixteen-bytes-aa", "sixteen-bytes-ab", "seventeen-bytes-a", "seventeen-bytes-b" };
    // The first pass runs before any collection, the other two after one, when the shared table's
    // strings may have moved.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        for (size_t i = 0; i < texts.size(); ++i) {
            (void)agent.heap.string_from_str("garbage between the names " + std::to_string(i));
            // Even positions ask outer and odd ones inner. Neighbouring look-alike texts therefore
            // often reach the one table through different contexts.
            ExecutableContext& code = i % 2 == 0 ? outer : inner;
            Value const made = code.name_string(texts[i]);
            EXPECT_EQ(string_bytes(agent.heap, made), texts[i]);
            // Compares the values themselves, not their bytes: the name must be the very string
            // the heap answers for that text.
            EXPECT_EQ(made, agent.heap.string_from_str(texts[i])) << texts[i];
        }
        (void)agent.gc();
    }
}

TEST(FinaliserStack, returns_and_breaks_run_the_exits_of_what_they_leave)
{
    struct Case {
        std::string_view name;
        // Outermost construct first. The entries are pushed in this order, and the exits in
        // expected run from the last entry back to the first.
        std::vector<FinaliserKind> open;
        GeneratorKind generator;
        // Leads to an Await just for an async generator; the rows with GeneratorKind::None and
        // true expect none.
        bool await_value;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        { "a return in a for-of loop closes the iterator",
            { FinaliserKind::HeldStackValue, FinaliserKind::Loop, FinaliserKind::ForOfIterator }, GeneratorKind::None,
            true, { "PopExceptionJumpTarget", "UpdateEmpty", "IteratorClose", "Return" } },
        { "a return in a block with a lexical scope", { FinaliserKind::LexicalScope }, GeneratorKind::None, true,
            { "Return" } },
        { "an async generator awaits a returned value", { FinaliserKind::Label }, GeneratorKind::AsyncGenerator, true,
            { "Await", "Return" } },
        { "an async generator returns without an argument", {}, GeneratorKind::AsyncGenerator, false, { "Return" } },
        // The pushed value's PopStack goes again: a return right after pops drops them.
        { "a return leaves pushed values and exception targets",
            { FinaliserKind::StackValue, FinaliserKind::ExceptionTarget, FinaliserKind::Iterator,
                FinaliserKind::IfStatement },
            GeneratorKind::None, false,
            { "PopExceptionJumpTarget", "IteratorPop", "PopExceptionJumpTarget", "Return" } },
        { "a return in a try block with a finally block jumps to it",
            { FinaliserKind::StackValue, FinaliserKind::FinallyBlock, FinaliserKind::LexicalScope,
                FinaliserKind::ExceptionTarget },
            GeneratorKind::None, false, { "PopExceptionJumpTarget", "ExitDeclarativeEnvironment", "Jump(0)" } },
    };
    // Leaving a lexical scope shows no ExitDeclarativeEnvironment before a Return, but does before
    // the jump to a finally block, whose code still runs in this function. That jump also ends the
    // walk, so the StackValue outside the FinallyBlock is not touched.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        CompileContext context(agent);
        context.generator_kind = c.generator;
        for (FinaliserKind kind : c.open) {
            context.finaliser_stack.push(kind);
        }
        context.compile_return(c.await_value);
        EXPECT_EQ(lines_of(context.executable), c.expected);
        EXPECT_TRUE(context.executable.is_unreachable());
        // compile_return walks the entries without popping them, since the code after the return
        // is still compiled inside the same constructs.
        EXPECT_EQ(context.finaliser_stack.size(), c.open.size());
    }
    Agent agent;
    CompileContext context(agent);
    context.finaliser_stack.push(FinaliserKind::FinallyBlock);
    context.finaliser_stack.push(FinaliserKind::ExceptionTarget);
    context.compile_return(false);
    // Must hold before the dereferences below. Entry 0 is the FinallyBlock, pushed first, and it
    // collects the jumps that need its start as their target.
    ASSERT_TRUE(context.finaliser_stack.at(0).finally_jumps);
    EXPECT_EQ(context.finaliser_stack.at(0).finally_jumps->return_jumps.size(), 1u);
    // PopExceptionJumpTarget takes byte 0 and the Jump opcode byte 1. The recorded position is 2,
    // the start of the jump's target operand and not of the instruction.
    EXPECT_EQ(context.finaliser_stack.at(0).finally_jumps->return_jumps[0].position, 2u);
}

TEST(FinaliserStack, exit_sequences_of_breaks)
{
    // Each row calls exit_entry for one kind alone, with no finaliser stack. With true as the last
    // argument the if statement's exit emits nothing; with false it supplies undefined for an
    // empty completion value.
    EmissionCase const cases[] = {
        { "a break out of a for-await loop", [](auto& c) { exit_entry(c, FinaliserKind::ForAwaitIterator, false); },
            { "PopExceptionJumpTarget", "UpdateEmpty", "AsyncIteratorClose",
                "VerifyIsObject(iterator.return() returned a non-object value)", "Store" } },
        { "a labelled break out of an if statement", [](auto& c) { exit_entry(c, FinaliserKind::IfStatement, false); },
            { "LoadConstant(undefined)", "UpdateEmpty" } },
        { "a settled break out of an if statement", [](auto& c) { exit_entry(c, FinaliserKind::IfStatement, true); },
            {} },
        { "a break out of a finally body", [](auto& c) { exit_entry(c, FinaliserKind::FinallyBody, false); },
            { "LoadConstant(undefined)", "UpdateEmpty", "UpdateEmpty" } },
    };
    run_cases(cases);
}

}
}
