#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

// One function-expression entry of an executable: what `InstantiateOrdinaryFunctionExpression`,
// the class constructors and the object method definitions make a function from. The name is
// the function's own name as UTF-8 ("" when it has none); the span is its source text.
struct FunctionExpressionRecord {
    std::string name;
    uint32_t source_start { 0 };
    uint32_t source_end { 0 };
    // Its body, none until it is compiled.
    ExecutableIndex executable;
    // The formal parameters before the first one with an initializer (a rest element never
    // counts), saturated.
    uint32_t expected_argument_count { 0 };
    // 0 ordinary function or method, 1 async, 2 generator, 3 async generator, 5 arrow, 6 async
    // arrow.
    uint8_t kind { 0 };
    // The body is strict code (the enclosing code or its own directive).
    bool strict { false };
    // Its own directive prologue holds "use strict".
    bool own_use_strict { false };
    // Where an anonymous function finds its name when it is made: 0 the result register, 1 the
    // key on the value stack, 2 nowhere.
    uint8_t name_source { 2 };
    // A function expression, not a declaration.
    bool is_expression { false };
};

// One arrow-function entry.
struct ArrowFunctionRecord {
    uint32_t source_start { 0 };
    uint32_t source_end { 0 };
    ExecutableIndex executable;
    uint32_t expected_argument_count { 0 };
    // 5 arrow, 6 async arrow.
    uint8_t kind { 5 };
    bool strict { false };
    // As for function expressions.
    uint8_t name_source { 2 };
};

// One class-initializer entry (what a default constructor is made from).
struct ClassInitializerRecord {
    bool has_parent { false };
    // The field initializer, none when the class has no instance fields.
    ExecutableIndex field_initializer;
};

// One `JumpToCase` list as the compiler makes it: (constant index, target position) pairs in
// case order.
using SwitchTablePairs = std::vector<std::pair<uint32_t, uint32_t>>;

// The tables of one code unit besides its constants, as the compiler fills them.
struct ExecutableTables {
    // Lookup-cache handles of the property-name table, in index order.
    std::vector<uint32_t> property_names;
    // Per binding site: the constant index of its name, 0xFFFF when that does not fit.
    std::vector<uint16_t> site_names;
    std::vector<SwitchTablePairs> switch_tables;
    std::vector<uint32_t> object_shapes;
    std::vector<FunctionExpressionRecord> functions;
    std::vector<ArrowFunctionRecord> arrows;
    std::vector<ClassInitializerRecord> classes;
};

// One switch table of a finished executable. With a dense array, entry (value - `minimum`)
// holds the target of the first case with that integer value, 0 for none.
struct SwitchTableRecord {
    SwitchTablePairs pairs;
    int64_t minimum { 0 };
    std::vector<uint32_t> dense;
};

// A binding site's cache: unfilled (the 0xFFFF marker, every other bit 0) until the
// interpreter fills it, with the site's name (a string, the property key of a global lookup)
// when its constant is one, else the empty value.
struct BindingSiteCache {
    static constexpr uint64_t unfilled = uint64_t(0xFFFF) << 32;
    Value name;
    uint64_t site_bits { unfilled };
};

// The part of an executable that a running frame keeps: the code, the constants (values and
// names), the property-name table and the binding-site caches.
struct ExecutableCode {
    std::shared_ptr<std::vector<uint8_t> const> code;
    std::vector<Value> constants;
    std::vector<uint32_t> property_names;
    std::vector<BindingSiteCache> binding_sites;
};

// A compiled code unit. Never changes once stored in the heap; the code and the switch tables
// are shared with the frames that run it.
struct ExecutableRecord {
    // The instruction bytes followed by 8 zero bytes.
    std::shared_ptr<std::vector<uint8_t> const> code;
    std::vector<Value> wide_constants;
    std::vector<uint32_t> object_shapes;
    std::vector<FunctionExpressionRecord> functions;
    std::vector<ArrowFunctionRecord> arrows;
    std::vector<ClassInitializerRecord> classes;
    std::shared_ptr<std::vector<SwitchTableRecord> const> switch_tables;
    std::shared_ptr<ExecutableCode> executable_code;
    // The executable run on the new object when a derived constructor's super() call has
    // returned; none for other executables.
    ExecutableIndex field_initializer_link;
    std::optional<uint16_t> argument_push_count;
    // 0 the call needs a function environment, 1 it has environment bindings, 2 neither.
    uint8_t environment_requirement { 0 };
};

// The heap charges this many bytes per record (`kinds.h`).
static_assert(sizeof(ExecutableRecord) <= 184);

}
