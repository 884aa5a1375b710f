/*
 * Holds the wording of diagnostics as compile-time string views, with no logic of its own. A
 * diagnostic is put together from several entries: a main message, often a help text, and label
 * texts for the spans it marks. Some entries are whole sentences, some are templates with one or
 * two gaps, and a few are bare phrases that only make sense inside a template. The views point at
 * string literals, which live as long as the program, so a view of an entry can be kept without
 * copying. Being `inline`, each constant is one object shared by all the sources that include it.
 */
#pragma once

#include <string_view>

// The texts of the semantic analysis's diagnostics. They reach scripts as SyntaxError
// messages, so they are fixed byte for byte. "{}" marks where `fill_message` inserts a part.
namespace vellum::semantic::messages {

// The gap takes one of the two place phrases below, picked by `ClassInitPlace`. A field
// initializer gives "'arguments' is not allowed in class field initializer".
inline constexpr std::string_view arguments_in_class_init = "'arguments' is not allowed in {}";
inline constexpr std::string_view arguments_in_class_init_help
    = "Assign the 'arguments' variable to a temporary variable outside";
inline constexpr std::string_view class_field_initializer = "class field initializer";
// Only a phrase for the gap above. The messages about `await`, `await using` and `for await` spell
// the block out themselves, with "class" in front, so a change here does not reach them.
inline constexpr std::string_view static_initialization_block = "static initialization block";
inline constexpr std::string_view assign_in_strict = "Cannot assign to '{}' in strict mode";
inline constexpr std::string_view await_in_static_block = "Cannot use await in class static initialization block";
inline constexpr std::string_view await_using_in_static_block
    = "Cannot use 'await using' in class static initialization block";
inline constexpr std::string_view class_name_required = "A class name is required.";
// The gap takes the jump's keyword without quotes, since the backticks are already in the text:
// "continue" gives "A `continue` statement can only jump to ...".
inline constexpr std::string_view continue_non_iteration
    = "A `{}` statement can only jump to a label of an enclosing `for`, `while` or `do while` statement.";
// This and the next text are labels for two different spans: the statement that carries the label,
// and the label as the jump names it.
inline constexpr std::string_view non_iteration_label = "This is an non-iteration statement";
inline constexpr std::string_view for_this_label = "for this label";
inline constexpr std::string_view delete_identifier = "Delete of an unqualified identifier in strict mode.";
inline constexpr std::string_view delete_private = "The operand of a 'delete' operator cannot be a private identifier.";
inline constexpr std::string_view duplicate_default
    = "A 'default' clause cannot appear more than once in a 'switch' statement.";
// Each of the two clauses gets its own label, so the order matters: this one belongs to the
// earlier span and the next one to the later span.
inline constexpr std::string_view first_default_here = "First 'default' clause is here.";
inline constexpr std::string_view another_default_here = "Another 'default' clause cannot appear here.";
inline constexpr std::string_view duplicate_label = "Label `{}` has already been declared";
// Repeats the name at the earlier declaration. Its partner below marks the later one and has no
// gap, so it needs no filling.
inline constexpr std::string_view already_declared_here = "`{}` has already been declared here";
// Close to `constructor_cannot_redeclare` and `export_cannot_redeclare`, but the three differ in
// "can not" against "cannot" or in the first capital. Folding them into one constant would change
// what scripts see.
inline constexpr std::string_view cannot_redeclare_here = "It can not be redeclared here";
inline constexpr std::string_view export_not_defined = "Export '{}' is not defined";
inline constexpr std::string_view did_you_mean = "Did you mean '{}'?";
// The `#` is part of the template, so the suggestion goes in without it: "x" gives "Did you mean
// '#x'?", while "#x" would give a doubled `#`.
inline constexpr std::string_view did_you_mean_private = "Did you mean '#{}'?";
inline constexpr std::string_view for_await_in_static_block
    = "Cannot use 'for await' in class static initialization block";
// The gap opens the sentence, so the part supplies the loop's whole name. The next template
// already contains "for...", and there only the last word fits: "of" gives "`for...of` statement".
inline constexpr std::string_view for_initializer = "{} loop variable declaration may not have an initializer";
inline constexpr std::string_view for_single_declaration
    = "Only a single declaration is allowed in a `for...{}` statement";
// One message for both strict and sloppy code. What differs is the help: the sloppy text also
// permits a function as the body of an `if`, the strict one does not.
inline constexpr std::string_view invalid_function_declaration = "Invalid function declaration";
inline constexpr std::string_view function_in_sloppy_help
    = "In non-strict mode code, functions can only be declared at top level, inside a block, or as the body of an "
      "if statement";
inline constexpr std::string_view function_in_strict_help
    = "In strict mode code, functions can only be declared at top level or inside a block";
inline constexpr std::string_view illegal_break = "Illegal break statement";
inline constexpr std::string_view illegal_break_help
    = "A `break` statement can only be used within an enclosing iteration or switch statement.";
inline constexpr std::string_view illegal_continue = "Illegal continue statement: no surrounding iteration statement";
inline constexpr std::string_view illegal_continue_help
    = "A `continue` statement can only be used within an enclosing `for`, `while` or `do while` ";
inline constexpr std::string_view import_meta = "Unexpected import.meta expression";
inline constexpr std::string_view import_meta_help = "import.meta is only allowed in module code";
// The part comes first in the sentence, so its capitalisation is that of the whole message.
inline constexpr std::string_view in_formal_parameter = "{} expression not allowed in formal parameter";
inline constexpr std::string_view invalid_assignment_target = "Invalid left-hand side in assignment";
inline constexpr std::string_view invalid_escape = "Invalid escape sequence";
// The doubled backslashes are C++ escapes; the reader sees `\8` and `\9`.
inline constexpr std::string_view invalid_escape_help = "\\8 and \\9 are not allowed in strict mode";
inline constexpr std::string_view jump_across_function = "Jump target cannot cross function boundary.";
inline constexpr std::string_view keyword_reserved = "The keyword '{}' is reserved";
inline constexpr std::string_view leading_zero_decimal = "Decimals with leading zeros are not allowed in strict mode";
inline constexpr std::string_view leading_zero_decimal_help = "remove the leading zero";
// Serves octal literals and octal escapes in strings alike, though the help after it speaks only
// of literals.
inline constexpr std::string_view legacy_octal
    = "'0'-prefixed octal literals and octal escape sequences are deprecated";
inline constexpr std::string_view legacy_octal_help = "for octal literals use the '0o' prefix instead";
inline constexpr std::string_view let_in_lexical
    = "`let` cannot be declared as a variable name inside of a `{}` declaration";
// Takes one of the two "statement" phrases below, as in "Cannot use import statement outside a
// module". The next template has its own quotes and the word "declaration", so the bare keyword
// fits there: "'export' declaration can only be used ...".
inline constexpr std::string_view module_syntax_in_script = "Cannot use {} outside a module";
inline constexpr std::string_view module_syntax_not_top_level
    = "'{}' declaration can only be used at the top level of a module";
inline constexpr std::string_view import_statement = "import statement";
inline constexpr std::string_view export_statement = "export statement";
inline constexpr std::string_view multiple_constructors = "Multiple constructor implementations are not allowed.";
inline constexpr std::string_view constructor_declared_here = "constructor has already been declared here";
inline constexpr std::string_view constructor_cannot_redeclare = "it cannot be redeclared here";
inline constexpr std::string_view new_target = "Unexpected new.target expression";
inline constexpr std::string_view new_target_help
    = "new.target is only allowed in constructors, functions, and class field initializers";
// As with the private suggestion, the `#` stands in the text and the name is passed without it.
// `private_outside_class` follows the same rule.
inline constexpr std::string_view private_name_undeclared
    = "Private field '#{}' must be declared in an enclosing class";
inline constexpr std::string_view private_on_super = "Private fields cannot be accessed on super";
inline constexpr std::string_view private_outside_class
    = "Private identifier '#{}' is not allowed outside class bodies";
inline constexpr std::string_view redeclaration = "Identifier `{}` has already been declared";
inline constexpr std::string_view super_call
    = "Super calls are not permitted outside constructors or in nested functions inside constructors.";
inline constexpr std::string_view super_not_derived = "'super' can only be referenced in a derived class.";
inline constexpr std::string_view super_not_derived_help = "either remove this super, or extend the class";
inline constexpr std::string_view class_without_extends = "class does not have `extends`";
inline constexpr std::string_view super_outside_member
    = "'super' can only be referenced in members of derived classes or object literal expressions.";
// Has no gap for the label that was not found; a near name, when there is one, is offered
// separately as help.
inline constexpr std::string_view undefined_label = "Use of undefined label";
inline constexpr std::string_view use_strict_non_simple
    = "Illegal 'use strict' directive in function with non-simple parameter list";
inline constexpr std::string_view use_strict_non_simple_help
    = "Wrap this function with an IIFE with a 'use strict' directive that returns this function";
inline constexpr std::string_view using_at_script_top
    = "'using' declarations are not allowed at the top level of a script";
inline constexpr std::string_view using_at_script_top_help = "Wrap this code in a block or use a module";
inline constexpr std::string_view with_statement = "'with' statements are not allowed";

// Parser-side diagnostics.
inline constexpr std::string_view duplicated_export = "Duplicated export '{}'";
inline constexpr std::string_view export_declared_here = "Export has already been declared here";
inline constexpr std::string_view export_cannot_redeclare = "It cannot be redeclared here";
// The only template here with two gaps, and their order carries the meaning: the expected token
// first, the one found second. With ";" and "}" it reads "Expected `;` but found `}`".
inline constexpr std::string_view expected_token = "Expected `{}` but found `{}`";
inline constexpr std::string_view token_expected = "`{}` expected";
inline constexpr std::string_view opened_here = "Opened here";
inline constexpr std::string_view diff_marker = "Encountered diff marker";
// This text and the next two label the opening, middle and closing markers of one conflict, in
// source order. The first two each name the marker that ends their section.
inline constexpr std::string_view diff_marker_start
    = "between this marker and `=======` is the code that we're merging into";
inline constexpr std::string_view diff_marker_separator = "between this marker and `>>>>>>>` is the incoming code";
inline constexpr std::string_view diff_marker_end = "this marker concludes the conflict region";
// Adjacent literals join into one string, and lines break only at `\n`. A literal that stops in
// mid-sentence therefore ends with a space, without which two words would run together.
inline constexpr std::string_view diff_marker_help
    = "Conflict markers indicate that a merge was started but could not be completed due to merge conflicts.\n"
      "To resolve a conflict, keep only the code you want and then delete the lines containing conflict markers.\n"
      "If you're having merge conflicts after pulling new code, the top section is the code you already had and "
      "the bottom section is the remote code.\n"
      "If you're in the middle of a rebase, the top section is the code being rebased onto and the bottom section "
      "is the code coming from the current commit being rebased.\n"
      "If you have nested conflicts, resolve the outermost conflict first.";
// For a conflict whose later markers were not found; it asks the reader to check the markers
// instead of explaining how to resolve the merge.
inline constexpr std::string_view diff_marker_incomplete_help
    = "This conflict marker appears to be incomplete (missing `=======` or `>>>>>>>`).\n"
      "Check if the conflict markers were accidentally modified or partially deleted.";

}
