/*
 * Implements the RegExp constructor, RegExp.escape and the ordinary members of RegExp.prototype,
 * and exports them as a table of named behaviours. Flags and source come from the object's heap
 * record when it is a real RegExp; other objects are either refused or read through their
 * properties. Such reads and string conversions can run script, so values needed afterwards are
 * rooted first and errors are passed up at once. A separate check tells whether a RegExp still has
 * the built-in exec and flag getters, in which case callers may skip the property lookups and work
 * from the record.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_prototype.h"

#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_core.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_prototype.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

PropertyKey key(Agent& agent, std::string_view text) { return property_key_from_str(agent.heap, text); }

Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

// Compares with the prototype of the running realm only, so the RegExp.prototype of another realm
// isn't recognised here.
bool is_realm_regexp_prototype(Agent& agent, Value value)
{
    return value == intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::RegExp);
}

// Shared body of the single-flag getters. The order of the cases matters: a RegExp answers from
// its record, the realm's prototype, which is no RegExp itself, gives undefined, and everything
// else is a TypeError.
JsResult<Value> flag_getter(Agent& agent, Value this_value, uint8_t bit)
{
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::not_an_object);
    }
    if (is_regexp_object(this_value)) {
        return Value::boolean(agent.heap.regexps[regexp_index(this_value)].flags & bit);
    }
    if (is_realm_regexp_prototype(agent, this_value)) {
        return Value::undefined();
    }
    return type_error(agent, regexp_texts::not_a_regexp_object);
}

// Each flag gets a function of its own, not one shared function with a parameter, because the
// behaviour table needs an address per getter and regexp_is_pristine compares those addresses to
// recognise the built-in ones.
#define OZMIN_VM_REGEXP_FLAG_GETTER(name, bit)                                                                         \
    JsResult<Value> name(Agent& agent, Value this_value, ArgumentsList) { return flag_getter(agent, this_value, bit); }
OZMIN_VM_REGEXP_FLAG_GETTER(get_global, regexp_flags::global)
OZMIN_VM_REGEXP_FLAG_GETTER(get_ignore_case, regexp_flags::ignore_case)
OZMIN_VM_REGEXP_FLAG_GETTER(get_multiline, regexp_flags::multiline)
OZMIN_VM_REGEXP_FLAG_GETTER(get_dot_all, regexp_flags::dot_all)
OZMIN_VM_REGEXP_FLAG_GETTER(get_unicode, regexp_flags::unicode)
OZMIN_VM_REGEXP_FLAG_GETTER(get_sticky, regexp_flags::sticky)
OZMIN_VM_REGEXP_FLAG_GETTER(get_has_indices, regexp_flags::has_indices)
OZMIN_VM_REGEXP_FLAG_GETTER(get_unicode_sets, regexp_flags::unicode_sets)
#undef OZMIN_VM_REGEXP_FLAG_GETTER

// ECMA-262 get RegExp.prototype.flags.
JsResult<Value> get_flags(Agent& agent, Value this_value, ArgumentsList)
{
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::value_is_not_object);
    }
    // Each property read below can run a script's getter and so a collection, so the object is
    // fetched again from its root on every turn.
    Rooted<Value> rooted(agent.scoped_roots, this_value);
    struct Flag {
        std::string_view name;
        char letter;
    };
    // The table order is both the order in which the properties are read, which a script can
    // observe, and the order of the letters in the result: an object with truthy sticky and global
    // gives "gy".
    constexpr Flag flags[] = { { "hasIndices", 'd' }, { "global", 'g' }, { "ignoreCase", 'i' }, { "multiline", 'm' },
        { "dotAll", 's' }, { "unicode", 'u' }, { "unicodeSets", 'v' }, { "sticky", 'y' } };
    std::string text;
    for (auto const& flag : flags) {
        // Goes through the property and not the record, so a getter overridden on a subclass or
        // instance counts. An exception from it ends the loop and no partial text is returned.
        Value value = OZMIN_TRY(get(agent, *Object::try_from(rooted.get()), key(agent, flag.name)));
        if (to_boolean(agent, value)) {
            text += flag.letter;
        }
    }
    return detail::string_of_text(agent, text);
}

// ECMA-262 EscapeRegExpPattern: "/" and the line terminators escaped, so that the text between
// two slashes reads back as the same pattern.
Value escape_regexp_pattern(Agent& agent, Value source)
{
    std::string_view bytes = string_bytes(agent.heap, source);
    // An empty pattern between two slashes would read as a line comment, so it is written as an
    // empty group.
    if (bytes.empty()) {
        return agent.heap.string_from_str("(?:)");
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    // Tracks whether the position is inside a character class, where a slash doesn't end a literal
    // and may stay bare.
    bool in_class = false;
    for (size_t at = 0; at < bytes.size();) {
        size_t width = wtf8_width(uint8_t(bytes[at]));
        uint32_t c = wtf8_decode_at(bytes, at);
        // A backslash as the very last byte has nothing to pair with; it falls through to the
        // switch below and is copied as it is.
        if (c == '\\' && at + 1 < bytes.size()) {
            // An escape goes through whole, its character unescaped.
            out += '\\';
            at += 1;
            size_t next_width = wtf8_width(uint8_t(bytes[at]));
            uint32_t next = wtf8_decode_at(bytes, at);
            // The backslash is already in the output, so these cases add only what follows it: a
            // backslash before a raw line feed comes out as \n, without a second backslash. The
            // default copies the character unchanged, so an escaped slash isn't escaped twice.
            switch (next) {
            case 0x0A:
                out += 'n';
                break;
            case 0x0D:
                out += 'r';
                break;
            case 0x2028:
                out += "u2028";
                break;
            case 0x2029:
                out += "u2029";
                break;
            default:
                wtf8_append(out, bytes.substr(at, next_width));
            }
            at += next_width;
            continue;
        }
        switch (c) {
        case '/':
            // a/b becomes a\/b, while [/] stays [/].
            out += in_class ? "/" : "\\/";
            break;
        case '[':
            in_class = true;
            out += '[';
            break;
        case ']':
            in_class = false;
            out += ']';
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0D:
            out += "\\r";
            break;
        case 0x2028:
            out += "\\u2028";
            break;
        case 0x2029:
            out += "\\u2029";
            break;
        default:
            wtf8_append(out, bytes.substr(at, width));
        }
        at += width;
    }
    return detail::string_of_text(agent, out);
}

// The record holds the pattern as given; escaping happens on each read. The realm's prototype
// answers with the same text as an empty pattern.
JsResult<Value> get_source(Agent& agent, Value this_value, ArgumentsList)
{
    if (is_regexp_object(this_value)) {
        Value source = agent.heap.regexps[regexp_index(this_value)].source;
        return escape_regexp_pattern(agent, source);
    }
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::not_an_object);
    }
    if (is_realm_regexp_prototype(agent, this_value)) {
        return agent.heap.string_from_str("(?:)");
    }
    return type_error(agent, regexp_texts::source_of_other_object);
}

// Calls the built-in matcher directly and doesn't look up an "exec" property. A subclass whose
// exec calls super.exec therefore ends here and doesn't call itself again.
JsResult<Value> exec(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!is_regexp_object(this_value)) {
        if (!this_value.is_object()) {
            return not_an_object_error(agent, this_value);
        }
        return type_error(agent, regexp_texts::expected_regexp);
    }
    // Converting the argument can run a script's toString, so the RegExp is rooted before it.
    Rooted<Value> rooted(agent.scoped_roots, this_value);
    Value string = OZMIN_TRY(detail::argument_string(agent, arguments.get(0)));
    return regexp_builtin_exec(agent, rooted.get(), string);
}

// Accepts any object, unlike exec, since the fallback goes through regexp_exec, where an object
// may supply its own exec.
JsResult<Value> test(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::not_an_object);
    }
    Rooted<Value> rooted(agent.scoped_roots, this_value);
    Value string = OZMIN_TRY(detail::argument_string(agent, arguments.get(0)));
    // Checked after the argument's conversion, because that can run script which replaces exec or
    // a flag getter; an answer taken earlier could be stale. The shortcut gives just a yes or no,
    // while the general path yields a match result of which only null or not null is used.
    if (regexp_is_pristine(agent, rooted.get())) {
        bool matched = OZMIN_TRY(regexp_builtin_test(agent, rooted.get(), string));
        return Value::boolean(matched);
    }
    Value result = OZMIN_TRY(regexp_exec(agent, rooted.get(), string));
    return Value::boolean(!result.is_null());
}

// A RegExp prints from its record; any other object prints from its "source" and "flags"
// properties, so { source: 'a', flags: 'g' } gives /a/g.
JsResult<Value> to_string_method(Agent& agent, Value this_value, ArgumentsList)
{
    if (!this_value.is_object()) {
        return not_an_object_error(agent, this_value);
    }
    if (is_regexp_object(this_value)) {
        // DEVIATION: a RegExp's text comes from its record, not from its "source" and "flags"
        // properties, so that overriding them does not change what it prints.
        auto const& record = agent.heap.regexps[regexp_index(this_value)];
        // Copied out before the escaping, which makes a new heap string; the record reference
        // isn't used after that call.
        uint8_t flags = record.flags;
        Value escaped = escape_regexp_pattern(agent, record.source);
        std::string out = "/";
        wtf8_append(out, string_bytes(agent.heap, escaped));
        out += '/';
        out += regexp_flags_text(flags);
        return detail::string_of_text(agent, out);
    }
    Rooted<Value> rooted(agent.scoped_roots, this_value);
    Value source = OZMIN_TRY(get(agent, *Object::try_from(rooted.get()), key(agent, "source")));
    Value source_text = OZMIN_TRY(detail::argument_string(agent, source));
    // Reading and converting "flags" can run script, so the source text is rooted meanwhile.
    // Source is read and converted in full before flags is touched, an order that getters can
    // observe.
    Rooted<Value> rooted_source(agent.scoped_roots, source_text);
    Value flags = OZMIN_TRY(get(agent, *Object::try_from(rooted.get()), key(agent, "flags")));
    Value flags_text = OZMIN_TRY(detail::argument_string(agent, flags));
    std::string out = "/";
    Value local_source = rooted_source.get();
    wtf8_append(out, string_bytes(agent.heap, local_source));
    out += '/';
    wtf8_append(out, string_bytes(agent.heap, flags_text));
    return detail::string_of_text(agent, out);
}

// Annex B RegExp.prototype.compile ( pattern, flags ).
JsResult<Value> compile(Agent& agent, Value this_value, ArgumentsList arguments)
{
    // Changes the RegExp in place, so every reference to it sees the new pattern. After
    // r.compile('b', 'i') a former /a/g reads b and i, with lastIndex back at 0.
    if (!is_regexp_object(this_value)) {
        return type_error(agent, regexp_texts::compile_on_other_object);
    }
    Value pattern = arguments.get(0);
    if (is_regexp_object(pattern)) {
        // A RegExp pattern brings its own flags, so a second argument other than undefined is a
        // TypeError and not an override, unlike in the constructor.
        if (!arguments.get(1).is_undefined()) {
            return type_error(agent, regexp_texts::compile_flags_with_regexp);
        }
        // Takes pattern and flag bits from the record, so properties overridden on the other
        // RegExp have no effect and no flag text has to be parsed.
        auto const& record = agent.heap.regexps[regexp_index(pattern)];
        return regexp_initialize(agent, this_value, record.source, Value::undefined(), record.flags);
    }
    return regexp_initialize(agent, this_value, pattern, arguments.get(1));
}

// ECMA-262 IsRegExp ( argument ) is the String built-ins'.
JsResult<Value> regexp_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    Value pattern = arguments.get(0);
    Value flags = arguments.get(1);
    // is_regexp below can run script through a Symbol.match getter, so all three inputs are rooted
    // before it.
    Rooted<Value> rooted_pattern(agent.scoped_roots, pattern);
    Rooted<Value> rooted_flags(agent.scoped_roots, flags);
    Rooted<Value> rooted_target(agent.scoped_roots, new_target);
    bool pattern_is_regexp = OZMIN_TRY(is_regexp(agent, pattern));
    // No new target means a plain call, RegExp(x) without new. Only then may the pattern itself be
    // returned: RegExp(r) === r holds, while new RegExp(r) makes a copy.
    if (rooted_target.get().is_empty() || rooted_target.get().is_undefined()) {
        rooted_target.set(regexp_constructor_intrinsic(agent));
        if (pattern_is_regexp && rooted_flags.get().is_undefined()) {
            Value constructor
                = OZMIN_TRY(get(agent, *Object::try_from(rooted_pattern.get()), key(agent, "constructor")));
            // The shortcut needs the pattern's "constructor" to be this very RegExp; a pattern
            // from a subclass normally fails the comparison and gets copied.
            if (constructor == rooted_target.get()) {
                return rooted_pattern.get();
            }
        }
    }
    // p and f are the pattern and flags to initialise with. flag_bits is set only when flags are
    // taken over from a RegExp's record; f then stays undefined.
    Rooted<Value> p(agent.scoped_roots, Value::undefined());
    Rooted<Value> f(agent.scoped_roots, Value::undefined());
    std::optional<uint8_t> flag_bits;
    // A real RegExp is read from its record, without running getters. For /ab/gi with 'y' only the
    // pattern is taken and the flags are just y.
    if (is_regexp_object(rooted_pattern.get())) {
        auto const& record = agent.heap.regexps[regexp_index(rooted_pattern.get())];
        p.set(record.source);
        if (rooted_flags.get().is_undefined()) {
            flag_bits = record.flags;
        } else {
            f.set(rooted_flags.get());
        }
    } else if (pattern_is_regexp) {
        // An object that merely counts as a RegExp, for example through a truthy Symbol.match,
        // supplies its source through properties. Its "flags" is read only when no flags argument
        // was given.
        Value source = OZMIN_TRY(get(agent, *Object::try_from(rooted_pattern.get()), key(agent, "source")));
        p.set(source);
        if (rooted_flags.get().is_undefined()) {
            Value pattern_flags = OZMIN_TRY(get(agent, *Object::try_from(rooted_pattern.get()), key(agent, "flags")));
            f.set(pattern_flags);
        } else {
            f.set(rooted_flags.get());
        }
    } else {
        p.set(rooted_pattern.get());
        f.set(rooted_flags.get());
    }
    // The object is allocated after pattern and flags are settled, so an exception from one of the
    // reads above leaves no half-made RegExp. It is made for the new target, which may be a
    // subclass.
    Value object = OZMIN_TRY(regexp_alloc(agent, rooted_target.get()));
    return regexp_initialize(agent, object, p.get(), f.get(), flag_bits);
}

// Writes exactly the given number of lowercase digits, highest first and padded with zeros; higher
// bits are dropped. 0x2028 with 4 digits uses shifts 12, 8, 4 and 0 and gives "2028".
void append_hex(std::string& out, uint32_t value, int digits)
{
    static constexpr char hex[] = "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += hex[(value >> shift) & 0xF];
    }
}

// ECMA-262 RegExp.escape ( S ).
JsResult<Value> escape(Agent& agent, Value, ArgumentsList arguments)
{
    Value string = arguments.get(0);
    // The argument isn't converted: a number is a TypeError, not its text.
    if (!string.is_string()) {
        return type_error(agent, regexp_texts::escape_expected_string);
    }
    std::string_view bytes = string_bytes(agent.heap, string);
    std::string out;
    constexpr std::string_view syntax = "^$\\.*+?()[]{}|/";
    constexpr std::string_view other_punctuators = ",-=<>#&!%:;@~'`\"";
    for (size_t at = 0; at < bytes.size();) {
        size_t width = wtf8_width(uint8_t(bytes[at]));
        uint32_t c = wtf8_decode_at(bytes, at);
        bool ascii_alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // A leading letter or digit is written in hex so that it can't merge with an escape that
        // stands before it in a larger pattern: pasted after \1, a plain 0 would read as \10.
        // Later ones stay, so 'foo' gives \x66oo.
        if (at == 0 && ascii_alphanumeric) {
            out += "\\x";
            append_hex(out, c, 2);
        } else if (c < 128 && syntax.find(char(c)) != std::string_view::npos) {
            out += '\\';
            out += char(c);
        } else if (c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D) {
            out += '\\';
            // Indexes the letters by distance from the tab: 0x0A is 1 and gives n, 0x0D is 4 and
            // gives r. The condition above keeps the index within 0 to 4.
            out += "tnvfr"[c - 0x09];
        } else if ((c < 128 && other_punctuators.find(char(c)) != std::string_view::npos) || c == 0x20 || c == 0x85
            || c == 0xA0) {
            out += "\\x";
            append_hex(out, c, 2);
        } else if (c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
            || c == 0x205F || c == 0x3000 || c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // Besides wide spaces and line separators this takes lone surrogates. A proper pair
            // decodes to one value above 0xFFFF and is copied whole below, so four digits are
            // enough here.
            out += "\\u";
            append_hex(out, c, 4);
        } else {
            out.append(bytes.substr(at, width));
        }
        at += width;
    }
    return detail::string_of_text(agent, out);
}

}

// Tells whether matching by the record alone gives what the property lookups would. Returns the
// record's index if so; a value that isn't a RegExp, or one whose exec or flag getters resolve to
// something else, gives nothing. The answer holds only until script runs again, so callers should
// ask after their last conversion.
std::optional<RegExpIndex> regexp_is_pristine(Agent& agent, Value value)
{
    if (!is_regexp_object(value)) {
        return std::nullopt;
    }
    auto object = *Object::try_from(value);
    auto exec_found = object.try_get(agent, key(agent, "exec"), 0);
    // exec must be a plain data property holding the intrinsic itself. A subclass method or an own
    // property is found first and fails the comparison.
    if (exec_found.code != TryGetResult::Code::Value || !(exec_found.payload == regexp_exec_intrinsic(agent))) {
        return std::nullopt;
    }
    struct Getter {
        std::string_view name;
        RegularBehaviour behaviour;
    };
    // "flags" alone isn't enough: its built-in getter reads the eight others as properties, so one
    // replaced getter could change the text. A new flag needs an entry here as well as in
    // get_flags.
    Getter const getters[] = { { "flags", get_flags }, { "hasIndices", get_has_indices }, { "global", get_global },
        { "ignoreCase", get_ignore_case }, { "multiline", get_multiline }, { "dotAll", get_dot_all },
        { "unicode", get_unicode }, { "unicodeSets", get_unicode_sets }, { "sticky", get_sticky } };
    for (auto const& getter : getters) {
        auto found = object.try_get(agent, key(agent, getter.name), 0);
        // Only an accessor whose getter is a built-in function goes on, since the payload's index
        // is used to look into the table of built-in functions next.
        if (found.code != TryGetResult::Code::Get || found.payload.tag() != ValueTag::BuiltinFunction) {
            return std::nullopt;
        }
        auto const& function = agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(found.payload.index())];
        if (function.has_constructor_behaviour || function.behaviour != getter.behaviour) {
            return std::nullopt;
        }
    }
    return regexp_index(value);
}

// Getters are listed under their name with "get " in front. The constructor has an empty owner, no
// ordinary behaviour and its function in the fourth slot. The array is static, so the returned
// span stays valid after the call.
std::span<NamedBehaviour const> regexp_prototype_behaviours()
{
    // clang-format off
    static constexpr NamedBehaviour behaviours[] = {
        { "RegExp.prototype", "exec", exec }, { "RegExp.prototype", "get dotAll", get_dot_all },
        { "RegExp.prototype", "get flags", get_flags }, { "RegExp.prototype", "get global", get_global },
        { "RegExp.prototype", "get hasIndices", get_has_indices }, { "RegExp.prototype", "get ignoreCase", get_ignore_case },
        { "RegExp.prototype", "get source", get_source }, { "RegExp.prototype", "get sticky", get_sticky },
        { "RegExp.prototype", "test", test }, { "RegExp.prototype", "toString", to_string_method },
        { "RegExp.prototype", "get unicode", get_unicode }, { "RegExp.prototype", "get unicodeSets", get_unicode_sets },
        { "RegExp.prototype", "get multiline", get_multiline }, { "RegExp.prototype", "compile", compile },
        { "RegExp", "escape", escape }, { "", "RegExp", nullptr, regexp_constructor },
    };
    // clang-format on
    return behaviours;
}

}
