#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm::bytecode {

// The sizes of the tables that operands of one executable index, and its constants (names and
// keys are checked for their kind).
struct CodeTables {
    std::span<Value const> constants {};
    uint32_t wide_constants { 0 };
    uint32_t functions { 0 };
    uint32_t arrows { 0 };
    uint32_t class_initializers { 0 };
    uint32_t shapes { 0 };
    uint32_t case_tables { 0 };
    uint32_t property_names { 0 };
    uint32_t binding_sites { 0 };
};

// The first fault of an instruction string: where it is and its text (`bytecode_texts.h`).
struct CodeFault {
    uint32_t offset { 0 };
    std::string_view text;
};

// Checks a stored instruction string (the code and its 8 zero padding bytes) against the
// encoding and the tables: every instruction decodes and lies wholly within the code, every jump
// target is the start of an instruction or the code's end, every table operand is inside its
// table, names are strings and keys are property keys, booleans are 0 or 1, and operator words,
// comparison kinds and error kinds are in their ranges. Answers the first fault, none for sound
// code. Linear in the code length; never reads past `stored_code`.
std::optional<CodeFault> find_code_fault(std::span<uint8_t const> stored_code, CodeTables const& tables);

}
