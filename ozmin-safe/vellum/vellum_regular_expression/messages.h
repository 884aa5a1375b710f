#pragma once

#include <span>
#include <string_view>

#include "ozmin-safe/vellum/vellum_regular_expression/diagnostic.h"

// Every text the pattern parser reports, and the constructor of each diagnostic.
// Each message is `message_prefix` followed by the specific text.
namespace vellum::regular_expression {

inline constexpr std::string_view message_prefix = "Invalid regular expression: ";

namespace message {

inline constexpr std::string_view duplicated_group_names = "Duplicated capturing group names";
inline constexpr std::string_view too_many_groups = "Too many capturing groups";
inline constexpr std::string_view incomplete_pattern = "Could not parse the entire pattern";
inline constexpr std::string_view invalid_braced_quantifier = "Invalid braced quantifier";
inline constexpr std::string_view invalid_extended_atom_escape = "Invalid extended atom escape";
inline constexpr std::string_view lone_quantifier = "Lone quantifier found, expected with `{}`";
inline constexpr std::string_view quantifier_too_large = "Number is too large in braced quantifier";
inline constexpr std::string_view quantifier_out_of_order = "Numbers out of order in braced quantifier";
inline constexpr std::string_view number_too_large = "Number is too large in {} digits";
inline constexpr std::string_view empty_modifiers = "Empty modifiers";
inline constexpr std::string_view invalid_modifiers = "Invalid modifiers";
inline constexpr std::string_view duplicated_modifier = "Duplicated modifier";
inline constexpr std::string_view unknown_modifiers = "Unknown modifiers";
inline constexpr std::string_view unterminated = "Unterminated {}";
inline constexpr std::string_view invalid_surrogate_pair = "Invalid surrogate pair";
inline constexpr std::string_view invalid_unicode_escape = "Invalid unicode escape sequence";
inline constexpr std::string_view invalid_indexed_reference = "Invalid indexed reference";
inline constexpr std::string_view invalid_named_reference = "Invalid named reference";
inline constexpr std::string_view empty_group_specifier = "Group specifier is empty";
inline constexpr std::string_view invalid_unicode_property = "Invalid unicode property {}";
inline constexpr std::string_view property_needs_unicode_sets = "Invalid unicode property `{}`";
inline constexpr std::string_view property_not_allowed = "Property name `{}` is not allowed here";
inline constexpr std::string_view class_with_strings = "Invalid character class with strings unicode property";
inline constexpr std::string_view class_range_hyphen = "Character class range out of order";
inline constexpr std::string_view range_out_of_order = "Character {} range out of order";
inline constexpr std::string_view range_invalid_atom = "Character class range with invalid atom";
inline constexpr std::string_view empty_class_set = "Expected nonempty class set expression";
inline constexpr std::string_view unexpected_in_class_operation = "Unexpected character inside of {}";
inline constexpr std::string_view third_ampersand = "Unexpected `&` inside of class intersection";
inline constexpr std::string_view negated_class_with_strings
    = "Invalid class operands inside of character class contents";
inline constexpr std::string_view invalid_class_atom = "Invalid class atom";
inline constexpr std::string_view u_and_v = "Invalid unicode flags combination `u` and `v`";
inline constexpr std::string_view unknown_flag = "Unknown flag: `{}` found";
inline constexpr std::string_view duplicated_flag = "Duplicated flag: `{}` found";
// Not among the engine's other texts: the parser bounds its own nesting so that a
// hostile pattern cannot exhaust the native stack.
inline constexpr std::string_view nesting_too_deep = "Pattern nests too deeply";

}

namespace help {

inline constexpr std::string_view duplicated_group_names = "Duplicate names must be in different alternatives";
inline constexpr std::string_view too_many_groups = "Use non-capturing groups `(?:...)` to reduce the count";
inline constexpr std::string_view incomplete_pattern = "Check for unbalanced brackets or invalid escape sequences";
inline constexpr std::string_view quantifier_without_atom
    = "Quantifiers must follow an expression. To match literally, escape it with `\\`";
inline constexpr std::string_view invalid_extended_atom_escape = "Use a valid escape sequence or remove the backslash";
inline constexpr std::string_view quantifier_too_large = "Use a smaller number in the quantifier";
inline constexpr std::string_view quantifier_out_of_order
    = "In `{n,m}`, the minimum `n` must be less than or equal to the maximum `m`";
inline constexpr std::string_view hex_number_too_large = "Use a valid code point value (0x0 to 0x10FFFF)";
inline constexpr std::string_view decimal_number_too_large = "The number exceeds the maximum allowed value";
inline constexpr std::string_view empty_modifiers = "Use `(?:...)` for non-capturing groups or add modifiers";
inline constexpr std::string_view invalid_modifiers = "A modifier cannot be both enabled and disabled";
inline constexpr std::string_view duplicated_modifier = "Each modifier can only appear once";
inline constexpr std::string_view unknown_modifiers = "Valid modifiers are: ";
inline constexpr std::string_view unterminated = "Add the missing closing delimiter";
inline constexpr std::string_view invalid_surrogate_pair
    = "A high surrogate (0xD800-0xDBFF) must be followed by a low surrogate (0xDC00-0xDFFF)";
inline constexpr std::string_view invalid_unicode_escape = "Use `\\uXXXX` or `\\u{XXXXX}` format for unicode escapes";
inline constexpr std::string_view no_capturing_groups = "There are no capturing groups defined in this pattern";
inline constexpr std::string_view one_capturing_group = "This pattern only has 1 capturing group";
inline constexpr std::string_view some_capturing_groups = "This pattern only has {} capturing groups";
inline constexpr std::string_view no_named_groups = "There are no named capturing groups defined in this pattern";
inline constexpr std::string_view valid_group_names = "Valid group names are: ";
inline constexpr std::string_view empty_group_specifier = "Provide a name for the capturing group: `(?<name>...)`";
inline constexpr std::string_view invalid_unicode_property
    = "Check the property name spelling or use a valid Unicode property";
inline constexpr std::string_view property_needs_unicode_sets = "Enable `UnicodeSetsMode` to use this property";
inline constexpr std::string_view property_not_allowed
    = "Negated character classes cannot contain properties that match string related unicode properties";
inline constexpr std::string_view class_with_strings
    = "Properties that match string related unicode properties require the `v` flag";
inline constexpr std::string_view class_range_hyphen = "If you meant to use set subtraction `--`, enable the `v` flag";
inline constexpr std::string_view range_out_of_order
    = "In a character range `[a-z]`, the first character must have a smaller code point than the second";
inline constexpr std::string_view range_invalid_atom
    = "Character class ranges must use single characters, not character classes or escape sequences like `\\d`";
inline constexpr std::string_view empty_class_set = "Add characters or properties to the class set expression";
inline constexpr std::string_view unexpected_in_class_operation = "Escape this character with `\\` or remove it";
inline constexpr std::string_view third_ampersand = "A third `&` is not allowed after `&&`. Did you mean `[a&&[b]]`?";
inline constexpr std::string_view negated_class_with_strings
    = "Negated character classes cannot contain string related unicode properties";
inline constexpr std::string_view invalid_class_atom
    = "This character or escape sequence is not valid inside a character class";
inline constexpr std::string_view u_and_v = "The `v` flag is a superset of `u`. Use only either of them";
inline constexpr std::string_view unknown_flag = "Valid flags are: ";
inline constexpr std::string_view duplicated_flag = "Remove the duplicate flag";
inline constexpr std::string_view nesting_too_deep = "Nest at most 256 groups, lookarounds and classes in each other";

}

// The words inserted into the templates above.
namespace word {

inline constexpr std::string_view atom = "Atom";
inline constexpr std::string_view extended_atom = "ExtendedAtom";
inline constexpr std::string_view decimal = "decimal";
inline constexpr std::string_view hex = "hex";
inline constexpr std::string_view lookaround_assertion = "lookaround assertion";
inline constexpr std::string_view character_class = "character class";
inline constexpr std::string_view capturing_group = "capturing group";
inline constexpr std::string_view ignore_group = "ignore group";
inline constexpr std::string_view capturing_group_name = "capturing group name";
inline constexpr std::string_view unicode_property_escape = "unicode property escape";
inline constexpr std::string_view nested_class = "nested class";
inline constexpr std::string_view class_string_disjunction = "class string disjunction";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view name_and_or_value = "name and/or value";
inline constexpr std::string_view class_atom = "class atom";
inline constexpr std::string_view class_set = "class set";
inline constexpr std::string_view class_intersection = "class intersection";
inline constexpr std::string_view class_subtraction = "class subtraction";

}

// The letters listed in the help texts, joined with ", ".
inline constexpr std::string_view valid_flag_letters = "dgimsuvy";
inline constexpr std::string_view valid_modifier_letters = "ims";

// Replaces each "{}" of `pattern` by the next of `insertions`; braces that are not an
// empty pair are copied as they are.
std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> insertions);

// Diagnostic constructors: each builds the full message, its help text and one plain
// label on the span (the duplicated-names diagnostic has one label per span).
// Two capturing groups of one alternative share a name; `spans` holds each group's name.
Diagnostic regexp_error_duplicated_group_names(std::span<Span const> spans);
// More capturing groups than the pattern may hold.
Diagnostic regexp_error_too_many_groups(Span span);
// The pattern grammar ended before the pattern did (an unmatched `)` and the like).
Diagnostic regexp_error_incomplete_pattern(Span span);
// A braced quantifier where an atom must stand (`/{1}/`).
Diagnostic regexp_error_invalid_braced_quantifier(Span span);
// An escape that is no atom escape of the grammar in force.
Diagnostic regexp_error_invalid_extended_atom_escape(Span span);
// A quantifier with nothing to repeat; `kind` names the missing term (`word::atom` or
// `word::extended_atom`).
Diagnostic regexp_error_lone_quantifier(Span span, std::string_view kind);
// A braced quantifier bound past what the matcher can count.
Diagnostic regexp_error_quantifier_too_large(Span span);
// `{n,m}` with `n` greater than `m`.
Diagnostic regexp_error_quantifier_out_of_order(Span span);
// A number past its limit; `kind` is `word::decimal` or `word::hex`, which also picks the help.
Diagnostic regexp_error_number_too_large(Span span, std::string_view kind);
// A modifiers group `(?-:…)` that names no modifier.
Diagnostic regexp_error_empty_modifiers(Span span);
// A modifier both added and removed in one group.
Diagnostic regexp_error_invalid_modifiers(Span span);
// A modifier letter given twice in one group.
Diagnostic regexp_error_duplicated_modifier(Span span);
// A letter that is no modifier in a modifiers group; the help lists the valid letters.
Diagnostic regexp_error_unknown_modifiers(Span span);
// A construct without its closing delimiter; `kind` names it (one of the `word::` texts).
Diagnostic regexp_error_unterminated(Span span, std::string_view kind);
// A `\u` escape of a high surrogate not followed by one of a low surrogate where a pair is needed.
Diagnostic regexp_error_invalid_surrogate_pair(Span span);
// A malformed `\u` escape in unicode mode.
Diagnostic regexp_error_invalid_unicode_escape(Span span);
// A back reference `\N` to a group that does not exist; `group_count` picks the help that
// says how many groups the pattern has.
Diagnostic regexp_error_invalid_indexed_reference(Span span, std::uint32_t group_count);
// `\k<name>` naming no group; the help lists `names`, the pattern's group names, in order.
Diagnostic regexp_error_invalid_named_reference(Span span, std::span<std::string const> names);
// A named group or reference with an empty name.
Diagnostic regexp_error_empty_group_specifier(Span span);
// `\p{…}` or `\P{…}` with an unknown property; `what` is `word::name` or
// `word::name_and_or_value`.
Diagnostic regexp_error_invalid_unicode_property(Span span, std::string_view what);
// A property of strings `name` used without the `v` flag.
Diagnostic regexp_error_property_needs_unicode_sets(Span span, std::string_view name);
// A property of strings `name` under `\P` or in a negated class.
Diagnostic regexp_error_property_not_allowed(Span span, std::string_view name);
// A class operand that matches strings where only single characters may stand.
Diagnostic regexp_error_class_with_strings(Span span);
// A class range out of order whose second end is `-` (`[z--]`), which reads like set subtraction.
Diagnostic regexp_error_class_range_hyphen(Span span);
// A class range whose first end lies after its second; `kind` is `word::class_atom` or
// `word::class_set`.
Diagnostic regexp_error_range_out_of_order(Span span, std::string_view kind);
// A class range with a class escape such as `\d` as an end (`v` flag).
Diagnostic regexp_error_range_invalid_atom(Span span);
// A class set expression that lacks an operand.
Diagnostic regexp_error_empty_class_set(Span span);
// A character that may not stand inside a class intersection or subtraction; `kind` names it.
Diagnostic regexp_error_unexpected_in_class_operation(Span span, std::string_view kind);
// `&&&` inside a class intersection.
Diagnostic regexp_error_third_ampersand(Span span);
// A negated class whose contents may match strings (`v` flag).
Diagnostic regexp_error_negated_class_with_strings(Span span);
// A character or escape not allowed inside a class under the `v` flag.
Diagnostic regexp_error_invalid_class_atom(Span span);
// The flags hold both `u` and `v`.
Diagnostic regexp_error_u_and_v(Span span);
// `flag` is no regular-expression flag; the help lists the valid letters.
Diagnostic regexp_error_unknown_flag(Span span, std::string_view flag);
// `flag` appears twice in the flags.
Diagnostic regexp_error_duplicated_flag(Span span, std::string_view flag);
// Groups, lookarounds and classes nest past the parser's depth bound.
Diagnostic regexp_error_nesting_too_deep(Span span);

}
