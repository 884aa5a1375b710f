/*
 * Runs whole sources through `parse` and compares what comes back with literal expectations: the
 * dumped tree, the first message, label offsets, the module record, comments or the number of
 * interrupt polls. Most tests are tables whose loop parses one row at a time and puts the source
 * into the failure trace. Small helpers turn a result into plain text, so accepted and refused
 * sources can stand in one table. Offsets throughout are byte offsets into the source with an
 * exclusive end, so editing a source string means recounting the numbers beside it.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_ast/ast_dump.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace vellum {
namespace {

// Reduces a parse to one string: the message of the first diagnostic, or "ok" when there is none.
// First means first in the result's list, where lexer errors precede parser errors and those
// precede module-record errors, so it need not be the error with the lowest offset.
std::string first_message(std::string_view source, SourceType type = SourceType::Script)
{
    // Declared before the result because the tree's texts may borrow from the arena. Locals are
    // destroyed in reverse order, so the result goes first and the arena outlives it, as `parse`
    // demands.
    StringArena arena;
    auto result = parse(source, arena, {}, type);
    return result.diagnostics.empty() ? std::string("ok") : result.diagnostics.front().message;
}

// Dumps the tree of a source that is expected to parse without diagnostics. The dump is made while
// the arena and the result are still alive, and the text handed back no longer depends on them.
std::string tree(std::string_view source, SourceType type = SourceType::Script)
{
    StringArena arena;
    auto result = parse(source, arena, {}, type);
    // EXPECT and not ASSERT, since the fatal form returns from the function without a value and
    // this one returns a string. The streamed `front()` is evaluated only when the expectation
    // fails, which is exactly when the list has an element.
    EXPECT_TRUE(result.diagnostics.empty()) << result.diagnostics.front().message;
    return ast::dump_tree(result.program);
}

// Compares complete dumps, so a changed node kind, flag, span, field order or indentation makes a
// row fail. In the first row the statement spans (0, 19) with its semicolon while the expression
// inside ends at 18.
TEST(Parser, builds_the_expected_tree)
{
    struct Case {
        std::string_view source;
        std::string_view expected;
    };
    // Points that are easy to miss in the dumps: a shorthand property has a key and a value node
    // over the same span, here (2, 3). A method's function starts at its parameter list, so `get
    // y()` at 35 holds a function from 40. An array pattern keeps its rest apart from `elements`,
    // where an elision shows as `<hole>`. An arrow with an expression body still gets a
    // FunctionBody with one ExpressionStatement. In `/a[/]b/giu` the slash inside the brackets
    // does not end the literal, while the slash after `1` divides.
    Case const cases[] = {
        { "a = b ? c : d ?? e;",
            "Program (0, 19)\n"
            "  body:\n"
            "    ExpressionStatement (0, 19)\n"
            "      expression: AssignmentExpression (0, 18) =\n"
            "        target: IdentifierReference (0, 1) \"a\"\n"
            "        value: ConditionalExpression (4, 18)\n"
            "          test: IdentifierReference (4, 5) \"b\"\n"
            "          consequent: IdentifierReference (8, 9) \"c\"\n"
            "          alternate: LogicalExpression (12, 18) ??\n"
            "            left: IdentifierReference (12, 13) \"d\"\n"
            "            right: IdentifierReference (17, 18) \"e\"\n" },
        { "'use strict'; x.y?.[1](...z)",
            "Program (0, 28)\n"
            "  body:\n"
            "    Directive (0, 13) \"use strict\"\n"
            "      expression: StringLiteral (0, 12) \"use strict\"\n"
            "    ExpressionStatement (14, 28)\n"
            "      expression: ChainExpression (14, 28)\n"
            "        expression: CallExpression (14, 28)\n"
            "          callee: ComputedMemberExpression (14, 22) optional\n"
            "            object: StaticMemberExpression (14, 17)\n"
            "              object: IdentifierReference (14, 15) \"x\"\n"
            "              property: IdentifierName (16, 17) \"y\"\n"
            "            property: NumericLiteral (20, 21) 1\n"
            "          arguments:\n"
            "            SpreadElement (23, 27)\n"
            "              argument: IdentifierReference (26, 27) \"z\"\n" },
        // The directive keeps the raw text between the quotes, its literal the string value.
        { "'a\\x41'",
            "Program (0, 7)\n"
            "  body:\n"
            "    Directive (0, 7) \"a\\\\x41\"\n"
            "      expression: StringLiteral (0, 7) \"aA\"\n" },
        { "({a, b: [c = 1, , ...d]} = e);",
            "Program (0, 30)\n"
            "  body:\n"
            "    ExpressionStatement (0, 30)\n"
            "      expression: ParenthesizedExpression (0, 29)\n"
            "        expression: AssignmentExpression (1, 28) =\n"
            "          target: ObjectPattern (1, 24)\n"
            "            properties:\n"
            "              PatternProperty (2, 3) shorthand\n"
            "                key: IdentifierName (2, 3) \"a\"\n"
            "                value: IdentifierReference (2, 3) \"a\"\n"
            "              PatternProperty (5, 23)\n"
            "                key: IdentifierName (5, 6) \"b\"\n"
            "                value: ArrayPattern (8, 23)\n"
            "                  rest: RestElement (18, 22)\n"
            "                    argument: IdentifierReference (21, 22) \"d\"\n"
            "                  elements:\n"
            "                    AssignmentPattern (9, 14)\n"
            "                      target: IdentifierReference (9, 10) \"c\"\n"
            "                      default_value: NumericLiteral (13, 14) 1\n"
            "                    <hole>\n"
            "          value: IdentifierReference (27, 28) \"e\"\n" },
        { "async (x, {y}) => `t${x}\\n`",
            "Program (0, 27)\n"
            "  body:\n"
            "    ExpressionStatement (0, 27)\n"
            "      expression: ArrowFunctionExpression (0, 27) async expression-body\n"
            "        params: FormalParameters (5, 14) arrow\n"
            "          parameters:\n"
            "            BindingIdentifier (7, 8) \"x\"\n"
            "            ObjectPattern (10, 13)\n"
            "              properties:\n"
            "                PatternProperty (11, 12) shorthand\n"
            "                  key: IdentifierName (11, 12) \"y\"\n"
            "                  value: BindingIdentifier (11, 12) \"y\"\n"
            "        body: FunctionBody (18, 27)\n"
            "          statements:\n"
            "            ExpressionStatement (18, 27)\n"
            "              expression: TemplateLiteral (18, 27)\n"
            "                parts:\n"
            "                  TemplateElement (19, 20) \"t\"\n"
            "                  IdentifierReference (22, 23) \"x\"\n"
            "                  TemplateElement (24, 26) tail \"\\n\"\n" },
        { "class A extends B { static #x = 1; get y() { return this.#x; } }",
            "Program (0, 64)\n"
            "  body:\n"
            "    ClassDeclaration (0, 64)\n"
            "      id: BindingIdentifier (6, 7) \"A\"\n"
            "      super_class: IdentifierReference (16, 17) \"B\"\n"
            "      elements:\n"
            "        PropertyDefinition (20, 34) static\n"
            "          key: PrivateIdentifier (27, 29) \"x\"\n"
            "          value: NumericLiteral (32, 33) 1\n"
            "        MethodDefinition (35, 62) get\n"
            "          key: IdentifierName (39, 40) \"y\"\n"
            "          value: FunctionExpression (40, 62)\n"
            "            params: FormalParameters (40, 42) unique\n"
            "            body: FunctionBody (43, 62)\n"
            "              statements:\n"
            "                ReturnStatement (45, 60)\n"
            "                  argument: PrivateFieldExpression (52, 59)\n"
            "                    object: ThisExpression (52, 56)\n"
            "                    field: PrivateIdentifier (57, 59) \"x\"\n" },
        { "for (let [a] of b) label: for (;;) break label;",
            "Program (0, 47)\n"
            "  body:\n"
            "    ForOfStatement (0, 47)\n"
            "      left: VariableDeclaration (5, 12) let\n"
            "        declarators:\n"
            "          VariableDeclarator (9, 12) let\n"
            "            id: ArrayPattern (9, 12)\n"
            "              elements:\n"
            "                BindingIdentifier (10, 11) \"a\"\n"
            "      right: IdentifierReference (16, 17) \"b\"\n"
            "      body: LabeledStatement (19, 47)\n"
            "        label: LabelIdentifier (19, 24) \"label\"\n"
            "        body: ForStatement (26, 47)\n"
            "          body: BreakStatement (35, 47)\n"
            "            label: LabelIdentifier (41, 46) \"label\"\n" },
        { "/a[/]b/giu; 1 / 2",
            "Program (0, 17)\n"
            "  body:\n"
            "    ExpressionStatement (0, 11)\n"
            "      expression: RegExpLiteral (0, 10) flags=giu \"a[/]b\"\n"
            "    ExpressionStatement (12, 17)\n"
            "      expression: BinaryExpression (12, 17) /\n"
            "        left: NumericLiteral (12, 13) 1\n"
            "        right: NumericLiteral (16, 17) 2\n" },
    };
    for (auto const& c : cases) {
        // All rows share the one expectation below, so the trace is what tells which source
        // failed.
        SCOPED_TRACE(c.source);
        EXPECT_EQ(tree(c.source), c.expected);
    }
}

// The same exact comparison for further literals, statements and module syntax. Rows carry a
// source type here, because `import` and `export` declarations are accepted in module code alone.
TEST(Parser, builds_the_expected_tree_for_literals_statements_and_modules)
{
    struct Case {
        std::string_view source;
        SourceType type;
        std::string_view expected;
    };
    // The text of `0x10n` is stored without its suffix, although the span (47, 52) covers all five
    // characters. `default:` is a SwitchCase with no test, and an unnamed default class has no
    // `id` line. In `new a.b()` the parentheses belong to `new`, so no CallExpression appears. In
    // `new (f())()` the inner call stays wrapped in a ParenthesizedExpression, because the default
    // options keep parentheses as nodes.
    Case const cases[] = {
        { "x = { get a() {}, [k]: 1, ...r, async *m() {}, 0x10n: null };\nswitch (x) { case 1: break; default: }\ntry "
          "{ } catch ({ e }) { } finally { }",
            SourceType::Script,
            "Program (0, 138)\n"
            "  body:\n"
            "    ExpressionStatement (0, 61)\n"
            "      expression: AssignmentExpression (0, 60) =\n"
            "        target: IdentifierReference (0, 1) \"x\"\n"
            "        value: ObjectExpression (4, 60)\n"
            "          properties:\n"
            "            Property (6, 16) get\n"
            "              key: IdentifierName (10, 11) \"a\"\n"
            "              value: FunctionExpression (11, 16)\n"
            "                params: FormalParameters (11, 13) unique\n"
            "                body: FunctionBody (14, 16)\n"
            "            Property (18, 24) init computed\n"
            "              key: IdentifierReference (19, 20) \"k\"\n"
            "              value: NumericLiteral (23, 24) 1\n"
            "            SpreadElement (26, 30)\n"
            "              argument: IdentifierReference (29, 30) \"r\"\n"
            "            Property (32, 45) init method\n"
            "              key: IdentifierName (39, 40) \"m\"\n"
            "              value: FunctionExpression (40, 45) async generator\n"
            "                params: FormalParameters (40, 42) unique\n"
            "                body: FunctionBody (43, 45)\n"
            "            Property (47, 58) init\n"
            "              key: BigIntLiteral (47, 52) \"0x10\"\n"
            "              value: NullLiteral (54, 58)\n"
            "    SwitchStatement (62, 100)\n"
            "      discriminant: IdentifierReference (70, 71) \"x\"\n"
            "      cases:\n"
            "        SwitchCase (75, 89)\n"
            "          test: NumericLiteral (80, 81) 1\n"
            "          consequent:\n"
            "            BreakStatement (83, 89)\n"
            "        SwitchCase (90, 98)\n"
            "    TryStatement (101, 138)\n"
            "      block: BlockStatement (105, 108)\n"
            "      handler: CatchClause (109, 126)\n"
            "        param: ObjectPattern (116, 121)\n"
            "          properties:\n"
            "            PatternProperty (118, 119) shorthand\n"
            "              key: IdentifierName (118, 119) \"e\"\n"
            "              value: BindingIdentifier (118, 119) \"e\"\n"
            "        body: BlockStatement (123, 126)\n"
            "      finalizer: BlockStatement (135, 138)\n" },
        { "import d, * as ns from \"m\";\nexport { d as \"x y\" };\nexport default class { static { } accessor z = 1; "
          "}",
            SourceType::Module,
            "Program (0, 102) module\n"
            "  body:\n"
            "    ImportDeclaration (0, 27)\n"
            "      source: StringLiteral (23, 26) \"m\"\n"
            "      specifiers:\n"
            "        ImportDefaultSpecifier (7, 8)\n"
            "          local: BindingIdentifier (7, 8) \"d\"\n"
            "        ImportNamespaceSpecifier (10, 17)\n"
            "          local: BindingIdentifier (15, 17) \"ns\"\n"
            "    ExportNamedDeclaration (28, 50)\n"
            "      specifiers:\n"
            "        ExportSpecifier (37, 47)\n"
            "          local: IdentifierReference (37, 38) \"d\"\n"
            "          exported: StringLiteral (42, 47) \"x y\"\n"
            "    ExportDefaultDeclaration (51, 102)\n"
            "      declaration: ClassDeclaration (66, 102)\n"
            "        elements:\n"
            "          StaticBlock (74, 84)\n"
            "          AccessorProperty (85, 100)\n"
            "            key: IdentifierName (94, 95) \"z\"\n"
            "            value: NumericLiteral (98, 99) 1\n" },
        { "new a.b(); new (f())(); label: for (;;) { continue label; }", SourceType::Script,
            "Program (0, 59)\n"
            "  body:\n"
            "    ExpressionStatement (0, 10)\n"
            "      expression: NewExpression (0, 9)\n"
            "        callee: StaticMemberExpression (4, 7)\n"
            "          object: IdentifierReference (4, 5) \"a\"\n"
            "          property: IdentifierName (6, 7) \"b\"\n"
            "    ExpressionStatement (11, 23)\n"
            "      expression: NewExpression (11, 22)\n"
            "        callee: ParenthesizedExpression (15, 20)\n"
            "          expression: CallExpression (16, 19)\n"
            "            callee: IdentifierReference (16, 17) \"f\"\n"
            "    LabeledStatement (24, 59)\n"
            "      label: LabelIdentifier (24, 29) \"label\"\n"
            "      body: ForStatement (31, 59)\n"
            "        body: BlockStatement (40, 59)\n"
            "          body:\n"
            "            ContinueStatement (42, 57)\n"
            "              label: LabelIdentifier (51, 56) \"label\"\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(tree(c.source, c.type), c.expected);
    }
}

// Pins the exact wording of the first diagnostic over a broad range of syntax errors, mostly next
// to a close neighbour that must be accepted. A change that widens or narrows a rule by one token
// tends to flip one row of such a pair.
TEST(Parser, refuses_with_the_first_diagnostic)
{
    struct Case {
        std::string_view source;
        std::string_view message;
        // The default lets script rows leave the type out; module rows name it as their last
        // value.
        SourceType type { SourceType::Script };
    };
    // Many accepted rows rest on semicolon insertion: `a\nb` is two statements, `x\nas\nT` is
    // three, and in `if (a) let\nx` the word `let` is a plain name. Others rest on context: `<!--
    // x` is a comment in a script and refused in a module, and a bad escape is allowed in a tagged
    // template but not in an untagged one. Export names accept a surrogate pair and refuse half of
    // one. The bytes C2 85 encode U+0085, which ECMAScript counts neither as white space nor as a
    // line terminator. With the `@flow` comment, the Flow message comes before the missing
    // semicolon of `a b`.
    Case const cases[] = {
        { "a b", "Expected a semicolon or an implicit semicolon after a statement, but found none" },
        { "a\nb", "ok" },
        { "if (a b", "Expected `)` but found `Identifier`" },
        { "\\u0069f (a) ;", "Keywords cannot contain escape characters" },
        { "async\nfunction f() {}", "ok" },
        { "a ?? b || c", "Logical expressions and coalesce expressions cannot be mixed" },
        { "(a ?? b) || c", "ok" },
        { "-x ** 2", "Unexpected exponentiation expression" },
        { "(-x) ** 2", "ok" },
        { "new a?.()", "Invalid optional chain from new expression." },
        { "({ a = 1 })", "Invalid assignment in object literal" },
        { "({ a = 1 } = b)", "ok" },
        { "throw\nx", "Illegal newline after throw" },
        { "try {}", "Missing catch or finally clause" },
        { "if (a) let x;", "Lexical declaration cannot appear in a single-statement context" },
        { "if (a) let\nx", "ok" },
        { "return", "A 'return' statement can only be used within a function body." },
        { "'abc", "Unterminated string" },
        { "/a/gg", "Flag g is mentioned twice in regular expression literal" },
        { "/a/x", "Unexpected flag x in regular expression literal" },
        { "`\\unicode`", "Bad escape sequence in untagged template literal" },
        { "tag`\\unicode`", "ok" },
        { "class A { set x() {} }", "A 'set' accessor must have exactly one parameter." },
        { "class A { constructor = 1 }", "Classes can't have a field named 'constructor'" },
        { "()", "Empty parenthesized expression" },
        { "(a, )", "Parenthesized expressions may not have a trailing comma." },
        { "(a, ) => 1", "ok" },
        { "f() = 1", "ok" },
        { "a + 1 = 2", "Cannot assign to this expression" },
        { "x = a => {} * 2", "Expected a semicolon or an implicit semicolon after a statement, but found none" },
        { "a\n=>1", "Line terminator not permitted before arrow" },
        { "for await (x of y) ;", "`await` is only allowed within async functions and at the top levels of modules" },
        { "async function f() { for await (x of y); await using z = w; }", "ok" },
        { "class A { x? = 1 }", "Unexpected token" },
        { "class A { m?() {} }", "Unexpected token" },
        { "class A { public x = 1 }", "'public' modifier cannot be used here." },
        { "class A { readonly m() {} }",
            "'readonly' modifier can only appear on a property declaration or index signature." },
        { "class A { public = 1; static private; }", "ok" },
        { "class A { declare x; }", "'declare' modifier cannot be used here." },
        { "class A { static override m() {} }", "'override' modifier cannot be used here." },
        { "class A { abstract\nm() {} }", "ok" },
        { "x!", "Expected a semicolon or an implicit semicolon after a statement, but found none" },
        { "x as T", "Type assertion expressions can only be used in TypeScript files." },
        { "x satisfies T", "Type satisfaction expressions can only be used in TypeScript files." },
        { "x\nas\nT", "ok" },
        { "export default interface X {}",
            "Expected a semicolon or an implicit semicolon after a statement, but found none", SourceType::Module },
        { "export default 1; export default 2;", "A module cannot have multiple default exports.", SourceType::Module },
        { "export { a }; export { a }; var a;", "Duplicated export 'a'", SourceType::Module },
        { "export { \"a\" as b };", "A string literal cannot be used as an exported binding without `from`",
            SourceType::Module },
        { "export { x as '\\uD83D\\uDE00' }; var x;", "ok", SourceType::Module },
        { "export { x as '\\uD800\\uDC00' }; var x;", "ok", SourceType::Module },
        { "export { x as '\\uD800' }; var x;", "An export name cannot include a unicode lone surrogate",
            SourceType::Module },
        { "export using x = y;", "Using declarations cannot be exported directly.", SourceType::Module },
        { "import { if } from 'm';", "Identifier expected. 'if' is a reserved word that cannot be used here.",
            SourceType::Module },
        { "import a, * as b from 'm' with { type: 'json' }; export * as c from 'n';", "ok", SourceType::Module },
        { "await x;", "ok", SourceType::Module },
        { "<!-- x", "ok" },
        { "<!-- x", "HTML comments are not allowed in modules", SourceType::Module },
        { "a \xC2\x85 b", "Invalid Character `\xC2\x85`" },
        { "// @flow\na b", "Flow is not supported" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(first_message(c.source, c.type), c.message);
    }
}

// The labels of a diagnostic as "text@start+length*" lines, "*" for the primary one.
std::string labels_of(Diagnostic const& diagnostic)
{
    std::string out;
    for (auto const& label : diagnostic.labels) {
        // The number after the plus is a length, not an end offset: a primary label over bytes 6
        // to 7 with the text "x" becomes "x@6+1*". A label without text starts directly at the
        // "@", as in "@5+10".
        out += label.text.value_or("") + "@" + std::to_string(label.span.start) + "+"
            + std::to_string(label.span.size()) + (label.primary ? "*" : "") + "\n";
    }
    return out;
}

// Hands out a copy of the first diagnostic for tests that look past the message. For a source
// without errors it returns a default-constructed one, so the caller's comparison fails in the
// ordinary way instead of reading the front of an empty list.
Diagnostic first_diagnostic(std::string_view source, SourceType type = SourceType::Script)
{
    StringArena arena;
    auto result = parse(source, arena, {}, type);
    return result.diagnostics.empty() ? Diagnostic {} : result.diagnostics.front();
}

// Checks label texts, positions, order and the primary mark together. The first three rows go
// through a parse; the last three call the diagnostic builders directly with spans of their own,
// which ties the wording to the builder and not to the place that raises it.
TEST(Parser, builds_the_labelled_diagnostics_of_closing_tokens_exports_and_redeclarations)
{
    struct Case {
        Diagnostic diagnostic;
        std::string message;
        std::string labels;
    };
    // In `x = (a;` the primary label sits on the offending `;` at 6 and the second one points back
    // to the parenthesis at 4. In the export row the clash is between exported names: `a as b`
    // exports `b` and does not count, and the second label is on the `a` at 25, not on the local
    // `c` at 20. Neither label of a duplicate is primary, hence no star.
    Case const cases[] = {
        { first_diagnostic("x = (a;"), "Expected `)` but found `;`", "`)` expected@6+1*\nOpened here@4+1\n" },
        { first_diagnostic("if (a {}"), "Expected `)` but found `{`", "`)` expected@6+1*\nOpened here@3+1\n" },
        { first_diagnostic("export { a, a as b, c as a }; var a, c;", SourceType::Module), "Duplicated export 'a'",
            "Export has already been declared here@9+1\nIt cannot be redeclared here@25+1\n" },
        { diagnostic_expected_token("]", "}", { 5, 6 }, { 1, 2 }), "Expected `]` but found `}`",
            "`]` expected@5+1*\nOpened here@1+1\n" },
        { diagnostic_duplicated_export("x", { 9, 10 }, { 20, 21 }), "Duplicated export 'x'",
            "Export has already been declared here@9+1\nIt cannot be redeclared here@20+1\n" },
        { diagnostic_redeclaration("a", { 4, 5 }, { 11, 12 }), "Identifier `a` has already been declared",
            "`a` has already been declared here@4+1\nIt can not be redeclared here@11+1\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.diagnostic.message, c.message);
        EXPECT_EQ(labels_of(c.diagnostic), c.labels);
        // These diagnostics carry neither help nor a code, so one that gains either has to be
        // changed here as well.
        EXPECT_FALSE(c.diagnostic.help);
        EXPECT_FALSE(c.diagnostic.code);
    }
}

// Type syntax is read far enough in a script to find errors inside the type. `x as T` alone is
// refused for the assertion, but in these rows the first diagnostic must be the one that marks the
// faulty part of the type or of the interface.
TEST(Parser, marks_the_parts_of_a_type_and_an_interface_that_its_errors_name)
{
    struct Case {
        std::string_view source;
        std::string labels;
        std::string code;
    };
    // In the tuple row `b?: B` covers 12 to 17 and `...A` covers 6 to 10; the optional element is
    // listed first although it stands later in the source, and the further optional `C?` gets no
    // label. For a computed key the label includes the brackets, so `[k]` is three bytes from 27.
    // An empty code stands for a diagnostic that has none.
    Case const cases[] = {
        // The whole readonly type; the inner one of two, which stands before an array type, is fine.
        { "x as readonly T", "@5+10\n", "1354" },
        { "x as readonly readonly T[]", "@5+21\n", "1354" },
        { "x as [...A, b?: B, C?]", "Optional element here@12+5\nRest element seen here@6+4\n", "1266" },
        { "x as [a: ...T]", "@6+7\n", "5087" },
        { "x as import(a)", "@12+1\n", "1141" },
        { "x as import('a', { ...b })", "@19+4\n", "" },
        { "x as import('a', { with: { [k]: b } })", "@27+3\n", "" },
        // The decorator comes first; then the item or the keyword.
        { "@d interface I extends (a.b)(), c {}", "@0+2\n", "" },
        { "@d\ninterface I extends A, B implements C {}", "@0+2\n", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const diagnostic = first_diagnostic(c.source);
        EXPECT_EQ(labels_of(diagnostic), c.labels);
        // A missing code and an empty one compare alike here, which lets the table use plain
        // strings.
        EXPECT_EQ(diagnostic.code.value_or(""), c.code);
    }
    StringArena arena;
    // The table sees only the front diagnostic, which is the decorator's. Here the second one is
    // checked too: it covers `(a.b)()` from 23 to 30, and the count of two shows that the plain
    // name `c` after it adds no error.
    auto const extends = parse("@d interface I extends (a.b)(), c {}", arena, {}, SourceType::Script);
    // Fatal on purpose: the next line indexes the list, which would be undefined behaviour if it
    // were shorter.
    ASSERT_EQ(extends.diagnostics.size(), 2u);
    EXPECT_EQ(labels_of(extends.diagnostics[1]), "@23+7\n");
    auto const implements = parse("@d interface I extends A implements B {}", arena, {}, SourceType::Script);
    ASSERT_EQ(implements.diagnostics.size(), 3u);
    EXPECT_EQ(implements.diagnostics[2].message, "Interface declaration cannot have 'implements' clause.");
    // The label covers the keyword `implements`, ten bytes from 25, and not the clause that
    // follows it.
    EXPECT_EQ(labels_of(implements.diagnostics[2]), "@25+10\n");
}

// Checks message, label and help together. The help differs with the member: with `public async
// m()` it says that `async` is allowed, with `static x: 1` that no modifier is. For `export
// import` the label leaves out `export` and runs from 7 to 25, through the closing semicolon.
TEST(Parser, refuses_modifiers_of_object_members_and_an_exported_import_with_their_spans_and_help)
{
    struct Case {
        std::string_view source;
        SourceType type;
        std::string message;
        std::string labels;
        std::string help;
    };
    Case const cases[] = {
        { "({ static x: 1 })", SourceType::Script, "'static' modifier cannot be used here.", "@3+6\n",
            "No modifiers are allowed here." },
        { "({ public async m() {} })", SourceType::Script, "'public' modifier cannot be used here.", "@3+6\n",
            "Only 'async' modifier is allowed here." },
        { "export import a from 'b';", SourceType::Module, "Unexpected export.", "@7+18\n", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const diagnostic = first_diagnostic(c.source, c.type);
        EXPECT_EQ(diagnostic.message, c.message);
        EXPECT_EQ(labels_of(diagnostic), c.labels);
        EXPECT_EQ(diagnostic.help.value_or(""), c.help);
    }
}

// A line that starts with a conflict marker yields one special diagnostic instead of a string of
// syntax errors. Its labels name the parts of the region found from there on, and its help depends
// on whether the region is complete.
TEST(Parser, reports_merge_conflict_markers_with_the_regions_found_after_them)
{
    std::string_view const full_help = messages::diff_marker_help;
    std::string_view const incomplete_help = messages::diff_marker_incomplete_help;
    // The two lengths pin the help texts without repeating them here; editing either text in the
    // messages header means updating its number. The lengths also differ, so the rows below cannot
    // confuse the two.
    ASSERT_EQ(full_help.size(), 584u);
    ASSERT_EQ(incomplete_help.size(), 158u);
    std::string const start = "between this marker and `=======` is the code that we're merging into";
    std::string const separator = "between this marker and `>>>>>>>` is the incoming code";
    std::string const end = "this marker concludes the conflict region";
    struct Case {
        std::string_view source;
        std::string labels;
        std::string_view help;
    };
    // The full help needs both a separator and an end marker. With the end marker alone, as in the
    // fourth row, the end label is there but the help is the incomplete one. The starting marker
    // is primary and always carries the text about `=======`, even when it is itself `|||||||` or
    // `=======`. Offsets in the first row: the opening line takes 13 bytes and `x;` with its break
    // 3, so the separator is at 16; eight more bytes and `y;` put the end marker at 27.
    Case const cases[] = {
        { "<<<<<<< HEAD\nx;\n=======\ny;\n>>>>>>> other\n", start + "@0+7*\n" + separator + "@16+7\n" + end + "@27+7\n",
            full_help },
        { "a;\n<<<<<<< HEAD\nx;\n", start + "@3+7*\n", incomplete_help },
        { "a;\n|||||||\n", start + "@3+7*\n", incomplete_help },
        { "<<<<<<< HEAD\nx;\n>>>>>>> other\n", start + "@0+7*\n" + end + "@16+7\n", incomplete_help },
        // Neither a separator after other code on its line nor one in the last six bytes.
        { "<<<<<<< HEAD\nx; =======\ny;\n======", start + "@0+7*\n", incomplete_help },
        // The first separator counts; the scan stops at the first end marker.
        { "<<<<<<<\n=======\n=======\n>>>>>>>\n>>>>>>>\n", start + "@0+7*\n" + separator + "@8+7\n" + end + "@24+7\n",
            full_help },
        // After a comment, still first on its line.
        { "/* a\n */ =======\n", start + "@9+7*\n", incomplete_help },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        StringArena arena;
        auto const result = parse(c.source, arena, {}, SourceType::Script);
        // Exactly one: the code around the markers must not add diagnostics of its own.
        ASSERT_EQ(result.diagnostics.size(), 1u);
        auto const& diagnostic = result.diagnostics.front();
        EXPECT_EQ(diagnostic.message, "Encountered diff marker");
        EXPECT_EQ(labels_of(diagnostic), c.labels);
        EXPECT_EQ(diagnostic.help.value_or(""), c.help);
    }
    // Not first on its line, too short, or not seven of one byte: the plain diagnostic.
    for (std::string_view source : { "a; <<<<<<< b", "<<<<<< a", "<<<<<<=", "\n=====" }) {
        // These sources fail with different messages, so the check is only that the marker
        // diagnostic is absent. They cover seven characters after other code, six characters, six
        // followed by a different one, and five at the very end of the source.
        SCOPED_TRACE(source);
        EXPECT_NE(first_message(source), "Encountered diff marker");
    }
}

// After `<` in operand position the parser tries to read a JSX element. If the text reads as one,
// the error spans the whole element; if not, the error is a plain unexpected token on the `<`
// itself.
TEST(Parser, tells_jsx_from_other_text_after_a_less_than_operand)
{
    struct Case {
        std::string_view source;
        // Every diagnostic as "message@start+length".
        std::string diagnostics;
    };
    // Compare the outcomes by their spans: `<div>hi</div>` is refused as a whole, 4+13, while
    // `<1/>`, an unclosed `<a>` or text with a bare `>` falls back to 4+1. Faults that still leave
    // the text recognisable as JSX, such as a wrong closing tag or an empty attribute value, are
    // reported before the error for the element. An empty `{}` is refused as an attribute value
    // but accepted as a child. In `a < b` the operator follows an operand, so nothing is tried.
    Case const cases[] = {
        { "x = <div>hi</div>;", "Unexpected JSX expression@4+13\n" },
        { "x = <>a</>;", "Unexpected JSX expression@4+6\n" },
        { "x = <a b={}/>;",
            "JSX attributes must only be assigned a non-empty 'expression'.@9+2\nUnexpected JSX expression@4+9\n" },
        { "x = <div>a > b</div>;", "Unexpected token@4+1\n" },
        { "x = <a-b.c/>;", "Unexpected JSX expression@4+8\n" },
        { "x = <a.b-c/>;", "Unexpected token@4+1\n" },
        { "x = <div></span>;",
            "Expected corresponding JSX closing tag for 'div'.@9+7\nUnexpected JSX expression@4+12\n" },
        { "x = <1/>;", "Unexpected token@4+1\n" },
        { "typeof <a/>", "Unexpected JSX expression@7+4\n" },
        { "a < b", "" },
        { "x = <a><b c='d' {...e}>{f}{}<g:h/></b>text</a>;", "Unexpected JSX expression@4+42\n" },
        { "x = <>a</b>;", "Expected corresponding closing tag for JSX fragment.@7+4\nUnexpected JSX expression@4+7\n" },
        { "x = <a>{b</a>;", "Unexpected token@4+1\n" },
        { "x = <a", "Unexpected token@4+1\n" },
        { "x = <a>", "Unexpected token@4+1\n" },
        { "x = <", "Unexpected token@4+1\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        StringArena arena;
        auto const result = parse(c.source, arena, {}, SourceType::Script);
        std::string got;
        for (auto const& diagnostic : result.diagnostics) {
            // A diagnostic without labels is written with length 0, since taking the front of an
            // empty label list is not allowed.
            got += diagnostic.message + "@" + std::to_string(diagnostic.offset()) + "+"
                + std::to_string(diagnostic.labels.empty() ? 0 : diagnostic.labels.front().span.size()) + "\n";
        }
        EXPECT_EQ(got, c.diagnostics);
        // When the JSX error is present it must come last, after those found inside the element;
        // the help is checked on that one only.
        if (!result.diagnostics.empty() && result.diagnostics.back().message == "Unexpected JSX expression") {
            EXPECT_EQ(result.diagnostics.back().help.value_or(""),
                "JSX syntax is disabled and should be enabled via the parser options");
        }
    }
    // Nesting is bounded like every other construct.
    std::string deep = "x = ";
    // None of the 5000 elements is closed, so each one nests in the one before it.
    for (int i = 0; i < 5000; ++i) {
        deep += "<a>";
    }
    StringArena arena;
    auto const result = parse(deep, arena, {}, SourceType::Script);
    // The exact message is left open. What counts is that the call returns at all, with an error,
    // instead of using up the stack.
    ASSERT_FALSE(result.diagnostics.empty());
}

// Covers the two ends of an empty tree: one left empty by a fatal error and one that is empty
// because the source is.
TEST(Parser, reports_a_lexer_error_once_and_an_empty_source_as_empty)
{
    {
        StringArena arena;
        auto result = parse("x = 'abc", arena, {}, SourceType::Script);
        // Both the lexer and the parser meet the broken string, yet it has to appear once.
        ASSERT_EQ(result.diagnostics.size(), 1u);
        EXPECT_EQ(result.diagnostics[0].message, "Unterminated string");
        EXPECT_TRUE(result.aborted);
        // The program node exists after a fatal error too, with an empty body, even though `x =`
        // had already been read. Callers have to look at `aborted` to tell this from an empty
        // source.
        EXPECT_TRUE(result.program->list.empty());
    }
    {
        StringArena arena;
        auto result = parse("", arena, {}, SourceType::Module);
        EXPECT_TRUE(result.diagnostics.empty());
        EXPECT_FALSE(result.aborted);
        EXPECT_EQ(result.program->span, (Span { 0, 0 }));
    }
}

// Uses the standalone pattern parser as the reference: whatever it says about a literal, the parse
// with the option set must say as well, with the same message, help and labels. Without the option
// the same sources parse without diagnostics, as the literal is then only delimited.
TEST(Parser, checks_regexp_patterns_only_when_asked_with_the_full_parse_diagnostics)
{
    // Each literal starts at offset 4, after "x = ".
    struct Case {
        std::string_view literal;
    };
    // Two rows are valid: `/abc/g` and the one with the property `Letter`. The others fail for an
    // unmatched parenthesis, a reference to an undefined group name, a range out of order, an
    // unknown property, a quantifier with its bounds reversed, and a bare slash inside a class,
    // which the `v` flag reserves.
    Case const cases[] = {
        { "/abc/g" },
        { "/a)/g" },
        { "/(?<n>a)\\k<m>/" },
        { "/[z-a]/" },
        { "/\\p{Letter}/u" },
        { "/\\p{Nope}/u" },
        { "/a{2,1}/" },
        { "/[/]\\//v" },
    };
    // Counts the refused literals. Without the count, a reference parser that accepted everything
    // would let the loop pass without comparing a single diagnostic.
    int refused = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.literal));
        std::string const source = "x = " + std::string(c.literal) + ";";
        StringArena off_arena;
        EXPECT_TRUE(parse(source, off_arena, {}, SourceType::Script).diagnostics.empty());

        StringArena arena;
        ParseOptions options;
        options.parse_regexp_patterns = true;
        auto result = parse(source, arena, options, SourceType::Script);
        // The second argument is the literal's offset in the source. With 4 passed in, the
        // reference labels are already source offsets and can be compared without shifting.
        auto const full = regular_expression::parse_regexp_literal(c.literal, 4);
        if (full.has_value()) {
            EXPECT_TRUE(result.diagnostics.empty());
            continue;
        }
        ++refused;
        ASSERT_EQ(result.diagnostics.size(), 1u);
        auto const& error = result.diagnostics[0];
        EXPECT_EQ(error.message, full.error().message);
        EXPECT_EQ(error.help, full.error().help);
        ASSERT_TRUE(full.error().labels.has_value());
        ASSERT_EQ(error.labels.size(), full.error().labels->size());
        for (std::size_t i = 0; i < error.labels.size(); ++i) {
            auto const& label = (*full.error().labels)[i];
            EXPECT_EQ(error.labels[i].span.start, label.offset);
            // The two sides store a range differently: the pattern parser gives an offset and a
            // length, the diagnostic a start and an end. An offset of 5 with length 2 has to match
            // the span 5 to 7.
            EXPECT_EQ(error.labels[i].span.end, label.offset + label.length);
            EXPECT_EQ(error.labels[i].text, label.text);
        }
    }
    EXPECT_EQ(refused, 6);
}

// Follows one module through its record: the modules it requests, the bindings it imports, and its
// exports sorted into local, indirect and star entries.
TEST(Parser, builds_the_module_record)
{
    StringArena arena;
    auto result = parse("import d, { x as y } from 'a'; import * as ns from 'b';\n"
                        "export { y as z, ns }; export * from 'c'; export default function f() {}",
        arena, {}, SourceType::Module);
    ASSERT_TRUE(result.diagnostics.empty());
    auto const& record = result.module_record;
    EXPECT_TRUE(record.has_module_syntax);
    // One entry for each of `a`, `b` and `c`; a star export requests its module just as an import
    // does.
    ASSERT_EQ(record.requested_modules.size(), 3u);
    EXPECT_EQ(record.requested_modules[0].first, "a");
    // One entry per imported binding, not per declaration: `d`, then `x as y`, then the namespace
    // `ns`. Index 1 is therefore the renamed one.
    ASSERT_EQ(record.import_entries.size(), 3u);
    EXPECT_EQ(record.import_entries[1].import_name.name, "x");
    EXPECT_EQ(record.import_entries[1].local_name.name, "y");
    // `y` is an imported binding: its export is indirect; `ns` (a namespace) stays local.
    ASSERT_EQ(record.indirect_export_entries.size(), 1u);
    // `export { y as z }` is resolved through the import, so the entry names `x`, the name in
    // module `a`, and the local name `y` drops out of the comparison.
    EXPECT_EQ(record.indirect_export_entries[0].import_name.name, "x");
    EXPECT_EQ(record.indirect_export_entries[0].export_name.name, "z");
    ASSERT_EQ(record.local_export_entries.size(), 2u);
    EXPECT_EQ(record.local_export_entries[0].local_name.name, "ns");
    // A default-exported function with a name is recorded under that name, after `ns`, which is
    // exported earlier in the source.
    EXPECT_EQ(record.local_export_entries[1].local_name.name, "f");
    EXPECT_EQ(record.star_export_entries.size(), 1u);
}

// Checks what the parser keeps beside the tree. The offsets count bytes: the hashbang line takes 0
// to 17 with its break, `// one` runs from 17 to 23, and `a` is at 24.
TEST(Parser, keeps_comments_hashbang_and_irregular_white_space)
{
    StringArena arena;
    std::string_view const source = "#!/usr/bin/env x\n// one\na /* two\n */ b\xC2\xA0;";
    auto result = parse(source, arena, {}, SourceType::Script);
    ASSERT_TRUE(result.diagnostics.empty());
    ASSERT_TRUE(result.hashbang);
    // The stored text starts after the two characters `#!` and stops before the line break.
    EXPECT_EQ(result.hashbang->name, "/usr/bin/env x");
    ASSERT_EQ(result.comments.size(), 2u);
    EXPECT_EQ(result.comments[0].span.text_in(source), "// one");
    // A comment is attached to the start of the token that follows it, here the `a` on the next
    // line.
    EXPECT_EQ(result.comments[0].attached_to, 24u);
    EXPECT_EQ(result.comments[1].kind, lexer::Comment::Kind::Block);
    ASSERT_EQ(result.irregular_whitespaces.size(), 1u);
    // The no-break space is two bytes in UTF-8, C2 A0, so its span is two long although it is one
    // character.
    EXPECT_EQ(result.irregular_whitespaces[0], (Span { 38, 40 }));
    // A line break inside the comment ends the first statement.
    EXPECT_EQ(result.program->list.size, 2u);
}

// A template element has two texts: the raw one, read through its span, and the cooked one with
// escapes resolved. The tagged source checks elements that have no valid cooked text, the untagged
// one checks the cooking itself.
TEST(Parser, keeps_cooked_and_raw_template_texts)
{
    StringArena arena;
    std::string_view const source = "tag`a\\x${1}\r\n\\u{41}\\xZ`";
    auto result = parse(source, arena, {}, SourceType::Script);
    ASSERT_TRUE(result.diagnostics.empty());
    auto const* quasi = result.program->list[0]->a->b;
    ASSERT_EQ(quasi->kind, ast::NodeKind::TemplateLiteral);
    // Text elements and substitutions share one list in source order, so `${1}` sits at index 1
    // between the head and the tail.
    ASSERT_EQ(quasi->list.size, 3u);
    auto const* head = quasi->list[0];
    auto const* tail = quasi->list[2];
    // `\x` needs two hexadecimal digits. In a tagged template the fault is only flagged on the
    // element, and the raw text stays readable.
    EXPECT_TRUE(head->has(ast::NodeFlags::InvalidCooked));
    EXPECT_EQ(head->span.text_in(source), "a\\x");
    EXPECT_TRUE(tail->has(ast::NodeFlags::InvalidCooked));
    std::string_view const plain = "`x${1}\r\n\\u{41}`";
    auto second = parse(plain, arena, {}, SourceType::Script);
    ASSERT_TRUE(second.diagnostics.empty());
    auto const* second_tail = second.program->list[0]->a->list[2];
    EXPECT_EQ(second_tail->text_view(), "\nA");
}

// Interrupt callback that counts its calls and can answer "stop" on one chosen call. The tests
// pass its address as the data pointer, so the object has to stay alive for the whole parse.
struct CountingCallback {
    int calls { 0 };
    // Calls count up from 1, so the default of -1 is not reached and the callback then lets the
    // parse run to its end.
    int stop_at_call { -1 };
    static bool should_stop(void* data)
    {
        auto* self = static_cast<CountingCallback*>(data);
        ++self->calls;
        // Equality rather than greater-or-equal: a poll made after the stop would answer false and
        // raise the count, and the tests' comparison of `calls` would show it.
        return self->calls == self->stop_at_call;
    }
};

// Polling has two triggers, a number of tokens and a distance in bytes. The first two blocks
// isolate the token trigger, as their source is 5000 tokens in 5000 bytes; the third isolates the
// byte trigger with one long token among a few short ones.
TEST(Parser, polls_the_interrupt_by_tokens_and_bytes)
{
    // 5000 tokens in under 64 KiB: the first poll comes with the 4096th token after the first.
    std::string source;
    for (int i = 0; i < 2500; ++i) {
        source += "a;";
    }
    {
        CountingCallback counter;
        counter.stop_at_call = 1;
        StringArena arena;
        auto result = parse(source, arena, {}, SourceType::Script,
            lexer::InterruptCallback { &counter, &CountingCallback::should_stop });
        EXPECT_TRUE(result.interrupted);
        EXPECT_TRUE(result.aborted);
        ASSERT_EQ(result.diagnostics.size(), 1u);
        EXPECT_EQ(result.diagnostics[0].message, "Parsing interrupted");
        // An interrupted parse gives no partial tree, although thousands of statements had been
        // read by then.
        EXPECT_TRUE(result.program->list.empty());
        EXPECT_EQ(counter.calls, 1);
    }
    {
        CountingCallback counter;
        StringArena arena;
        auto result = parse(source, arena, {}, SourceType::Script,
            lexer::InterruptCallback { &counter, &CountingCallback::should_stop });
        EXPECT_FALSE(result.interrupted);
        // Left to finish, the same source is polled once: a second poll would need about 4096
        // further tokens, and fewer than a thousand remain.
        EXPECT_EQ(counter.calls, 1);
    }
    {
        // One 100 KiB string: the token after it is past the 64 KiB threshold.
        std::string big = "'" + std::string(100 * 1024, 'x') + "'; a; b;";
        CountingCallback counter;
        StringArena arena;
        auto result = parse(
            big, arena, {}, SourceType::Script, lexer::InterruptCallback { &counter, &CountingCallback::should_stop });
        EXPECT_TRUE(result.diagnostics.empty());
        // The string moves the cursor by 102400 bytes, past the 65536 of the threshold, and still
        // causes one poll, not one per 64 KiB. The short rest of the source stays below both
        // triggers.
        EXPECT_EQ(counter.calls, 1);
    }
}

// Shows that the work after a stop request does not grow with the source. A line here has seven
// tokens in 13 bytes, so the token trigger comes first; the third poll falls near token 12288,
// roughly 23 KB into the 50 MB.
TEST(Parser, stops_a_huge_parse_within_one_poll_interval)
{
    // 50 MB of statements; the callback answers "stop" on its third call. The parse must end
    // right there: no further call, and the cursor never reads on.
    std::string source;
    source.reserve(50u << 20);
    while (source.size() < (50u << 20)) {
        source += "foo(bar, 1);\n";
    }
    CountingCallback counter;
    counter.stop_at_call = 3;
    StringArena arena;
    auto result = parse(
        source, arena, {}, SourceType::Script, lexer::InterruptCallback { &counter, &CountingCallback::should_stop });
    EXPECT_TRUE(result.interrupted);
    // The exact count is the real check, since a parser that went on reading after the stop would
    // poll again and go past three.
    EXPECT_EQ(counter.calls, 3);
}

// Outside their functions `await` and `yield` are ordinary names, so a following operand on the
// same line would only give a missing-semicolon error. The parser reads the word as the operator
// there and reports that it is not allowed.
TEST(Parser, await_and_yield_before_an_operand_outside_their_functions_are_refused_as_operators)
{
    struct Case {
        std::string_view source;
        std::string_view message;
    };
    // What follows the word decides. A name, number or string on the same line cannot continue an
    // expression that begins with a name, so those rows are refused. A parenthesis, `+` or `in`
    // can continue one, and a line break allows a semicolon to be inserted, so those stay valid.
    Case const cases[] = {
        { "await x", "`await` is only allowed within async functions and at the top levels of modules" },
        { "function f() { await 1 }",
            "`await` is only allowed within async functions and at the top levels of modules" },
        { "function f() { yield x }", "A 'yield' expression is only allowed in a generator body." },
        { "yield 'a'", "A 'yield' expression is only allowed in a generator body." },
        // Names where no operand follows on the same line.
        { "await (x)", "ok" },
        { "await\nx", "ok" },
        { "await + 1", "ok" },
        { "yield + 1", "ok" },
        { "yield(x)", "ok" },
        { "function f() { yield\nx }", "ok" },
        { "var await; await in o", "ok" },
        // Operators where they belong.
        { "async function f() { await x }", "ok" },
        { "function* g() { yield x }", "ok" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(first_message(c.source), c.message);
    }
    // The diagnostic marks the keyword.
    StringArena arena;
    // Parsed again to reach the label: `yield` begins at 15 and ends at 20, and the operand `x` is
    // not part of the span.
    auto result = parse("function f() { yield x }", arena, {}, SourceType::Script);
    ASSERT_FALSE(result.diagnostics.empty());
    ASSERT_FALSE(result.diagnostics.front().labels.empty());
    EXPECT_EQ(result.diagnostics.front().labels.front().span.start, 15u);
    EXPECT_EQ(result.diagnostics.front().labels.front().span.end, 20u);
}

// The same two words used as binding names. The table tracks which function's context applies to
// each position: the name of a declaration, the name of a function expression, the parameters and
// the body.
TEST(Parser, await_and_yield_as_binding_names_are_refused_only_where_ecmascript_reserves_them)
{
    std::string const in_async = "Cannot use `await` as an identifier in an async context";
    std::string const in_generator = "Cannot use `yield` as an identifier in a generator context";
    struct Case {
        std::string_view source;
        SourceType type;
        std::string message;
    };
    auto const script = SourceType::Script;
    auto const module = SourceType::Module;
    // Two pairs show the rule for names. `async function await() {}` is fine at the top of a
    // script, since the name is bound outside the function, while `(async function await() {})`
    // binds it inside and is refused. `async(await);` is a call and valid; the same text becomes
    // an error once `=>` follows, which is known only after the parentheses have been read.
    // `(await) => 1` inside an async function fails earlier, because `await` is an operator there
    // and finds no operand.
    Case const cases[] = {
        // Declarations, catch parameters, for heads and patterns take the enclosing context.
        { "var await; let yield; function await() {} function* yield() {}", script, "ok" },
        { "async function await() {} async function* yield() {}", script, "ok" },
        { "async function f() { var await; }", script, in_async },
        { "async function f() { let {await} = x; }", script, in_async },
        { "async function f() { try {} catch (await) {} }", script, in_async },
        { "async function f() { for (var await of x); }", script, in_async },
        { "async function f() { function await() {} }", script, in_async },
        { "function* g() { var yield; }", script, in_generator },
        { "function* g() { var [yield] = x; }", script, in_generator },
        { "function* g() { function* yield() {} }", script, in_generator },
        { "function* g() { try {} catch ({yield}) {} }", script, in_generator },
        // A function expression's name takes the function's own context.
        { "async function f() { (function await() {}); }", script, "ok" },
        { "async function f() { (function* await() {}); }", script, "ok" },
        { "function* g() { (function yield() {}); }", script, "ok" },
        { "function* g() { (async function yield() {}); }", script, "ok" },
        { "(async function await() {});", script, in_async },
        { "(function* yield() {});", script, in_generator },
        { "(async function* await() {});", script, in_async },
        // Parameters take the function's context, not the enclosing one.
        { "async function f() { function g(await) {} }", script, "ok" },
        { "function* g() { function f(yield) {} }", script, "ok" },
        { "async function f(await) {}", script, in_async },
        { "function* g(yield) {}", script, in_generator },
        { "async function f() { (await) => 1; }", script, "Unexpected token" },
        { "function f() { (await, yield) => 1; }", script, "ok" },
        // Async arrows: the head is read as call arguments, its names are checked after.
        { "async (await) => 1;", script, in_async },
        { "async ({ a: [await] }) => 1;", script, in_async },
        { "async (...await) => 1;", script, in_async },
        { "async await => 1;", script, in_async },
        { "async (x = function() { var await; }) => 1;", script, "ok" },
        { "async(await);", script, "ok" },
        // An await expression in an async arrow's parameters outside async code is read as an
        // operator where none is allowed; `await` as a name there is left to the analysis.
        { "async (x = await 1) => x;", script,
            "`await` is only allowed within async functions and at the top levels of modules" },
        { "async ([a = await 1]) => a;", script,
            "`await` is only allowed within async functions and at the top levels of modules" },
        { "async (x = await) => x;", script, "ok" },
        { "async (x = async function() { await 1; }) => x;", script, "ok" },
        { "async(x = await);", script, "ok" },
        { "async (...x = []) => {};", script, "A rest element cannot have an initializer." },
        { "async (...a,) => {};", script, "A rest parameter or binding pattern may not have a trailing comma." },
        { "(...a,) => {};", script, "A rest parameter or binding pattern may not have a trailing comma." },
        // Module code reserves `await`; a nested plain function leaves it to the analysis.
        { "var await;", module, in_async },
        { "import { await } from 'm';", module, in_async },
        { "import { a as await } from 'm';", module, in_async },
        { "function f() { var await; }", module, "ok" },
        // Class static blocks reserve `await` (refused by the analysis with a text of its own);
        // a function inside one does not.
        { "class C { static { var await; } }", script, "ok" },
        { "class C { static { function f() { var await; } } }", script, "ok" },
        { "class C { static { () => { var await; }; } }", script, "ok" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(first_message(c.source, c.type), c.message);
    }
}

// An array or object literal turns into a pattern only when `=`, `of` or `in` follows, and its
// parts are checked as targets at that point.
TEST(Parser, refuses_a_call_inside_a_destructuring_assignment_target)
{
    std::string const cannot_assign = "Cannot assign to this expression";
    struct Case {
        std::string_view source;
        std::string message;
    };
    // `[f()];` stays an ordinary array and is accepted, while `[f()] = 1` is refused. Nesting, a
    // default value or parentheses around the call do not change that. A member access on the
    // result, as in `f().g` or `h()[0]`, is a valid target. A call after `...` is refused too,
    // with the message for rest elements.
    Case const cases[] = {
        // Sloppy code keeps a bare call as a target (it throws when assigned).
        { "f() = 1; f() += 1; f()++; for (f() in o); for (f() of o);", "ok" },
        // Inside a pattern only a simple target or a nested pattern is a target.
        { "[f()] = 1", cannot_assign },
        { "[a, f()] = 1", cannot_assign },
        { "({a: f()} = 1)", cannot_assign },
        { "[f() = 1] = x", cannot_assign },
        { "({a: f() = 1} = x)", cannot_assign },
        { "[[f()]] = x", cannot_assign },
        { "({a: [{b: f()}]} = x)", cannot_assign },
        { "[(f())] = x", cannot_assign },
        { "for ([f()] of x);", cannot_assign },
        { "for ({a: f()} in x);", cannot_assign },
        { "[...f()] = 1", "Invalid rest operator's argument." },
        { "({...f()} = 1)", "Invalid rest operator's argument." },
        // Calls elsewhere in a pattern are values, not targets.
        { "[a, b.c, d[0], f().g, h()[0], [e] = f(), {g = f()}] = x", "ok" },
        { "({[f()]: a, b: f().c, ...d} = x)", "ok" },
        { "for ([a = f()] of x);", "ok" },
        { "[f()];", "ok" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(first_message(c.source), c.message);
    }
}

// The flag records a use of `await` as a reference, not as a binding: `var await = 1;` alone
// leaves it false. The shorthand `({ await })` sets it because it reads the variable. In async
// functions and modules the word is the operator, so the flag stays false.
TEST(Parser, notes_await_read_as_a_name_outside_async_code)
{
    struct Case {
        std::string_view source;
        SourceType type;
        bool seen;
    };
    Case const cases[] = {
        { "var await = 1; await;", SourceType::Script, true },
        { "({ await });", SourceType::Script, true },
        { "var await = 1;", SourceType::Script, false },
        { "async function f() { await x; }", SourceType::Script, false },
        { "await x;", SourceType::Module, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        StringArena arena;
        auto const result = parse(c.source, arena, {}, c.type);
        EXPECT_EQ(result.await_identifier_seen, c.seen);
    }
}

// In the grammar an arrow function stands at the level of an assignment expression, below the
// unary and binary operators, so it cannot be their operand without parentheses.
TEST(Parser, refuses_an_arrow_function_as_an_operand)
{
    struct Case {
        std::string_view source;
        std::string_view message;
    };
    // The accepted rows are the positions that take an assignment expression: the branches of a
    // conditional, an initial value, call arguments and spread arguments. Parentheses make the
    // arrow a primary expression, which is why `a + (() => 1)` is accepted.
    Case const cases[] = {
        { "a + () => 1;", "Unexpected token" },
        { "a in () => {};", "Unexpected token" },
        { "class C { #f; m() { #f in () => {}; } }", "Unexpected token" },
        { "- () => 1;", "Unexpected token" },
        { "typeof async () => 1;", "Unexpected token" },
        { "async function f() { await () => 1; }", "Unexpected token" },
        { "a + (() => 1);", "ok" },
        { "a ? () => 1 : async () => 2;", "ok" },
        { "a = () => 1, b = x => 2;", "ok" },
        { "f(() => 1, ...() => 2);", "ok" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(first_message(c.source), c.message);
    }
}

TEST(Parser, optional_chains_exports_and_decorators_report_their_own_texts)
{
    struct Case {
        std::string_view source;
        SourceType type;
        std::string_view message;
    };
    // `a?.;` and `a?.b?.)` have their own text instead of a plain unexpected token. Decorators may
    // stand before or after `export`, so either row alone is accepted and only the combination is
    // refused.
    Case const cases[] = {
        { "a?.;", SourceType::Script, "Identifier expected after '?.'" },
        { "a?.b?.)", SourceType::Script, "Identifier expected after '?.'" }, { "a?.b", SourceType::Script, "ok" },
        { "export export const a = 1;", SourceType::Module, "'export' modifier already seen." },
        { "@a export @b class C {}", SourceType::Module,
            "Decorators may not appear after 'export' or 'export default' if they also appear before 'export'." },
        { "@a export default @b class C {}", SourceType::Module,
            "Decorators may not appear after 'export' or 'export default' if they also appear before 'export'." },
        { "@a export class C {}", SourceType::Module, "ok" }, { "export @b class C {}", SourceType::Module, "ok" },
        { "class {}", SourceType::Script, "ok" }, // The analysis asks for the name.
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(first_message(c.source, c.type), c.message);
    }
    // The duplicate `export` is recoverable: the declaration is still exported.
    StringArena arena;
    // The single diagnostic and the one local export entry together show that parsing went on with
    // the second `export` after reporting it.
    auto result = parse("export export const a = 1;", arena, {}, SourceType::Module);
    ASSERT_EQ(result.diagnostics.size(), 1u);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(result.diagnostics.front().code.has_value());
    EXPECT_EQ(*result.diagnostics.front().code, "1030");
    EXPECT_EQ(result.module_record.local_export_entries.size(), 1u);
}

// Each opener nests through a different construct: brackets, unary and assignment operators,
// arrows, class heritage, templates, patterns and statements. A construct that recurses without
// being counted against the bound would crash the test instead of failing an expectation.
TEST(Parser, refuses_deep_nesting_without_overflowing_the_stack)
{
    for (std::string_view opener : { "[", "(", "{", "!", "a=", "new ", "x?", "async()=>", "class A extends ", "a?.b(",
             "a[", "x`${", "({a:", "for(;;)", "function f(){", "[...", "switch(1){case 1:", "class A{m(){" }) {
        SCOPED_TRACE(opener);
        std::string source;
        // The size is known beforehand, so the source of up to some 18 MB is built without being
        // copied as it grows.
        source.reserve(opener.size() * 1000000);
        for (int i = 0; i < 1000000; ++i) {
            source += opener;
        }
        StringArena arena;
        auto result = parse(source, arena, {}, SourceType::Script);
        ASSERT_FALSE(result.diagnostics.empty());
        // Looks at the last diagnostic and not the first: the nesting error ends the parse, while
        // an opener may have produced other errors before it.
        EXPECT_EQ(result.diagnostics.back().message, "Source text nests too deeply to be parsed");
    }
    // Real nesting well inside the bound parses.
    std::string nested = std::string(300, '[') + std::string(300, ']');
    // The counterpart of the loop: 300 nested arrays, all closed, must still be accepted, so the
    // bound cannot be lowered to that depth unnoticed.
    EXPECT_EQ(first_message(nested), "ok");
}

}
}
