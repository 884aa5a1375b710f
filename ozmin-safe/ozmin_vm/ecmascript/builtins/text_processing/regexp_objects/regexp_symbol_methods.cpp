/*
 * Runs the RegExp.prototype methods keyed by symbols, and the next method of the iterator that
 * matchAll makes. Match, replace and split first turn the subject into a string, then ask whether
 * the RegExp is pristine; if it is and its flags and other conditions fit, they take positions
 * straight from the matcher, otherwise they follow the ECMA-262 steps through regexp_exec and
 * property reads that may run script. Between exec calls the state lives in the RegExp's
 * lastIndex, so loops set it first and must move it past empty matches. Calls may run script or
 * move heap records, so values needed afterwards are held in Rooted or RootedVector. Positions
 * count UTF-16 units, while the text being built is held as bytes.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_symbol_methods.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iterator_result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_core.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_prototype.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_iterator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// RegExp's refusals in SpeciesConstructor keep its own texts.
constexpr SpeciesConstructorTexts regexp_species_texts {
    regexp_texts::not_an_object,
    regexp_texts::species_not_constructor,
};

// Limit on the text a replace builds, in bytes and not UTF-16 units. append_checked compares it
// after adding a replacement, so a text of exactly this size still passes and one byte more is a
// RangeError.
constexpr uint64_t max_built_bytes = 0x3FFFFFFF;

PropertyKey key(Agent& agent, std::string_view text) { return property_key_from_str(agent.heap, text); }

// The Thrown converts to a JsResult, so a caller ends its method by returning this call; calling
// it without return would let the method run on.
Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

// The result of try_from is dereferenced unchecked, so `object` must be an object: callers pass a
// `this` they have tested, a constructed object or an exec result that is not null. The read may
// run a getter, so unrooted values must not be used after it.
JsResult<Value> get_of(Agent& agent, Value object, std::string_view name)
{
    return get(agent, *Object::try_from(object), key(agent, name));
}

// Same precondition as get_of. The index becomes an integer key directly, without making a string
// of its digits.
JsResult<Value> get_index(Agent& agent, Value object, uint64_t index)
{
    return get(agent, *Object::try_from(object), PropertyKey::integer(int64_t(index)));
}

// ToString ( Get ( rx, "flags" ) ) as bytes.
JsResult<std::string> flags_of(Agent& agent, Value regexp)
{
    Value flags = OZMIN_TRY(get_of(agent, regexp, "flags"));
    Value text = OZMIN_TRY(detail::argument_string(agent, flags));
    // The bytes are copied out of the heap, so callers can go on searching the flags after later
    // calls have run script or moved records.
    return std::string(string_bytes(agent.heap, text));
}

// The matched text of an exec result: ToString ( Get ( result, "0" ) ), and when it is empty
// lastIndex moves on by one character (ECMA-262 RegExp.prototype [ %Symbol.match% ] and the
// others' loops).
JsResult<Value> matched_text_advancing(
    Agent& agent, Rooted<Value>& regexp, Rooted<Value>& string, Value result, bool full_unicode)
{
    // `result` is read once, here, before anything else can run script; callers that need it
    // afterwards must keep it rooted themselves.
    Value matched = OZMIN_TRY(get_index(agent, result, 0));
    Value text = OZMIN_TRY(detail::argument_string(agent, matched));
    if (string_utf16_length(agent.heap, text) == 0) {
        // Reading lastIndex and converting it can both run script, so the text is rooted across
        // them and read back at the end.
        Rooted<Value> rooted_text(agent.scoped_roots, text);
        Value last_index = OZMIN_TRY(get_of(agent, regexp.get(), "lastIndex"));
        uint64_t this_index = OZMIN_TRY(to_length(agent, last_index));
        // Without this step a global loop would find the same empty match forever. With lastIndex
        // 3 the next attempt starts at 4, or at 5 when full_unicode is set and units 3 and 4 form
        // a surrogate pair.
        OZMIN_TRY_VOID(
            set_last_index(agent, regexp.get(), advance_string_index(agent, string.get(), this_index, full_unicode)));
        return rooted_text.get();
    }
    return text;
}

// ECMA-262 RegExp.prototype [ %Symbol.match% ] ( string ).
JsResult<Value> symbol_match(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::not_an_object);
    }
    Rooted<Value> rx(agent.scoped_roots, this_value);
    // The conversion may run script that alters the RegExp, so it has to come before the pristine
    // test; a test made earlier could be out of date by the time the fast path relies on it.
    Value s = OZMIN_TRY(detail::argument_string(agent, arguments.get(0)));
    Rooted<Value> string(agent.scoped_roots, s);
    if (auto pristine = regexp_is_pristine(agent, rx.get())) {
        uint8_t flags = agent.heap.regexps[*pristine].flags;
        // A sticky RegExp needs each match to begin exactly where the last one ended, so it is
        // left to the exec loop below.
        if (flags & regexp_flags::global && !(flags & regexp_flags::sticky)) {
            // OPTIMIZATION: the matches straight from the matcher, lastIndex left at 0 as the
            // final failing exec would leave it.
            OZMIN_TRY_VOID(set_last_index(agent, rx.get(), 0));
            (void)OZMIN_TRY(regexp_program(agent, *pristine));
            // The program's compilation may have moved records: the index is read again.
            RegExpIndex regexp = RegExpIndex::from_u32(rx.get().index());
            // An empty optional means this shortcut gave no answer, and the ranges are then
            // collected in the general way.
            if (auto found = OZMIN_TRY(regexp_literal_match_array(agent, regexp, string.get()))) {
                return *found;
            }
            std::vector<PieceRange> ranges;
            OZMIN_TRY_VOID(regexp_collect_match_ranges(agent, regexp, string.get(), ranges));
            // No match gives null and not an empty array, the same answer as the exec loop gives.
            if (ranges.empty()) {
                return Value::null();
            }
            return array_of_string_pieces(
                agent, string.get(), ranges, regexp_subject_units(agent, regexp, string.get()));
        }
    }
    // Here the flags come from the "flags" property and not from the heap record, since an own
    // property or a changed getter must be seen.
    auto flags = OZMIN_TRY(flags_of(agent, rx.get()));
    // Without 'g' the exec result is handed back as it is, with its captures and index, or null.
    // lastIndex is not reset on this path, so a sticky RegExp starts from where it stood.
    if (flags.find('g') == std::string::npos) {
        return regexp_exec(agent, rx.get(), string.get());
    }
    bool full_unicode = flags.find('u') != std::string::npos || flags.find('v') != std::string::npos;
    OZMIN_TRY_VOID(set_last_index(agent, rx.get(), 0));
    RootedVector<Value> texts(agent.scoped_roots);
    while (true) {
        // A replaced exec may never return null, so each turn takes a step, and a failure there
        // leaves the loop.
        OZMIN_TRY_VOID(agent.take_step());
        Value result = OZMIN_TRY(regexp_exec(agent, rx.get(), string.get()));
        if (result.is_null()) {
            if (texts.empty()) {
                return Value::null();
            }
            return array_create_or_oom(agent, texts.elements());
        }
        Value text = OZMIN_TRY(matched_text_advancing(agent, rx, string, result, full_unicode));
        // Growth is checked before the push, so a refusal comes back as a failed result before the
        // list gets larger.
        OZMIN_TRY_VOID(check_growth(agent, texts.size(), 8));
        texts.push_back(text);
    }
}

// ECMA-262 RegExp.prototype [ %Symbol.search% ] ( string ).
JsResult<Value> symbol_search(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::not_an_object);
    }
    Rooted<Value> rx(agent.scoped_roots, this_value);
    Value s = OZMIN_TRY(detail::argument_string(agent, arguments.get(0)));
    Rooted<Value> string(agent.scoped_roots, s);
    // The old lastIndex is kept as the raw value, whatever its type, since it has to be put back
    // unchanged.
    Value previous = OZMIN_TRY(get_of(agent, rx.get(), "lastIndex"));
    Rooted<Value> rooted_previous(agent.scoped_roots, previous);
    // SameValue tells -0 from 0, so a lastIndex of -0 is also overwritten with 0 and later
    // restored. When it is already 0 the write is skipped, which matters if the property cannot be
    // written.
    if (!same_value(agent, previous, Value::integer(0))) {
        OZMIN_TRY_VOID(set_last_index(agent, rx.get(), 0));
    }
    Value result = OZMIN_TRY(regexp_exec(agent, rx.get(), string.get()));
    Rooted<Value> rooted_result(agent.scoped_roots, result);
    Value current = OZMIN_TRY(get_of(agent, rx.get(), "lastIndex"));
    // Search leaves lastIndex as it found it. For /b/g on "abc" with lastIndex 5: it is set to 0,
    // exec finds index 1 and leaves 2, 5 is written back and 1 is returned.
    if (!same_value(agent, current, rooted_previous.get())) {
        auto object = *Object::try_from(rx.get());
        // The write goes through internal_set because the old value may not be an integer, for
        // example a string. A refused write is reported as false and has to be turned into a
        // TypeError here.
        bool written = OZMIN_TRY(object.internal_set(agent, key(agent, "lastIndex"), rooted_previous.get(), rx.get()));
        if (!written) {
            return type_error(agent, regexp_texts::could_not_set_last_index);
        }
    }
    if (rooted_result.get().is_null()) {
        return Value::integer(-1);
    }
    // "index" is returned without conversion, so an exec replaced by script can make search return
    // something other than a number.
    return get_of(agent, rooted_result.get(), "index");
}

// ECMA-262 RegExp.prototype [ %Symbol.matchAll% ] ( string ).
JsResult<Value> symbol_match_all(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::this_is_not_an_object);
    }
    Rooted<Value> rx(agent.scoped_roots, this_value);
    Value s = OZMIN_TRY(detail::argument_string(agent, arguments.get(0)));
    Rooted<Value> string(agent.scoped_roots, s);
    // The species lookup, the flags read, the construction and the lastIndex read can all be
    // observed by script, so their order must stay as it is.
    Value constructor
        = OZMIN_TRY(species_constructor(agent, rx.get(), regexp_constructor_intrinsic(agent), regexp_species_texts));
    Rooted<Value> rooted_constructor(agent.scoped_roots, constructor);
    auto flags = OZMIN_TRY(flags_of(agent, rx.get()));
    Value flags_value = detail::string_of_text(agent, flags);
    Value construct_arguments[2] = { rx.get(), flags_value };
    Value matcher = OZMIN_TRY(construct(agent, rooted_constructor.get(), ArgumentsList(construct_arguments, 2)));
    Rooted<Value> rooted_matcher(agent.scoped_roots, matcher);
    // The new matcher takes over the lastIndex of rx, so iteration begins where rx stood, and the
    // iterator then advances the matcher and not rx.
    Value last_index_value = OZMIN_TRY(get_of(agent, rx.get(), "lastIndex"));
    uint64_t last_index = OZMIN_TRY(to_length(agent, last_index_value));
    OZMIN_TRY_VOID(set_last_index(agent, rooted_matcher.get(), last_index));
    Object iterator = ordinary_create_from_kind(agent, ProtoIntrinsics::RegExpStringIterator, std::nullopt);
    // The reference into the heap table is taken after the last call that could run script or
    // allocate, and the fields are filled straight away. A call put between these lines could
    // leave it dangling.
    auto& record = agent.heap.regexp_string_iterators[RegExpStringIteratorIndex::from_u32(iterator.index())];
    record.iterating_regexp = rooted_matcher.get();
    record.iterated_string = string.get();
    // Both booleans are fixed from the flags text read above. The iterator does not ask the
    // matcher for its flags again, even if script changes them between two calls of next.
    record.global = flags.find('g') != std::string::npos;
    record.full_unicode = flags.find('u') != std::string::npos || flags.find('v') != std::string::npos;
    return iterator.value();
}

// ECMA-262 %RegExpStringIteratorPrototype%.next ( ).
JsResult<Value> regexp_string_iterator_next(Agent& agent, Value this_value, ArgumentsList)
{
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::iterator_not_an_object);
    }
    if (this_value.tag() != ValueTag::RegExpStringIterator) {
        return type_error(agent, regexp_texts::not_a_regexp_string_iterator);
    }
    Rooted<Value> iterator(agent.scoped_roots, this_value);
    auto index = RegExpStringIteratorIndex::from_u32(this_value.index());
    auto const& record = agent.heap.regexp_string_iterators[index];
    // Once done is set, the regexp is not touched again: further calls keep giving undefined with
    // done true.
    if (record.done) {
        return create_iterator_result_object(agent, Value::undefined(), true);
    }
    // Everything needed is copied out of the record before exec, because exec may run script that
    // grows or moves the iterator table and so invalidates `record`.
    Rooted<Value> rx(agent.scoped_roots, record.iterating_regexp);
    Rooted<Value> string(agent.scoped_roots, record.iterated_string);
    bool global = record.global;
    bool full_unicode = record.full_unicode;
    Value match = OZMIN_TRY(regexp_exec(agent, rx.get(), string.get()));
    // Finds the record afresh through the rooted iterator, since the earlier reference cannot be
    // relied on after exec.
    auto mark_done = [&] {
        agent.heap.regexp_string_iterators[RegExpStringIteratorIndex::from_u32(iterator.get().index())].done = true;
    };
    if (match.is_null()) {
        mark_done();
        return create_iterator_result_object(agent, Value::undefined(), true);
    }
    Rooted<Value> rooted_match(agent.scoped_roots, match);
    // Without 'g' there is at most one match: the first call returns it with done false and marks
    // the iterator, so the second call ends the iteration without another exec.
    if (!global) {
        mark_done();
        return create_iterator_result_object(agent, rooted_match.get(), false);
    }
    (void)OZMIN_TRY(matched_text_advancing(agent, rx, string, rooted_match.get(), full_unicode));
    return create_iterator_result_object(agent, rooted_match.get(), false);
}

// Appends a replacement and checks the built text's size.
JsResult<void> append_checked(Agent& agent, std::string& out, Value text)
{
    size_t before = out.size();
    Value local = text;
    // Joining WTF-8 is more than joining bytes: a lead surrogate that ends one text and a trail
    // surrogate that starts the next have to become a single four-byte character.
    wtf8_append(out, string_bytes(agent.heap, local));
    if (out.size() > max_built_bytes) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, regexp_texts::invalid_string_length);
    }
    // OPTIMIZATION: the heap limit is asked each time the text enters a new 4 KiB block.
    if ((before ^ out.size()) >= 4096) {
        // The XOR of the two sizes reaches 4096 just when they differ above their low twelve bits.
        // Growing from 4090 to 4100 gives 8190 and asks; growing from 100 to 4000 stays within the
        // block and does not.
        OZMIN_TRY_VOID(agent.check_heap_allocation(out.size()));
    }
    return {};
}

// Gives the text that stands in for one match. When `functional` is false, replace_value must
// already be a string, since its bytes are read directly. `captures` holds the groups from 1 on,
// with undefined for a group that took no part.
JsResult<Value> replacement_for(Agent& agent, Rooted<Value>& string, Rooted<Value>& replace_value, bool functional,
    Value matched, uint64_t position, RootedVector<Value> const& captures, Value named_captures)
{
    Rooted<Value> rooted_matched(agent.scoped_roots, matched);
    Rooted<Value> rooted_named(agent.scoped_roots, named_captures);
    if (functional) {
        // The function gets the match, the captures, the position and the whole subject, in that
        // order. For /(\d)/ on "a1" the call is f("1", "1", 1, "a1").
        RootedVector<Value> call_arguments(agent.scoped_roots);
        call_arguments.push_back(rooted_matched.get());
        for (size_t i = 0; i < captures.size(); ++i) {
            call_arguments.push_back(captures.get(i));
        }
        call_arguments.push_back(Value::integer(int64_t(position)));
        call_arguments.push_back(string.get());
        // The groups object is passed as a last argument only when there is one, so the argument
        // count tells the function whether the result had named groups.
        if (!rooted_named.get().is_undefined()) {
            call_arguments.push_back(rooted_named.get());
        }
        Value result = OZMIN_TRY(call(agent, replace_value.get(), Value::undefined(),
            ArgumentsList(call_arguments.data(), uint32_t(call_arguments.size()))));
        return detail::argument_string(agent, result);
    }
    if (!rooted_named.get().is_undefined()) {
        // The conversion comes before the '$' test, so that a groups value of null throws its
        // TypeError even when the template has nothing to substitute.
        Value object = OZMIN_TRY(to_object(agent, rooted_named.get()));
        rooted_named.set(object);
    }
    Value local_template = replace_value.get();
    if (string_bytes(agent.heap, local_template).find('$') == std::string_view::npos) {
        return replace_value.get();
    }
    return get_substitution_with_captures(agent, rooted_matched.get(), string.get(), position, captures.elements(),
        rooted_named.get(), replace_value.get());
}

// ECMA-262 RegExp.prototype [ %Symbol.replace% ] ( string, replaceValue ).
JsResult<Value> symbol_replace(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::this_is_not_an_object);
    }
    Rooted<Value> rx(agent.scoped_roots, this_value);
    Rooted<Value> replace_value(agent.scoped_roots, arguments.get(1));
    // The subject is converted before the replacement value. Both conversions may run script, so
    // the order can be observed, and both come before the pristine test.
    Value s = OZMIN_TRY(detail::argument_string(agent, arguments.get(0)));
    Rooted<Value> string(agent.scoped_roots, s);
    uint64_t length = string_utf16_length(agent.heap, string.get());
    bool functional = is_callable(agent.heap, replace_value.get());
    if (!functional) {
        Value text = OZMIN_TRY(detail::argument_string(agent, replace_value.get()));
        replace_value.set(text);
    }
    std::string out;
    uint64_t next_source_position = 0;
    if (auto pristine = regexp_is_pristine(agent, rx.get())) {
        uint8_t flags = agent.heap.regexps[*pristine].flags;
        auto program = OZMIN_TRY(regexp_program(agent, *pristine));
        // Patterns with named groups are left to the general path, because the loop below passes
        // undefined as the named captures and would lose them.
        if (!(flags & regexp_flags::sticky) && program->group_names.empty()) {
            // OPTIMIZATION: the matches straight from the matcher; lastIndex ends as the
            // general path leaves it (0 after a global replace, untouched otherwise).
            bool global = flags & regexp_flags::global;
            if (global) {
                OZMIN_TRY_VOID(set_last_index(agent, rx.get(), 0));
            }
            // The program's compilation may have moved records: the index is read again.
            RegExpIndex regexp = RegExpIndex::from_u32(rx.get().index());
            Value local_template = replace_value.get();
            if (!functional && global && string_bytes(agent.heap, local_template).find('$') == std::string_view::npos) {
                // A replacement without '$' is itself at every match: no piece is made.
                std::vector<PieceRange> ranges;
                OZMIN_TRY_VOID(regexp_collect_match_ranges(agent, regexp, string.get(), ranges));
                // With no match the subject itself is returned and no copy is built.
                if (ranges.empty()) {
                    return string.get();
                }
                for (auto range : ranges) {
                    OZMIN_TRY_VOID(agent.take_step());
                    // For /b/g with "X" on "abcb" the ranges are 1 to 2 and 3 to 4: "a" and "X"
                    // are added, then "c" and "X", and the tail from 4 is empty, giving "aXcX".
                    if (range.start >= next_source_position) {
                        append_utf16_range(agent, out, string.get(), next_source_position, range.start);
                        OZMIN_TRY_VOID(append_checked(agent, out, replace_value.get()));
                        next_source_position = range.end;
                    }
                }
                append_utf16_range(agent, out, string.get(), next_source_position, length);
                return detail::string_of_text(agent, out);
            }
            // The matches are collected before the first replacer function is called, as the
            // general path does too, so a function that alters the RegExp cannot change which
            // matches are replaced.
            auto matches = OZMIN_TRY(regexp_collect_matches(agent, regexp, string.get(), global));
            if (matches.empty()) {
                return string.get();
            }
            for (auto const& match : matches) {
                OZMIN_TRY_VOID(agent.take_step());
                RootedVector<Value> captures(agent.scoped_roots);
                // The matched text is rooted at once, because cutting the capture strings below
                // allocates.
                Value matched = detail::utf16_substring(agent, string.get(), match.start, match.end);
                Rooted<Value> rooted_matched(agent.scoped_roots, matched);
                for (auto const& capture : match.captures) {
                    // A group that took no part stays undefined, which is different from a group
                    // that matched the empty string.
                    captures.push_back(capture
                            ? detail::utf16_substring(agent, string.get(), capture->first, capture->second)
                            : Value::undefined());
                }
                Value replacement = OZMIN_TRY(replacement_for(agent, string, replace_value, functional,
                    rooted_matched.get(), match.start, captures, Value::undefined()));
                if (match.start >= next_source_position) {
                    append_utf16_range(agent, out, string.get(), next_source_position, match.start);
                    OZMIN_TRY_VOID(append_checked(agent, out, replacement));
                    next_source_position = match.end;
                }
            }
            append_utf16_range(agent, out, string.get(), next_source_position, length);
            return detail::string_of_text(agent, out);
        }
    }
    auto flags = OZMIN_TRY(flags_of(agent, rx.get()));
    bool global = flags.find('g') != std::string::npos;
    bool full_unicode = flags.find('u') != std::string::npos || flags.find('v') != std::string::npos;
    if (global) {
        OZMIN_TRY_VOID(set_last_index(agent, rx.get(), 0));
    }
    // ECMA-262 separates finding from replacing: exec runs until it fails, and only then are
    // replacements computed, so the results wait in a rooted list.
    RootedVector<Value> results(agent.scoped_roots);
    while (true) {
        OZMIN_TRY_VOID(agent.take_step());
        Value result = OZMIN_TRY(regexp_exec(agent, rx.get(), string.get()));
        if (result.is_null()) {
            break;
        }
        OZMIN_TRY_VOID(check_growth(agent, results.size(), 4));
        // The result is stored before its text is read below, since that read may run script and
        // the second loop needs the result again.
        results.push_back(result);
        if (!global) {
            break;
        }
        (void)OZMIN_TRY(matched_text_advancing(agent, rx, string, result, full_unicode));
    }
    for (size_t r = 0; r < results.size(); ++r) {
        OZMIN_TRY_VOID(agent.take_step());
        Rooted<Value> result(agent.scoped_roots, results.get(r));
        Value length_value = OZMIN_TRY(get_of(agent, result.get(), "length"));
        uint64_t result_length = OZMIN_TRY(to_length(agent, length_value));
        // The length comes from an object script may have made, so 0 is handled apart: subtracting
        // 1 from it would wrap to a huge unsigned count.
        uint64_t capture_count = result_length == 0 ? 0 : result_length - 1;
        Value matched_value = OZMIN_TRY(get_index(agent, result.get(), 0));
        Value matched = OZMIN_TRY(detail::argument_string(agent, matched_value));
        Rooted<Value> rooted_matched(agent.scoped_roots, matched);
        uint64_t match_length = string_utf16_length(agent.heap, matched);
        Value index_value = OZMIN_TRY(get_of(agent, result.get(), "index"));
        int64_t index = OZMIN_TRY(to_integer_or_infinity(agent, index_value));
        // A replaced exec can report any index, so it is clamped to the subject. With length 5, an
        // index of -3 becomes 0 and 99 becomes 5.
        uint64_t position = index <= 0 ? 0 : std::min<uint64_t>(uint64_t(index), length);
        RootedVector<Value> captures(agent.scoped_roots);
        for (uint64_t n = 1; n <= capture_count; ++n) {
            Value capture = OZMIN_TRY(get_index(agent, result.get(), n));
            // Only captures that are present are converted; ToString on undefined would hand the
            // replacer the text "undefined".
            if (!capture.is_undefined()) {
                capture = OZMIN_TRY(detail::argument_string(agent, capture));
            }
            OZMIN_TRY_VOID(check_growth(agent, captures.size(), 8));
            captures.push_back(capture);
        }
        Value named = OZMIN_TRY(get_of(agent, result.get(), "groups"));
        // The replacement is computed even when the test below drops it, because the replacer call
        // and the conversions can be observed by script.
        Value replacement = OZMIN_TRY(
            replacement_for(agent, string, replace_value, functional, rooted_matched.get(), position, captures, named));
        // A result that starts before the end of the last accepted match is ignored, so source
        // text is never copied twice or out of order.
        if (position >= next_source_position) {
            append_utf16_range(agent, out, string.get(), next_source_position, position);
            OZMIN_TRY_VOID(append_checked(agent, out, replacement));
            next_source_position = position + match_length;
        }
    }
    // The matched text may be longer than what is left of the subject: with length 3, position 2
    // and a text of 4 units the next position is 6, and there is no tail to copy.
    if (next_source_position < length) {
        append_utf16_range(agent, out, string.get(), next_source_position, length);
    }
    return detail::string_of_text(agent, out);
}

// The limit argument of split: 2^32 - 1 when undefined, else ToUint32.
JsResult<uint64_t> split_limit(Agent& agent, Rooted<Value>& limit_value)
{
    if (limit_value.get().is_undefined()) {
        return uint64_t { UINT32_MAX };
    }
    Value number = OZMIN_TRY(to_number(agent, limit_value.get()));
    // ToUint32 wraps modulo 2^32: -1 becomes 4294967295, in effect no limit, while 4294967296
    // becomes 0 and yields an empty array.
    return uint64_t { to_uint32(agent.heap, number) };
}

// RegExp.prototype [ %Symbol.split% ] of a pristine RegExp with the realm's %RegExp% as its
// species: the sticky attempts at each position of ECMA-262 become searches from it, which find
// the same matches (an attempt that fails or ends where the last piece began moves on by one
// character, as the search does).
JsResult<Value> split_fast(
    Agent& agent, RegExpIndex regexp, Rooted<Value>& string, Rooted<Value>& limit_value, bool unicode_matching)
{
    (void)OZMIN_TRY(regexp_program(agent, regexp));
    uint64_t limit = OZMIN_TRY(split_limit(agent, limit_value));
    if (limit == 0) {
        return array_create_or_oom(agent, {});
    }
    // An empty string has no bytes: its emptiness is known without its UTF-16 index map, which
    // the pieces (cut from the subject's units) never need.
    if (string_byte_length(agent.heap, string.get()) == 0) {
        auto match = OZMIN_TRY(regexp_run_matcher(agent, regexp, string.get(), 0, true));
        if (match) {
            return array_create_or_oom(agent, {});
        }
        Value only[1] = { string.get() };
        return array_create_or_oom(agent, only);
    }
    std::vector<PieceRange> pieces;
    OZMIN_TRY_VOID(regexp_collect_split_pieces(agent, regexp, string.get(), limit, unicode_matching, pieces));
    return array_of_string_pieces(agent, string.get(), pieces, regexp_subject_units(agent, regexp, string.get()));
}

// ECMA-262 RegExp.prototype [ %Symbol.split% ] ( string, limit ).
JsResult<Value> symbol_split(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!this_value.is_object()) {
        return type_error(agent, regexp_texts::not_an_object);
    }
    Rooted<Value> rx(agent.scoped_roots, this_value);
    // The limit is only stored here. It is converted after the splitter has been constructed, the
    // order in which script may observe the two.
    Rooted<Value> limit_value(agent.scoped_roots, arguments.get(1));
    Value s = OZMIN_TRY(detail::argument_string(agent, arguments.get(0)));
    Rooted<Value> string(agent.scoped_roots, s);
    Value constructor
        = OZMIN_TRY(species_constructor(agent, rx.get(), regexp_constructor_intrinsic(agent), regexp_species_texts));
    Rooted<Value> rooted_constructor(agent.scoped_roots, constructor);
    auto flags = OZMIN_TRY(flags_of(agent, rx.get()));
    bool unicode_matching = flags.find('u') != std::string::npos || flags.find('v') != std::string::npos;
    // A limit that is an object may run script (valueOf) after the splitter is made, and that
    // script may recompile rx: then only the splitter keeps the pattern, so no fast path.
    if (auto pristine = regexp_is_pristine(agent, rx.get());
        pristine && rooted_constructor.get() == regexp_constructor_intrinsic(agent) && !limit_value.get().is_object()) {
        // OPTIMIZATION: the splitter %RegExp% would make runs the same program; constructing it
        // would read only rx[@@match], which is a plain data property here, so searching with
        // rx's own program from each position observes nothing else.
        auto object = *Object::try_from(rx.get());
        auto matcher_symbol = object.try_get(agent, PropertyKey::symbol(5), 0);
        // Both codes mean the lookup finished without running script, with a plain value or with
        // no property. Other codes, such as for a getter, go to the general path, where
        // construction performs the read.
        if (matcher_symbol.code == TryGetResult::Code::Value || matcher_symbol.code == TryGetResult::Code::Unset) {
            return split_fast(agent, *pristine, string, limit_value, unicode_matching);
        }
    }
    // With 'y' the splitter matches only at lastIndex, so the loop controls each position tried.
    // Flags "gi" become "giy", and flags that already hold 'y' are not given a second one, which
    // the constructor would reject.
    std::string new_flags = flags.find('y') != std::string::npos ? flags : flags + "y";
    // The flags text is made before rx is read: making it may move records.
    Value flags_text = detail::string_of_text(agent, new_flags);
    Value construct_arguments[2] = { rx.get(), flags_text };
    Value splitter_value = OZMIN_TRY(construct(agent, rooted_constructor.get(), ArgumentsList(construct_arguments, 2)));
    Rooted<Value> splitter(agent.scoped_roots, splitter_value);
    RootedVector<Value> pieces(agent.scoped_roots);
    uint64_t limit = OZMIN_TRY(split_limit(agent, limit_value));
    if (limit == 0) {
        return array_create_or_oom(agent, {});
    }
    uint64_t size = string_utf16_length(agent.heap, string.get());
    if (size == 0) {
        Value z = OZMIN_TRY(regexp_exec(agent, splitter.get(), string.get()));
        if (!z.is_null()) {
            return array_create_or_oom(agent, {});
        }
        Value only[1] = { string.get() };
        return array_create_or_oom(agent, only);
    }
    // Returns true once the list holds `limit` entries, and the caller must then stop. The limit
    // is at least 1 here, since 0 has already returned.
    auto add = [&](Value piece) -> JsResult<bool> {
        // Each piece is held twice: in the list, then in the array made of it.
        OZMIN_TRY_VOID(check_growth(agent, pieces.size(), 16));
        pieces.push_back(piece);
        return pieces.size() >= limit;
    };
    // p is where the current piece begins and q is the position being tried. For /,/ on "ab,c" the
    // tries at 0 and 1 fail, the one at 2 ends at 3 and yields "ab", the try at 3 fails, and the
    // tail from 3 is "c".
    uint64_t p = 0;
    uint64_t q = 0;
    while (q < size) {
        OZMIN_TRY_VOID(agent.take_step());
        OZMIN_TRY_VOID(set_last_index(agent, splitter.get(), q));
        Value z = OZMIN_TRY(regexp_exec(agent, splitter.get(), string.get()));
        if (z.is_null()) {
            q = advance_string_index(agent, string.get(), q, unicode_matching);
            continue;
        }
        Rooted<Value> rooted_z(agent.scoped_roots, z);
        Value last_index = OZMIN_TRY(get_of(agent, splitter.get(), "lastIndex"));
        uint64_t e = OZMIN_TRY(to_length(agent, last_index));
        // lastIndex can be set by script beyond the subject, so it is clamped before it is used as
        // a cut position.
        e = std::min(e, size);
        // An empty match where the last piece ended would cut nothing and stop progress. For an
        // empty pattern on "ab" the try at 0 is skipped, the one at 1 yields "a", and the tail is
        // "b".
        if (e == p) {
            q = advance_string_index(agent, string.get(), q, unicode_matching);
            continue;
        }
        bool full = OZMIN_TRY(add(detail::utf16_substring(agent, string.get(), p, q)));
        if (full) {
            return array_create_or_oom(agent, pieces.elements());
        }
        p = e;
        Value length_value = OZMIN_TRY(get_of(agent, rooted_z.get(), "length"));
        uint64_t z_length = OZMIN_TRY(to_length(agent, length_value));
        uint64_t captures = z_length == 0 ? 0 : z_length - 1;
        for (uint64_t i = 1; i <= captures; ++i) {
            OZMIN_TRY_VOID(agent.take_step());
            Value capture = OZMIN_TRY(get_index(agent, rooted_z.get(), i));
            // Captures are placed between the pieces without conversion, so undefined can appear
            // in the array, and each one counts towards the limit.
            bool done = OZMIN_TRY(add(capture));
            if (done) {
                return array_create_or_oom(agent, pieces.elements());
            }
        }
        q = p;
    }
    (void)OZMIN_TRY(add(detail::utf16_substring(agent, string.get(), p, size)));
    // The tail has been added even when empty, so splitting "a," at the comma gives "a" and "".
    return array_create_or_oom(agent, pieces.elements());
}

}

// The table has static storage, so the returned span stays valid after the call. Each row ties an
// owner and a property name to the function that runs for it.
std::span<NamedBehaviour const> regexp_symbol_behaviours()
{
    // clang-format off
    static constexpr NamedBehaviour behaviours[] = {
        { "RegExp.prototype", "[Symbol.match]", symbol_match }, { "RegExp.prototype", "[Symbol.matchAll]", symbol_match_all },
        { "RegExp.prototype", "[Symbol.replace]", symbol_replace }, { "RegExp.prototype", "[Symbol.search]", symbol_search },
        { "RegExp.prototype", "[Symbol.split]", symbol_split },
        { "%RegExpStringIteratorPrototype%", "next", regexp_string_iterator_next },
    };
    // clang-format on
    return behaviours;
}

}
