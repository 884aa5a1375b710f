#pragma once

#include <string_view>

// Every fixed text of the bytecode layer (the instruction set, the executable record and the
// compiler), byte for byte, so that tests can name them.
namespace ozmin::vm::bytecode::texts {

// Faults of an instruction string, found by `find_code_fault`.
inline constexpr std::string_view invalid_instruction = "Invalid bytecode instruction";
inline constexpr std::string_view missing_padding = "Executable code does not end in 8 zero bytes";
inline constexpr std::string_view invalid_jump_target = "Jump target is not an instruction of the executable";
inline constexpr std::string_view operand_outside_table = "Operand is outside its table";
inline constexpr std::string_view first_not_boolean = "First argument was not a boolean";
inline constexpr std::string_view second_not_boolean = "Second argument was not a boolean";
inline constexpr std::string_view invalid_operand_value = "Operand value is out of its range";
inline constexpr std::string_view identifier_not_string = "Invalid identifier index: Value was not a String";
inline constexpr std::string_view key_not_property_key = "Invalid property key index: Value was not a property key";

// The sticky table-limit errors of a compilation.
inline constexpr std::string_view too_many_constants = "too many identifiers and constants in one function or script";
inline constexpr std::string_view too_many_values = "too many variables, arguments or values in one function or script";
inline constexpr std::string_view too_many_property_names = "too many property names in one function or script";
inline constexpr std::string_view too_many_functions = "too many functions in one function or script";
inline constexpr std::string_view too_many_classes = "too many classes in one function or script";
inline constexpr std::string_view heritage_not_constructor = "class heritage is not a constructor";
inline constexpr std::string_view heritage_prototype_not_object = "class heritage is not an object or null";
inline constexpr std::string_view too_many_object_literals = "too many object literals in one function or script";

// Constructs the compiler does not support (each a SyntaxError when the unit runs).
inline constexpr std::string_view using_not_supported = "using declarations are not supported";
inline constexpr std::string_view await_using_not_supported = "await using declarations are not supported";
inline constexpr std::string_view intrinsic_not_supported = "V8 intrinsic expressions are not supported";
inline constexpr std::string_view auto_accessors_not_supported = "Class auto-accessors are not supported";
inline constexpr std::string_view decorators_not_supported = "Decorators are not supported";
// A source whose expressions nest deeper than the compiler's share of the native stack.
inline constexpr std::string_view source_too_deep = "Source text nests too deeply to be parsed";

// The compile-time throws of a binding access (the name goes between the two parts).
inline constexpr std::string_view dead_zone_before = "can't access lexical declaration '";
inline constexpr std::string_view dead_zone_after = "' before initialization";
inline constexpr std::string_view const_assignment_before = "invalid assignment to const '";
inline constexpr std::string_view const_assignment_after = "'";
// The store into a target that is a call's value, not a reference.
inline constexpr std::string_view not_a_reference = "Invalid left-hand side in assignment";

// The thrower of a function record that never got an executable.
inline constexpr std::string_view class_constructor_not_compiled = "Class constructor was not compiled";
// The TypeError of yield* when a throw reaches an inner iterator without a throw method.
inline constexpr std::string_view no_throw_method = "iterator does not have a throw method";
// The message operand of `VerifyIsObject` after an async iterator's return().
inline constexpr std::string_view return_not_object = "iterator.return() returned a non-object value";

// Listing lines.
inline constexpr std::string_view listing_header = "=== Executing Executable ===";

// Broken invariants of the compiler itself (engine stops).
inline constexpr std::string_view jump_target_too_far = "assertion failed: target.index < u32::MAX as usize";
inline constexpr std::string_view finaliser_kind_mismatch = "Finaliser stack entry of an unexpected kind";
inline constexpr std::string_view continue_to_label
    = "A labelled continue meets the label of a statement that is no loop";
inline constexpr std::string_view finaliser_stack_empty = "Finaliser stack is empty";
inline constexpr std::string_view finally_block_exited = "A finally block is never exited through exit_entry";
inline constexpr std::string_view stack_depth_underflow = "attempt to subtract with overflow";
inline constexpr std::string_view ring_underflow = "Peephole ring holds fewer instructions than dropped";
inline constexpr std::string_view executables_overflowed = "Executables overflowed";
inline constexpr std::string_view reference_is_declaration = "An identifier reference is its own declaration";
inline constexpr std::string_view name_without_lookup_cache = "A name string gives no property lookup cache";
inline constexpr std::string_view uninitialized_place_initialized
    = "An uninitialised-binding place is never initialised";
inline constexpr std::string_view unexpected_expression
    = "Expression kind that script and module parsing never produce";
inline constexpr std::string_view unexpected_statement = "Statement kind that script and module parsing never produce";
inline constexpr std::string_view unexpected_pattern
    = "Binding pattern kind that script and module parsing never produce";
inline constexpr std::string_view unexpected_assignment_target
    = "Assignment target that script and module parsing never produce";
inline constexpr std::string_view optional_link_outside_chain = "An optional link outside an optional chain";
inline constexpr std::string_view bigint_without_raw_text = "BigInt literal should have raw text";

}
