#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/place.h"

namespace vellum::ast {
struct Node;
}

namespace ozmin::vm::bytecode {

class CompileContext;

// Where the value of a compiled expression is.
struct ExpressionResult {
    enum class Variant : uint8_t {
        // In the result register; `constant` is the constant-table index of the value when the
        // compiler knows it.
        Value,
        // Still to be fetched from `place` (or stored through it).
        Place,
        // The emitted code throws unconditionally; nothing after it is reachable.
        AlwaysThrows,
    };
    Variant variant { Variant::Value };
    std::optional<uint32_t> constant;
    Place place;

    static ExpressionResult value() { return {}; }
    static ExpressionResult known_constant(uint32_t index) { return { Variant::Value, index, {} }; }
    static ExpressionResult of_place(Place const& place) { return { Variant::Place, std::nullopt, place }; }
    static ExpressionResult always_throws() { return { Variant::AlwaysThrows, std::nullopt, {} }; }
    bool is_place() const { return variant == Variant::Place; }
    bool throws() const { return variant == Variant::AlwaysThrows; }
};

// Compiles one expression through the dispatch on its kind. Its code is emitted into the
// context's executable; the answer says where the value is. A kind that never stands as an
// expression of its own (a pattern, a property) is an internal stop.
ExpressionResult compile_expression(vellum::ast::Node const& expression, CompileContext& context);

// Compiles an expression and, for a place, reads it (`get_value`): the answer is a value (with
// its known constant) or always-throws.
ExpressionResult compile_expression_to_value(vellum::ast::Node const& expression, CompileContext& context);

// Turns a result into a value in the result register: a place is read with `get_value`.
ExpressionResult read_expression_result(ExpressionResult const& result, CompileContext& context);

// Compiles an expression whose value is discarded (an expression statement without completion
// value, the update of a `for` loop): assignments and updates without keeping their value,
// parentheses and comma expressions looked through, literal elements skipped. Answers whether
// the emitted code always throws.
bool compile_expression_for_effect(vellum::ast::Node const& expression, CompileContext& context);

// Stores a constant into the result register (`StoreConstant`, or the wide form once the
// constant table is full) and answers its result, with the known constant when it has a
// 16-bit index.
ExpressionResult store_constant(Value value, CompileContext& context);

// Whether the expression, parentheses removed, is a literal: Boolean, null, numeric, BigInt,
// RegExp or string.
bool is_literal(vellum::ast::Node const& expression);
// The expression with its parentheses removed.
vellum::ast::Node const& without_parentheses(vellum::ast::Node const& expression);

}
