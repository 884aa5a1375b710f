#pragma once

#include <optional>
#include <string_view>

#include "ozmin-safe/vellum/vellum_parser/diagnostic.h"

// The constructors of the semantic analysis's diagnostics. Each returns a new error; "at a
// span" means one label without text on it. The texts are in `messages.h`.
namespace vellum::semantic {

enum class ClassInitPlace : std::uint8_t { FieldInitializer, StaticBlock };
enum class ForLoop : std::uint8_t { In, Of };
enum class YieldOrAwait : std::uint8_t { Await, Yield };
enum class ModuleSyntax : std::uint8_t { Import, Export };

Diagnostic semantic_error_arguments_in_class_init(ClassInitPlace place, Span span);
Diagnostic semantic_error_assign_in_strict(std::string_view name, Span span);
Diagnostic semantic_error_await_in_static_block(Span span);
Diagnostic semantic_error_await_using_in_static_block(Span span);
Diagnostic semantic_error_class_name_required(Span span);
Diagnostic semantic_error_continue_non_iteration(Span label_span, Span continue_label_span);
Diagnostic semantic_error_delete_identifier(Span span);
Diagnostic semantic_error_delete_private(Span span);
Diagnostic semantic_error_duplicate_default(Span first, Span second);
Diagnostic semantic_error_duplicate_label(std::string_view name, Span earlier, Span later);
Diagnostic semantic_error_export_not_defined(
    std::string_view name, std::optional<std::string_view> suggestion, Span span);
Diagnostic semantic_error_for_await_in_static_block(Span span);
Diagnostic semantic_error_for_initializer(ForLoop loop, Span span);
Diagnostic semantic_error_for_single_declaration(ForLoop loop, Span span);
Diagnostic semantic_error_function_in_sloppy_statement(Span span);
Diagnostic semantic_error_function_in_strict_statement(Span span);
Diagnostic semantic_error_illegal_break(Span span);
Diagnostic semantic_error_illegal_continue(Span span);
Diagnostic semantic_error_import_meta(Span span);
Diagnostic semantic_error_in_formal_parameter(YieldOrAwait word, Span span);
Diagnostic semantic_error_invalid_assignment_target(Span span);
Diagnostic semantic_error_invalid_escape(Span span);
Diagnostic semantic_error_jump_across_function(Span span);
Diagnostic semantic_error_keyword_reserved(std::string_view name, Span span);
Diagnostic semantic_error_leading_zero_decimal(Span span);
Diagnostic semantic_error_legacy_octal(Span span);
Diagnostic semantic_error_let_in_lexical(std::string_view kind_text, Span span);
Diagnostic semantic_error_module_syntax_in_script(ModuleSyntax what, Span span);
Diagnostic semantic_error_module_syntax_not_top_level(ModuleSyntax what, Span span);
Diagnostic semantic_error_multiple_constructors(Span first, Span second);
Diagnostic semantic_error_new_target(Span span);
Diagnostic semantic_error_private_name_undeclared(
    std::string_view name, std::optional<std::string_view> suggestion, Span span);
Diagnostic semantic_error_private_on_super(Span span);
Diagnostic semantic_error_private_outside_class(std::string_view name, Span span);
Diagnostic semantic_error_redeclaration(std::string_view name, Span earlier, Span later);
Diagnostic semantic_error_super_call(Span span);
Diagnostic semantic_error_super_not_derived(Span super_span, Span class_span);
Diagnostic semantic_error_super_outside_member(Span span);
Diagnostic semantic_error_undefined_label(std::optional<std::string_view> suggestion, Span span);
Diagnostic semantic_error_use_strict_non_simple(Span span);
Diagnostic semantic_error_using_at_script_top(Span span);
Diagnostic semantic_error_with_statement(Span span);

// The parser-side constructors with two or three labelled spans live with the parser's
// diagnostics; these names keep reaching them from here.
using vellum::diagnostic_diff_marker;
using vellum::diagnostic_duplicated_export;
using vellum::diagnostic_expected_token;
using vellum::diagnostic_redeclaration;

}
