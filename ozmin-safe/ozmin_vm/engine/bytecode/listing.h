#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {
class Heap;
}

namespace ozmin::vm::bytecode {

// What the listing prints for a function-expression entry: its name ("" when it has none) and
// the byte range of its source text.
struct FunctionListing {
    std::string_view name;
    uint32_t start { 0 };
    uint32_t end { 0 };
};

// The tables of one executable that the listing reads. Indexes past a table print as "?"
// followed by the index, so that a listing of broken code never fails.
struct ListingTables {
    std::span<Value const> constants {};
    std::span<Value const> wide_constants {};
    std::span<FunctionListing const> functions {};
    std::span<FunctionListing const> arrows {};
    // Per class-initializer entry: whether its class has a parent.
    std::span<bool const> class_has_parent {};
};

// The listing of an executable: a blank line, the header, the constant table, then one line per
// instruction ("  OFFSET: Name(operands)"), then a blank line. `stored_code` is the code with
// its 8 padding bytes; the listing walks the code length (the stored length minus 8) and, at an
// instruction that does not decode or does not fit, prints one line naming the fault and stops.
std::string list_executable(Heap& heap, std::span<uint8_t const> stored_code, ListingTables const& tables);

// The diagnostic text of a constant: strings in double quotes, a Symbol as "Symbol(description)",
// other primitives as their ToString text, objects by their kind's name.
std::string constant_text(Heap& heap, Value value);
// The text of a constant read as a property key or a name: a string's text without quotes.
std::string key_text(Heap& heap, Value value);

}
