/*
 * Checks the text that list_executable gives for hand-written bytecode, with no compiler involved.
 * The tests build instruction bytes with a small chained writer, pass them on together with the
 * constants and tables that the operands index, and compare the printed lines. Two of them look at
 * the listing's frame and its constants line; the other two cut out the instruction lines and
 * check offsets, operand forms and the place where the listing stops. Offsets are part of the
 * expected text, so changing the width of one instruction moves every expected line after it.
 */
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/listing.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::bytecode {
namespace {

// Bytes of hand-written instructions: each entry is one byte, or a field written by width.
struct Code {
    // Holds the instructions alone; the padding is added to the copy that stored() makes, so more
    // can be appended afterwards.
    std::vector<uint8_t> bytes;
    Code& op(Opcode opcode)
    {
        bytes.push_back(uint8_t(opcode));
        return *this;
    }
    Code& u16(uint16_t value)
    {
        // Low byte first: 0xA003 is written as 03 A0.
        bytes.push_back(uint8_t(value));
        bytes.push_back(uint8_t(value >> 8));
        return *this;
    }
    Code& u32(uint32_t value)
    {
        // Low half first, which makes the four bytes little-endian as a whole: 40 is written as 28
        // 00 00 00.
        u16(uint16_t(value));
        return u16(uint16_t(value >> 16));
    }
    std::vector<uint8_t> stored() const
    {
        std::vector<uint8_t> out = bytes;
        // The listing takes code with its trailing padding, so the zeros here must not show up as
        // instructions.
        out.insert(out.end(), code_padding, 0);
        return out;
    }
};

// The instruction lines of a listing (the lines after "Instructions:", without the last blank).
std::vector<std::string> instruction_lines(std::string const& listing)
{
    std::vector<std::string> lines;
    size_t start = listing.find("Instructions:\n");
    EXPECT_NE(start, std::string::npos);
    // 14 is the length of the heading including its newline.
    start += 14;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        // An empty line closes the instruction block, so a listing without instructions gives an
        // empty vector.
        if (end == start) {
            break;
        }
        lines.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(ExecutableListing, an_empty_executable_lists_its_frame_and_no_instruction)
{
    Heap heap;
    // Zeros with no instruction before them must list as nothing, not as eight instructions of
    // opcode 0.
    std::vector<uint8_t> const stored(8, 0);
    EXPECT_EQ(list_executable(heap, stored, {}), "\n=== Executing Executable ===\nConstants: []\n\nInstructions:\n\n");
}

TEST(ExecutableListing, constants_print_in_their_diagnostic_forms)
{
    Heap heap;
    Value const symbol = Value::heap(ValueTag::Symbol, heap.create_symbol(heap.string_from_str("tag")).value());
    // Strings print quoted and the symbol by its description; the bigint 12 prints without a
    // suffix and so looks like a number.
    std::vector<Value> const constants = { heap.string_from_str("abc"), heap.string_from_str("a longer string"), symbol,
        Value::integer(-3), Value::undefined(), Value::null(), Value::boolean(true), Value::small_bigint(12) };
    std::string const listing = list_executable(heap, Code {}.stored(), { .constants = constants });
    EXPECT_NE(listing.find("Constants: [\"abc\", \"a longer string\", Symbol(tag), -3, undefined, null, true, 12]\n\n"),
        std::string::npos)
        << listing;
}

TEST(ExecutableListing, operand_forms_print_as_the_listing_table_says)
{
    Heap heap;
    std::vector<Value> constants;
    // Constants 0 to 4 hold 0, 10, 20, 30 and 40, so a printed 40 shows that index 4 was looked
    // up, while a printed 4 would be the raw operand.
    for (int i = 0; i < 5; ++i) {
        constants.push_back(Value::integer(i * 10));
    }
    constants.push_back(heap.string_from_str("name")); // 5
    constants.push_back(heap.string_from_str("iterator.return() returned a non-object value")); // 6
    std::vector<Value> const wide = { heap.string_from_str("wide") };
    // Functions and arrows are separate tables, each indexed from 0; the empty name at index 1
    // must print as "anonymous".
    std::vector<FunctionListing> const functions = { { "f", 3, 20 }, { "", 21, 30 } };
    std::vector<FunctionListing> const arrows = { { "", 40, 48 } };
    bool const parents[] = { true, false };
    Code code;
    // Ten one-byte instructions push the first one under test to offset 10; their lines are
    // dropped again before the comparison.
    code.bytes.assign(10, uint8_t(Opcode::Load));
    code.op(Opcode::JumpIfIndexNotLessThanConstant).u16(2).u16(4).u32(40);
    // The top three bits carry the form of the step and the low bits the index: 0xA003 is 101 over
    // 3, a decrement that keeps the old value, 0x4003 is 010 over 3 and keeps the new one, and
    // 0x0003 keeps neither.
    code.op(Opcode::StepIndex).u16(0xA003);
    code.op(Opcode::StepIndex).u16(0x4003);
    code.op(Opcode::StepIndex).u16(0x0003);
    // The top four bits select the operator and 0x0800 means the result is pushed: 0x1005 is
    // operator 1 to slot 5, 0x1805 is the same operator but pushed, so its 5 is not printed, and
    // 0xC000 has operator 12, which must print as unknown.
    code.op(Opcode::ApplyBinaryOperatorAndMove).u16(0x1005);
    code.op(Opcode::ApplyBinaryOperatorAndMove).u16(0x1805);
    code.op(Opcode::ApplyBinaryOperatorAndMove).u16(0xC000);
    // The same packing with an index: 0x2807 is operator 2, pushed, on index 7, and constant 1
    // prints as its value 10.
    code.op(Opcode::ApplyBinaryOperatorToIndexWithConstant).u16(0x2807).u16(1);
    code.op(Opcode::ApplyBinaryOperatorToIndexWithResult).u16(0x0009).u16(0);
    code.op(Opcode::ApplyBinaryOperatorWithConstant).u16(3).u16(0x3000);
    code.op(Opcode::JumpToCase).u16(1).u16(0);
    // The printed order is not the encoded one: the key constant 5 and cache 7 come first in the
    // bytes, but the index 2 leads the line. The last field is not printed.
    code.op(Opcode::GetIndexPropertyWithCache).u16(5).u16(7).u16(2).u16(0);
    code.op(Opcode::GetBindingAtSiteOnce).u16(5).u16(3).u16(9).u16(0);
    code.op(Opcode::GetKeptPropertyWithCache).u16(5).u16(1).u16(4).u16(6);
    code.op(Opcode::GetPropertyWithCache).u16(5).u16(2);
    code.op(Opcode::VerifyIsObject).u16(6);
    // These operands print raw: the 2 stays 2 and does not become constant 2, which is 20.
    code.op(Opcode::JumpIfResultComparesWithConstant).u16(10).u16(2).u32(0);
    code.op(Opcode::JumpIfIndexNot).u16(4).u16(0).u32(0);
    code.op(Opcode::InstantiateOrdinaryFunctionExpression).u16(0);
    code.op(Opcode::InstantiateOrdinaryFunctionExpression).u16(1);
    code.op(Opcode::InstantiateArrowFunctionExpression).u16(0);
    // Here the second operand decides whether super() is printed, whereas the default constructors
    // below index class_has_parent, so 0 finds true and 1 finds false.
    code.op(Opcode::ClassDefineConstructor).u16(0).u16(1);
    code.op(Opcode::ClassDefineConstructor).u16(0).u16(0);
    code.op(Opcode::ClassDefineDefaultConstructor).u16(0);
    code.op(Opcode::ClassDefineDefaultConstructor).u16(1);
    code.op(Opcode::ObjectDefineGetter).u16(0).u16(1);
    // The 5 is a set of flags here and gives both "static" and "get"; with 0 both words are
    // missing but the space before the name stays.
    code.op(Opcode::ClassDefinePrivateMethod).u16(0).u16(5);
    code.op(Opcode::ClassDefinePrivateMethod).u16(0).u16(0);
    code.op(Opcode::ClassDefinePrivateProperty).u16(5).u16(1);
    code.op(Opcode::InitializeVariableEnvironment).u16(3).u16(1);
    code.op(Opcode::BeginSimpleArrayBindingPattern).u16(2).u16(0);
    code.op(Opcode::BindArguments).u16(1).u16(2);
    code.op(Opcode::BindingPatternBindNamed).u16(5).u16(5);
    code.op(Opcode::BindingPatternBindToIndex).u16(3).u16(5);
    code.op(Opcode::StoreConstantWide).u32(0);
    // 5 is 4 + 1: keep the old value, and decrement.
    code.op(Opcode::StepValueWithCache).u16(4).u16(5);
    code.op(Opcode::ThrowError).u16(5);
    std::vector<std::string> const lines = instruction_lines(list_executable(heap, code.stored(),
        { .constants = constants,
            .wide_constants = wide,
            .functions = functions,
            .arrows = arrows,
            .class_has_parent = parents }));
    // Each offset is the one before plus an opcode byte and its operands: the first instruction
    // takes 1 + 2 + 2 + 4 = 9 bytes, so the next stands at 19.
    std::vector<std::string> const expected = {
        "  10: JumpIfIndexNotLessThanConstant(2, 40, 40)",
        "  19: StepIndex(3, --, keeps the value before)",
        "  22: StepIndex(3, ++, keeps the new value)",
        "  25: StepIndex(3, ++)",
        "  28: ApplyBinaryOperatorAndMove(ApplySubtractionBinaryOperator, to 5)",
        "  31: ApplyBinaryOperatorAndMove(ApplySubtractionBinaryOperator, pushed)",
        "  34: ApplyBinaryOperatorAndMove(unknown operator 12, to 0)",
        "  37: ApplyBinaryOperatorToIndexWithConstant(7, 10, ApplyMultiplicationBinaryOperator, pushed)",
        "  42: ApplyBinaryOperatorToIndexWithResult(9, ApplyAdditionBinaryOperator)",
        "  47: ApplyBinaryOperatorWithConstant(30, ApplyDivisionBinaryOperator)",
        "  52: JumpToCase({ slot: 1, table: 0 })",
        "  57: GetIndexPropertyWithCache(2, name, 7)",
        "  66: GetBindingAtSiteOnce(name, 3, kept in 9)",
        "  75: GetKeptPropertyWithCache(name, 1, of site 6 kept in 4)",
        "  84: GetPropertyWithCache(name, 2)",
        "  89: VerifyIsObject(iterator.return() returned a non-object value)",
        "  92: JumpIfResultComparesWithConstant(10, 2, 0)",
        "  101: JumpIfIndexNot(4, 0)",
        "  110: InstantiateOrdinaryFunctionExpression(function f Span { start: 3, end: 20 })",
        "  113: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 21, end: 30 })",
        "  116: InstantiateArrowFunctionExpression(arrow function Span { start: 40, end: 48 })",
        "  119: ClassDefineConstructor(constructor() { super() })",
        "  124: ClassDefineConstructor(constructor())",
        "  129: ClassDefineDefaultConstructor({ super() })",
        "  132: ClassDefineDefaultConstructor({})",
        "  135: ObjectDefineGetter(get function() {})",
        "  140: ClassDefinePrivateMethod(static get  #function() {})",
        "  145: ClassDefinePrivateMethod( #function() {})",
        "  150: ClassDefinePrivateProperty(static #name)",
        "  155: InitializeVariableEnvironment({ var count: 3, strict: true })",
        "  160: BeginSimpleArrayBindingPattern({ length: 2, env: false })",
        "  165: BindArguments({ first slot: 1, count: 2 })",
        "  170: BindingPatternBindNamed({ \"name\": name })",
        "  175: BindingPatternBindToIndex({ \"name\": stack[3] })",
        "  180: StoreConstantWide(\"wide\")",
        "  185: StepValueWithCache(4, --, keeps the value before)",
        "  190: ThrowError(5)",
    };
    // Must be fatal, since the iterator arithmetic below needs at least ten lines.
    ASSERT_GE(lines.size(), 10u);
    std::vector<std::string> const tail(lines.begin() + 10, lines.end());
    EXPECT_EQ(tail, expected);
}

TEST(ExecutableListing, stops_at_an_instruction_that_does_not_decode_or_fit)
{
    Heap heap;
    struct Case {
        std::string_view name;
        Code code;
        std::string last_line;
    };
    // The first case puts the bad byte after a valid Load, so the error is expected at offset 1.
    // The second has five of the nine bytes its instruction needs; the padding behind it must not
    // be taken for the missing operands.
    Case const cases[] = {
        { "an unassigned byte", Code {}.op(Opcode::Load).op(Opcode(0xFF)),
            "  1: Invalid bytecode instruction Unused255" },
        { "an 8-byte instruction past the code", Code {}.op(Opcode::JumpIfIndexNot).u16(1).u16(0),
            "  0: Invalid bytecode instruction JumpIfIndexNot" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> const lines = instruction_lines(list_executable(heap, c.code.stored(), {}));
        ASSERT_FALSE(lines.empty());
        // Comparing the last line also proves that nothing is listed after the error, such as
        // padding decoded as code.
        EXPECT_EQ(lines.back(), c.last_line);
    }
}

}
}
