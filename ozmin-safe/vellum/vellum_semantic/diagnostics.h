#pragma once

#include <optional>
#include <string_view>

#include "ozmin-safe/vellum/vellum_parser/diagnostic.h"

// The constructors of the semantic analysis's diagnostics. Each returns a new error; "at a
// span" means one label without text on it. The texts are in `messages.h`.
namespace vellum::semantic {

// Where `arguments` was met inside a class body.
enum class ClassInitPlace : std::uint8_t { FieldInitializer, StaticBlock };
// Which kind of `for` loop head a diagnostic names.
enum class ForLoop : std::uint8_t { In, Of };
// The keyword a formal-parameter diagnostic names.
enum class YieldOrAwait : std::uint8_t { Await, Yield };
// Whether an `import` or an `export` is out of place.
enum class ModuleSyntax : std::uint8_t { Import, Export };

// `arguments` read inside a field initializer or a static block (`place` picks the text);
// carries the help to copy it to a variable outside.
Diagnostic semantic_error_arguments_in_class_init(ClassInitPlace place, Span span);
// An assignment to `name` (`eval` or `arguments`) in strict code.
Diagnostic semantic_error_assign_in_strict(std::string_view name, Span span);
// `await` used as an expression inside a class static block.
Diagnostic semantic_error_await_in_static_block(Span span);
// An `await using` declaration inside a class static block.
Diagnostic semantic_error_await_using_in_static_block(Span span);
// A class declaration without a name where one is required; `span` is the `class` keyword.
Diagnostic semantic_error_class_name_required(Span span);
// `continue label` whose label names no loop: `label_span` marks the label's declaration,
// `continue_label_span` the label in the `continue`.
Diagnostic semantic_error_continue_non_iteration(Span label_span, Span continue_label_span);
// `delete x` of a plain identifier in strict code.
Diagnostic semantic_error_delete_identifier(Span span);
// `delete` of a private member (`delete this.#x`).
Diagnostic semantic_error_delete_private(Span span);
// A second `default` clause in one `switch` (code 1113): `first` and `second` are the two
// clauses, each labelled.
Diagnostic semantic_error_duplicate_default(Span first, Span second);
// A label `name` declared inside a statement already carrying that label: `earlier` is the
// outer declaration, `later` the inner one.
Diagnostic semantic_error_duplicate_label(std::string_view name, Span earlier, Span later);
// A local export of `name` that no top-level binding of the module declares; `suggestion`,
// when given, is offered as "Did you mean" help.
Diagnostic semantic_error_export_not_defined(
    std::string_view name, std::optional<std::string_view> suggestion, Span span);
// A `for await` loop inside a class static block.
Diagnostic semantic_error_for_await_in_static_block(Span span);
// A declaration with an initializer in a `for-in` or `for-of` head that may not have one.
Diagnostic semantic_error_for_initializer(ForLoop loop, Span span);
// More than one binding declared in a `for-in` or `for-of` head.
Diagnostic semantic_error_for_single_declaration(ForLoop loop, Span span);
// A function declaration as the body of a statement other than `if` in sloppy code.
Diagnostic semantic_error_function_in_sloppy_statement(Span span);
// A function declaration as the body of a statement (not in a block) in strict code.
Diagnostic semantic_error_function_in_strict_statement(Span span);
// `break` without a label outside every loop and `switch`.
Diagnostic semantic_error_illegal_break(Span span);
// `continue` outside every loop.
Diagnostic semantic_error_illegal_continue(Span span);
// `import.meta` outside module code.
Diagnostic semantic_error_import_meta(Span span);
// A `yield` or `await` expression (`word`) inside the formal parameters of a generator or
// async function; the label repeats the message.
Diagnostic semantic_error_in_formal_parameter(YieldOrAwait word, Span span);
// A left-hand side that cannot be assigned to.
Diagnostic semantic_error_invalid_assignment_target(Span span);
// `\8` or `\9` in a string literal of strict code.
Diagnostic semantic_error_invalid_escape(Span span);
// A `break` or `continue` whose label belongs to an enclosing function.
Diagnostic semantic_error_jump_across_function(Span span);
// `name` is a word reserved in this context (strict-mode or module reserved words).
Diagnostic semantic_error_keyword_reserved(std::string_view name, Span span);
// A decimal literal with a leading zero (`08`) in strict code.
Diagnostic semantic_error_leading_zero_decimal(Span span);
// A legacy octal literal or octal escape in strict code.
Diagnostic semantic_error_legacy_octal(Span span);
// `let` declared as a name by a lexical declaration; `kind_text` is `let` or `const`.
Diagnostic semantic_error_let_in_lexical(std::string_view kind_text, Span span);
// An `import` or `export` declaration in a script.
Diagnostic semantic_error_module_syntax_in_script(ModuleSyntax what, Span span);
// An `import` or `export` declaration below the top level of a module.
Diagnostic semantic_error_module_syntax_not_top_level(ModuleSyntax what, Span span);
// A second `constructor` in one class body: `first` and `second` are the two, each labelled.
Diagnostic semantic_error_multiple_constructors(Span first, Span second);
// `new.target` outside every non-arrow function and class field initializer.
Diagnostic semantic_error_new_target(Span span);
// A private name `#name` that no enclosing class declares; `suggestion`, when given, is
// offered as "Did you mean" help (without its `#`).
Diagnostic semantic_error_private_name_undeclared(
    std::string_view name, std::optional<std::string_view> suggestion, Span span);
// A private member read through `super` (`super.#x`).
Diagnostic semantic_error_private_on_super(Span span);
// A private name `#name` used outside every class body.
Diagnostic semantic_error_private_outside_class(std::string_view name, Span span);
// A second declaration of `name` that its scope forbids: `earlier` is the first declaration,
// `later` this one (the parser's shared constructor).
Diagnostic semantic_error_redeclaration(std::string_view name, Span earlier, Span later);
// `super(...)` outside a derived class's constructor or its arrow functions (code 2337).
Diagnostic semantic_error_super_call(Span span);
// `super(...)` in the constructor of a class without `extends`: `super_span` marks the call,
// `class_span` the class.
Diagnostic semantic_error_super_not_derived(Span super_span, Span class_span);
// `super.x` outside every method, accessor, field initializer and static block.
Diagnostic semantic_error_super_outside_member(Span span);
// `break label` or `continue label` with no such enclosing label; `suggestion`, when given, is
// the nearest label name, offered as help.
Diagnostic semantic_error_undefined_label(std::optional<std::string_view> suggestion, Span span);
// A "use strict" directive in a function whose parameter list is not simple.
Diagnostic semantic_error_use_strict_non_simple(Span span);
// A `using` declaration at the top level of a script.
Diagnostic semantic_error_using_at_script_top(Span span);
// The walk went past the front end's nesting bound (`nesting.h`) at `span`; the analysis stops.
Diagnostic semantic_error_nesting_too_deep(Span span);
// A `with` statement in strict code.
Diagnostic semantic_error_with_statement(Span span);

// The parser-side constructors with two or three labelled spans live with the parser's
// diagnostics; these names keep reaching them from here.
using vellum::diagnostic_diff_marker;
using vellum::diagnostic_duplicated_export;
using vellum::diagnostic_expected_token;
using vellum::diagnostic_redeclaration;

}
