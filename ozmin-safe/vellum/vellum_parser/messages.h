/*
 * Supplies the wording of each lexer and parser diagnostic as a compile-time `std::string_view`
 * over a string literal, so a view stays valid for the whole run and no text is built until a part
 * has to be inserted. The constants are `inline`, so the files that include the header share one
 * object per text. A diagnostic is often a small family: the main text, a `_help` text with
 * advice, and a `_label` or `_here` text that reads as a note on a place in the source. Texts with
 * several markers depend on the order of the parts, since nothing in a marker says which part
 * belongs there.
 */
#pragma once

#include <string_view>

// The texts of the lexer's and the parser's diagnostics. They reach scripts as SyntaxError
// messages, so they are fixed byte for byte. "{}" marks where `fill_message` inserts a part.
namespace vellum::messages {

// Whole source.
inline constexpr std::string_view parsing_interrupted = "Parsing interrupted";
// `Token` keeps its start and end as 32-bit offsets, so the largest offset it can hold is
// 4294967295, one below 4 GiB. Widening the limit in this text would mean widening those fields
// too.
inline constexpr std::string_view source_too_long = "Source length exceeds 4 GiB limit";
inline constexpr std::string_view flow_not_supported = "Flow is not supported";
// The nesting bound that keeps the recursive passes off the end of the native stack (parser
// and semantic analysis alike; `nesting.h`).
inline constexpr std::string_view nesting_too_deep = "Source text nests too deeply to be parsed";

// Lexer.
inline constexpr std::string_view invalid_character = "Invalid Character `{}`";
inline constexpr std::string_view file_is_binary = "File appears to be binary.";
inline constexpr std::string_view unexpected_end_of_file = "Unexpected end of file";
inline constexpr std::string_view invalid_unicode_escape = "Invalid Unicode escape sequence";
inline constexpr std::string_view invalid_escape = "Invalid escape sequence";
inline constexpr std::string_view unterminated_string = "Unterminated string";
inline constexpr std::string_view unterminated_comment = "Unterminated multiline comment";
// JavaScript forbids an identifier start or a digit directly after a numeric literal, so `3in x`
// is an error and is not read as `3`, `in`, `x`.
inline constexpr std::string_view invalid_after_number = "Invalid characters after number";
// In a script `<!--` and `-->` can open a one-line comment, while the module grammar has no such
// comments. The same source text can therefore be valid as a script and an error as a module.
inline constexpr std::string_view html_comment_in_module = "HTML comments are not allowed in modules";
inline constexpr std::string_view invalid_number = "Invalid Number {}";
// Starts in lower case and has no full stop, unlike most of its neighbours. Since the bytes are
// fixed, that spelling must be kept.
inline constexpr std::string_view invalid_float = "invalid float";
inline constexpr std::string_view unterminated_regexp = "Unterminated regular expression";
inline constexpr std::string_view unexpected_regexp_flag = "Unexpected flag {} in regular expression literal";
// Spells out the eight accepted flag letters by hand. It is not derived from any table, so a
// change to the accepted set has to be made here as well.
inline constexpr std::string_view allowed_regexp_flags_help = "The allowed flags are `gimsuydv`";
// Covers a repeat such as `/a/gg`: both letters are allowed flags, so the unexpected-flag wording
// would not fit. The marker takes the repeated flag.
inline constexpr std::string_view repeated_regexp_flag = "Flag {} is mentioned twice in regular expression literal";
inline constexpr std::string_view repeated_regexp_flag_help = "Remove the duplicated flag here";
// The two flags select different pattern grammars, so `/a/uv` has no single meaning although each
// flag is valid alone and neither is repeated.
inline constexpr std::string_view regexp_u_and_v
    = "The 'u' and 'v' regular expression flags cannot be enabled at the same time";
inline constexpr std::string_view regexp_u_and_v_help = "v flag enables additional syntax over u flag";
// The word "untagged" matters: a tagged template may hold a malformed escape, and its cooked
// string is then undefined, so the same characters are legal after a tag and an error without one.
inline constexpr std::string_view bad_template_escape = "Bad escape sequence in untagged template literal";

// Tokens and lists.
inline constexpr std::string_view unexpected_token = "Unexpected token";
// The first marker reads as the wanted token and the second as the one met: with `)` and `;` it
// gives "Expected `)` but found `;`". Swapped parts would still form a sentence, but a false one.
inline constexpr std::string_view expected_found = "Expected `{}` but found `{}`";
inline constexpr std::string_view expected_label = "`{}` expected";
// Has three markers, the two alternatives first and the token met last. The label below has just
// the two alternatives, so the two texts need different lists of parts.
inline constexpr std::string_view expected_either = "Expected `{}` or `{}` but found `{}`";
inline constexpr std::string_view expected_either_label = "`{}` or `{}` expected";
inline constexpr std::string_view opened_here = "Opened here";
inline constexpr std::string_view conditional_starts_here = "Conditional starts here";
// A statement may end without a written semicolon before `}`, at the end of the source or at a
// line break where the next token cannot continue it. `a b` on one line meets none of these, and
// this text names both the written and the implicit kind.
inline constexpr std::string_view missing_semicolon
    = "Expected a semicolon or an implicit semicolon after a statement, but found none";
inline constexpr std::string_view missing_semicolon_help = "Try inserting a semicolon here";
inline constexpr std::string_view escaped_keyword = "Keywords cannot contain escape characters";
inline constexpr std::string_view identifier_expected = "Identifier expected.";
inline constexpr std::string_view reserved_word_binding
    = "Identifier expected. '{}' is a reserved word that cannot be used here.";
// The marker takes a whole subject in the plural or singular, which works because "may not" fits
// both. With `parenthesized_trailing_comma_subject` it becomes "Parenthesized expressions may not
// have a trailing comma."
inline constexpr std::string_view trailing_comma = "{} may not have a trailing comma.";
inline constexpr std::string_view trailing_comma_help = "Remove the trailing comma here";
// A sentence subject for `trailing_comma`, not a message of its own; hence the capital letter at
// the start and no full stop at the end.
inline constexpr std::string_view rest_trailing_comma_subject = "A rest parameter or binding pattern";
inline constexpr std::string_view parenthesized_trailing_comma_subject = "Parenthesized expressions";
inline constexpr std::string_view newline_before_arrow = "Line terminator not permitted before arrow";
inline constexpr std::string_view newline_before_arrow_help = "Remove the line break before here";
// A line break after `throw` ends the statement by implicit semicolon, leaving it without the
// expression it requires. `return` differs, since it is complete without one.
inline constexpr std::string_view newline_after_throw = "Illegal newline after throw";
inline constexpr std::string_view throw_starts_here = "throw starts here";
inline constexpr std::string_view newline_not_expected = "A newline is not expected here";

// Expressions.
inline constexpr std::string_view new_meta_property = "The only valid meta property for new is new.target";
inline constexpr std::string_view import_meta_property = "The only valid meta property for import is import.meta";
inline constexpr std::string_view bare_super = "'super' can only be used with function calls or in property accesses";
inline constexpr std::string_view bare_super_help = "Replace with `super()` or `super.prop` or `super[prop]`";
// Concerns `new super()` itself; `new super.x()` is valid JavaScript, because there `super` is
// part of a property access.
inline constexpr std::string_view new_super = "'new super()' is not allowed";
// The help text works because `new (import("x"))` is grammatical: the parentheses make the call an
// ordinary operand, whereas `import(...)` directly after `new` is not an allowed callee.
inline constexpr std::string_view new_import = "Cannot use new with dynamic import";
inline constexpr std::string_view new_import_help = "Wrap this with parenthesis";
// `new a?.b()` is the case in question: if `a` were nullish there would be nothing to construct.
// The next constant words the same ban differently and ends in a full stop, so the two are not
// interchangeable.
inline constexpr std::string_view new_optional_chain
    = "Optional chaining cannot appear in the callee of new expressions";
inline constexpr std::string_view new_optional_chain_direct = "Invalid optional chain from new expression.";
inline constexpr std::string_view tagged_template_in_chain
    = "Tagged template expressions are not permitted in an optional chain";
// Speaks of the upper bound, a specifier plus one optional argument. The empty call `import()` has
// its own text just below.
inline constexpr std::string_view import_arguments
    = "Dynamic imports can only accept a module specifier and an optional set of attributes as arguments";
inline constexpr std::string_view import_requires_specifier = "import() requires a specifier.";
inline constexpr std::string_view mixed_coalesce = "Logical expressions and coalesce expressions cannot be mixed";
inline constexpr std::string_view mixed_coalesce_help = "Wrap either expression by parentheses";
// `-a ** b` is rejected because readers could take it as `(-a) ** b` or `-(a ** b)`. Parentheses
// around either part settle it.
inline constexpr std::string_view unexpected_exponentiation = "Unexpected exponentiation expression";
// The marker takes a word for the kind of operand, not source text: with "unary" it reads "Wrap
// unary expression in parentheses to enforce operator precedence".
inline constexpr std::string_view exponentiation_help
    = "Wrap {} expression in parentheses to enforce operator precedence";
inline constexpr std::string_view unexpected_private_identifier = "Unexpected private identifier";
inline constexpr std::string_view private_in_right_side = "Unexpected right-hand side of private-in expression";
// The `#` is part of the fixed text, so the inserted name must come without it; a part of `#x`
// would show as `##x`.
inline constexpr std::string_view private_property_name = "Private identifier '#{}' is not allowed in property names";
inline constexpr std::string_view empty_parenthesized = "Empty parenthesized expression";
inline constexpr std::string_view cannot_assign = "Cannot assign to this expression";
// `({ a = 1 })` is wrong as an object literal, but `({ a = 1 } = b)` is a valid pattern. The `=`
// after the name is therefore not an error in itself; the verdict depends on what follows the
// closing brace.
inline constexpr std::string_view cover_initializer = "Invalid assignment in object literal";
// The three literals join into one line at compile time. The spaces at the ends of the first two
// are what separates "property" from "name" and "a" from "destructuring".
inline constexpr std::string_view cover_initializer_help
    = "Did you mean to use a ':'? An '=' can only follow a property "
      "name when the containing object literal is part of a "
      "destructuring pattern.";
inline constexpr std::string_view decorator_parentheses
    = "Expression must be enclosed in parentheses to be used as a decorator.";
// Covers a default written with a compound operator, as in `[a += 1] = b`, where a pattern admits
// nothing but a plain `=`.
inline constexpr std::string_view only_equals_default = "Only '=' operator can be used for specifying default value.";
inline constexpr std::string_view only_equals_default_help = "Replace this operator with `=`.";

// Patterns, rest and spread.
inline constexpr std::string_view spread_last = "Spread must be last element";
inline constexpr std::string_view invalid_rest_argument = "Invalid rest operator's argument.";
// `[...a, b]` is a valid array literal, and becomes an error when it turns out to be a pattern, as
// in `[...a, b] = c`. Rest parameters have a separate text below.
inline constexpr std::string_view rest_element_last = "A rest element must be last in a destructuring pattern";
inline constexpr std::string_view invalid_rest_element = "Invalid rest element";
inline constexpr std::string_view invalid_rest_element_help = "Expected identifier in rest element";
// A rest element collects an array or object even when nothing is left, so a default in `[...a =
// 1] = b` could never apply, and the grammar excludes it.
inline constexpr std::string_view rest_initializer = "A rest element cannot have an initializer.";
inline constexpr std::string_view rest_parameter_last = "A rest parameter must be last in a parameter list";

// Optional chains.
inline constexpr std::string_view identifier_after_question_dot = "Identifier expected after '?.'";
inline constexpr std::string_view identifier_after_question_dot_help = "Add an identifier after '?.'";
inline constexpr std::string_view decorators_before_and_after_export
    = "Decorators may not appear after 'export' or 'export default' if they also appear before 'export'.";

// await and yield.
inline constexpr std::string_view await_outside_async
    = "`await` is only allowed within async functions and at the top levels of modules";
inline constexpr std::string_view await_outside_async_help
    = "Either remove this `await` or add the `async` keyword to the enclosing function";
// The marker takes the identifier itself. The generator counterpart below differs by one word,
// "generator" for "async".
inline constexpr std::string_view reserved_in_async = "Cannot use `{}` as an identifier in an async context";
inline constexpr std::string_view yield_outside_generator = "A 'yield' expression is only allowed in a generator body.";
inline constexpr std::string_view yield_outside_generator_help
    = "Either remove this `yield` or change the enclosing function to a generator function (`function*`)";
inline constexpr std::string_view reserved_in_generator = "Cannot use `{}` as an identifier in a generator context";
inline constexpr std::string_view reserved_in_generator_help
    = "Wrap this in parentheses if you want to use a `{}` expression here";
// `for await` drives an async iterator, which exists for `for...of` alone; `for await (x in y)`
// and the three-part loop have no such meaning.
inline constexpr std::string_view for_await_needs_of
    = "await can only be used in conjunction with `for...of` statements";
inline constexpr std::string_view for_await_needs_of_help = "Did you mean to use a for...of statement?";

// Statements and declarations.
inline constexpr std::string_view return_outside_function
    = "A 'return' statement can only be used within a function body.";
inline constexpr std::string_view missing_catch_or_finally = "Missing catch or finally clause";
inline constexpr std::string_view missing_catch_or_finally_help
    = "Either unwrap this try block or add catch / finally clause";
inline constexpr std::string_view expected_switch_clause = "Expected switch clause";
inline constexpr std::string_view expected_switch_clause_label = "`case` or `default` clause expected here";
inline constexpr std::string_view expected_switch_clause_help
    = "If this is intended to be the condition for the switch statement, add `case` before it.";
// Worded for a class used as the lone body of a statement, as in `if (a) class B {}`. A class
// declaration is block scoped, and such a position opens no block, which is why the help names a
// block.
inline constexpr std::string_view class_in_statement = "Invalid class declaration";
inline constexpr std::string_view class_in_statement_help
    = "Classes can only be declared at top level or inside a block";
inline constexpr std::string_view async_function_in_statement
    = "Async functions can only be declared at the top level or inside a block";
inline constexpr std::string_view generator_in_statement
    = "Generators can only be declared at the top level or inside a block";
// In `if (a) let b = 1;` the name `b` would have a scope in which nothing else could use it.
// Braces, as the help suggests, give the declaration a block.
inline constexpr std::string_view lexical_in_statement
    = "Lexical declaration cannot appear in a single-statement context";
inline constexpr std::string_view lexical_in_statement_help = "Wrap this declaration in a block statement";
inline constexpr std::string_view using_in_case = "Using declaration cannot appear in the bare case statement.";
inline constexpr std::string_view for_in_initializer = "for-in loop variable declaration may not have an initializer";
inline constexpr std::string_view for_of_initializer = "for-of loop variable declaration may not have an initializer";
inline constexpr std::string_view for_in_single_declaration
    = "Only a single declaration is allowed in a `for...in` statement";
inline constexpr std::string_view for_of_single_declaration
    = "Only a single declaration is allowed in a `for...of` statement";
inline constexpr std::string_view function_in_statement = "Invalid function declaration";
// The if-body exception belongs to non-strict code: `if (a) function f() {}` is allowed there,
// while `while (a) function f() {}` is not. The three literals form one line, so the closing
// spaces inside them must stay.
inline constexpr std::string_view function_in_statement_help
    = "In non-strict mode code, functions can only be declared "
      "at top level, inside a block, or as the body of an if "
      "statement";
// Without this ban `for (async of` could also begin the arrow function in `for (async of => {}; ;
// )`. The clash is absent from `for await`, which is what the help proposes.
inline constexpr std::string_view for_of_async = "The left-hand side of a `for...of` statement may not be `async`";
inline constexpr std::string_view for_of_async_help = "Did you mean to use a for await...of statement?";
inline constexpr std::string_view for_of_let = "The left-hand side of a `for...of` statement may not start with `let`";
// `for (using x of y)` is valid, since each value can be disposed of after its turn; `for...in`
// yields property names as strings, which have nothing to dispose of.
inline constexpr std::string_view for_in_using
    = "The left-hand side of a for...in statement cannot be an using declaration.";
inline constexpr std::string_view for_in_await_using
    = "The left-hand side of a for...in statement cannot be an await using declaration.";
// A loop head such as `for (const a of b)` supplies the value itself, so the rule concerns
// ordinary declarations and three-part loops.
inline constexpr std::string_view const_without_initializer = "Missing initializer in const declaration";
inline constexpr std::string_view destructuring_without_initializer
    = "Missing initializer in destructuring declaration";
inline constexpr std::string_view using_without_initializer = "Using declarations must have an initializer.";
// The space before `=` inside the backquotes is deliberate content: the quoted piece can be placed
// straight after a name, giving `a = undefined`.
inline constexpr std::string_view add_initializer_help = "Add an initializer (e.g. ` = undefined`) here";
inline constexpr std::string_view using_binding_pattern = "Using declarations may not have binding patterns.";
inline constexpr std::string_view expected_function_body = "Expected function body";
// Here `{}` reads as an empty function body, not as a marker, yet the characters are identical.
// The text is complete as it stands, and passing it to `fill_message` would put its body example
// at stake.
inline constexpr std::string_view expected_function_body_help = "Add a function body (`{}`).";
inline constexpr std::string_view expected_function_name = "Expected function name";
// A name may be left out in `export default function () {}`, which is why the text limits itself
// to declarations and named exports.
inline constexpr std::string_view expected_function_name_help
    = "Function name is required in function declaration or named export";
inline constexpr std::string_view decorators_not_valid = "Decorators are not valid here.";

// JSX, which only ever decides which error a "<" operand gets.
inline constexpr std::string_view jsx_disabled = "Unexpected JSX expression";
inline constexpr std::string_view jsx_disabled_help
    = "JSX syntax is disabled and should be enabled via the parser options";
inline constexpr std::string_view jsx_closing_tag = "Expected corresponding JSX closing tag for '{}'.";
// The marker takes the bare tag name, because `</` and `>` are already here: `a` gives "Expected
// `</a>`".
inline constexpr std::string_view jsx_closing_tag_label = "Expected `</{}>`";
inline constexpr std::string_view jsx_fragment_closing_tag = "Expected corresponding closing tag for JSX fragment.";
inline constexpr std::string_view jsx_hyphen = "Identifiers in JSX cannot contain hyphens";
inline constexpr std::string_view jsx_hyphen_help = "Remove the hyphen from the identifier";
inline constexpr std::string_view jsx_empty_attribute
    = "JSX attributes must only be assigned a non-empty 'expression'.";
// Two markers sit inside literal braces and an entity form. With `>` and `gt` it reads "Did you
// mean `{'>'}` or `&gt;`?", so the first part is the character and the second its entity name
// without `&` and `;`.
inline constexpr std::string_view jsx_stray_character = "Unexpected token. Did you mean `{'{}'}` or `&{};`?";

// Merge-conflict markers.
inline constexpr std::string_view diff_marker = "Encountered diff marker";
// The start, separator and end texts describe the three marker lines of one conflict region, in
// source order: `<<<<<<<`, `=======`, `>>>>>>>`.
inline constexpr std::string_view diff_marker_start
    = "between this marker and `=======` is the code that we're merging into";
inline constexpr std::string_view diff_marker_separator = "between this marker and `>>>>>>>` is the incoming code";
inline constexpr std::string_view diff_marker_end = "this marker concludes the conflict region";
// Seven literals make five lines: a line ends just where `\n` is written, and the other literal
// boundaries vanish. The last line has no `\n`, so the text does not end in a blank line.
inline constexpr std::string_view diff_marker_help
    = "Conflict markers indicate that a merge was started but could not be completed due to merge conflicts.\n"
      "To resolve a conflict, keep only the code you want and then delete the lines containing conflict markers.\n"
      "If you're having merge conflicts after pulling new code, the top section is the code you already had and the "
      "bottom section is the remote code.\n"
      "If you're in the middle of a rebase, the top section is the code being rebased onto and the bottom section is "
      "the code coming from the current commit being rebased.\n"
      "If you have nested conflicts, resolve the outermost conflict first.";
inline constexpr std::string_view diff_marker_incomplete_help
    = "This conflict marker appears to be incomplete (missing `=======` or `>>>>>>>`).\n"
      "Check if the conflict markers were accidentally modified or partially deleted.";

// Redeclared names.
inline constexpr std::string_view redeclaration = "Identifier `{}` has already been declared";
inline constexpr std::string_view already_declared_here = "`{}` has already been declared here";
inline constexpr std::string_view cannot_redeclare_here = "It can not be redeclared here";

// Modules.
inline constexpr std::string_view duplicated_export = "Duplicated export '{}'";
inline constexpr std::string_view export_declared_here = "Export has already been declared here";
inline constexpr std::string_view cannot_redeclare_export = "It cannot be redeclared here";
inline constexpr std::string_view multiple_default_exports = "A module cannot have multiple default exports.";
inline constexpr std::string_view unexpected_export = "Unexpected export.";
inline constexpr std::string_view string_export_without_from
    = "A string literal cannot be used as an exported binding without `from`";
inline constexpr std::string_view reserved_export_without_from
    = "A reserved word cannot be used as an exported binding without `from`";
// The outer braces are literal and the two inner pairs are markers: `a` and `b` give "export { a
// as b } from 'some-module'". The re-export is the useful hint because with `from` the first name
// belongs to the other module, where any name may be used.
inline constexpr std::string_view export_without_from_help = "Did you mean `export { {} as {} } from 'some-module'`?";
inline constexpr std::string_view export_using = "Using declarations cannot be exported directly.";
// Only the inner pair of braces is a marker; a name `x` turns it into `export { x }`, with the
// outer pair kept as JavaScript syntax.
inline constexpr std::string_view export_using_help
    = "Remove the `export` here and add `export { {} }` as a separate statement to export the declaration";
// The deferred form binds a whole namespace, `import defer * as ns from "m"`, whose property
// access triggers evaluation. Named and default bindings have no such access to wait for, so each
// gets its own refusal.
inline constexpr std::string_view deferred_named_import = "Named imports are not allowed in a deferred import.";
inline constexpr std::string_view deferred_default_import = "Default imports are not allowed in a deferred import.";
inline constexpr std::string_view source_phase_default
    = "Only a single default import is allowed in a source phase import.";
inline constexpr std::string_view attribute_value_string
    = "Only string literals are allowed as module attribute values.";
inline constexpr std::string_view attribute_value_string_help = "Wrap this with quotes";
inline constexpr std::string_view lone_surrogate_export_name = "An export name cannot include a unicode lone surrogate";
inline constexpr std::string_view import_equals = "'import ... =' can only be used in TypeScript files.";
inline constexpr std::string_view import_equals_help = "TypeScript transforms 'import ... =' to 'const ... ='";

// Classes.
inline constexpr std::string_view static_prototype = "Classes may not have a static property named 'prototype'";
inline constexpr std::string_view field_constructor = "Classes can't have a field named 'constructor'";
// Nearly the same as `field_constructor`, but "may not" replaces "can't". The two cannot be merged
// without changing one of the fixed texts.
inline constexpr std::string_view accessor_constructor = "Classes may not have a field named 'constructor'";
inline constexpr std::string_view private_constructor = "Classes can't have an element named '#constructor'";
inline constexpr std::string_view async_constructor = "Constructor can't be an async method";
inline constexpr std::string_view generator_constructor = "Constructor can't be a generator";
inline constexpr std::string_view accessor_named_constructor = "Constructor can't have get/set modifier";
inline constexpr std::string_view getter_parameters = "A 'get' accessor must not have any formal parameters.";
inline constexpr std::string_view getter_parameters_help = "Remove these parameters here";
// One main text serves both wrong counts, and the advice differs: the add help fits `set a()`, the
// remove help fits `set a(b, c)`.
inline constexpr std::string_view setter_parameter_count = "A 'set' accessor must have exactly one parameter.";
inline constexpr std::string_view setter_add_parameter_help = "Add a parameter here";
inline constexpr std::string_view setter_remove_parameters_help = "Remove parameters except the first one here";
// Needs its own wording because `set a(...b)` does have exactly one parameter and so would satisfy
// the count rule above.
inline constexpr std::string_view setter_rest = "A 'set' accessor cannot have rest parameter.";
inline constexpr std::string_view extends_seen = "'extends' clause already seen";
// Order is the point here: both clauses may be present, but `class A implements B extends C` has
// them reversed. A repeated clause has the separate "already seen" texts.
inline constexpr std::string_view extends_after_implements = "'extends' clause must precede 'implements' clause";
inline constexpr std::string_view implements_found_here = "'implements' clause found here";
inline constexpr std::string_view extends_found_here = "'extends' clause found here";
inline constexpr std::string_view extends_after_implements_help
    = "Move the 'extends' clause before the 'implements' clause";
inline constexpr std::string_view implements_seen = "'implements' clause already seen";
inline constexpr std::string_view implements_seen_help = "Merge the two 'implements' clauses into one by a ','";
inline constexpr std::string_view implements_clause = "'implements' clauses can only be used in TypeScript files.";
inline constexpr std::string_view single_base_class = "Classes can only extend a single class.";
inline constexpr std::string_view single_base_class_help
    = "Remove the extra base class or use interfaces for multiple inheritance";

inline constexpr std::string_view optional_and_definite = "A property cannot be both optional and definite.";
inline constexpr std::string_view optional_and_definite_help = "Remove either the `?` or the `!`";
inline constexpr std::string_view optional_accessor = "An 'accessor' property cannot be declared optional.";
inline constexpr std::string_view optional_accessor_help = "Remove this `?`";
inline constexpr std::string_view abstract_field_initializer
    = "Property '{}' cannot have an initializer because it is marked abstract.";
inline constexpr std::string_view abstract_method_body
    = "Method '{}' cannot have an implementation because it is marked abstract.";
inline constexpr std::string_view abstract_accessor_body
    = "Accessor '{}' cannot have an implementation because it is marked abstract.";
inline constexpr std::string_view index_signature_parameters = "An index signature must have exactly one parameter.";
inline constexpr std::string_view index_signature_question_mark
    = "An index signature parameter cannot have a question mark.";
inline constexpr std::string_view index_signature_type = "An index signature must have a type annotation.";
inline constexpr std::string_view modifier_on_index_signature = "'{}' modifier cannot appear on an index signature.";
inline constexpr std::string_view declare_constructor
    = "'declare' modifier cannot appear on a constructor declaration.";
inline constexpr std::string_view ambient_initializer = "Initializers are not allowed in ambient contexts.";
inline constexpr std::string_view ambient_implementation = "An implementation cannot be declared in ambient contexts.";

// Modifiers.
inline constexpr std::string_view modifier_seen = "'{}' modifier already seen.";
inline constexpr std::string_view modifier_seen_help = "Remove the duplicate modifier.";
inline constexpr std::string_view accessibility_seen = "Accessibility modifier already seen.";
// The first marker is the modifier that has to come earlier: "public" and "static" give "'public'
// modifier must precede 'static' modifier."
inline constexpr std::string_view modifier_must_precede = "'{}' modifier must precede '{}' modifier.";
inline constexpr std::string_view modifier_not_here = "'{}' modifier cannot be used here.";
inline constexpr std::string_view modifiers_not_here = "Modifiers cannot appear here.";
inline constexpr std::string_view parameter_modifiers = "Parameter modifiers can only be used in TypeScript files.";
inline constexpr std::string_view class_member_const = "A class member cannot have the 'const' keyword.";
inline constexpr std::string_view class_member_const_help = "Did you mean `readonly`?";
inline constexpr std::string_view modifier_on_property_only
    = "'{}' modifier can only appear on a property declaration or index signature.";
inline constexpr std::string_view modifier_on_type_parameter_only
    = "'{}' modifier can only appear on a type parameter of a class, interface or type alias.";
inline constexpr std::string_view parameter_property_pattern
    = "A parameter property may not be declared using a binding pattern.";
inline constexpr std::string_view modifier_not_on_class_element
    = "'{}' modifier cannot appear on class elements of this kind.";
// `'accessor'` is fixed text, so the single marker takes the other modifier of the conflicting
// pair.
inline constexpr std::string_view accessor_with_modifier = "'accessor' modifier cannot be used with '{}' modifier.";
inline constexpr std::string_view no_modifiers_allowed_help = "No modifiers are allowed here.";
inline constexpr std::string_view one_modifier_allowed_help = "Only '{}' modifier is allowed here.";
// A prefix, not a full sentence: it ends in a colon and a space, ready for a list to follow.
// Trimming that space would run the list into the colon.
inline constexpr std::string_view allowed_modifiers_help = "Allowed modifiers are: ";

// Forms of the typed dialect met in a plain script or module.
inline constexpr std::string_view type_assertion = "Type assertion expressions can only be used in TypeScript files.";
inline constexpr std::string_view empty_type_arguments = "Type argument list cannot be empty.";
inline constexpr std::string_view type_satisfaction
    = "Type satisfaction expressions can only be used in TypeScript files.";
inline constexpr std::string_view readonly_type_operand
    = "'readonly' type modifier is only permitted on array and tuple literal types.";
inline constexpr std::string_view tuple_rest_after_label
    = "A labeled tuple element is declared as rest with a '...' before the name, rather than before the type.";
inline constexpr std::string_view tuple_optional_rest = "A tuple member cannot be both optional and rest.";
// The labelled optional form is `[a?: T]`; the text is for `[a: T?]`. The spaces that end the
// first two literals keep the joined sentence intact.
inline constexpr std::string_view tuple_optional_after_type = "A labeled tuple element is declared as optional with a "
                                                              "question mark after the name and before the colon, "
                                                              "rather than after the type.";
// After a rest element of any length there is no telling whether a later optional one is present,
// so `[...A[], B?]` is refused. The two texts below name the places of the pair.
inline constexpr std::string_view tuple_optional_after_rest = "An optional element cannot follow a rest element.";
inline constexpr std::string_view optional_element_here = "Optional element here";
inline constexpr std::string_view rest_element_seen_here = "Rest element seen here";
inline constexpr std::string_view string_literal_expected = "String literal expected.";
inline constexpr std::string_view import_type_spread = "Spread elements are not allowed in import type options.";
inline constexpr std::string_view import_type_attribute_key
    = "Import attributes keys must be identifier or string literal.";
inline constexpr std::string_view import_type_with_expected = "Expected 'with' in import type options";
inline constexpr std::string_view interface_extends_name
    = "An interface can only extend an identifier/qualified-name with optional type arguments.";
inline constexpr std::string_view interface_implements = "Interface declaration cannot have 'implements' clause.";

}
