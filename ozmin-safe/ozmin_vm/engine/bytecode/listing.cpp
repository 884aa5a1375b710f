/*
 * Prints an executable as text: its constants, then its instructions in code order.
 * `list_executable` decodes at an offset, checks that the instruction fits, and hands its bytes
 * and layout to an `OperandPrinter`. The printer reads the raw fields and chooses the wording by
 * listing form, or field by field for the plain form. Table lookups are bounds-checked and give
 * "?" and the index when they miss, while the field reads themselves rely on the fit check made
 * beforehand.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/listing.h"

#include <vector>

#include <gmp.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"

namespace ozmin::vm::bytecode {

namespace {

std::string decimal(uint64_t n) { return std::to_string(n); }

// Small values are printed straight from the inline integer; others are converted through a
// temporary GMP number, which must be cleared after the digits are written.
std::string bigint_decimal(Heap& heap, Value value)
{
    if (value.tag() == ValueTag::SmallBigInt) {
        return std::to_string(value.inline_integer());
    }
    mpz_t digits;
    mpz_init(digits);
    bigint_to_mpz(heap, value, digits);
    // `mpz_sizeinbase` counts neither a minus sign nor the terminating NUL, hence the 2 extra
    // bytes. Its base 10 result can also be one too large, so the string below is built up to the
    // NUL and not from the buffer size.
    std::vector<char> text(mpz_sizeinbase(digits, 10) + 2);
    mpz_get_str(text.data(), 10, digits);
    mpz_clear(digits);
    return std::string(text.data());
}

// A description that is not a string leaves the parentheses empty, giving "Symbol()".
std::string symbol_text(Heap& heap, Value symbol)
{
    Value const description = heap.symbols[SymbolIndex::from_u32(symbol.index())].description;
    std::string text = "Symbol(";
    if (description.is_string()) {
        text += string_bytes(heap, description);
    }
    text += ")";
    return text;
}

// The word's slot is left out here; the forms that need it print it themselves. For 0x1800 the
// text is the name of operator 1 followed by ", pushed".
std::string operator_text(uint16_t word)
{
    uint8_t const number = operator_word_number(word);
    std::string text;
    // The number has four bits, so 12 to 15 can occur in broken code; they must not be turned into
    // an opcode, which would name an unrelated instruction.
    if (number < binary_operator_count) {
        text = opcode_name(binary_operator_opcode(number));
    } else {
        text = "unknown operator " + decimal(number);
    }
    if (operator_word_pushes(word)) {
        text += ", pushed";
    }
    return text;
}

// If both keep flags are set, the new value is the one reported.
std::string step_text(bool decrement, bool keeps_new, bool keeps_before)
{
    std::string text = decrement ? "--" : "++";
    if (keeps_new) {
        text += ", keeps the new value";
    } else if (keeps_before) {
        text += ", keeps the value before";
    }
    return text;
}

std::string span_text(FunctionListing const& entry)
{
    return "Span { start: " + decimal(entry.start) + ", end: " + decimal(entry.end) + " }";
}

// Reads the operand fields of one instruction and prints them.
class OperandPrinter {
public:
    // The printer stores references and a raw pointer, so the heap, tables, code and layout must
    // outlive it. `instruction` must point at the opcode byte, because field offsets count from
    // there.
    OperandPrinter(Heap& heap, ListingTables const& tables, uint8_t const* instruction, InstructionInfo const& info)
        : m_heap(heap)
        , m_tables(tables)
        , m_instruction(instruction)
        , m_info(info)
    {
    }

    // `f` must be below the layout's `field_count`, and the whole instruction must lie within the
    // code: neither is checked here.
    uint32_t field(unsigned f) const
    {
        OperandField const operand = m_info.fields[f];
        uint8_t const* bytes = m_instruction + operand.offset;
        return operand_width(operand.kind) == 4 ? read_u32(bytes) : read_u16(bytes);
    }

    std::string constant(uint32_t index) const
    {
        if (index >= m_tables.constants.size()) {
            return "?" + decimal(index);
        }
        return constant_text(m_heap, m_tables.constants[index]);
    }
    std::string key(uint32_t index) const
    {
        if (index >= m_tables.constants.size()) {
            return "?" + decimal(index);
        }
        return key_text(m_heap, m_tables.constants[index]);
    }
    std::string wide_constant(uint32_t index) const
    {
        if (index >= m_tables.wide_constants.size()) {
            return "?" + decimal(index);
        }
        return constant_text(m_heap, m_tables.wide_constants[index]);
    }

    // The text of field `f` as its kind prints it; empty for unused fields.
    std::string field_text(unsigned f) const
    {
        uint32_t const value = field(f);
        // Kinds without a case print as plain decimal. That includes jump targets, which are
        // absolute offsets and so match the offset at the start of the target's line.
        switch (m_info.fields[f].kind) {
        case OperandKind::Constant:
            return constant(value);
        case OperandKind::WideConstant:
            return wide_constant(value);
        case OperandKind::Name:
        case OperandKind::Key:
        case OperandKind::Message:
            return key(value);
        case OperandKind::KeptSlot:
            return "kept in " + decimal(value);
        case OperandKind::Function: {
            if (value >= m_tables.functions.size()) {
                return "function ?" + decimal(value);
            }
            FunctionListing const& entry = m_tables.functions[value];
            return "function " + std::string(entry.name.empty() ? "anonymous" : entry.name) + " " + span_text(entry);
        }
        case OperandKind::Arrow:
            if (value >= m_tables.arrows.size()) {
                return "arrow function ?" + decimal(value);
            }
            return "arrow function " + span_text(m_tables.arrows[value]);
        case OperandKind::ClassInitializer:
            if (value >= m_tables.class_has_parent.size()) {
                return "?" + decimal(value);
            }
            return m_tables.class_has_parent[value] ? "{ super() }" : "{}";
        case OperandKind::OperatorWord:
        case OperandKind::OperatorSlotWord:
            return operator_text(uint16_t(value));
        case OperandKind::StepWord:
            // For example, 0x6005 is slot 5 with the decrement and new-value bits set, and prints
            // as "5, --, keeps the new value".
            return decimal(value & step_slot_mask) + ", "
                + step_text(value & step_decrement, value & step_keeps_new_value, value & step_keeps_value_before);
        case OperandKind::StepFlags:
            return step_text(
                value & step_flag_decrement, value & step_flag_keeps_new_value, value & step_flag_keeps_value_before);
        case OperandKind::Unused:
            return {};
        default:
            return decimal(value);
        }
    }

    // Each element becomes one comma-separated operand in the listing line. Forms in braces return
    // a single string, so their inner commas are their own.
    std::vector<std::string> texts() const
    {
        // Masks off the operator number and push flag, so that one packed word can supply both a
        // slot text and an operator text.
        auto slot_of = [](uint32_t word) { return decimal(operator_word_slot(uint16_t(word))); };
        auto flag = [](uint32_t value) { return std::string(value != 0 ? "true" : "false"); };
        switch (m_info.form) {
        case ListingForm::Plain: {
            std::vector<std::string> out;
            for (unsigned f = 0; f < m_info.field_count; ++f) {
                if (m_info.fields[f].kind != OperandKind::Unused) {
                    out.push_back(field_text(f));
                }
            }
            return out;
        }
        case ListingForm::CaseJump:
            return { "{ slot: " + decimal(field(0)) + ", table: " + decimal(field(1)) + " }" };
        case ListingForm::IndexWithConstant:
            return { slot_of(field(0)), constant(field(1)), operator_text(uint16_t(field(0))) };
        case ListingForm::IndexWithResult:
            return { slot_of(field(0)), operator_text(uint16_t(field(0))) };
        case ListingForm::OperatorAndMove: {
            uint16_t const word = uint16_t(field(0));
            // A pushed result has no destination slot, so "to" and the slot appear only when the
            // flag is clear.
            if (operator_word_pushes(word)) {
                return { operator_text(word) };
            }
            return { operator_text(word), "to " + slot_of(word) };
        }
        // With the fields 0x1007, 2, 3 and 4 the texts are "2", "3[4]", the name of operator 1 and
        // "to 7".
        case ListingForm::IndexWithElement:
            // The left slot, the element as object slot[key slot], the operator and the target.
            return { decimal(field(1)), decimal(field(2)) + "[" + decimal(field(3)) + "]",
                operator_text(uint16_t(field(0))), "to " + slot_of(field(0)) };
        // Printed out of encoding order: the last field comes first, then the key from the first
        // field, then the middle one.
        case ListingForm::KeyedSlot:
            return { decimal(field(2)), key(field(0)), decimal(field(1)) };
        case ListingForm::KeptProperty:
            return { key(field(0)), decimal(field(1)),
                "of site " + decimal(field(3)) + " kept in " + decimal(field(2)) };
        case ListingForm::ClassConstructor:
            return { field(1) == 1 ? "constructor() { super() }" : "constructor()" };
        case ListingForm::ObjectMethod:
            return { "function() {}" };
        case ListingForm::ObjectGetter:
            return { "get function() {}" };
        case ListingForm::ObjectSetter:
            return { "set function() {}" };
        // The getter bit wins over the setter bit. Flags 5, static and getter, give the prefix
        // "static get ".
        case ListingForm::PrivateMethod: {
            uint32_t const flags = field(1);
            std::string text;
            if (flags & method_flag_static) {
                text += "static ";
            }
            if (flags & method_flag_getter) {
                text += "get ";
            } else if (flags & method_flag_setter) {
                text += "set ";
            }
            return { text + " #function() {}" };
        }
        case ListingForm::PrivateProperty:
            return { std::string(field(1) != 0 ? "static " : "") + "#" + key(field(0)) };
        case ListingForm::VariableEnvironment:
            return { "{ var count: " + decimal(field(0)) + ", strict: " + flag(field(1)) + " }" };
        case ListingForm::ArrayPattern:
            return { "{ length: " + decimal(field(0)) + ", env: " + flag(field(1)) + " }" };
        case ListingForm::BindArguments:
            return { "{ first slot: " + decimal(field(0)) + ", count: " + decimal(field(1)) + " }" };
        // The second field goes through `constant`, so a string there is quoted, while the first
        // goes through `key` and is not: { "a": b }.
        case ListingForm::BindNamed:
            return { "{ " + constant(field(1)) + ": " + key(field(0)) + " }" };
        case ListingForm::BindToIndex:
            return { "{ " + constant(field(1)) + ": stack[" + decimal(field(0)) + "] }" };
        }
        return {};
    }

private:
    Heap& m_heap;
    ListingTables const& m_tables;
    uint8_t const* m_instruction;
    InstructionInfo const& m_info;
};

}

// String bytes are copied between the quotes without escaping, so a quote or line break in a
// constant appears as it is. Values that match none of the tests fall through to their tag's name.
std::string constant_text(Heap& heap, Value value)
{
    if (value.is_string()) {
        return "\"" + std::string(string_bytes(heap, value)) + "\"";
    }
    if (value.is_symbol()) {
        return symbol_text(heap, value);
    }
    if (value.is_number()) {
        NumberTextBuffer text;
        format_number_decimal(text, number_value(heap, value));
        return std::string(text.view());
    }
    if (value.is_bigint()) {
        return bigint_decimal(heap, value);
    }
    if (value.is_boolean()) {
        return value.boolean_value() ? "true" : "false";
    }
    if (value.is_undefined()) {
        return "undefined";
    }
    if (value.is_null()) {
        return "null";
    }
    if (value.is_empty()) {
        return "empty";
    }
    return std::string(value_tag_name(value.raw_tag()));
}

// Only strings differ from `constant_text`; a symbol key still prints as "Symbol(...)".
std::string key_text(Heap& heap, Value value)
{
    if (value.is_string()) {
        return std::string(string_bytes(heap, value));
    }
    return constant_text(heap, value);
}

std::string list_executable(Heap& heap, std::span<uint8_t const> stored_code, ListingTables const& tables)
{
    std::string out = "\n";
    out += texts::listing_header;
    out += "\nConstants: [";
    for (size_t i = 0; i < tables.constants.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        out += constant_text(heap, tables.constants[i]);
    }
    out += "]\n\nInstructions:\n";
    // The size test keeps the unsigned subtraction from wrapping: 20 stored bytes give a length of
    // 12, and 5 give 0, which lists no instructions. The padding must stay out of `code`, since
    // its zero bytes would decode as `Load` instructions.
    size_t const length = stored_code.size() < code_padding ? 0 : stored_code.size() - code_padding;
    std::span<uint8_t const> const code = stored_code.first(length);
    uint32_t ip = 0;
    DecodedInstruction decoded;
    while (true) {
        DecodeStatus const status = decode_instruction(code, ip, decoded);
        // Tested before the offset is written, so that the end of the code leaves no partial line.
        if (status == DecodeStatus::End) {
            break;
        }
        out += "  " + decimal(ip) + ": ";
        // The status goes first because `decoded` may still hold an earlier opcode after a failed
        // decode. The fit test catches 8-byte instructions cut short after their operand word.
        // Listing stops here since the start of a following instruction can't be known.
        if (status == DecodeStatus::Invalid || !instruction_fits(code, ip, decoded)) {
            out += std::string(texts::invalid_instruction) + " " + std::string(opcode_name(code[ip])) + "\n";
            break;
        }
        InstructionInfo const& info = instruction_info(decoded.opcode);
        out += info.name;
        // The fit test above is what allows the printer to read every field without checking
        // bounds.
        std::vector<std::string> const operands = OperandPrinter(heap, tables, code.data() + ip, info).texts();
        // Instructions with no operands, or with only unused fields, print as a bare name without
        // parentheses.
        if (!operands.empty()) {
            out += "(";
            for (size_t i = 0; i < operands.size(); ++i) {
                if (i != 0) {
                    out += ", ";
                }
                out += operands[i];
            }
            out += ")";
        }
        out += "\n";
        // Moves on by the opcode byte plus its operands, so even an instruction without operands
        // makes progress.
        ip = decoded.next;
    }
    out += "\n";
    return out;
}

}
