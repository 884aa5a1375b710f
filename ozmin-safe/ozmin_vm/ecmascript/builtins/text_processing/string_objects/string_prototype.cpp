/*
 * Implements the String.prototype methods as functions over an agent, a this value and an argument
 * list, and exposes them in one table of holder, name and function. Most methods turn this into a
 * String, keep it in a Rooted while the arguments are converted, since a conversion can run
 * script, and only then read bytes and lengths. String bytes are WTF-8 while script positions
 * count UTF-16 code units, so much of the work is mapping between the two. replace, split, match
 * and search first offer the job to a symbol-named method of an object pattern. string_fast_call
 * runs some of the same functions directly when no conversion is needed, and a failure anywhere
 * leaves through OZMIN_TRY.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_prototype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_case.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_iterator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

using detail::argument_integer;
using detail::argument_string;
using detail::this_string;
using detail::throw_not_coercible;

namespace {

// These numbers are passed to PropertyKey::symbol, so they must agree with the numbering used
// there; a wrong one would look up another symbol's method without any error here.
constexpr uint32_t symbol_match = 5;
constexpr uint32_t symbol_match_all = 6;
constexpr uint32_t symbol_replace = 7;
constexpr uint32_t symbol_search = 8;
constexpr uint32_t symbol_split = 10;
// The largest size in bytes, itself still allowed, that concat, replace, the HTML methods and the
// pads accept; going over it throws a RangeError rather than attempting the allocation.
constexpr uint64_t max_built_bytes = 0x3FFFFFFF;

bool is_coercible(Value value) { return !value.is_undefined() && !value.is_null(); }

// An absent value becomes NaN, which is how charCodeAt reports a position outside the string.
Value integer_or_nan(Agent& agent, std::optional<int64_t> n)
{
    return n ? Value::integer(*n) : number_from_f64(agent.heap, std::nan(""));
}

// Clamps a ToIntegerOrInfinity result to [0, length].
uint64_t clamp_position(int64_t n, uint64_t length)
{
    // The sign is tested before the cast, because a negative number cast to uint64_t would become
    // huge and be clamped to length instead of 0.
    if (n <= 0) {
        return 0;
    }
    return std::min(uint64_t(n), length);
}

// A relative position (negative counts from the end) clamped to [0, length].
uint64_t relative_position(int64_t n, uint64_t length)
{
    if (n < 0) {
        // INT64_MIN has no positive counterpart, so negating it would overflow. It lies before the
        // start of any string and gives 0 directly.
        if (n == INT64_MIN) {
            return 0;
        }
        // With length 5, -2 gives back 2 and position 3, while -9 gives back 9, which is past the
        // start and so yields 0.
        uint64_t back = uint64_t(-n);
        return back >= length ? 0 : length - back;
    }
    return std::min(uint64_t(n), length);
}

// The bytes of a string value kept in `holder` (a small string's bytes live in the value).
std::string_view bytes_of(Heap& heap, Value const& holder) { return string_bytes(heap, holder); }

// The this string and, after it, the argument's string, with the this string rooted
// across the argument's conversion.
struct TwoStrings {
    // Both values are plain, not rooted, when they reach the caller. A caller that converts
    // anything further must root them first, as index_of and last_index_of do.
    Value first;
    Value second;
};
JsResult<TwoStrings> this_and_argument_strings(Agent& agent, Value this_value, ArgumentsList arguments, uint32_t index)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    // An argument that is already a String needs no conversion, so nothing can run between the two
    // reads and no root is required.
    if (arguments.get(index).is_string()) {
        return TwoStrings { s, arguments.get(index) };
    }
    // to_string on an object can call script, which may allocate and collect. The this string is
    // therefore read back from the root afterwards and not from the old local.
    Rooted<Value> rooted(agent.scoped_roots, s);
    Value t = OZMIN_TRY(to_string(agent, arguments.get(index)));
    return TwoStrings { rooted.get(), t };
}

// Makes startsWith, endsWith and includes throw a TypeError for a RegExp search value. Primitives
// pass at once; for an object is_regexp reads a property, so the test itself can run script or
// throw, and its place in the order of conversions is visible to scripts.
JsResult<void> reject_regexp(Agent& agent, Value search)
{
    if (!search.is_object()) {
        return {};
    }
    bool regexp = OZMIN_TRY(is_regexp(agent, search));
    if (regexp) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, string_texts::search_is_regexp);
    }
    return {};
}

// GetMethod ( value, symbol ): undefined or null give none; a value that is not callable
// throws "not a function".
JsResult<std::optional<Value>> get_symbol_method(Agent& agent, Value value, uint32_t symbol)
{
    // The lookup may run a getter, so a caller must hold its own values in roots across this call.
    Value method = OZMIN_TRY(get_v(agent, value, PropertyKey::symbol(symbol)));
    if (method.is_undefined() || method.is_null()) {
        return std::optional<Value>();
    }
    if (!is_callable(agent.heap, method)) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, string_texts::not_a_function);
    }
    return std::optional<Value>(method);
}

// charAt, charCodeAt, at and codePointAt share their conversions.
enum class Access : uint8_t { CharAt, CharCodeAt, At, CodePointAt };

// Finds the one position the four methods share, then lets kind decide what is read there and what
// an outside position yields: the empty string for charAt, NaN for charCodeAt, undefined for at
// and codePointAt.
JsResult<Value> access(Agent& agent, Value this_value, ArgumentsList arguments, Access kind)
{
    Value s;
    int64_t position = 0;
    // When this is a String and the position an inline integer, nothing has to be converted, so
    // the roots are skipped. A missing position is not an integer and takes the other branch.
    if (this_value.is_string() && arguments.get(0).is_integer()) {
        s = this_value;
        position = arguments.get(0).inline_integer();
    } else {
        s = OZMIN_TRY(this_string(agent, this_value));
        Rooted<Value> rooted(agent.scoped_roots, s);
        position = OZMIN_TRY(argument_integer(agent, arguments.get(0)));
        s = rooted.get();
    }
    uint64_t length = string_utf16_length(agent.heap, s);
    if (kind == Access::At && position < 0) {
        // Only at counts from the end. In a string of length 3, -1 becomes 2, while -4 reaches
        // before the start and becomes -1, which the inside test then refuses. INT64_MIN is caught
        // first because it can't be negated.
        position = position == INT64_MIN || uint64_t(-position) > length ? -1 : int64_t(length) + position;
    }
    // The lower bound is tested first, so the cast never sees a negative position.
    bool inside = position >= 0 && uint64_t(position) < length;
    switch (kind) {
    case Access::CharAt:
        return inside ? detail::code_unit_string(string_code_unit_at(agent.heap, s, uint64_t(position)))
                      : Value::empty_string();
    case Access::CharCodeAt:
        return integer_or_nan(agent,
            inside ? std::optional<int64_t>(string_code_unit_at(agent.heap, s, uint64_t(position))) : std::nullopt);
    case Access::At:
        return inside ? detail::code_unit_string(string_code_unit_at(agent.heap, s, uint64_t(position)))
                      : Value::undefined();
    case Access::CodePointAt: {
        if (!inside) {
            return Value::undefined();
        }
        uint16_t first = string_code_unit_at(agent.heap, s, uint64_t(position));
        // A lead half counts as part of a pair only if another unit follows it, hence the length
        // test before the second read. Units 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600. A lone half, or a position on the trail half, gives that unit itself.
        if (first >= 0xD800 && first <= 0xDBFF && uint64_t(position) + 1 < length) {
            uint16_t second = string_code_unit_at(agent.heap, s, uint64_t(position) + 1);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                return Value::integer(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
            }
        }
        return Value::integer(first);
    }
    }
    BASE_UNREACHABLE();
}

JsResult<Value> char_at(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return access(agent, this_value, arguments, Access::CharAt);
}
JsResult<Value> char_code_at(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return access(agent, this_value, arguments, Access::CharCodeAt);
}
JsResult<Value> at(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return access(agent, this_value, arguments, Access::At);
}
JsResult<Value> code_point_at(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return access(agent, this_value, arguments, Access::CodePointAt);
}

// slice, substring and substr convert this, then their two positions in order.
enum class Range : uint8_t { Slice, Substring, Substr };

// Converts everything first and measures afterwards, then each kind turns the two numbers into a
// unit range for utf16_substring. The length must come from the string read back out of the root,
// after script in the conversions has run.
JsResult<Value> range(Agent& agent, Value this_value, ArgumentsList arguments, Range kind)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    Rooted<Value> rooted(agent.scoped_roots, s);
    int64_t start = OZMIN_TRY(argument_integer(agent, arguments.get(0)));
    // Whether the second argument was given is remembered apart from its value, because a missing
    // one means up to the end of the string and must not be mistaken for 0.
    bool end_given = !arguments.get(1).is_undefined();
    int64_t end = 0;
    if (end_given) {
        end = OZMIN_TRY(argument_integer(agent, arguments.get(1)));
    }
    s = rooted.get();
    uint64_t length = string_utf16_length(agent.heap, s);
    uint64_t from = 0;
    uint64_t to = length;
    switch (kind) {
    case Range::Slice:
        // Both ends may count from the back: on length 6, slice(-3, -1) gives 3 to 5. The ends are
        // not swapped, so from can be greater than to when the range is handed on, for example
        // with slice(4, 2).
        from = relative_position(start, length);
        to = end_given ? relative_position(end, length) : length;
        break;
    case Range::Substring: {
        // Negative positions become 0 and the smaller end comes first, so substring(4, 1) reads
        // the same range, 1 to 4, as substring(1, 4).
        uint64_t a = clamp_position(start, length);
        uint64_t b = end_given ? clamp_position(end, length) : length;
        from = std::min(a, b);
        to = std::max(a, b);
        break;
    }
    case Range::Substr: {
        from = relative_position(start, length);
        // Here the second argument is a count and not a position. On length 6, substr(-3, 2) gives
        // from 3 and to 5. Both from and count are at most length, so their sum can't wrap before
        // it is cut back to length, and a negative count becomes 0.
        uint64_t count = end_given ? clamp_position(end, length) : length;
        to = std::min(from + count, length);
        break;
    }
    }
    return detail::utf16_substring(agent, s, from, to);
}

JsResult<Value> slice(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return range(agent, this_value, arguments, Range::Slice);
}
JsResult<Value> substring(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return range(agent, this_value, arguments, Range::Substring);
}
JsResult<Value> substr(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return range(agent, this_value, arguments, Range::Substr);
}

// startsWith, endsWith and includes: the RegExp test, then the search string, then the position.
enum class Probe : uint8_t { StartsWith, EndsWith, Includes };

// Shared body of the three yes-or-no searches. The slow path converts in a fixed order that
// scripts can observe: this, the RegExp test, the search string, then the position.
JsResult<Value> probe(Agent& agent, Value this_value, ArgumentsList arguments, Probe kind)
{
    Value s;
    Value search;
    // endsWith without a position measures from the end of the string: INT64_MAX is later cut to
    // the length. The other two begin at 0.
    int64_t position = kind == Probe::EndsWith ? INT64_MAX : 0;
    Value position_value = arguments.get(1);
    // With both values Strings and the position missing or an inline integer, no script can run,
    // so neither roots nor the RegExp test are needed.
    if (this_value.is_string() && arguments.get(0).is_string()
        && (position_value.is_undefined() || position_value.is_integer())) {
        s = this_value;
        search = arguments.get(0);
        if (position_value.is_integer()) {
            position = position_value.inline_integer();
        }
    } else {
        s = OZMIN_TRY(this_string(agent, this_value));
        Rooted<Value> rooted_s(agent.scoped_roots, s);
        OZMIN_TRY_VOID(reject_regexp(agent, arguments.get(0)));
        search = OZMIN_TRY(argument_string(agent, arguments.get(0)));
        Rooted<Value> rooted_search(agent.scoped_roots, search);
        if (!arguments.get(1).is_undefined()) {
            position = OZMIN_TRY(argument_integer(agent, arguments.get(1)));
        }
        s = rooted_s.get();
        search = rooted_search.get();
    }
    Heap& heap = agent.heap;
    // The views may point into the locals s and search themselves, when these hold small strings,
    // so neither may be reassigned while text and needle are in use.
    std::string_view text = bytes_of(heap, s);
    std::string_view needle = bytes_of(heap, search);
    uint64_t start = position < 0 ? 0 : uint64_t(position);
    switch (kind) {
    case Probe::Includes:
        return Value::boolean(wtf8_index_of(text, needle, start) >= 0);
    case Probe::StartsWith: {
        // The empty string is a prefix at any position, even one beyond the end, so the position
        // needn't be looked up.
        if (needle.empty()) {
            return Value::boolean(true);
        }
        if (!wtf8_needs_unit_search(needle)) {
            Wtf8Position at = wtf8_position_of(text, start);
            // start falls between the two halves of a four-byte character. A needle that needs no
            // unit search can't begin with a lone trail half, so it can't match there.
            if (at.split) {
                return Value::boolean(false);
            }
            return Value::boolean(text.substr(at.byte).starts_with(needle));
        }
        // A needle that may match half a character is searched in units. The search can go on past
        // start, so only a hit exactly at start counts as a prefix.
        return Value::boolean(wtf8_index_of(text, needle, start) == int64_t(start));
    }
    case Probe::EndsWith: {
        uint64_t length = detail::utf16_length_scanned(heap, s);
        // The position marks where the compared part ends. For "abcdef".endsWith("cd", 4), end is
        // 4, the needle has 2 units and the comparison starts at unit 2.
        uint64_t end = std::min(start, length);
        uint64_t needle_length = detail::utf16_length_scanned(heap, search);
        // A needle longer than the compared part can't match, and this test also keeps the
        // subtraction below from wrapping around.
        if (needle_length > end) {
            return Value::boolean(false);
        }
        if (needle.empty()) {
            return Value::boolean(true);
        }
        uint64_t from = end - needle_length;
        if (!wtf8_needs_unit_search(needle)) {
            Wtf8Position at = wtf8_position_of(text, from);
            // Besides equal bytes, the units before the match plus the needle's own must come to
            // exactly end. This rules out a byte position that doesn't correspond to from.
            return Value::boolean(!at.split && text.substr(at.byte).starts_with(needle)
                && wtf8_units_before(text, at.byte) + needle_length == end);
        }
        return Value::boolean(wtf8_index_of(text, needle, from) == int64_t(from));
    }
    }
    BASE_UNREACHABLE();
}

JsResult<Value> starts_with(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return probe(agent, this_value, arguments, Probe::StartsWith);
}
JsResult<Value> ends_with(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return probe(agent, this_value, arguments, Probe::EndsWith);
}
JsResult<Value> includes(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return probe(agent, this_value, arguments, Probe::Includes);
}

// Unlike includes, this does no RegExp test: an object search value is simply converted to a
// string. The fast path skips the roots, as no conversion takes place there.
JsResult<Value> index_of(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value s;
    Value search;
    int64_t position = 0;
    Value position_value = arguments.get(1);
    if (this_value.is_string() && arguments.get(0).is_string()
        && (position_value.is_undefined() || position_value.is_integer())) {
        s = this_value;
        search = arguments.get(0);
        position = position_value.is_integer() ? position_value.inline_integer() : 0;
    } else {
        TwoStrings both = OZMIN_TRY(this_and_argument_strings(agent, this_value, arguments, 0));
        Rooted<Value> rooted_s(agent.scoped_roots, both.first);
        Rooted<Value> rooted_search(agent.scoped_roots, both.second);
        position = OZMIN_TRY(argument_integer(agent, arguments.get(1)));
        s = rooted_s.get();
        search = rooted_search.get();
    }
    std::string_view text = bytes_of(agent.heap, s);
    std::string_view needle = bytes_of(agent.heap, search);
    uint64_t start = position < 0 ? 0 : uint64_t(position);
    // An empty needle is found at the start position itself, limited to the length:
    // "abc".indexOf("", 10) gives 3.
    if (needle.empty()) {
        return Value::integer(int64_t(std::min(start, detail::utf16_length_scanned(agent.heap, s))));
    }
    return Value::integer(wtf8_index_of(text, needle, start));
}

JsResult<Value> last_index_of(Agent& agent, Value this_value, ArgumentsList arguments)
{
    TwoStrings both = OZMIN_TRY(this_and_argument_strings(agent, this_value, arguments, 0));
    Rooted<Value> rooted_s(agent.scoped_roots, both.first);
    Rooted<Value> rooted_search(agent.scoped_roots, both.second);
    // The largest value stands for no limit, and stays in force when the position is undefined or
    // NaN.
    uint64_t position = UINT64_MAX;
    Value position_value = arguments.get(1);
    if (position_value.is_integer()) {
        position = position_value.inline_integer() < 0 ? 0 : uint64_t(position_value.inline_integer());
    } else if (!position_value.is_undefined()) {
        // The number is examined before it is made an integer, since NaN must mean searching from
        // the end here and the integer conversion would turn it into 0. So
        // "canal".lastIndexOf("a", NaN) gives 3, but with position 0 it gives -1.
        Value number = OZMIN_TRY(to_number(agent, position_value));
        double d = number_value(agent.heap, number);
        if (!std::isnan(d)) {
            int64_t n = OZMIN_TRY(to_integer_or_infinity(agent, number));
            position = n < 0 ? 0 : uint64_t(n);
        }
    }
    Value s = rooted_s.get();
    Value search = rooted_search.get();
    uint64_t length = detail::utf16_length_scanned(agent.heap, s);
    uint64_t search_length = detail::utf16_length_scanned(agent.heap, search);
    // Returning early for a needle that is too long also keeps length - search_length below from
    // wrapping.
    if (search_length > length) {
        return Value::integer(-1);
    }
    // A match can't start later than length - search_length, so the search runs backwards from
    // there or from the given position, whichever is lower. For an empty needle this is already
    // the answer.
    uint64_t start = std::min(position, length - search_length);
    if (search_length == 0) {
        return Value::integer(int64_t(start));
    }
    return Value::integer(wtf8_last_index_of(bytes_of(agent.heap, s), bytes_of(agent.heap, search), start));
}

// ECMA-262 StringPad ( S, maxLength, fillString, placement ), after the conversions.
JsResult<Value> string_pad(Agent& agent, Value s, uint64_t max_length, Value fill, bool at_start)
{
    Heap& heap = agent.heap;
    uint64_t length = detail::utf16_length_scanned(heap, s);
    std::string_view fill_text = bytes_of(heap, fill);
    // With nothing to add, the same string value is returned. Leaving on an empty fill also
    // guarantees that fill_length is not zero in the division and remainder below.
    if (max_length <= length || fill_text.empty()) {
        return s;
    }
    // max_length counts units and each unit takes at least one byte, so a target beyond the byte
    // limit can be refused before any size is worked out.
    if (max_length > max_built_bytes) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::invalid_length);
    }
    OZMIN_TRY_VOID(agent.check_heap_allocation(max_length));
    uint64_t fill_length = detail::utf16_length_scanned(heap, fill);
    uint64_t fill_count = max_length - length;
    // The missing units are split into whole copies of the fill and a partial one. Padding "5" at
    // the start to 6 with "ab" needs 5 units: 2 copies and a rest of 1, giving "ababa5".
    uint64_t repeats = fill_count / fill_length;
    uint64_t rest = fill_count % fill_length;
    Wtf8Position rest_at = wtf8_position_of(fill_text, rest);
    // If the rest cuts a pair in two, the exact size depends on the half written later. Three
    // bytes per unit is an upper bound, because a four-byte character counts as two units.
    uint64_t rest_bytes = rest_at.split ? 3 * rest : rest_at.byte;
    std::string_view text = bytes_of(heap, s);
    uint64_t total = repeats * fill_text.size() + text.size() + rest_bytes;
    OZMIN_TRY_VOID(agent.check_heap_allocation(total));
    std::string out;
    out.reserve(total + 4);
    if (!at_start) {
        // The buffer is still empty, so the text can be copied as it is; no earlier half can join
        // with its first one.
        out.append(text);
    }
    // Copies may be put side by side byte for byte only if the fill holds no surrogate halves.
    // WTF-8 requires a lead and a trail half that meet to be one four-byte sequence, so the other
    // case goes through wtf8_append.
    bool plain = !wtf8_has_surrogate(fill_text);
    for (uint64_t i = 0; i < repeats; ++i) {
        if (plain) {
            out.append(fill_text);
        } else {
            wtf8_append(out, fill_text);
        }
    }
    if (rest != 0) {
        wtf8_append(out, fill_text.substr(0, rest_at.byte));
        if (rest_at.split) {
            // The lead half of the pair the requested length cuts.
            uint32_t cp = wtf8_decode_at(fill_text, rest_at.byte);
            // For a fill character of 0x1F600, (0x1F600 - 0x10000) >> 10 is 0x3D and the half
            // written is 0xD83D.
            wtf8_append_code_point(out, 0xD800 | ((cp - 0x10000) >> 10));
        }
    }
    if (at_start) {
        // The text may begin with a trail half that has to join a lead half at the end of the
        // fill, so this append, unlike the one for padEnd, must look at the seam.
        wtf8_append(out, text);
    }
    return detail::string_of_text(agent, out);
}

JsResult<Value> pad(Agent& agent, Value this_value, ArgumentsList arguments, bool at_start)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    Rooted<Value> rooted_s(agent.scoped_roots, s);
    uint64_t max_length = 0;
    if (arguments.get(0).is_integer()) {
        int64_t n = arguments.get(0).inline_integer();
        max_length = n < 0 ? 0 : uint64_t(n);
    } else {
        int64_t n = OZMIN_TRY(to_integer_or_infinity(agent, arguments.get(0)));
        // Lengths are limited to 2^53 - 1, the largest length ECMAScript allows; positive infinity
        // ends up there too and is refused by string_pad unless the fill is empty.
        max_length = n < 0 ? 0 : std::min(uint64_t(n), uint64_t(9007199254740991));
    }
    // The string is returned before the fill argument is touched, so script in the fill's
    // conversion doesn't run when no padding is needed. Moving this test below the conversion
    // would be visible to scripts.
    if (max_length <= detail::utf16_length_scanned(agent.heap, rooted_s.get())) {
        return rooted_s.get();
    }
    Value fill = Value::small_string(" ");
    if (!arguments.get(1).is_undefined()) {
        fill = OZMIN_TRY(argument_string(agent, arguments.get(1)));
    }
    return string_pad(agent, rooted_s.get(), max_length, fill, at_start);
}

JsResult<Value> pad_start(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return pad(agent, this_value, arguments, true);
}
JsResult<Value> pad_end(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return pad(agent, this_value, arguments, false);
}

JsResult<Value> repeat(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    Rooted<Value> rooted_s(agent.scoped_roots, s);
    int64_t n = OZMIN_TRY(argument_integer(agent, arguments.get(0)));
    s = rooted_s.get();
    // The integer conversion reports positive infinity as INT64_MAX, which gets its own message.
    // Both count errors are raised before the text is looked at, so even the empty string throws
    // for a count of -1.
    if (n == INT64_MAX) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::count_infinity);
    }
    if (n < 0) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::count_negative);
    }
    Heap& heap = agent.heap;
    std::string_view text = bytes_of(heap, s);
    // Count 0 gives the empty string, and an empty text is returned whatever the count. Past this
    // point text has at least one byte.
    if (n == 0 || text.empty()) {
        return n == 0 ? Value::empty_string() : s;
    }
    if (n == 1) {
        return s;
    }
    uint64_t count = uint64_t(n);
    uint64_t length = detail::utf16_length_scanned(heap, s);
    // The count can be large enough for a plain product to wrap: 2^62 times 8 would give 0 and
    // pass as tiny. The saturated product stays at UINT64_MAX, so the size check sees how large
    // the request is. The plain product in reserve is computed only after that check has passed.
    auto saturating_mul = [](uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; };
    OZMIN_TRY_VOID(detail::check_string_size(agent, saturating_mul(count, length), saturating_mul(count, text.size())));
    std::string out;
    out.reserve(count * text.size());
    // Without surrogate halves the copies are independent and can be appended raw. A text that
    // starts with a trail half and ends with a lead half forms a new pair at every seam, which
    // wtf8_append has to handle.
    if (!wtf8_has_surrogate(text)) {
        for (uint64_t i = 0; i < count; ++i) {
            out.append(text);
        }
    } else {
        for (uint64_t i = 0; i < count; ++i) {
            wtf8_append(out, text);
        }
    }
    return detail::string_of_text(agent, out);
}

JsResult<Value> concat(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    // Converting a later argument can run script, so every string converted so far is kept in the
    // rooted list until the join.
    RootedVector<Value> parts(agent.scoped_roots);
    parts.push_back(s);
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        Value part = OZMIN_TRY(argument_string(agent, arguments.get(i)));
        parts.push_back(part);
    }
    // The sizes are summed before joining, so that a result over the limit is refused without
    // being built.
    uint64_t total = 0;
    for (Value part : parts.elements()) {
        total += string_byte_length(agent.heap, part);
    }
    if (total > max_built_bytes) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::invalid_length);
    }
    OZMIN_TRY_VOID(agent.check_heap_allocation(total));
    auto joined = OZMIN_TRY(string_concat_list(agent, parts.elements(), true));
    return *joined;
}

JsResult<Value> is_well_formed(Agent& agent, Value this_value, ArgumentsList)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    // In WTF-8 a proper pair is stored as one four-byte sequence, so any surrogate found in
    // encoded form is a lone one.
    return Value::boolean(!wtf8_has_surrogate(bytes_of(agent.heap, s)));
}

// The text with every lone surrogate as U+FFFD.
std::string lossy_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t width = wtf8_width(uint8_t(text[i]));
        // Surrogates 0xD800 to 0xDFFF are encoded as 0xED followed by a byte of 0xA0 or more; 0xED
        // with a lower second byte is an ordinary character just below that range. The replacement
        // is also three bytes long, so the output has exactly the size reserved.
        if (width == 3 && uint8_t(text[i]) == 0xED && uint8_t(text[i + 1]) >= 0xA0) {
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(text.substr(i, width));
        }
        i += width;
    }
    return out;
}

JsResult<Value> to_well_formed(Agent& agent, Value this_value, ArgumentsList)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    std::string_view text = bytes_of(agent.heap, s);
    // A string with no lone surrogate is returned as the same value, without a copy.
    if (!wtf8_has_surrogate(text)) {
        return s;
    }
    return detail::string_of_text(agent, lossy_text(text));
}

// ECMAScript WhiteSpace and LineTerminator code points.
bool is_trimmed_space(uint32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A)
        || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

enum class Trim : uint8_t { Both, Start, End };

// Moves begin forward and end backward over whitespace in bytes, one whole character at a time.
// When the text is all whitespace the first loop brings begin up to end, the second doesn't run,
// and the result is empty.
JsResult<Value> trim_string(Agent& agent, Value this_value, Trim where)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    std::string_view text = bytes_of(agent.heap, s);
    size_t begin = 0;
    size_t end = text.size();
    if (where != Trim::End) {
        while (begin < end && is_trimmed_space(wtf8_decode_at(text, begin))) {
            begin += wtf8_width(uint8_t(text[begin]));
        }
    }
    if (where != Trim::Start) {
        while (end > begin) {
            // To find the last character, step back over continuation bytes (10xxxxxx) to its
            // first byte. U+3000 is E3 80 80, so last moves back two bytes before decoding. The
            // bound at begin keeps the scan inside the part that is left.
            size_t last = end - 1;
            while (last > begin && (uint8_t(text[last]) & 0xC0) == 0x80) {
                --last;
            }
            if (!is_trimmed_space(wtf8_decode_at(text, last))) {
                break;
            }
            end = last;
        }
    }
    if (begin == 0 && end == text.size()) {
        return s;
    }
    return detail::string_of_text(agent, text.substr(begin, end - begin));
}

JsResult<Value> trim(Agent& agent, Value this_value, ArgumentsList)
{
    return trim_string(agent, this_value, Trim::Both);
}
JsResult<Value> trim_start(Agent& agent, Value this_value, ArgumentsList)
{
    return trim_string(agent, this_value, Trim::Start);
}
JsResult<Value> trim_end(Agent& agent, Value this_value, ArgumentsList)
{
    return trim_string(agent, this_value, Trim::End);
}

// thisStringValue ( value ).
JsResult<Value> value_of(Agent& agent, Value this_value, ArgumentsList)
{
    // No conversion happens here: only a String or a wrapper object holding one is accepted, and
    // other values, including a wrapper around a number, throw a TypeError. The table uses this
    // function for both toString and valueOf.
    if (this_value.is_string()) {
        return this_value;
    }
    if (this_value.tag() == ValueTag::PrimitiveObject) {
        Value held = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(this_value.index())].value;
        if (held.is_string()) {
            return held;
        }
    }
    return agent.throw_exception_with_message(ExceptionType::TypeError, string_texts::not_a_string);
}

JsResult<Value> iterator(Agent& agent, Value this_value, ArgumentsList)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    return create_string_iterator(agent, s);
}

// Only the first argument is read, so locales or options passed after it have no effect. Nothing
// is converted between fetching the two strings and comparing them, so they are passed on without
// roots.
JsResult<Value> locale_compare(Agent& agent, Value this_value, ArgumentsList arguments)
{
    TwoStrings both = OZMIN_TRY(this_and_argument_strings(agent, this_value, arguments, 0));
    return Value::integer(compare_canonical(agent, both.first, both.second));
}

JsResult<Value> normalize(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    Rooted<Value> rooted_s(agent.scoped_roots, s);
    NormalForm form = NormalForm::Nfc;
    if (!arguments.get(0).is_undefined()) {
        Value name = OZMIN_TRY(argument_string(agent, arguments.get(0)));
        // The view may point into this local, so it must outlive the comparisons below. The names
        // are compared byte for byte, so "nfc" is refused with the RangeError.
        Value local = name;
        std::string_view text = bytes_of(agent.heap, local);
        if (text == "NFC") {
            form = NormalForm::Nfc;
        } else if (text == "NFD") {
            form = NormalForm::Nfd;
        } else if (text == "NFKC") {
            form = NormalForm::Nfkc;
        } else if (text == "NFKD") {
            form = NormalForm::Nfkd;
        } else {
            return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::bad_normalization_form);
        }
    }
    return normalize_string(agent, rooted_s.get(), form);
}

// Also registered as toLocaleLowerCase. The argument list is ignored, so a locale has no
// influence; to_upper_case has the same double role.
JsResult<Value> to_lower_case(Agent& agent, Value this_value, ArgumentsList)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    return map_case(agent, s, CaseMapping::Lower);
}
JsResult<Value> to_upper_case(Agent& agent, Value this_value, ArgumentsList)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    return map_case(agent, s, CaseMapping::Upper);
}

// CreateHTML ( string, tag, attribute, value ) for the Annex B HTML methods; lone surrogates
// are kept.
JsResult<Value> create_html(
    Agent& agent, Value this_value, ArgumentsList arguments, std::string_view tag, std::string_view attribute)
{
    Value s = OZMIN_TRY(this_string(agent, this_value));
    Rooted<Value> rooted_s(agent.scoped_roots, s);
    std::string out = "<";
    out.append(tag);
    // An empty attribute name marks the methods that take no value; for them the first argument is
    // not even converted, so its script never runs.
    if (!attribute.empty()) {
        Value v = OZMIN_TRY(argument_string(agent, arguments.get(0)));
        Value local = v;
        std::string_view value = bytes_of(agent.heap, local);
        out.push_back(' ');
        out.append(attribute);
        out.append("=\"");
        // Going byte by byte is enough, since in WTF-8 a byte equal to the quote can only be the
        // quote itself. anchor on "x" with the argument a"b gives <a name="a&quot;b">x</a>.
        for (char c : value) {
            if (c == '"') {
                out.append("&quot;");
            } else {
                out.push_back(c);
            }
        }
        out.push_back('"');
    }
    out.push_back('>');
    Value string = rooted_s.get();
    std::string_view text = bytes_of(agent.heap, string);
    // The 3 stands for the characters of the closing tag besides its name: "</" and ">".
    uint64_t total = out.size() + text.size() + tag.size() + 3;
    if (total > max_built_bytes) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::invalid_length);
    }
    OZMIN_TRY_VOID(agent.check_heap_allocation(total));
    // A raw append suffices, because the text sits between the ASCII characters '>' and '<' and no
    // surrogate halves can meet at its edges.
    out.append(text);
    out.append("</");
    out.append(tag);
    out.push_back('>');
    return detail::string_of_text(agent, out);
}

// Each use defines one behaviour that differs from the others only in its tag and attribute, both
// fixed when compiled.
#define OZMIN_HTML_METHOD(id, tag, attribute)                                                                          \
    JsResult<Value> id(Agent& agent, Value this_value, ArgumentsList arguments)                                        \
    {                                                                                                                  \
        return create_html(agent, this_value, arguments, tag, attribute);                                              \
    }
OZMIN_HTML_METHOD(anchor, "a", "name")
OZMIN_HTML_METHOD(big, "big", "")
OZMIN_HTML_METHOD(blink, "blink", "")
OZMIN_HTML_METHOD(bold, "b", "")
OZMIN_HTML_METHOD(fixed, "tt", "")
OZMIN_HTML_METHOD(fontcolor, "font", "color")
OZMIN_HTML_METHOD(fontsize, "font", "size")
OZMIN_HTML_METHOD(italics, "i", "")
OZMIN_HTML_METHOD(link, "a", "href")
OZMIN_HTML_METHOD(small, "small", "")
OZMIN_HTML_METHOD(strike, "strike", "")
OZMIN_HTML_METHOD(sub, "sub", "")
OZMIN_HTML_METHOD(sup, "sup", "")
#undef OZMIN_HTML_METHOD

// The occurrences of a needle in a text, in order, as UTF-16 positions and byte ranges.
struct Occurrence {
    // unit is set in both search modes. The byte offsets are 0 when the finder works by units, so
    // check by_units before using them.
    uint64_t unit;
    size_t byte_start;
    size_t byte_end;
};

// Finds the occurrences one at a time: by bytes with the positions counted as it goes, or,
// for a needle whose edges are surrogate halves, unit by unit.
class OccurrenceFinder {
public:
    // The finder keeps views and doesn't copy the text or needle, so in byte mode the strings must
    // stay in place until the last call of next. In unit mode next reads only the finder's own
    // vectors.
    OccurrenceFinder(std::string_view text, std::string_view needle)
        : m_text(text)
        , m_needle(needle)
        // An empty needle also matches between the halves of a supplementary character.
        , m_by_units(wtf8_needs_unit_search(needle)
              || (needle.empty() && std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0xF0; })))
    {
        if (m_by_units) {
            m_text_units = wtf8_to_utf16(text);
            m_needle_units = wtf8_to_utf16(needle);
        }
    }
    bool by_units() const { return m_by_units; }
    std::vector<uint16_t> const& text_units() const { return m_text_units; }

    // The next occurrence starting at or after UTF-16 position `from` (which never decreases
    // between calls), or none.
    std::optional<Occurrence> next(uint64_t from)
    {
        if (m_by_units) {
            uint64_t n = m_needle_units.size();
            if (n > m_text_units.size()) {
                return std::nullopt;
            }
            // Compares the needle at each unit in turn. An empty needle has n 0 and so matches at
            // every position up to and including the end of the text.
            for (uint64_t i = from; i + n <= m_text_units.size(); ++i) {
                if (std::equal(m_needle_units.begin(), m_needle_units.end(), m_text_units.begin() + int64_t(i))) {
                    return Occurrence { i, 0, 0 };
                }
            }
            return std::nullopt;
        }
        // Move the cursor (a byte offset and its UTF-16 position) to `from`.
        while (m_unit < from && m_byte < m_text.size()) {
            size_t width = wtf8_width(uint8_t(m_text[m_byte]));
            uint64_t units = width == 4 ? 2 : 1;
            // A four-byte character takes two units. If from lands on its second half, the cursor
            // moves past the whole character and so stands one unit beyond from.
            if (m_unit + units > from) {
                // `from` splits a pair: no byte match starts inside it.
                m_byte += width;
                m_unit += units;
                break;
            }
            m_byte += width;
            m_unit += units;
        }
        // The text ended before from was reached. For the empty needle this stops the search:
        // after the match at the very end, from is one more than the length.
        if (m_unit < from) {
            return std::nullopt;
        }
        size_t hit = two_way_find(m_text, m_needle, m_byte);
        if (hit == wtf8_npos) {
            return std::nullopt;
        }
        // The hit's unit position is the old one plus the units of the bytes skipped. Searching
        // "aé€b" for "b" from the start skips 1 + 2 + 3 = 6 bytes but only 3 units. Counting only
        // the stretch since the last hit avoids rescanning the text each time.
        m_unit += wtf8_units_before(m_text.substr(m_byte), hit - m_byte);
        // The cursor stays at the start of the hit. It is up to the caller to pass a larger from,
        // or the same occurrence is found again.
        m_byte = hit;
        return Occurrence { m_unit, hit, hit + m_needle.size() };
    }

private:
    std::string_view m_text;
    std::string_view m_needle;
    bool m_by_units;
    std::vector<uint16_t> m_text_units;
    std::vector<uint16_t> m_needle_units;
    // m_byte and m_unit describe the same place in the text and must change together. They only
    // move forward, which is why from may not go back.
    size_t m_byte { 0 };
    uint64_t m_unit { 0 };
};

// Appends the UTF-16 range [from, to) of a text given as units.
void append_units(std::string& out, std::vector<uint16_t> const& units, uint64_t from, uint64_t to)
{
    // A pair is passed as two separate halves, so joining them is left to wtf8_append_code_point.
    // The second bound allows to to lie beyond the end.
    for (uint64_t i = from; i < to && i < units.size(); ++i) {
        wtf8_append_code_point(out, units[i]);
    }
}

// First offers the call to the search object's own replace method; otherwise works on strings in
// two passes, collecting all matches and then building the output. As the positions are fixed
// before the first callback, nothing a callback does can change which matches are replaced.
JsResult<Value> replace_common(Agent& agent, Value this_value, ArgumentsList arguments, bool all)
{
    if (!is_coercible(this_value)) {
        return throw_not_coercible(agent);
    }
    Value search_value = arguments.get(0);
    if (search_value.is_object()) {
        // IsRegExp and the flags read run script: the this value waits in a root.
        Rooted<Value> rooted_this(agent.scoped_roots, this_value);
        // replaceAll refuses a RegExp without the g flag, and does so before the object's replace
        // method is looked up. The flags are read as a property and converted, so they can come
        // from script.
        if (all) {
            bool regexp = OZMIN_TRY(is_regexp(agent, search_value));
            if (regexp) {
                Value flags = OZMIN_TRY(
                    get(agent, *Object::try_from(arguments.get(0)), property_key_from_str(agent.heap, "flags")));
                if (!is_coercible(flags)) {
                    return throw_not_coercible(agent);
                }
                Value flags_text = OZMIN_TRY(argument_string(agent, flags));
                Value local = flags_text;
                if (bytes_of(agent.heap, local).find('g') == std::string_view::npos) {
                    return agent.throw_exception_with_message(
                        ExceptionType::TypeError, string_texts::replace_all_not_global);
                }
            }
        }
        auto replacer = OZMIN_TRY(get_symbol_method(agent, arguments.get(0), symbol_replace));
        if (replacer) {
            // The object's method gets the this value and the replacement unconverted; whatever it
            // returns or throws is the result of the whole call.
            Value call_arguments[2] = { rooted_this.get(), arguments.get(1) };
            return call(agent, *replacer, arguments.get(0), ArgumentsList(call_arguments, 2));
        }
        // Script may have run during the lookups, so the value is taken from the root again.
        this_value = rooted_this.get();
    }
    Value s = OZMIN_TRY(this_string(agent, this_value));
    Rooted<Value> rooted_s(agent.scoped_roots, s);
    Value search = OZMIN_TRY(argument_string(agent, arguments.get(0)));
    Rooted<Value> rooted_search(agent.scoped_roots, search);
    bool functional = is_callable(agent.heap, arguments.get(1));
    Rooted<Value> replace_value(agent.scoped_roots, arguments.get(1));
    // A replacement that can't be called is converted once, before the search, so its script runs
    // exactly once however many matches there are, even if there are none.
    if (!functional) {
        Value text = OZMIN_TRY(argument_string(agent, arguments.get(1)));
        replace_value.set(text);
    }
    // The positions first, then the pieces.
    s = rooted_s.get();
    search = rooted_search.get();
    std::string_view text = bytes_of(agent.heap, s);
    std::string_view needle = bytes_of(agent.heap, search);
    uint64_t search_length = detail::utf16_length_scanned(agent.heap, search);
    // At least one unit is stepped, otherwise an empty needle would be found at the same position
    // forever.
    uint64_t advance = std::max<uint64_t>(1, search_length);
    OccurrenceFinder finder(text, needle);
    std::vector<Occurrence> found;
    uint64_t from = 0;
    while (auto occurrence = finder.next(from)) {
        OZMIN_TRY_VOID(agent.take_step());
        // The heap limit is asked once every 4096 matches, the first time with 4095 stored, to
        // keep the cost of the loop low.
        if ((found.size() & 0xFFF) == 0xFFF) {
            OZMIN_TRY_VOID(agent.check_heap_allocation(8 * found.size()));
        }
        found.push_back(*occurrence);
        if (!all) {
            break;
        }
        // The next search starts behind the match, so matches never overlap: in "aaa" the needle
        // "aa" is found at 0 only.
        from = occurrence->unit + advance;
        if (search_length == 0 && !finder.by_units()) {
            // An empty needle matches at every position; step over whole code points.
            if (occurrence->byte_start >= text.size()) {
                break;
            }
        }
    }
    if (found.empty()) {
        return rooted_s.get();
    }
    std::string out;
    // A replacement template without "$" is its own substitution, the same at every match.
    bool plain_template = false;
    if (!functional) {
        Value local_template = replace_value.get();
        std::string_view template_text = bytes_of(agent.heap, local_template);
        plain_template = template_text.find('$') == std::string_view::npos;
        if (plain_template) {
            // The result's size: the text less the matches, plus a template for each.
            uint64_t removed = std::min<uint64_t>(found.size() * needle.size(), text.size());
            // For "a,b,c" with "," replaced by "--" this is 5 - 2 + 2 * 2 = 7 bytes, the size of
            // "a--b--c". removed is capped at the text's size so that the subtraction can't wrap.
            uint64_t estimate = text.size() - removed + found.size() * template_text.size();
            // A larger estimate isn't refused here. Only the reservation is skipped, and the check
            // inside the loop throws once the output itself passes the limit.
            if (estimate <= max_built_bytes) {
                OZMIN_TRY_VOID(agent.check_heap_allocation(estimate));
                out.reserve(estimate);
            }
        }
    }
    uint64_t end_of_last_unit = 0;
    size_t end_of_last_byte = 0;
    for (Occurrence const& occurrence : found) {
        Value replacement;
        if (plain_template) {
            replacement = replace_value.get();
        } else if (functional) {
            // The callback gets the matched string, the unit position and the whole string, with
            // undefined as its this value. The strings are read from their roots each time because
            // earlier callbacks may have run a collection.
            Value call_arguments[3] = { rooted_search.get(), Value::integer(int64_t(occurrence.unit)), rooted_s.get() };
            Value result
                = OZMIN_TRY(call(agent, replace_value.get(), Value::undefined(), ArgumentsList(call_arguments, 3)));
            replacement = OZMIN_TRY(argument_string(agent, result));
        } else {
            replacement = OZMIN_TRY(
                get_substitution(agent, rooted_search.get(), rooted_s.get(), occurrence.unit, replace_value.get()));
        }
        Value local_replacement = replacement;
        s = rooted_s.get();
        // The view is fetched anew after the replacement was made, since the callback or an
        // allocation may have left the old one stale. The finder is only asked for its mode and
        // its own unit vector from here on.
        text = bytes_of(agent.heap, s);
        // Copies the stretch between the previous match and this one, by units or by bytes
        // depending on how the finder located the matches.
        if (finder.by_units()) {
            append_units(out, finder.text_units(), end_of_last_unit, occurrence.unit);
        } else if (occurrence.byte_start > end_of_last_byte) {
            wtf8_append(out, text.substr(end_of_last_byte, occurrence.byte_start - end_of_last_byte));
        }
        size_t before = out.size();
        wtf8_append(out, bytes_of(agent.heap, local_replacement));
        OZMIN_TRY_VOID(agent.take_step());
        if (out.size() > max_built_bytes) {
            return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::invalid_length);
        }
        // OPTIMIZATION: the heap limit is asked again each time the buffer enters a new 4 KiB block.
        if ((before ^ out.size()) >= 4096 || out.size() < before) {
            // Going from 4000 to 4200 bytes, the two sizes differ in the bit for 4096 and the
            // check runs; from 4100 to 4200 only lower bits differ and it is skipped.
            OZMIN_TRY_VOID(agent.check_heap_allocation(out.size()));
        }
        end_of_last_unit = occurrence.unit + search_length;
        end_of_last_byte = std::max(end_of_last_byte, occurrence.byte_end);
    }
    // What follows the last match is copied unchanged, after a final refresh from the root, as the
    // last callback may have collected too.
    s = rooted_s.get();
    text = bytes_of(agent.heap, s);
    if (finder.by_units()) {
        append_units(out, finder.text_units(), end_of_last_unit, finder.text_units().size());
    } else if (end_of_last_byte < text.size()) {
        wtf8_append(out, text.substr(end_of_last_byte));
    }
    return detail::string_of_text(agent, out);
}

JsResult<Value> replace(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return replace_common(agent, this_value, arguments, false);
}
JsResult<Value> replace_all(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return replace_common(agent, this_value, arguments, true);
}

JsResult<Value> split(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!is_coercible(this_value)) {
        return throw_not_coercible(agent);
    }
    if (arguments.get(0).is_object()) {
        Rooted<Value> rooted_this(agent.scoped_roots, this_value);
        auto splitter = OZMIN_TRY(get_symbol_method(agent, arguments.get(0), symbol_split));
        if (splitter) {
            // The limit is handed over unconverted; the separator object's own split method
            // decides how to read it.
            Value call_arguments[2] = { rooted_this.get(), arguments.get(1) };
            return call(agent, *splitter, arguments.get(0), ArgumentsList(call_arguments, 2));
        }
        this_value = rooted_this.get();
    }
    Value s = OZMIN_TRY(this_string(agent, this_value));
    Rooted<Value> rooted_s(agent.scoped_roots, s);
    // Without a limit argument the bound is 2^32 - 1 pieces.
    uint64_t limit = UINT32_MAX;
    if (!arguments.get(1).is_undefined()) {
        if (arguments.get(1).is_integer()) {
            // Keeps the low 32 bits, as ToUint32 does, so a limit of -1 becomes 4294967295 and in
            // effect sets no bound.
            limit = uint32_t(uint64_t(arguments.get(1).inline_integer()));
        } else {
            Value number = OZMIN_TRY(to_number(agent, arguments.get(1)));
            limit = to_uint32(agent.heap, number);
        }
    }
    // The separator is converted after the limit and before the limit is tested for 0, so its
    // script runs even if the result will be an empty array.
    Value separator = OZMIN_TRY(argument_string(agent, arguments.get(0)));
    Rooted<Value> rooted_separator(agent.scoped_roots, separator);
    s = rooted_s.get();
    if (limit == 0) {
        return array_create_or_oom(agent, {});
    }
    // The original argument is tested, not the converted string, since an undefined separator
    // would by now read as the word "undefined". It means no splitting at all.
    if (arguments.get(0).is_undefined()) {
        Value only[1] = { s };
        return array_create_or_oom(agent, only);
    }
    std::string_view text = bytes_of(agent.heap, s);
    separator = rooted_separator.get();
    std::string_view needle = bytes_of(agent.heap, separator);
    RootedVector<Value> pieces(agent.scoped_roots);
    // Adds a piece and tells whether there is room for another. The limit is at least 1 here, so
    // adding before testing can't exceed it, provided callers stop at the first false.
    auto add_piece = [&](Value piece) -> JsResult<bool> {
        if ((pieces.elements().size() & 0xFFF) == 0xFFF) {
            OZMIN_TRY_VOID(agent.check_heap_allocation(8 * pieces.elements().size()));
        }
        pieces.push_back(piece);
        return pieces.elements().size() < limit;
    };
    // An empty text has no pieces to cut: "".split(",") gives one empty string, while "".split("")
    // gives an empty array.
    if (text.empty()) {
        if (!needle.empty()) {
            Value only[1] = { s };
            return array_create_or_oom(agent, only);
        }
        return array_create_or_oom(agent, {});
    }
    if (needle.empty()) {
        // Every code unit on its own.
        for (size_t i = 0; i < text.size();) {
            size_t width = wtf8_width(uint8_t(text[i]));
            uint32_t cp = wtf8_decode_at(text, i);
            i += width;
            if (cp >= 0x10000) {
                // A character outside the basic plane yields two pieces, one per half: 0x1F600
                // gives 0xD83D and 0xDE00. The limit is tested between them, so the result may end
                // with a lone lead half.
                bool more = OZMIN_TRY(add_piece(detail::code_unit_string(uint16_t(0xD800 | ((cp - 0x10000) >> 10)))));
                if (!more) {
                    break;
                }
                more = OZMIN_TRY(add_piece(detail::code_unit_string(uint16_t(0xDC00 | (cp & 0x3FF)))));
                if (!more) {
                    break;
                }
            } else {
                bool more = OZMIN_TRY(add_piece(detail::code_unit_string(uint16_t(cp))));
                if (!more) {
                    break;
                }
            }
        }
        return array_create_or_oom(agent, pieces.elements());
    }
    // The separator is not empty from here on, so from grows with every match and the loop must
    // end.
    OccurrenceFinder finder(text, needle);
    uint64_t separator_length = detail::utf16_length_scanned(agent.heap, separator);
    uint64_t piece_start_unit = 0;
    size_t piece_start_byte = 0;
    uint64_t from = 0;
    bool done = false;
    // Each match closes the piece that began after the previous one. For "a,b,c" the matches at 1
    // and 3 give "a" and "b", and the tail "c" is added after the loop.
    while (auto occurrence = finder.next(from)) {
        OZMIN_TRY_VOID(agent.take_step());
        Value piece;
        if (finder.by_units()) {
            std::string out;
            append_units(out, finder.text_units(), piece_start_unit, occurrence->unit);
            piece = detail::string_of_text(agent, out);
        } else {
            piece = detail::string_of_text(
                agent, text.substr(piece_start_byte, occurrence->byte_start - piece_start_byte));
        }
        bool more = OZMIN_TRY(add_piece(piece));
        if (!more) {
            // The limit was reached, so the rest of the text is dropped instead of being added as
            // a last piece.
            done = true;
            break;
        }
        // Both piece starts are updated, though only the one for the finder's mode is used: in
        // unit mode the byte offset stays 0.
        piece_start_unit = occurrence->unit + separator_length;
        piece_start_byte = occurrence->byte_end;
        from = piece_start_unit;
    }
    // The tail counts as a piece even when it is empty, so "a,".split(",") gives "a" and an empty
    // string.
    if (!done) {
        Value piece;
        if (finder.by_units()) {
            std::string out;
            append_units(out, finder.text_units(), piece_start_unit, finder.text_units().size());
            piece = detail::string_of_text(agent, out);
        } else {
            piece = detail::string_of_text(agent, text.substr(piece_start_byte));
        }
        bool more = OZMIN_TRY(add_piece(piece));
        (void)more;
    }
    return array_create_or_oom(agent, pieces.elements());
}

// ECMA-262 String.prototype.match, matchAll and search: the pattern's own method when it is an
// object that has one, else the method of a new RegExp made of it (RegExpCreate through the realm's %RegExp%,
// given the pattern as a String so that it is not read as a RegExp-like object again).
JsResult<Value> regexp_delegate(Agent& agent, Value this_value, ArgumentsList arguments, uint32_t symbol)
{
    if (!is_coercible(this_value)) {
        return throw_not_coercible(agent);
    }
    Rooted<Value> rooted_this(agent.scoped_roots, this_value);
    Rooted<Value> regexp(agent.scoped_roots, arguments.get(0));
    // Only an object's method counts: a primitive's prototype is not asked.
    if (regexp.get().is_object()) {
        // matchAll alone insists on the g flag, and only for values that count as a RegExp. The
        // check comes before the method lookup, so the error doesn't depend on what that method
        // would do.
        if (symbol == symbol_match_all) {
            bool is_pattern = OZMIN_TRY(is_regexp(agent, regexp.get()));
            if (is_pattern) {
                Value flags = OZMIN_TRY(get_v(agent, regexp.get(), property_key_from_str(agent.heap, "flags")));
                if (!is_coercible(flags)) {
                    return throw_not_coercible(agent);
                }
                Value flags_text = OZMIN_TRY(argument_string(agent, flags));
                if (bytes_of(agent.heap, flags_text).find('g') == std::string_view::npos) {
                    return agent.throw_exception_with_message(
                        ExceptionType::TypeError, string_texts::match_all_not_global);
                }
            }
        }
        auto method = OZMIN_TRY(get_symbol_method(agent, regexp.get(), symbol));
        if (method) {
            // The pattern's own method gets the original this value, not yet converted to a
            // string; the conversion below applies only when there is no such method.
            Value call_arguments[1] = { rooted_this.get() };
            return call(agent, *method, regexp.get(), ArgumentsList(call_arguments, 1));
        }
    }
    Value s = OZMIN_TRY(this_string(agent, rooted_this.get()));
    Rooted<Value> rooted_s(agent.scoped_roots, s);
    Value pattern = regexp.get();
    // An undefined pattern is passed on as undefined, so the constructor treats it as absent and
    // doesn't match the word "undefined".
    if (!pattern.is_undefined()) {
        pattern = OZMIN_TRY(argument_string(agent, pattern));
    }
    Value regexp_constructor = intrinsic_function(agent.running_realm_intrinsics(), IntrinsicFunction::RegExp);
    // matchAll needs a global RegExp, so one made here from a plain pattern gets the g flag; match
    // and search create theirs without flags.
    Value flags = symbol == symbol_match_all ? Value::small_string("g") : Value::undefined();
    Value construct_arguments[2] = { pattern, flags };
    Value rx = OZMIN_TRY(construct(agent, regexp_constructor, ArgumentsList(construct_arguments, 2)));
    Value invoke_arguments[1] = { rooted_s.get() };
    // The method is looked up by symbol on the new object and not called directly, so a script
    // that has replaced it on the RegExp prototype sees its own version used.
    return invoke(agent, rx, PropertyKey::symbol(symbol), ArgumentsList(invoke_arguments, 1));
}

JsResult<Value> match(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return regexp_delegate(agent, this_value, arguments, symbol_match);
}
JsResult<Value> match_all(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return regexp_delegate(agent, this_value, arguments, symbol_match_all);
}
JsResult<Value> search(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return regexp_delegate(agent, this_value, arguments, symbol_search);
}

// clang-format off
constexpr NamedBehaviour behaviours[] = {
    { "String.prototype", "at", at }, { "String.prototype", "charAt", char_at },
    { "String.prototype", "charCodeAt", char_code_at }, { "String.prototype", "codePointAt", code_point_at },
    { "String.prototype", "concat", concat }, { "String.prototype", "endsWith", ends_with },
    { "String.prototype", "includes", includes }, { "String.prototype", "indexOf", index_of },
    { "String.prototype", "isWellFormed", is_well_formed }, { "String.prototype", "lastIndexOf", last_index_of },
    { "String.prototype", "localeCompare", locale_compare }, { "String.prototype", "match", match },
    { "String.prototype", "matchAll", match_all }, { "String.prototype", "normalize", normalize },
    { "String.prototype", "padEnd", pad_end }, { "String.prototype", "padStart", pad_start },
    { "String.prototype", "repeat", repeat }, { "String.prototype", "replace", replace },
    { "String.prototype", "replaceAll", replace_all }, { "String.prototype", "search", search },
    { "String.prototype", "slice", slice }, { "String.prototype", "split", split },
    { "String.prototype", "startsWith", starts_with }, { "String.prototype", "substring", substring },
    { "String.prototype", "toLocaleLowerCase", to_lower_case }, { "String.prototype", "toLocaleUpperCase", to_upper_case },
    { "String.prototype", "toLowerCase", to_lower_case }, { "String.prototype", "toString", value_of },
    { "String.prototype", "toUpperCase", to_upper_case }, { "String.prototype", "toWellFormed", to_well_formed },
    { "String.prototype", "trim", trim }, { "String.prototype", "trimEnd", trim_end },
    { "String.prototype", "trimStart", trim_start }, { "String.prototype", "valueOf", value_of },
    { "String.prototype", "[Symbol.iterator]", iterator }, { "String.prototype", "substr", substr },
    { "String.prototype", "anchor", anchor }, { "String.prototype", "big", big }, { "String.prototype", "blink", blink },
    { "String.prototype", "bold", bold }, { "String.prototype", "fixed", fixed },
    { "String.prototype", "fontcolor", fontcolor }, { "String.prototype", "fontsize", fontsize },
    { "String.prototype", "italics", italics }, { "String.prototype", "link", link },
    { "String.prototype", "small", small }, { "String.prototype", "strike", strike },
    { "String.prototype", "sub", sub }, { "String.prototype", "sup", sup },
    { "String", "fromCharCode", string_from_char_code }, { "String", "fromCodePoint", string_from_code_point },
    { "String", "raw", string_raw }, { "", "String", nullptr, string_constructor },
    { "%StringIteratorPrototype%", "next", string_iterator_next },
};
// clang-format on

}

// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<NamedBehaviour const> string_object_behaviours() { return behaviours; }

// Picks a behaviour by fast_id once its arguments are known to need no conversion, and calls the
// ordinary function. An empty Value() means no answer was given here, whether through an unknown
// id, unsuitable arguments or a failed result.
Value string_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments)
{
    // On a String this value with Integer positions and String search values no conversion
    // runs, so the behaviours give the answers themselves and cannot throw.
    if (!this_value.is_string()) {
        return Value();
    }
    auto missing_or_integer
        = [&](uint32_t index) { return arguments.get(index).is_undefined() || arguments.get(index).is_integer(); };
    Value first = arguments.get(0);
    RegularBehaviour behaviour = nullptr;
    switch (fast_id) {
    case 25: {
        // Results of at most 4096 bytes need neither the length limit nor the heap limit.
        if (!first.is_integer() || first.inline_integer() < 0) {
            return Value();
        }
        uint64_t bytes = bytes_of(agent.heap, this_value).size();
        uint64_t count = uint64_t(first.inline_integer());
        // Dividing avoids overflow in the product. With 3 bytes, 4096 / 3 is 1365, so 1365 copies
        // are made here and 1366 are declined. The test for 0 comes first to prevent a division by
        // zero.
        if (bytes != 0 && count > 4096 / bytes) {
            return Value();
        }
        behaviour = repeat;
        break;
    }
    case 26:
    case 27: {
        Value fill = arguments.get(1);
        // A target of at most 1024 units and a fill of at most 1024 bytes keep the padding small.
        // A negative target is let through, as pad turns it into 0 and returns the string.
        if (!first.is_integer() || first.inline_integer() >= 1025
            || !(fill.is_undefined() || (fill.is_string() && bytes_of(agent.heap, fill).size() < 1025))) {
            return Value();
        }
        behaviour = fast_id == 26 ? pad_start : pad_end;
        break;
    }
    case 28:
    case 29:
        if (!first.is_integer()) {
            return Value();
        }
        behaviour = fast_id == 28 ? char_code_at : char_at;
        break;
    case 30:
    case 31:
        if (!first.is_integer() || !missing_or_integer(1)) {
            return Value();
        }
        behaviour = fast_id == 30 ? slice : substring;
        break;
    case 32:
    case 33:
    case 34:
    case 35: {
        if (!first.is_string() || !missing_or_integer(1)) {
            return Value();
        }
        // The order of this array must follow the ids from 32 on: 34 - 32 = 2 selects index_of.
        constexpr RegularBehaviour probes[] = { starts_with, ends_with, index_of, includes };
        behaviour = probes[fast_id - 32];
        break;
    }
    default:
        return Value();
    }
    auto result = behaviour(agent, this_value, arguments);
    return result.has_value() ? *result : Value();
}

JsResult<bool> is_regexp(Agent& agent, Value argument)
{
    auto object = Object::try_from(argument);
    if (!object) {
        return false;
    }
    // The Symbol.match property decides first: a truthy value makes any object count as a RegExp,
    // and false makes a real one not count. Only when it is undefined does the value's own kind
    // matter. Reading it can run a getter and throw.
    Value matcher = OZMIN_TRY(get(agent, *object, PropertyKey::symbol(symbol_match)));
    if (!matcher.is_undefined()) {
        return to_boolean(agent, matcher);
    }
    return argument.tag() == ValueTag::RegExp;
}

// ECMA-262 GetSubstitution ( matched, str, position, captures, namedCaptures, replacementTemplate )
// with no captures and no named captures.
JsResult<Value> get_substitution(Agent& agent, Value matched, Value string, uint64_t position, Value replacement)
{
    Value local_template = replacement;
    std::string_view text = bytes_of(agent.heap, local_template);
    if (text.find('$') == std::string_view::npos) {
        return replacement;
    }
    Value local_string = string;
    std::string_view str = bytes_of(agent.heap, local_string);
    Value local_matched = matched;
    std::string_view matched_text = bytes_of(agent.heap, local_matched);
    uint64_t length = detail::utf16_length_scanned(agent.heap, string);
    std::string out;
    // copied is the offset in the template up to which everything has already been written or
    // replaced; p is the "$" being examined. Text between the two is still owed to the output.
    size_t copied = 0;
    // The loop header doesn't advance p by itself, so every path through the body has to move it
    // past the current "$".
    for (size_t p = text.find('$'); p != std::string_view::npos; p = text.find('$', p)) {
        OZMIN_TRY_VOID(agent.take_step());
        // Checked at every "$", because a single reference can add nearly the whole subject
        // string, and a short template with many references grows quickly.
        if (out.size() > max_built_bytes) {
            return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::invalid_length);
        }
        OZMIN_TRY_VOID(agent.check_heap_allocation(out.size()));
        // A "$" at the very end refers to nothing and stays; the final append writes it.
        if (p + 1 >= text.size()) {
            break;
        }
        char next = text[p + 1];
        // Writes the literal text before the reference. For the template "[$&]" with "b" matched,
        // this writes "[", then "b" follows, copied becomes 3, and the last append adds "]".
        auto flush = [&]() { wtf8_append(out, text.substr(copied, p - copied)); };
        switch (next) {
        case '$':
            flush();
            out.push_back('$');
            break;
        case '&':
            flush();
            wtf8_append(out, matched_text);
            break;
        case '`': {
            flush();
            Wtf8Position end = wtf8_position_of(str, std::min(position, length));
            wtf8_append(out, str.substr(0, end.byte));
            // If the match starts inside a pair, the text before it ends with the lead half alone,
            // which has to be built from the whole character.
            if (end.split) {
                uint32_t cp = wtf8_decode_at(str, end.byte);
                wtf8_append_code_point(out, 0xD800 | ((cp - 0x10000) >> 10));
            }
            break;
        }
        case '\'': {
            flush();
            uint64_t matched_length = detail::utf16_length_scanned(agent.heap, matched);
            // The sum is held at UINT64_MAX if it would wrap, and is then cut to the string's
            // length, so a match reaching past the end leaves an empty tail.
            uint64_t tail = position + matched_length < position ? UINT64_MAX : position + matched_length;
            Wtf8Position start = wtf8_position_of(str, std::min(tail, length));
            if (start.split) {
                // The match ended inside a pair: the tail starts with its trail half, and copying
                // resumes after the character's four bytes.
                uint32_t cp = wtf8_decode_at(str, start.byte);
                wtf8_append_code_point(out, 0xDC00 | (cp & 0x3FF));
                wtf8_append(out, str.substr(start.byte + 4));
            } else {
                wtf8_append(out, str.substr(start.byte));
            }
            break;
        }
        default: {
            // Digits and "$<" refer to captures, of which the string forms have none: the
            // reference stays literal text, as does "$" before any other byte.
            size_t skip = (next >= '0' && next <= '9') || next == '<' ? 2 : 1;
            // continue skips the update of copied below, so the characters stepped over remain
            // owed and come out unchanged with the next flush or the final append. The template
            // "$1" therefore stays "$1".
            p += skip;
            continue;
        }
        }
        p += 2;
        copied = p;
    }
    wtf8_append(out, text.substr(copied));
    return detail::string_of_text(agent, out);
}

}
