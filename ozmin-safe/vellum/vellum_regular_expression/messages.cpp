/*
 * Builds the diagnostics of the pattern parser from the message and help texts declared in the
 * header. A constructor fills in its template where a word varies and passes the result to `make`,
 * which adds the common prefix, the help and one label. Duplicated group names are built apart
 * from that path, as they carry one label per span. The texts are copied into the diagnostic, so
 * the views passed in need to live only for the call.
 */
#include "ozmin-safe/vellum/vellum_regular_expression/messages.h"

#include <string>

#include "base/check.h"

namespace vellum::regular_expression {

std::optional<std::size_t> Diagnostic::first_label_offset() const
{
    // Labels can be unset or set to an empty list; both answer none, and `front()` on an empty
    // vector would be undefined.
    if (!labels || labels->empty()) {
        return std::nullopt;
    }
    return labels->front().offset;
}

Diagnostic& diagnostic_with_label(Diagnostic& diagnostic, Span span)
{
    // The length is an unsigned difference: a span from 5 to 3 would wrap to 4294967294 instead of
    // going negative.
    BASE_CHECK(span.end >= span.start);
    diagnostic.labels = std::vector<DiagnosticLabel> { DiagnosticLabel {
        .text = std::nullopt, .offset = span.start, .length = span.end - span.start, .primary = false } };
    return diagnostic;
}

// Works in one pass from left to right and does not look again at inserted text, so a "{}" inside
// an insertion stays as it is. Once the insertions run out, further pairs are copied unchanged;
// insertions left over are ignored.
std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> insertions)
{
    std::string out;
    auto next = insertions.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != insertions.end()) {
            out += *next++;
            // Steps over the "}", and the loop's own increment then moves past the pair.
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

namespace {

// Turns "ims" into "i, m, s". An empty input gives an empty text.
std::string joined_letters(std::string_view letters)
{
    std::string out;
    for (char letter : letters) {
        if (!out.empty()) {
            out += ", ";
        }
        out += letter;
    }
    return out;
}

// `text` comes without the prefix, which is added here; passing a text that already has it would
// double it. The span must not end before it starts.
Diagnostic make(Span span, std::string_view text, std::string help)
{
    Diagnostic diagnostic { .message = std::string(message_prefix) + std::string(text), .labels = {}, .help = {} };
    diagnostic_with_label(diagnostic, span);
    diagnostic.help = std::move(help);
    return diagnostic;
}

// Takes the constant help texts, which are views and do not convert to `std::string` implicitly.
// Help texts put together at run time go to the overload above.
Diagnostic make(Span span, std::string_view text, std::string_view help) { return make(span, text, std::string(help)); }

}

Diagnostic regexp_error_duplicated_group_names(std::span<Span const> spans)
{
    // The label list is set from the start because the loop appends through it. With no spans it
    // stays set but empty, and `first_label_offset` answers none.
    Diagnostic diagnostic { .message = std::string(message_prefix) + std::string(message::duplicated_group_names),
        .labels = std::vector<DiagnosticLabel> {},
        .help = std::string(help::duplicated_group_names) };
    // Labels keep the order of `spans`, so the first span decides the offset that
    // `first_label_offset` reports.
    for (auto span : spans) {
        BASE_CHECK(span.end >= span.start);
        diagnostic.labels->push_back(DiagnosticLabel { std::nullopt, span.start, span.end - span.start, false });
    }
    return diagnostic;
}

Diagnostic regexp_error_too_many_groups(Span span)
{
    return make(span, message::too_many_groups, help::too_many_groups);
}

Diagnostic regexp_error_incomplete_pattern(Span span)
{
    return make(span, message::incomplete_pattern, help::incomplete_pattern);
}

// Shares its help with the lone quantifier, since in both cases there is nothing to repeat.
Diagnostic regexp_error_invalid_braced_quantifier(Span span)
{
    return make(span, message::invalid_braced_quantifier, help::quantifier_without_atom);
}

Diagnostic regexp_error_invalid_extended_atom_escape(Span span)
{
    return make(span, message::invalid_extended_atom_escape, help::invalid_extended_atom_escape);
}

// With `word::atom` the text ends in "expected with `Atom`".
Diagnostic regexp_error_lone_quantifier(Span span, std::string_view kind)
{
    return make(span, format_text(message::lone_quantifier, { kind }), help::quantifier_without_atom);
}

Diagnostic regexp_error_quantifier_too_large(Span span)
{
    return make(span, message::quantifier_too_large, help::quantifier_too_large);
}

Diagnostic regexp_error_quantifier_out_of_order(Span span)
{
    return make(span, message::quantifier_out_of_order, help::quantifier_out_of_order);
}

Diagnostic regexp_error_number_too_large(Span span, std::string_view kind)
{
    // Compares the characters of `kind`, not its address. Anything other than "hex" gets the
    // decimal help, so a new kind of number would need its own case here.
    return make(span, format_text(message::number_too_large, { kind }),
        kind == word::hex ? help::hex_number_too_large : help::decimal_number_too_large);
}

Diagnostic regexp_error_empty_modifiers(Span span)
{
    return make(span, message::empty_modifiers, help::empty_modifiers);
}

Diagnostic regexp_error_invalid_modifiers(Span span)
{
    return make(span, message::invalid_modifiers, help::invalid_modifiers);
}

Diagnostic regexp_error_duplicated_modifier(Span span)
{
    return make(span, message::duplicated_modifier, help::duplicated_modifier);
}

Diagnostic regexp_error_unknown_modifiers(Span span)
{
    // The help constant ends in a colon and a space, and the result reads "Valid modifiers are: i,
    // m, s".
    return make(span, message::unknown_modifiers,
        std::string(help::unknown_modifiers) + joined_letters(valid_modifier_letters));
}

Diagnostic regexp_error_unterminated(Span span, std::string_view kind)
{
    // `kind` completes the message, as in "Unterminated character class".
    return make(span, format_text(message::unterminated, { kind }), help::unterminated);
}

Diagnostic regexp_error_invalid_surrogate_pair(Span span)
{
    return make(span, message::invalid_surrogate_pair, help::invalid_surrogate_pair);
}

Diagnostic regexp_error_invalid_unicode_escape(Span span)
{
    return make(span, message::invalid_unicode_escape, help::invalid_unicode_escape);
}

Diagnostic regexp_error_invalid_indexed_reference(Span span, std::uint32_t group_count)
{
    std::string help_text;
    // Zero and one have fixed sentences, so the template with the plural noun is used from two on:
    // a count of 3 gives "This pattern only has 3 capturing groups".
    if (group_count == 0) {
        help_text = help::no_capturing_groups;
    } else if (group_count == 1) {
        help_text = help::one_capturing_group;
    } else {
        help_text = format_text(help::some_capturing_groups, { std::to_string(group_count) });
    }
    return make(span, message::invalid_indexed_reference, std::move(help_text));
}

Diagnostic regexp_error_invalid_named_reference(Span span, std::span<std::string const> names)
{
    // Without names the list would end after its colon, so a sentence of its own is used.
    if (names.empty()) {
        return make(span, message::invalid_named_reference, help::no_named_groups);
    }
    std::string help_text(help::valid_group_names);
    // The names "year" and "day" give "Valid group names are: year, day". All names are listed, so
    // the help grows with the pattern.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            help_text += ", ";
        }
        help_text += names[i];
    }
    return make(span, message::invalid_named_reference, std::move(help_text));
}

Diagnostic regexp_error_empty_group_specifier(Span span)
{
    return make(span, message::empty_group_specifier, help::empty_group_specifier);
}

// `what` is a general word, giving "Invalid unicode property name", and does not repeat the
// property as written.
Diagnostic regexp_error_invalid_unicode_property(Span span, std::string_view what)
{
    return make(span, format_text(message::invalid_unicode_property, { what }), help::invalid_unicode_property);
}

// Here the property itself is inserted, between backticks, which sets the message apart from the
// one for an unknown property.
Diagnostic regexp_error_property_needs_unicode_sets(Span span, std::string_view name)
{
    return make(span, format_text(message::property_needs_unicode_sets, { name }), help::property_needs_unicode_sets);
}

Diagnostic regexp_error_property_not_allowed(Span span, std::string_view name)
{
    return make(span, format_text(message::property_not_allowed, { name }), help::property_not_allowed);
}

Diagnostic regexp_error_class_with_strings(Span span)
{
    return make(span, message::class_with_strings, help::class_with_strings);
}

// Has a fixed message, "Character class range out of order", while the general case below inserts
// its kind and reads "Character class atom range out of order".
Diagnostic regexp_error_class_range_hyphen(Span span)
{
    return make(span, message::class_range_hyphen, help::class_range_hyphen);
}

Diagnostic regexp_error_range_out_of_order(Span span, std::string_view kind)
{
    return make(span, format_text(message::range_out_of_order, { kind }), help::range_out_of_order);
}

Diagnostic regexp_error_range_invalid_atom(Span span)
{
    return make(span, message::range_invalid_atom, help::range_invalid_atom);
}

Diagnostic regexp_error_empty_class_set(Span span)
{
    return make(span, message::empty_class_set, help::empty_class_set);
}

// With `word::class_intersection` the text is "Unexpected character inside of class intersection".
Diagnostic regexp_error_unexpected_in_class_operation(Span span, std::string_view kind)
{
    return make(
        span, format_text(message::unexpected_in_class_operation, { kind }), help::unexpected_in_class_operation);
}

Diagnostic regexp_error_third_ampersand(Span span)
{
    return make(span, message::third_ampersand, help::third_ampersand);
}

Diagnostic regexp_error_negated_class_with_strings(Span span)
{
    return make(span, message::negated_class_with_strings, help::negated_class_with_strings);
}

Diagnostic regexp_error_invalid_class_atom(Span span)
{
    return make(span, message::invalid_class_atom, help::invalid_class_atom);
}

Diagnostic regexp_error_u_and_v(Span span) { return make(span, message::u_and_v, help::u_and_v); }

Diagnostic regexp_error_unknown_flag(Span span, std::string_view flag)
{
    // The help is completed from `valid_flag_letters`, so a letter added there appears in it
    // without a change here.
    return make(span, format_text(message::unknown_flag, { flag }),
        std::string(help::unknown_flag) + joined_letters(valid_flag_letters));
}

Diagnostic regexp_error_duplicated_flag(Span span, std::string_view flag)
{
    return make(span, format_text(message::duplicated_flag, { flag }), help::duplicated_flag);
}

// The limit is written out in the help text and not inserted, so the text has to be edited
// whenever the parser's bound changes.
Diagnostic regexp_error_nesting_too_deep(Span span)
{
    return make(span, message::nesting_too_deep, help::nesting_too_deep);
}

}
