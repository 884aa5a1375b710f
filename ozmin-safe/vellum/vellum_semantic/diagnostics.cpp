/*
 * Turns each semantic error into a Diagnostic by joining fixed message text with the names and
 * source spans of the case at hand. The functions decide nothing about whether code is wrong;
 * callers such as the checks in checks.cpp do that and pass the result to `report`. Most go
 * through a few local helpers for a plain message, a message with help, a filled-in pattern or a
 * pair of labelled spans, and then chain on a help text or code where one is needed. They share no
 * state, so they can be called in any order.
 */
#include "ozmin-safe/vellum/vellum_semantic/diagnostics.h"

#include <string>

#include "ozmin-safe/vellum/vellum_parser/messages.h"
#include "ozmin-safe/vellum/vellum_semantic/messages.h"

namespace vellum::semantic {

namespace {

// Makes an owned copy, so the diagnostic's text does not depend on how long the viewed characters
// live.
std::string text(std::string_view view) { return std::string(view); }

Diagnostic plain(std::string_view message, Span span) { return make_diagnostic(text(message), span); }

Diagnostic plain_with_help(std::string_view message, std::string_view help, Span span)
{
    return make_diagnostic(text(message), span).with_help(text(help));
}

// Fills `pattern` with a single part, so it suits only patterns that take one value. Messages with
// more parts or more labels are built by other means.
Diagnostic formatted(std::string_view pattern, std::string_view part, Span span)
{
    return make_diagnostic(fill_message(pattern, { part }), span);
}

// Builds the message without a span of its own; the places come only from the two labels. Callers
// pass the earlier place first and the offending one second. The strings are taken by value and
// moved on, so a caller can hand over temporaries without an extra copy.
Diagnostic two_labels(std::string message, Span first, std::string first_text, Span second, std::string second_text)
{
    return make_diagnostic(std::move(message))
        .with_label(first, std::move(first_text))
        .with_label(second, std::move(second_text));
}

// Gives the bare keyword. The initializer error does not use it, because its pattern takes the
// longer "for-in" or "for-of".
std::string_view loop_word(ForLoop loop) { return loop == ForLoop::In ? "in" : "of"; }
std::string_view module_word(ModuleSyntax what)
{
    // Anything other than Import is worded as an export, so a third kind of module syntax would
    // need its own case here.
    return what == ModuleSyntax::Import ? messages::import_statement : messages::export_statement;
}

}

Diagnostic semantic_error_arguments_in_class_init(ClassInitPlace place, Span span)
{
    // Both places share one pattern and one help text; only the phrase that names the place
    // differs.
    auto const where = place == ClassInitPlace::FieldInitializer ? messages::class_field_initializer
                                                                 : messages::static_initialization_block;
    return formatted(messages::arguments_in_class_init, where, span)
        .with_help(text(messages::arguments_in_class_init_help));
}

Diagnostic semantic_error_assign_in_strict(std::string_view name, Span span)
{
    return formatted(messages::assign_in_strict, name, span);
}

Diagnostic semantic_error_await_in_static_block(Span span) { return plain(messages::await_in_static_block, span); }

Diagnostic semantic_error_await_using_in_static_block(Span span)
{
    return plain(messages::await_using_in_static_block, span);
}

Diagnostic semantic_error_class_name_required(Span span) { return plain(messages::class_name_required, span); }

Diagnostic semantic_error_continue_non_iteration(Span label_span, Span continue_label_span)
{
    // The first label marks where the label is declared, the second where `continue` names it.
    // Swapping the spans would attach each text to the wrong place.
    return two_labels(fill_message(messages::continue_non_iteration, { "continue" }), label_span,
        text(messages::non_iteration_label), continue_label_span, text(messages::for_this_label));
}

Diagnostic semantic_error_delete_identifier(Span span) { return plain(messages::delete_identifier, span); }

Diagnostic semantic_error_delete_private(Span span) { return plain(messages::delete_private, span); }

Diagnostic semantic_error_duplicate_default(Span first, Span second)
{
    return two_labels(text(messages::duplicate_default), first, text(messages::first_default_here), second,
        text(messages::another_default_here))
        .with_code("1113");
}

Diagnostic semantic_error_duplicate_label(std::string_view name, Span earlier, Span later)
{
    // The name is filled in twice, in the message and in the label on the earlier declaration. The
    // later label has fixed text.
    return two_labels(fill_message(messages::duplicate_label, { name }), earlier,
        fill_message(messages::already_declared_here, { name }), later, text(messages::cannot_redeclare_here));
}

Diagnostic semantic_error_export_not_defined(
    std::string_view name, std::optional<std::string_view> suggestion, Span span)
{
    // The message is complete without a suggestion; when the caller found a similar name, it is
    // added only as help. The move lets `with_help` take over the diagnostic that was just built,
    // which is not used again on that path.
    auto diagnostic = formatted(messages::export_not_defined, name, span);
    if (suggestion) {
        return std::move(diagnostic).with_help(fill_message(messages::did_you_mean, { *suggestion }));
    }
    return diagnostic;
}

Diagnostic semantic_error_for_await_in_static_block(Span span)
{
    return plain(messages::for_await_in_static_block, span);
}

Diagnostic semantic_error_for_initializer(ForLoop loop, Span span)
{
    return formatted(messages::for_initializer, loop == ForLoop::In ? "for-in" : "for-of", span);
}

Diagnostic semantic_error_for_single_declaration(ForLoop loop, Span span)
{
    return formatted(messages::for_single_declaration, loop_word(loop), span);
}

Diagnostic semantic_error_function_in_sloppy_statement(Span span)
{
    // Has the same message as the strict variant below and differs only in its help text, so the
    // message alone does not tell the two apart.
    return plain_with_help(messages::invalid_function_declaration, messages::function_in_sloppy_help, span);
}

Diagnostic semantic_error_function_in_strict_statement(Span span)
{
    return plain_with_help(messages::invalid_function_declaration, messages::function_in_strict_help, span);
}

Diagnostic semantic_error_illegal_break(Span span)
{
    return plain_with_help(messages::illegal_break, messages::illegal_break_help, span);
}

Diagnostic semantic_error_illegal_continue(Span span)
{
    return plain_with_help(messages::illegal_continue, messages::illegal_continue_help, span);
}

Diagnostic semantic_error_import_meta(Span span)
{
    return plain_with_help(messages::import_meta, messages::import_meta_help, span);
}

Diagnostic semantic_error_in_formal_parameter(YieldOrAwait word, Span span)
{
    auto message = fill_message(messages::in_formal_parameter, { word == YieldOrAwait::Await ? "await" : "yield" });
    // The label repeats the message. The copy must be made before the message is moved into the
    // diagnostic on the next line, or the label would be taken from a moved-from string.
    auto label = message;
    return make_diagnostic(std::move(message)).with_label(span, std::move(label));
}

Diagnostic semantic_error_invalid_assignment_target(Span span)
{
    return plain(messages::invalid_assignment_target, span);
}

Diagnostic semantic_error_invalid_escape(Span span)
{
    return plain_with_help(messages::invalid_escape, messages::invalid_escape_help, span);
}

Diagnostic semantic_error_jump_across_function(Span span) { return plain(messages::jump_across_function, span); }

Diagnostic semantic_error_keyword_reserved(std::string_view name, Span span)
{
    return formatted(messages::keyword_reserved, name, span);
}

Diagnostic semantic_error_leading_zero_decimal(Span span)
{
    return plain_with_help(messages::leading_zero_decimal, messages::leading_zero_decimal_help, span);
}

Diagnostic semantic_error_legacy_octal(Span span)
{
    return plain_with_help(messages::legacy_octal, messages::legacy_octal_help, span);
}

Diagnostic semantic_error_let_in_lexical(std::string_view kind_text, Span span)
{
    return formatted(messages::let_in_lexical, kind_text, span);
}

Diagnostic semantic_error_module_syntax_in_script(ModuleSyntax what, Span span)
{
    // Used for the wrong kind of source, a script; the next function covers the wrong position.
    // Both take their wording for import or export from module_word.
    return formatted(messages::module_syntax_in_script, module_word(what), span);
}

Diagnostic semantic_error_module_syntax_not_top_level(ModuleSyntax what, Span span)
{
    return formatted(messages::module_syntax_not_top_level, module_word(what), span);
}

Diagnostic semantic_error_multiple_constructors(Span first, Span second)
{
    return two_labels(text(messages::multiple_constructors), first, text(messages::constructor_declared_here), second,
        text(messages::constructor_cannot_redeclare));
}

Diagnostic semantic_error_new_target(Span span)
{
    return plain_with_help(messages::new_target, messages::new_target_help, span);
}

Diagnostic semantic_error_private_name_undeclared(
    std::string_view name, std::optional<std::string_view> suggestion, Span span)
{
    // Works like the export error above, but takes its suggestion from a separate help pattern for
    // private names.
    auto diagnostic = formatted(messages::private_name_undeclared, name, span);
    if (suggestion) {
        return std::move(diagnostic).with_help(fill_message(messages::did_you_mean_private, { *suggestion }));
    }
    return diagnostic;
}

Diagnostic semantic_error_private_on_super(Span span) { return plain(messages::private_on_super, span); }

Diagnostic semantic_error_private_outside_class(std::string_view name, Span span)
{
    return formatted(messages::private_outside_class, name, span);
}

Diagnostic semantic_error_redeclaration(std::string_view name, Span earlier, Span later)
{
    // Hands over to the function in the outer namespace, so the wording is decided there and not
    // by this module's messages.
    return vellum::diagnostic_redeclaration(name, earlier, later);
}

Diagnostic semantic_error_super_call(Span span) { return plain(messages::super_call, span).with_code("2337"); }

Diagnostic semantic_error_super_not_derived(Span super_span, Span class_span)
{
    // Labels two places: the `super` itself, without text, and the class, with a text about the
    // missing `extends`. The reader thus sees both the call and the declaration that would have to
    // change.
    return make_diagnostic(text(messages::super_not_derived))
        .with_label(super_span)
        .with_label(class_span, text(messages::class_without_extends))
        .with_help(text(messages::super_not_derived_help));
}

Diagnostic semantic_error_super_outside_member(Span span) { return plain(messages::super_outside_member, span); }

Diagnostic semantic_error_undefined_label(std::optional<std::string_view> suggestion, Span span)
{
    // The message does not name the label, so the span is what identifies it. A similar label, if
    // the caller has one, appears only in the help.
    auto diagnostic = plain(messages::undefined_label, span);
    if (suggestion) {
        return std::move(diagnostic).with_help(fill_message(messages::did_you_mean, { *suggestion }));
    }
    return diagnostic;
}

Diagnostic semantic_error_use_strict_non_simple(Span span)
{
    return plain_with_help(messages::use_strict_non_simple, messages::use_strict_non_simple_help, span);
}

Diagnostic semantic_error_using_at_script_top(Span span)
{
    return plain_with_help(messages::using_at_script_top, messages::using_at_script_top_help, span);
}

// The full qualification is needed: inside this namespace a bare `messages` finds the semantic
// module's own texts first, and this text belongs to the outer `vellum::messages`.
Diagnostic semantic_error_nesting_too_deep(Span span) { return plain(vellum::messages::nesting_too_deep, span); }

Diagnostic semantic_error_with_statement(Span span) { return plain(messages::with_statement, span); }

}
