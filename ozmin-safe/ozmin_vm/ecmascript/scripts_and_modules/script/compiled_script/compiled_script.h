#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/executable_record.h"
#include "ozmin-safe/ozmin_vm/heap/module_records.h"

// The compiled-script transfer: a script compiled in one engine becomes a `CompiledScript`, a
// record that holds no heap index of any engine (every reference is a position in one of its
// own lists), and is rebuilt in the heap of any other engine. Instruction bytes and switch
// tables are shared with the source executables by reference count, never copied.
namespace ozmin::vm {

namespace compiled_script_texts {
inline constexpr std::string_view refers_to_itself = "an executable that refers to itself";
inline constexpr std::string_view script_executable_reached = "a script executable referred to from its own functions";
inline constexpr std::string_view too_many_executables = "too many executables";
inline constexpr std::string_view cache_without_key = "a property lookup cache without a key";
inline constexpr std::string_view symbol_key = "a symbol or private name property key";
inline constexpr std::string_view too_many_caches = "too many property lookup caches";
inline constexpr std::string_view shape_prototype = "an object literal shape with another prototype";
inline constexpr std::string_view too_many_shapes = "too many object shapes";
inline constexpr std::string_view short_heap_string = "a heap string short enough to be a small string";
inline constexpr std::string_view too_many_strings = "too many strings";
inline constexpr std::string_view object_constant = "an object constant that is not a RegExp or template literal's";
inline constexpr std::string_view too_many_objects = "too many object constants";
inline constexpr std::string_view not_template_object = "an array constant that is not a template object";
inline constexpr std::string_view used_regexp = "a RegExp literal that was used";
// What a caller reports for the export's text-less refusal.
inline constexpr std::string_view already_evaluated = "the script was already evaluated";
// Import stops: the record is not an export's output.
inline constexpr std::string_view needs_own_executable = "an exported script has its own executable";
inline constexpr std::string_view position_outside = "a compiled script position outside its table";
inline constexpr std::string_view shape_transition = "Should perform GC here";
inline constexpr std::string_view shape_index = "ObjectShape index is a non-zero u31";
}

// Which of its forms a string reference takes.
enum class CompiledStringKind : uint8_t { Inline = 0, Listed = 1, None = 2 };

// A string: the seven payload bytes of a small string (inline, in the low 56 bits), a position
// in the record's string list (listed), or nothing (only where a name is optional).
struct CompiledStringRef {
    CompiledStringKind kind { CompiledStringKind::None };
    uint64_t payload { 0 };
    bool operator==(CompiledStringRef const&) const = default;
};

// One listed string, always longer than 7 bytes: valid UTF-8, or WTF-8 holding a lone surrogate.
struct CompiledString {
    std::string bytes;
    bool wtf8 { false };
    bool operator==(CompiledString const&) const = default;
};

// A property key: a string (kinds 0 and 1 as a string reference) or an integer key (kind 2, the
// 56-bit payload of the integer value).
enum class CompiledKeyKind : uint8_t { Inline = 0, Listed = 1, Integer = 2 };
struct CompiledKey {
    CompiledKeyKind kind { CompiledKeyKind::Inline };
    uint64_t payload { 0 };
    bool operator==(CompiledKey const&) const = default;
};

// One object-literal shape: its keys in order, over a null prototype or the realm's
// %Object.prototype%; `high_bit_clear` carries bit 31 of the shape word inverted.
struct CompiledShape {
    std::vector<CompiledKey> keys;
    bool null_prototype { false };
    bool high_bit_clear { false };
    bool operator==(CompiledShape const&) const = default;
};

// One constant value. The payload is the inline payload (56 bits) for Boolean, Integer, SmallF64
// and SmallBigInt, the f64 bits for Number, the string reference's payload for String (with
// `string_kind`), and a list position for BigInt (the record's `bigints`) and Object. Empty is
// the absent value some constant tables hold.
enum class CompiledConstantKind : uint8_t {
    Undefined = 0,
    Null = 1,
    Boolean = 2,
    String = 3,
    Integer = 4,
    SmallF64 = 5,
    Number = 6,
    SmallBigInt = 7,
    BigInt = 8,
    Object = 9,
    Empty = 10,
};
struct CompiledConstant {
    CompiledConstantKind kind { CompiledConstantKind::Undefined };
    CompiledStringKind string_kind { CompiledStringKind::None };
    uint64_t payload { 0 };
    bool operator==(CompiledConstant const&) const = default;
};

// A heap BigInt's sign and magnitude digits (least significant first, none for zero).
struct CompiledBigInt {
    bool negative { false };
    std::vector<uint64_t> digits;
    bool operator==(CompiledBigInt const&) const = default;
};

enum class CompiledObjectKind : uint8_t { RegExp = 0, Template = 1, ObjectPrototype = 2, FunctionPrototype = 3 };
// One object constant: a RegExp literal (flags and pattern), a template object (cooked entries
// String or Undefined, raw entries String, of equal counts), or one of the realm's two prototypes.
struct CompiledObject {
    CompiledObjectKind kind { CompiledObjectKind::ObjectPrototype };
    uint8_t flags { 0 };
    CompiledStringRef pattern;
    std::vector<CompiledConstant> cooked;
    std::vector<CompiledConstant> raw;
    bool operator==(CompiledObject const&) const = default;
};

// Table entries with their executables as optional positions in the record's executable list;
// every other field is the heap record's, copied unchanged (their executable fields stay none).
struct CompiledFunction {
    FunctionExpressionRecord fields;
    std::optional<uint32_t> executable;
};
struct CompiledArrow {
    ArrowFunctionRecord fields;
    std::optional<uint32_t> executable;
};
struct CompiledClass {
    bool has_parent { false };
    std::optional<uint32_t> field_initializer;
};

// One executable. `code` (the instruction bytes with their 8 padding bytes) and `switch_tables`
// are the source executable's own buffers.
struct CompiledExecutable {
    std::shared_ptr<CodeBytes const> code;
    // Positions in the record's cache keys, one per property-name entry.
    std::vector<uint32_t> caches;
    std::vector<CompiledConstant> constants;
    std::vector<CompiledConstant> wide_constants;
    // Positions in the record's shapes, one per object-literal shape.
    std::vector<uint32_t> shapes;
    std::vector<CompiledFunction> functions;
    std::vector<CompiledArrow> arrows;
    std::vector<CompiledClass> classes;
    // Per binding site: the first constant identical to its name, 0xFFFF for none.
    std::vector<uint16_t> site_names;
    std::shared_ptr<std::vector<SwitchTableRecord> const> switch_tables;
    std::optional<uint32_t> field_initializer_link;
    std::optional<uint16_t> argument_push_count;
    uint8_t environment_requirement { 0 };
};

// The exported record. Executables stand after every executable they refer to; the script's own
// executable is the last one. Immutable once made; shared between threads by `shared_ptr`.
struct CompiledScript {
    // The text of the script's source record; none when the record has none.
    std::optional<std::string> source_text;
    std::vector<CompiledString> strings;
    std::vector<CompiledKey> keys;
    std::vector<CompiledShape> shapes;
    std::vector<CompiledBigInt> bigints;
    std::vector<CompiledObject> objects;
    std::vector<CompiledExecutable> executables;
    // The script record's declaration lists, in their order.
    std::vector<ScriptLexicalName> lexical_declarations;
    std::vector<std::string> var_names;
    std::vector<std::string> function_names;
    std::vector<std::string> declared_var_names;
    std::vector<std::string> hoisted_function_names;
    bool is_strict { false };
};

// Exports a parsed script of `agent`'s heap, which it only reads. The error is one of the fixed
// texts above, or empty when the script was evaluated already (it holds no executable any more).
base::Result<CompiledScript, std::string_view> export_compiled_script(Agent& agent, ScriptIndex script);

// Rebuilds `record` in `agent`'s heap against `realm` (the realm of the running execution context,
// which the caller has pushed) and answers the new script record, not yet evaluated. The record
// must be an export's output or a decoded byte form (`compiled_script_bytes.h`); anything else
// stops the engine. Starts no collection.
ScriptIndex import_compiled_script(
    Agent& agent, RealmIndex realm, CompiledScript const& record, uint64_t host_defined = 0);

}
