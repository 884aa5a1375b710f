#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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
    // The `FunctionKind` byte: any but an arrow's.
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
    // The `FunctionKind` byte: `Arrow` or `AsyncArrow`.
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

// The part of an executable that a running frame keeps: the constants (values and names), the
// property-name table, the binding-site caches and a view of the arrow function table (the
// record's `arrows`, so that a closure is made without reaching the record). Its arrays live in
// the executable's one block (`allocate_executable_tables`).
struct ExecutableCode {
    std::span<Value> constants;
    std::span<uint32_t> property_names;
    std::span<BindingSiteCache> binding_sites;
    std::span<ArrowFunctionRecord const> arrows;
};

// The instruction bytes of an executable followed by its 8 zero bytes: a read-only view of bytes
// owned by the block that holds the view.
class CodeBytes {
public:
    CodeBytes() = default;
    CodeBytes(uint8_t const* bytes, size_t size)
        : m_bytes(bytes)
        , m_size(size)
    {
    }
    uint8_t const* data() const { return m_bytes; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    uint8_t operator[](size_t index) const { return m_bytes[index]; }
    uint8_t const* begin() const { return m_bytes; }
    uint8_t const* end() const { return m_bytes + m_size; }
    std::span<uint8_t const> bytes() const { return { m_bytes, m_size }; }
    std::vector<uint8_t> to_vector() const { return { begin(), end() }; }

private:
    uint8_t const* m_bytes { nullptr };
    size_t m_size { 0 };
};

// Code bytes in one allocation of their own: `code` followed by `zero_padding` zero bytes.
std::shared_ptr<CodeBytes const> make_code_bytes(std::span<uint8_t const> code, size_t zero_padding = 0);

// A compiled code unit. Never changes once stored in the heap; the code and the switch tables
// are shared with the frames that run it.
struct ExecutableRecord {
    // The instruction bytes followed by 8 zero bytes.
    std::shared_ptr<CodeBytes const> code;
    // The arrays below and those of `executable_code` are spans into one block, which
    // `executable_code` (and `code`, when the block holds the code) keeps.
    std::span<Value> wide_constants;
    std::span<uint32_t> object_shapes;
    std::vector<FunctionExpressionRecord> functions;
    std::span<ArrowFunctionRecord> arrows;
    std::span<ClassInitializerRecord> classes;
    std::shared_ptr<std::vector<SwitchTableRecord> const> switch_tables;
    std::shared_ptr<ExecutableCode> executable_code;
    // The executable run on the new object when a derived constructor's super() call has
    // returned; none for other executables.
    ExecutableIndex field_initializer_link;
    std::optional<uint16_t> argument_push_count;
    // 0 the call needs a function environment, 1 it has environment bindings, 2 neither.
    uint8_t environment_requirement { 0 };
};

// The lengths of an executable's tables.
struct ExecutableTableSizes {
    size_t constants { 0 };
    size_t wide_constants { 0 };
    size_t property_names { 0 };
    size_t binding_sites { 0 };
    size_t object_shapes { 0 };
    size_t arrows { 0 };
    size_t classes { 0 };
};

// The code bytes of an executable as its maker has them: `bytes`, then `zero_padding` zero bytes.
struct ExecutableCodeBytes {
    std::span<uint8_t const> bytes;
    size_t zero_padding { 0 };
};

// Gives `record` its `executable_code` and its table spans in one allocation, every entry
// value-made, with a copy of `code` (when given) in the same block as `record.code`: an
// executable costs one allocation besides its function list.
void allocate_executable_tables(ExecutableRecord& record, ExecutableTableSizes const& sizes,
    std::optional<ExecutableCodeBytes> code = std::nullopt);

// The tables of an executable as whole arrays, for the makers that have them at hand.
struct ExecutableTableContents {
    std::span<Value const> constants {};
    std::span<Value const> wide_constants {};
    std::span<uint32_t const> property_names {};
    std::span<BindingSiteCache const> binding_sites {};
    std::span<uint32_t const> object_shapes {};
    std::span<ArrowFunctionRecord const> arrows {};
    std::span<ClassInitializerRecord const> classes {};
};
void set_executable_tables(ExecutableRecord& record, ExecutableTableContents const& contents,
    std::optional<ExecutableCodeBytes> code = std::nullopt);

// The tables of `record` as whole arrays.
ExecutableTableContents executable_table_contents(ExecutableRecord const& record);

// The heap charges this many bytes per record (`kinds.h`).
static_assert(sizeof(ExecutableRecord) <= 184);

}
