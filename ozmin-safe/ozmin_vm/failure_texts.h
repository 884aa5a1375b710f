/*
 * Names the engine's messages as compile-time views over string literals, so using one allocates
 * nothing and its characters last as long as the program. A text without holes can go straight to
 * engine_stop or engine_check; one with a hole in braces has to be filled first, as
 * engine_stop_index_out_of_bounds does. Values are matched to holes by order, so swapping two
 * holes in a pattern also means swapping the values wherever it is filled. Being inline, each
 * constant is one object shared by the source files that include it.
 */
#pragma once

#include <string_view>

// Every fixed text of the script engine's heap and value layers, byte for byte. Engine stops
// (broken invariants) and script-visible error messages alike live here, so that tests can
// name them. A composite text is one pattern whose named holes take its values in turn
// (`base::fill_text`; a script's string goes through `throw_composed_error`).
namespace ozmin::vm::texts {

// Engine stops.
inline constexpr std::string_view invalid_handle = "Invalid handle {kind}({position})";
// The condition excludes a single value: 4294967295 fails, and 4294967294 is the highest index
// that passes.
inline constexpr std::string_view index_max = "assertion failed: index != u32::MAX";
// The hole takes the type name that engine_stop_index_out_of_bounds is given: Array produces
// "Array index out of bounds".
inline constexpr std::string_view index_out_of_bounds = "{type} index out of bounds";
// Covers additions by its wording; a subtraction that leaves the range has its own text,
// subtract_overflow.
inline constexpr std::string_view arithmetic_overflow = "attempt to add with overflow";
// Listed with the stops, which tear the engine down, whereas invalid_string_length further down is
// listed with the messages a script can see. The two are not interchangeable.
inline constexpr std::string_view string_too_long = "String is too long.";
// MAX_SAFE_INTEGER is 2**53-1, or 9007199254740991, the largest integer n for which a double
// represents both n and n + 1 exactly.
inline constexpr std::string_view string_length_over_safe = "String length is over MAX_SAFE_INTEGER";
inline constexpr std::string_view table_capacity_overflow = "hash table capacity overflow";
inline constexpr std::string_view table_insert_without_room = "hash table insert without room";
inline constexpr std::string_view table_erased_empty = "erased an empty bucket";
inline constexpr std::string_view rekeyed_key_exists = "Failed to insert key";
inline constexpr std::string_view dropped_scoped = "Attempted to access dropped Scoped";
inline constexpr std::string_view mismatched_scoped = "Attempted to convert mismatched Scoped";
inline constexpr std::string_view heap_references_overflowed = "Heap references overflowed";
inline constexpr std::string_view invalid_global = "Invalid Global returned different type than expected";
inline constexpr std::string_view unwrap_none = "called `Option::unwrap()` on a `None` value";
// The two borrow texts differ in what is already held: this one reports some borrow, the next one
// an exclusive borrow.
inline constexpr std::string_view already_borrowed = "RefCell already borrowed";
inline constexpr std::string_view already_mutably_borrowed = "RefCell already mutably borrowed";
inline constexpr std::string_view agent_corrupted = "Agent is corrupted";
// Several longer texts, such as reserved_tag and bigint_broken, begin with exactly these words. A
// test that checks the prefix cannot tell them apart, so compare the whole string.
inline constexpr std::string_view unreachable = "internal error: entered unreachable code";
// Kinds the engine names but never makes (the proxy revoker, since `Proxy.revocable` throws,
// and the embedder object): a value of one is a broken invariant.
inline constexpr std::string_view kind_never_made
    = "internal error: entered unreachable code: no object of this kind is ever made";
// Function objects are made by OrdinaryFunctionCreate and the built-in function builders.
inline constexpr std::string_view function_from_kind
    = "internal error: entered unreachable code: function objects have their own creation paths";
inline constexpr std::string_view reserved_tag = "internal error: entered unreachable code: reserved value tag";
// ASCII ends at 0x7F, so the text speaks of a byte of 0x80 or above at a place where a code point
// begins.
inline constexpr std::string_view non_ascii_starts_code_point = "non-ASCII byte starts a code point";
// A high and a low surrogate combine as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00): 0xD83D
// with 0xDE00 gives 0x1F600. A high unit followed by anything but a low one has no such result.
inline constexpr std::string_view surrogate_pair_char = "Surrogate pair did not map to a char";
inline constexpr std::string_view slice_out_of_buffer = "called `Result::unwrap()` on an `Err` value";
// In UTF-8 a boundary lies between whole characters. For the bytes C3 A9 78 (an accented e, then
// x) the indexes 0, 2 and 3 are boundaries, while 1 falls inside the first character.
inline constexpr std::string_view substring_boundary = "byte index is not a char boundary";
// States an invariant of the number representation: a zero BigInt is not kept on the heap, so code
// that meets a heap BigInt may rely on a non-zero magnitude.
inline constexpr std::string_view bigint_broken
    = "internal error: entered unreachable code: a heap BigInt is never zero";
// Holds when one operand is a BigInt and the other a Number, in either order: 1n against 2 passes,
// while 1n against 2n or 1 against 2 fails.
inline constexpr std::string_view mixed_compare
    = "assertion failed: nx.is_bigint() && ny.is_number() || nx.is_number() && ny.is_bigint()";

// This text and the next end at the word "index" and have no hole, so the report does not show
// which index was missing.
inline constexpr std::string_view no_elements_vector = "Invalid ElementsVector: No item at index";
inline constexpr std::string_view no_key_vector = "Invalid PropertyKeyIndex: No item at index";
inline constexpr std::string_view invalid_storage_index = "Invalid storage index";
inline constexpr std::string_view storage_found_there
    = "internal error: entered unreachable code: the storage was found there";
inline constexpr std::string_view shares_kept = "a storage shares the descriptors that are kept";
// N is a plain letter of the text and not a hole; the report shows neither the capacity nor the
// length that exceeded it. A length equal to N passes.
inline constexpr std::string_view source_too_long = "assertion failed: source.len() <= N";
inline constexpr std::string_view length_over_n = "assertion failed: len <= N";
inline constexpr std::string_view not_empty = "assertion failed: !self.is_empty()";
// Both halves must hold: an empty source that still comes with descriptors fails as well.
inline constexpr std::string_view allocate_empty = "assertion failed: source.is_empty() && descriptors.is_none()";
// The end comes first, then the length: 5 and 3 give "range end index 5 out of range for slice of
// length 3". The end is exclusive, so an end equal to the length is still in range.
inline constexpr std::string_view slice_range = "range end index {end} out of range for slice of length {length}";
// Same condition as the next text, which differs by a cast and its parentheses; a byte-for-byte
// comparison needs both. With a length of 3, removing index 2 passes and index 3 fails.
inline constexpr std::string_view removal_index = "assertion failed: removal_index < source_length";
inline constexpr std::string_view removal_index_cast = "assertion failed: (removal_index as usize) < source_length";
inline constexpr std::string_view target_length = "assertion failed: target_length <= N";
inline constexpr std::string_view same_capacity = "Should not request realloc with same capacity";
inline constexpr std::string_view subtract_overflow = "attempt to subtract with overflow";
inline constexpr std::string_view ridiculous_keys = "Ridiculous amount of keys";
inline constexpr std::string_view unreasonable_size = "Unreasonable object size";
// Two conditions share this text, so a report of it does not tell an empty list from one whose
// size exceeds 32 bits.
inline constexpr std::string_view shapes_fit_u32 = "Object Shapes list is not empty and fits in u32";
inline constexpr std::string_view shape_count_overflow = "ObjectShape count overflowed";
// A non-zero u31 runs from 1 to 2147483647, which leaves both zero and the top bit of a 32-bit
// word outside the index range.
inline constexpr std::string_view shape_index_non_zero_u31 = "ObjectShape index is a non-zero u31";
inline constexpr std::string_view reset_root_shape = "Re-set prototype root Object Shape";
inline constexpr std::string_view overwrite_transition
    = "internal error: entered unreachable code: Attempted to overwrite an existing Object Shape transition";
inline constexpr std::string_view collections_overflowed = "ScopedCollections stack overflowed";
inline constexpr std::string_view should_perform_gc = "Should perform GC here";
// The largest size stands for the detached state, so a live buffer of that length could not be
// told from a detached one.
inline constexpr std::string_view detached_length_reserved
    = "byte length cannot be usize::MAX as it is reserved for detached buffers";
inline constexpr std::string_view keyed_group_overflowed = "Keyed group overflowed";
// The stop documented at ScopedCollections::key_get. It also covers a position past the end of a
// vector that is still on the stack, not just a vector that was taken.
inline constexpr std::string_view key_read_after_drop = "ScopedPropertyKey read after its collection was dropped";

// Script-visible error messages.
inline constexpr std::string_view invalid_string_length = "Invalid string length";
inline constexpr std::string_view allocation_too_large = "Allocation too large";
inline constexpr std::string_view over_heap_limit = "Out of memory: allocation over the heap limit";
// Shares the opening "Script terminated: " with the next text; the words after the colon give the
// reason.
inline constexpr std::string_view terminated_oom = "Script terminated: out of memory";
inline constexpr std::string_view terminated_interrupted = "Script terminated: interrupted";
inline constexpr std::string_view symbol_to_number = "cannot convert symbol to number";
inline constexpr std::string_view bigint_to_number = "cannot convert bigint to number";
inline constexpr std::string_view symbol_to_string = "Cannot turn Symbol into string";
inline constexpr std::string_view cannot_convert_to_object = "Argument cannot be converted into an object";
inline constexpr std::string_view bigint_too_large = "BigInt is too large to allocate";
inline constexpr std::string_view modules_cannot_be_imported = "modules cannot be imported here";
inline constexpr std::string_view non_object_prototype = "Non-object prototype found";
// The final period belongs to the pattern and follows the filled value directly: a target shown as
// 5 gives "Invalid instanceof target 5."
inline constexpr std::string_view invalid_instanceof = "Invalid instanceof target {target}.";
inline constexpr std::string_view invalid_instanceof_not_function
    = "Invalid instanceof target {target} is not a function.";
// The quotes around in are literal, and the hole takes the name of a type: number gives
// "right-hand side of 'in' should be an object, got number."
inline constexpr std::string_view in_operator_not_object = "right-hand side of 'in' should be an object, got {type}.";
inline constexpr std::string_view bigint_cannot_convert = "Cannot convert {value} to a BigInt";
inline constexpr std::string_view division_by_zero = "Division by zero";
inline constexpr std::string_view exponent_negative = "exponent must be positive";
inline constexpr std::string_view exponent_over_bounds = "exponent over bounds";
// An unsigned shift fills from a fixed top bit, and a BigInt has no fixed width to provide one.
// The signed shift works at any size: -8n >> 1n is -4n.
inline constexpr std::string_view no_unsigned_right_shift = "BigInts have no unsigned right shift, use >> instead";
inline constexpr std::string_view call_stack_exceeded = "Maximum call stack size exceeded";
inline constexpr std::string_view not_a_constructor = "Not a constructor";
inline constexpr std::string_view not_a_function = "not a function";
inline constexpr std::string_view invalid_to_primitive_return = "Invalid toPrimitive return value";
inline constexpr std::string_view could_not_convert_to_primitive = "Could not convert to primitive";
inline constexpr std::string_view index_out_of_range = "Index is out of range";
inline constexpr std::string_view descriptor_not_object = "Property descriptor must be an object";
inline constexpr std::string_view descriptor_not_object_got = "Property descriptor must be an object, got '{value}'.";
inline constexpr std::string_view getter_not_callable = "getter is not callable";
inline constexpr std::string_view setter_not_callable = "setter is not callable";
// In a property descriptor the accessor fields (get, set) exclude the data fields (value,
// writable). A descriptor with get and value is over-defined; one with get and enumerable is not.
inline constexpr std::string_view over_defined_descriptor = "Over-defined property descriptor";
inline constexpr std::string_view not_defined = "{name} is not defined";
// The key is filled before the base: x and undefined give "Cannot read property 'x' of undefined."
// In the opposite order the message would still read as a sentence but name the wrong key.
inline constexpr std::string_view cannot_read_property = "Cannot read property '{key}' of {base}.";
inline constexpr std::string_view could_not_set_property_of = "Could not set property '{key}' of {base}.";
inline constexpr std::string_view could_not_set_property = "Could not set property '{name}'.";
inline constexpr std::string_view undeclared_assignment = "Cannot assign to undeclared variable '{name}'.";
// The three texts for a failed private access open with the same words up to the colon, and what
// follows tells the cases apart. The two assignment texts after them have no common prefix.
inline constexpr std::string_view private_wrong_class
    = "can't access private field or method: object is not the right class";
inline constexpr std::string_view private_through_proxy
    = "can't access private field or method: proxy private fields are not supported yet";
inline constexpr std::string_view private_without_getter
    = "can't access private field or method: field was defined without a getter";
inline constexpr std::string_view private_method_assignment = "cannot assign to private method";
inline constexpr std::string_view private_getter_only = "setting getter-only private field";
inline constexpr std::string_view expected_typed_array = "Expected this to be TypedArray";
inline constexpr std::string_view invalid_primitive_undefined = "Invalid primitive 'undefined'";
inline constexpr std::string_view invalid_primitive_null = "Invalid primitive 'null'";
inline constexpr std::string_view symbol_to_bigint = "Cannot convert Symbol to BigInt";
// The language's implicit conversion to BigInt refuses every Number, even an integral one:
// BigInt.asIntN(8, 1) throws, while the explicit BigInt(1) gives 1n.
inline constexpr std::string_view number_to_bigint = "Cannot convert Number to BigInt";
inline constexpr std::string_view typed_array_out_of_bounds = "TypedArray is out of bounds";
inline constexpr std::string_view data_block_offset_overflows = "DataBlock byte offset overflows";
inline constexpr std::string_view data_block_read_out_of_bounds = "DataBlock read out of bounds";
inline constexpr std::string_view string_iterator_use_after_free = "StringIterator use-after-free";
// Tells a refusal by the allocator from the next text's case, where the size worked out for the
// collection was itself too large.
inline constexpr std::string_view allocation_failed_allocator_error
    = "memory allocation failed because the memory allocator returned an error";
inline constexpr std::string_view allocation_failed_capacity_exceeded
    = "memory allocation failed because the computed capacity exceeded the collection's maximum";

// Proxy objects.
inline constexpr std::string_view proxy_target_missing = "Proxy target is missing";
inline constexpr std::string_view proxy_invalid_get = "Invalid Proxy [[Get]] method";
inline constexpr std::string_view proxy_invalid_set = "Invalid Proxy [[Set]] method";
inline constexpr std::string_view proxy_gopd_result = "proxy [[GetOwnProperty]] must return an object or undefined";
// Differs from the next text by its final period alone. Merging the two would change one of the
// messages.
inline constexpr std::string_view proxy_report_non_configurable_as_non_existent_stop
    = "proxy can't report a non-configurable own property '{key}' as non-existent.";
inline constexpr std::string_view proxy_report_non_configurable_as_non_existent
    = "proxy can't report a non-configurable own property '{key}' as non-existent";
inline constexpr std::string_view proxy_report_extensible_as_non_existent
    = "proxy can't report a extensibleTarget own property '{key}' as non-existent.";
inline constexpr std::string_view proxy_incompatible_descriptor = "valid";
inline constexpr std::string_view proxy_report_non_existent_as_non_configurable
    = "proxy can't report a non-existent property '{key}' as non-configurable";
inline constexpr std::string_view proxy_report_writable_as_non_writable
    = "proxy can't report existing writable property '{key}' as non-writable";
// Asks for the field to be present, not for its value: a descriptor with writable set to false
// passes, and one that lacks the field fails.
inline constexpr std::string_view proxy_target_desc_writable = "assertion failed: target_desc.writable.is_some()";
inline constexpr std::string_view proxy_has_non_extensible
    = "proxy can't report an extensible object as non-extensible";
inline constexpr std::string_view proxy_same_extensibility = "proxy must report same extensiblitity as target";
inline constexpr std::string_view not_an_object = "Not an object";
// Property keys are strings or symbols, so a trap result of ["a", "1"] passes while ["a", 1] fails
// on the Number.
inline constexpr std::string_view proxy_own_keys_element_types
    = "proxy [[OwnPropertyKeys]] must return an array with only string and symbol elements";
// The hole takes the repeated key: for ["a", "b", "a"] the message names 'a'.
inline constexpr std::string_view proxy_own_keys_duplicate
    = "proxy [[OwnPropertyKeys]] can't report property '{key}' more than once";
inline constexpr std::string_view proxy_skip_non_configurable = "proxy can't skip a non-configurable property '{key}'";
// A non-extensible target fixes the exact set of keys. If it has the configurable keys a and b, a
// trap result of ["a"] leaves out b, which is this case, and ["a", "b", "c"] is the case of
// proxy_extra_keys.
inline constexpr std::string_view proxy_report_existing_as_non_existent
    = "proxy can't report an existing own property '{key}' as non-existent on a non-extensible object";
inline constexpr std::string_view proxy_extra_keys = "trap returned extra keys but proxy target is non-extensible";
inline constexpr std::string_view proxy_define_new
    = "proxy can't define a new property '{key}' on a non-extensible object";
inline constexpr std::string_view proxy_define_non_existent
    = "proxy can't define a non-existent '{key}' property as non-configurable";
// Adjacent literals are joined with nothing between them, so the space that ends the first piece
// is part of the message, as is the parenthesis that closes the second. The two texts that follow
// are built the same way.
inline constexpr std::string_view proxy_define_incompatible_as_configurable
    = "proxy can't define an incompatible property descriptor ('{key}', proxy can't report an existing "
      "non-configurable property as configurable)";
inline constexpr std::string_view proxy_define_incompatible_as_non_configurable
    = "proxy can't define an incompatible property descriptor ('{key}', proxy can't define an existing configurable "
      "property as non-configurable)";
inline constexpr std::string_view proxy_define_incompatible_as_non_writable
    = "proxy can't define an incompatible property descriptor ('{key}', proxy can't define an existing "
      "non-configurable writable property as non-writable)";
inline constexpr std::string_view proxy_handler_prototype = "Handler prototype must be an object or null";
inline constexpr std::string_view proxy_prototype_mismatch = "handlerProto and targetProto are not the same value";
// With a non-extensible target the trap may report success just when the prototype passed in is
// the one the target already has; any other value would claim a change that cannot happen.
inline constexpr std::string_view proxy_set_prototype_non_extensible
    = "'setPrototypeOf' on proxy: trap returned truish for setting a new prototype on the non-extensible proxy target";
// A trap that reports a successful delete is checked against the target: a non-configurable
// property cannot have gone away.
inline constexpr std::string_view proxy_delete_non_configurable
    = "property '{key}' is non-configurable and can't be deleted";
// Applies to configurable properties too: while the target is non-extensible and still has the
// property, a proxy may not claim that it was deleted.
inline constexpr std::string_view proxy_delete_non_extensible
    = "proxy can't delete property '{key}' on a non-extensible object";
inline constexpr std::string_view proxy_constructor_without_new
    = "calling a builtin Proxy constructor without new is forbidden";
inline constexpr std::string_view proxy_target_not_object = "Proxy target must be an object";
inline constexpr std::string_view proxy_handler_not_object = "Proxy handler must be an object";
inline constexpr std::string_view proxy_revocable_not_implemented = "Proxy.revocable not implemented";
inline constexpr std::string_view backing_object_exists = "assertion failed: self.get_backing_object(agent).is_none()";
// Replacing an optional value hands back what it held before, so the assertion passes for the
// first backing object and fails when one was already set.
inline constexpr std::string_view backing_object_replaced
    = "assertion failed: self.get_mut(agent).object_index.replace(backing_object.unbind()).is_none()";

// Function objects, calls and construction.
inline constexpr std::string_view class_constructor_without_new = "class constructors must be invoked with 'new'";
// A derived constructor may return an object, or undefined to yield its this value. Returning 5
// would read "derived class constructor returned invalid value 5".
inline constexpr std::string_view derived_constructor_invalid_value
    = "derived class constructor returned invalid value {value}";
inline constexpr std::string_view expected_callable_function = "Expected callable function";
inline constexpr std::string_view failed_to_define_property = "Failed to defined property on object";
inline constexpr std::string_view proxy_construct_not_object = "proxy [[Construct]] must return an object";
inline constexpr std::string_view local_env_not_function_environment = "localEnv is not a Function Environment Record";
inline constexpr std::string_view constructor_env_not_function_environment
    = "constructorEnv is not a Function Environment Record";
inline constexpr std::string_view bound_target_not_constructor
    = "assertion failed: is_constructor(agent, target).is_some()";
// The assertion allows a function to be named once: it fails when a name is already present, even
// if the new name is equal.
inline constexpr std::string_view function_named_twice = "assertion failed: function.name.is_none()";
inline constexpr std::string_view function_name_allocation_failed = "Failed to allocate memory for the function name";
inline constexpr std::string_view constructor_allocation_failed = "Failed to allocate memory for constructor";
inline constexpr std::string_view arguments_slot_replaced
    = "ArgumentsList::with_scoped: the arguments slot was replaced";
inline constexpr std::string_view private_name_not_in_scope
    = "Should always find PrivateName in scope when calling SetFunctionName";

// Arguments objects.
inline constexpr std::string_view arguments_storage_failed = "Failed to create Arguments object storage";

// Arrays.
inline constexpr std::string_view array_allocation_failed = "Failed to allocate Array";
inline constexpr std::string_view invalid_array_reference = "Invalid Array reference";
inline constexpr std::string_view empty_array_always_created = "an empty array is always created";
// An array length is an integer from 0 to 2**32-1, so -1, 1.5 and 4294967296 are all invalid.
inline constexpr std::string_view invalid_array_length = "invalid array length";

// Keyed collections and GroupBy.
inline constexpr std::string_view callback_not_callable = "Callback is not callable";
// The asterisks are literal text. The limit is 9007199254740991, far above the 4294967295 that an
// array's own length can reach.
inline constexpr std::string_view maximum_array_size = "Maximum array size of 2**53-1 exceeded";
inline constexpr std::string_view occupied_entry_full = "occupied entry is full";

// Environments, execution contexts and references.
inline constexpr std::string_view invalid_environment_handle = "Invalid environment handle";
// This text and the four after it differ in the environment kind they open with, so the report
// shows which kind of handle found no entry.
inline constexpr std::string_view declarative_no_match = "DeclarativeEnvironment did not match to any vector index";
inline constexpr std::string_view function_no_match = "FunctionEnvironment did not match to any vector index";
inline constexpr std::string_view global_no_match = "GlobalEnvironment did not match to any vector index";
inline constexpr std::string_view module_no_match = "ModuleEnvironment did not match to any vector index";
inline constexpr std::string_view private_environment_no_match = "PrivateEnvironment did not match to any vector index";
inline constexpr std::string_view binding_exists = "assertion failed: !self.has_binding(name)";
inline constexpr std::string_view too_many_bindings = "too many bindings";
// Object environment records keep their bindings as properties of an object, and the language
// never asks one to create an immutable binding, so arriving there is a stop and not a script
// error.
inline constexpr std::string_view object_immutable_binding
    = "internal error: entered unreachable code: The CreateImmutableBinding concrete method of an Object "
      "Environment Record is never used within this specification.";
inline constexpr std::string_view vm_stack_misused = "VM Stack was misused";
inline constexpr std::string_view redeclaration = "Redeclaration of global binding '{name}'.";
inline constexpr std::string_view nonexisting_binding = "Cannot assign to nonexisting binding '{name}'.";
inline constexpr std::string_view could_not_set_mutable = "Could not set mutable binding '{name}'.";
inline constexpr std::string_view not_initialized = "Identifier '{name}' has not been initialized.";
inline constexpr std::string_view const_assignment = "invalid assignment to const '{name}'";
inline constexpr std::string_view immutable_import = "Cannot assign to immutable binding '{name}'.";
inline constexpr std::string_view property_missing_in_object = "Property '{name}' does not exist in object.";
// Takes the place as a second value, where the text before it ends in a fixed "object": x and
// module give "Property 'x' does not exist in module."
inline constexpr std::string_view property_missing_in = "Property '{name}' does not exist in {place}.";
inline constexpr std::string_view uninitialized_binding
    = "Could not get value of binding '{name}': binding is uninitialized.";
// The name stands here without quotes, unlike in the neighbouring texts: x gives "attempted to
// access uninitialized binding x".
inline constexpr std::string_view module_uninitialized = "attempted to access uninitialized binding {name}";
// Opposite of the next text. In a derived constructor, this has no value until super() returns,
// and a second super() finds the binding already initialized.
inline constexpr std::string_view uninitialized_this = "Uninitialized this binding";
inline constexpr std::string_view this_already_initialized = "[[ThisBindingStatus]] is INITIALIZED";
inline constexpr std::string_view define_property_failed = "Failed to defined property '{name}' on object";
inline constexpr std::string_view could_not_create_property = "Could not create property '{name}'.";
inline constexpr std::string_view delete_property_failed = "Failed to delete property";

}
