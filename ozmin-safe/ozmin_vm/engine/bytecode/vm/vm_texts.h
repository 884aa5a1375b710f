/*
 * Gives names to string literals as compile-time views, so using one allocates nothing and the
 * characters stay valid for the whole run of the program. The constants are `inline`, so the
 * translation units that include them share one object per name. Nothing here throws or stops: the
 * code that uses a text decides that, along with the kind of error. Some texts are incomplete as
 * they stand, holding a marker in braces or ending where a value has to follow. One name is taken
 * over from `vm::texts` instead of being defined again.
 */
#pragma once

#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/iterator_results.h"

// The interpreter's fixed texts: the script errors it throws and its invariant failures.
namespace ozmin::vm::bytecode::texts {

// ECMAScript arithmetic does not convert between BigInt and Number, so `1n + 1` is a TypeError,
// while `1n + "a"` is string concatenation and gives "1a".
inline constexpr std::string_view mixed_numeric_types = "The left and right-hand sides do not have the same type.";

// Pop, get and replace each need at least one value on the stack; separate texts show which of
// them met an empty one.
inline constexpr std::string_view pop_empty_stack = "Trying to pop from empty stack";
inline constexpr std::string_view get_empty_stack = "Trying to get from empty stack";
inline constexpr std::string_view replace_empty_stack = "Trying to replace top of empty stack";
inline constexpr std::string_view empty_result = "Expected result value to not be empty";
inline constexpr std::string_view slot_outside_stack = "Index slot outside the value stack";
inline constexpr std::string_view constant_outside_table = "Constant index outside the constant table";
inline constexpr std::string_view invalid_bytecode = "Invalid bytecode instruction";
inline constexpr std::string_view operand_in_padding = "Instruction operand runs into the code padding";
// Trailing padding keeps wide reads inside the buffer: in 20 bytes of code with padding at offsets
// 12 to 19, an 8-byte read starting at offset 11 ends at offset 18.
inline constexpr std::string_view code_without_padding = "Executable code does not end in 8 zero bytes";
inline constexpr std::string_view plain_not_handled = "plain instruction not handled before execute_instruction";
inline constexpr std::string_view inline_context_misused = "An inline frame's execution context is not the running one";
inline constexpr std::string_view inline_frame_suspended = "An inline frame cannot suspend";
inline constexpr std::string_view regexp_literal_without_record = "a RegExp literal's instruction without its RegExp";
inline constexpr std::string_view fused_without_operator
    = "internal error: entered unreachable code: a fused instruction without its operator";
inline constexpr std::string_view not_a_comparison = "Not a relational comparison opcode";
inline constexpr std::string_view empty_handler_stack = "Popped an exception target from an empty handler stack";
inline constexpr std::string_view not_script_context = "Exception target outside a script execution context";
inline constexpr std::string_view throw_error_not_string = "ThrowError takes a string message";
inline constexpr std::string_view invalid_error_kind = "ThrowError with an error kind outside its range";
inline constexpr std::string_view vm_stack_misused = "VM Stack was misused";

// In ECMAScript a refused `delete` is an error only in strict code; sloppy code gets `false` as
// the expression's value.
inline constexpr std::string_view cannot_delete_property = "Cannot delete property";
// `delete super.x` parses, so it can't be rejected as a syntax error; the language makes it a
// ReferenceError when it is evaluated.
inline constexpr std::string_view invalid_super_delete = "Invalid delete involving 'super'.";
inline constexpr std::string_view empty_reference = "Expected a current reference";
inline constexpr std::string_view empty_reference_stack = "Popped a reference from an empty reference stack";
inline constexpr std::string_view identifier_not_string = "Identifier constant is not a string";
inline constexpr std::string_view key_not_property_key = "Property key constant is not a key";
inline constexpr std::string_view binding_already_bound = "Binding created twice in one environment";
inline constexpr std::string_view binding_creation_failed = "Binding creation failed";
inline constexpr std::string_view not_variable_reference = "Expected a variable reference";
inline constexpr std::string_view pattern_element_in_loop
    = "internal error: entered unreachable code: BeginArrayBindingPattern should take care of stepping over these";
inline constexpr std::string_view pattern_past_code = "a binding pattern runs past the end of the code";
inline constexpr std::string_view pattern_instruction_not_allowed = "an instruction a binding pattern does not allow";
inline constexpr std::string_view arguments_without_slice
    = "CreateUnmappedArgumentsObject without the call's arguments";
inline constexpr std::string_view copy_rest_invariant
    = "CopyDataPropertiesIntoObject without an object or with a reference of another kind";
// Module code is strict, where `delete x` on a plain identifier is already a syntax error, so
// running code should not get as far as this.
inline constexpr std::string_view module_identifier_delete = "Delete of an identifier in module code";
inline constexpr std::string_view environment_without_outer = "Left an environment that has no outer environment";
// A `for (let i = 0; ...)` loop copies its bindings for each iteration, so that closures made in
// different iterations keep their own `i`.
inline constexpr std::string_view per_iteration_not_declarative
    = "A per-iteration copy of an environment that is not declarative";

// `{value}` is literally part of the view, which does no formatting; the marker has to be replaced
// when the message is built.
inline constexpr std::string_view not_a_constructor = "'{value}' is not a constructor.";
inline constexpr std::string_view new_target_unavailable = "new.target or super is not available here";
inline constexpr std::string_view argument_count_not_integer
    = "Expected the number of function arguments to be an integer";
// The super constructor is the prototype of the running constructor, an ordinary function object
// and not a Proxy, so looking it up triggers no trap.
inline constexpr std::string_view super_constructor_lookup
    = "The super constructor of a running constructor is read without script";
inline constexpr std::string_view function_outside_table = "Function index outside the function table";
inline constexpr std::string_view function_without_code = "ECMAScript functions are created with their compiled code";
inline constexpr std::string_view unexpected_suspension = "Unexpected yield or await";
inline constexpr std::string_view generator_without_context = "a suspended generator has its execution context";
inline constexpr std::string_view return_without_jump
    = "A return into a generator finds no Jump at its suspension point";
inline constexpr std::string_view async_generator_not_built = "Async generators are not built yet";
inline constexpr std::string_view async_function_not_built = "Async functions are not built yet";

// `{key}` is a marker like `{value}` in `not_a_constructor`, and shows up verbatim if the text is
// used without substitution.
inline constexpr std::string_view failed_to_define_property = "Failed to defined property '{key}' on object";
inline constexpr std::string_view could_not_set_length = "Could not set property 'length'.";
inline constexpr std::string_view literal_without_object = "A literal's instruction without its object";
inline constexpr std::string_view shape_disagrees_with_values = "An object literal's shape disagrees with its values";
inline constexpr std::string_view object_storage_failed = "Failed to create object";
inline constexpr std::string_view literal_without_array = "A literal's instruction without its Array";
inline constexpr std::string_view array_storage_full = "Out of memory: array storage could not grow";
inline constexpr std::string_view cache_outside_table = "Lookup cache operand outside the cache table";

inline constexpr std::string_view iterator_method_undefined = "Iterator method cannot be undefined";
// Concerns what the iterator method returned, whereas `iterator_method_undefined` concerns the
// method itself.
inline constexpr std::string_view iterator_not_object = "Iterator is not an object";
using vm::texts::iterator_result_not_object;
// Kept apart from `iterator_result_not_object`, which is a using-declaration: its wording is
// changed in `vm::texts`, and the change shows under both namespaces. In ECMAScript this check
// matters when a loop is left normally or by `break`; if the loop body threw, that error wins over
// a bad result of `return()`.
inline constexpr std::string_view iterator_return_not_object = "iterator.return() returned a non-object value";
inline constexpr std::string_view iterator_stack_empty = "Iterator stack is empty";

inline constexpr std::string_view cannot_define_property = "Cannot define the property";
inline constexpr std::string_view private_elements_twice = "attempted to initialize private elements twice";
// The trailing space belongs to the text, since a description of the offending value follows it.
// `#x in 5` is such a case: unlike a missing private name, which gives `false`, a right-hand side
// that is no object throws.
inline constexpr std::string_view private_in_not_object = "right-hand side of 'in' should be an object, got ";
inline constexpr std::string_view no_private_environment = "Expected PrivateEnvironment to be set";
inline constexpr std::string_view private_name_counter_overflow = "PrivateName counter overflowed";
inline constexpr std::string_view private_name_added_twice = "assertion failed: added";
inline constexpr std::string_view private_name_outside_environment
    = "Attempted to get PrivateName outside the Private Environment's range";
// Private names are looked up from the innermost class outwards. A name that no enclosing class
// declares is a syntax error, so the walk should find it before the outer environments run out.
inline constexpr std::string_view private_name_unresolved = "outerPrivateEnv is null";
// A getter and a setter, `get #x` and `set #x`, share one private name, so the second of them
// finds the name present and must join the existing definition.
inline constexpr std::string_view private_pair_mismatch = "Didn't add PrivateName but couldn't find field definition";
inline constexpr std::string_view not_private_reference = "Expected a private reference";
// The condition is part of the text: a stack of two values meets it, a stack of one does not.
inline constexpr std::string_view class_stack_too_short = "assertion failed: vm.stack.len() >= 2";
inline constexpr std::string_view class_outside_table = "Class initializer index outside the class table";
inline constexpr std::string_view constructor_definition_failed
    = "A class prototype refused its \"constructor\" property";

}
