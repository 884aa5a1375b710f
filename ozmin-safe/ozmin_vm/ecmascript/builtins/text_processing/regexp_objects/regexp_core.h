#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/quarrow/matcher.h"

// The operations the RegExp built-ins share: the record's matcher, RegExpInitialize, the
// matcher driver, RegExpBuiltinExec and RegExpExec, and their small conversions.
namespace ozmin::vm {

namespace regexp_flags {
inline constexpr uint8_t global = 0x01;
inline constexpr uint8_t ignore_case = 0x02;
inline constexpr uint8_t multiline = 0x04;
inline constexpr uint8_t dot_all = 0x08;
inline constexpr uint8_t unicode = 0x10;
inline constexpr uint8_t sticky = 0x20;
inline constexpr uint8_t has_indices = 0x40;
inline constexpr uint8_t unicode_sets = 0x80;
}

// The flag letters of flag bits, in the order d g i m s u v y.
std::string regexp_flags_text(uint8_t flags);

bool is_regexp_object(Value value);
RegExpIndex regexp_index(Value regexp);

// Slots of the realm's intrinsics: %RegExp% and %RegExp.prototype.exec%.
Value regexp_constructor_intrinsic(Agent& agent);
Value regexp_exec_intrinsic(Agent& agent);

// The record's program, compiling its source on first use; a pattern that does not compile
// throws its SyntaxError (every time).
JsResult<std::shared_ptr<quarrow::RegexProgram const>> regexp_program(Agent& agent, RegExpIndex regexp);

// ECMA-262 RegExpInitialize ( obj, pattern, flags ). `flag_bits` stands for flags taken from
// another RegExp (then `flags` is unused). May run script.
JsResult<Value> regexp_initialize(
    Agent& agent, Value regexp, Value pattern, Value flags, std::optional<uint8_t> flag_bits = std::nullopt);

// ECMA-262 RegExpAlloc ( newTarget ): a RegExp whose prototype `new_target` gives. May run script.
JsResult<Value> regexp_alloc(Agent& agent, Value new_target);

// Set ( R, "lastIndex", value, true ), with its TypeError. May run script (a setter on a
// prototype cannot exist: "lastIndex" is an own data property).
JsResult<void> set_last_index(Agent& agent, Value regexp, uint64_t value);

// ECMA-262 ToLength, with an Integer fast path.
JsResult<uint64_t> to_length(Agent& agent, Value value);

// ECMA-262 AdvanceStringIndex ( S, index, unicode ).
uint64_t advance_string_index(Agent& agent, Value string, uint64_t index, bool unicode);

// A match of the driver: the range of the whole match and each group's (UTF-16 units).
struct RegExpMatch {
    uint64_t start { 0 };
    uint64_t end { 0 };
    std::vector<quarrow::Capture> captures;
};

// Runs the record's program over `string` from `start` (anchored when `sticky`): a match,
// none, or the abort's error thrown. The program must be compiled.
JsResult<std::optional<RegExpMatch>> regexp_run_matcher(
    Agent& agent, RegExpIndex regexp, Value string, uint64_t start, bool sticky);

// The matches of the record's program over `string` from 0 (one when not `global`), each
// after the last, an empty one advancing by one character (a surrogate pair in the unicode
// modes), as RegExpBuiltinExec's loop in the symbol methods would find them. The program must
// be compiled.
JsResult<std::vector<RegExpMatch>> regexp_collect_matches(Agent& agent, RegExpIndex regexp, Value string, bool global);

// Whether the heap may take `count` more entries of `bytes` each (asked every 4096).
inline JsResult<void> check_growth(Agent& agent, size_t count, uint64_t bytes)
{
    if ((count & 0xFFF) != 0xFFF) [[likely]] {
        return {};
    }
    return agent.check_heap_allocation(bytes * count);
}

// A range [start, end) of a subject in UTF-16 units (a string has fewer than 2^30), or a
// capture that took no part (`start` is `absent`).
using PieceRange = quarrow::MatchRange;

// The whole-match ranges of regexp_collect_matches(..., global = true), appended to `ranges`
// without the captures: what match and replace need when they keep no group.
JsResult<void> regexp_collect_match_ranges(
    Agent& agent, RegExpIndex regexp, Value string, std::vector<PieceRange>& ranges);

// OPTIMIZATION: the array that regexp_collect_match_ranges and array_of_string_pieces make of
// every match of the record's program over `string` (null when none), for a program that is a
// literal of one unit a position over a heap string: the literal's UTF-8 bytes are searched
// in the string's own bytes, so no UTF-16 copy of a non-ASCII string is made, and every piece
// is the literal, made once. None when the program or the string is not such. The program
// must be compiled.
JsResult<std::optional<Value>> regexp_literal_match_array(Agent& agent, RegExpIndex regexp, Value string);

// The pieces of RegExp.prototype [ %Symbol.split% ] over a non-empty `string` by the
// record's program, as searches from each position find them (see the split built-in),
// appended to `pieces` up to `limit` of them: the text between matches, then each match's
// captures. The program must be compiled.
JsResult<void> regexp_collect_split_pieces(
    Agent& agent, RegExpIndex regexp, Value string, uint64_t limit, bool unicode, std::vector<PieceRange>& pieces);

// The UTF-16 copy of a non-ASCII `string` that the record keeps since its matcher last ran
// over it, or none. Making strings leaves it in place.
std::span<char16_t const> regexp_subject_units(Agent& agent, RegExpIndex regexp, Value string);

// ECMA-262 CreateArrayFromList of the pieces of `string` at `ranges` (undefined for an absent
// one), the array made at its final size first; `units`, when not empty, are the string's
// UTF-16 code units (regexp_subject_units), from which the pieces are made. Never fails: when
// the storage cannot be had the agent is left terminating for out of memory and the array is
// empty.
Value array_of_string_pieces(
    Agent& agent, Value string, std::span<PieceRange const> ranges, std::span<char16_t const> units = {});

// ECMA-262 RegExpBuiltinExec ( R, S ): the match array or null.
JsResult<Value> regexp_builtin_exec(Agent& agent, Value regexp, Value string);

// RegExpBuiltinExec without the array: whether it matched (lastIndex updated alike).
JsResult<bool> regexp_builtin_test(Agent& agent, Value regexp, Value string);

// ECMA-262 RegExpExec ( R, S ): a script "exec" when there is one, else the built-in.
JsResult<Value> regexp_exec(Agent& agent, Value regexp, Value string);

// The RegExp when `value` is a RegExp whose "exec" and flag getters are the built-in ones, so
// that a method may skip the property reads of ECMA-262 (which would observe nothing).
std::optional<RegExpIndex> regexp_is_pristine(Agent& agent, Value value);

// The value's text for "{} is not an object".
JsResult<Value> not_an_object_error(Agent& agent, Value value);

// ECMA-262 GetSubstitution ( matched, str, position, captures, namedCaptures, replacementTemplate ).
// `captures` holds Strings or undefined; `named_captures` is undefined or an object.
JsResult<Value> get_substitution_with_captures(Agent& agent, Value matched, Value string, uint64_t position,
    std::span<Value const> captures, Value named_captures, Value replacement);

// Appends the UTF-16 range [from, to) of a string to a WTF-8 text, joining a trailing high
// surrogate of the text with a leading low one.
void append_utf16_range(Agent& agent, std::string& out, Value string, uint64_t from, uint64_t to);

}
