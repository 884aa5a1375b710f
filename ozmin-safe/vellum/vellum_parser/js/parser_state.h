#pragma once

#include <array>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "ozmin-safe/vellum/vellum_ast/make_node.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"

namespace vellum::js {

using ast::make_leaf_node;
using ast::make_node;
using ast::Node;
using ast::NodeKind;
using lexer::Kind;
using lexer::Token;
// Child lists while they are read; most are short, so they stay off the heap.
using NodeVector = absl::InlinedVector<Node*, 8>;

namespace Context {
inline constexpr std::uint8_t In = 0x1;
inline constexpr std::uint8_t Yield = 0x2;
inline constexpr std::uint8_t Await = 0x4;
inline constexpr std::uint8_t Return = 0x8;
inline constexpr std::uint8_t Decorator = 0x10;
// Directly in a class static block (no function between): `await` is refused there by the
// analysis with a text of its own.
inline constexpr std::uint8_t StaticBlock = 0x20;
inline constexpr std::uint8_t TopLevel = 0x80;
}

// The words that may stand before a class member or a parameter, as bit positions of a
// modifier set. Only `static`, `async` and `accessor` mean anything in ECMAScript; the others are
// read so that each gets its own refusal.
enum class ModifierKind : std::uint8_t {
    Declare,
    Private,
    Protected,
    Public,
    Static,
    Readonly,
    Abstract,
    Override,
    Async,
    Const,
    In,
    Out,
    Default,
    Accessor,
    Export,
    None,
};
inline constexpr std::size_t modifier_kinds = 15;
constexpr std::uint16_t modifier_bit(ModifierKind kind)
{
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(kind));
}
ModifierKind modifier_kind_of_token(Kind kind);
std::string_view modifier_word(ModifierKind kind);

// The modifiers read before one member or parameter: the kinds present and where each starts
// (a repeated kind keeps its later start).
struct Modifiers {
    std::uint16_t flags { 0 };
    std::array<std::uint32_t, modifier_kinds> positions {};

    bool has(ModifierKind kind) const { return (flags & modifier_bit(kind)) != 0; }
    Span span_of(ModifierKind kind) const
    {
        auto const start = positions[static_cast<std::size_t>(kind)];
        return { start, start + static_cast<std::uint32_t>(modifier_word(kind).size()) };
    }
};

// Where a statement stands: a single-statement position refuses declarations.
enum class StatementContext : std::uint8_t { StatementList, Single, If, Label, Case };

// The state of one parse and the grammar. Grammar functions return nodes; after a fatal error
// they return placeholders and the tokens are all `Eof`.
class Parser {
public:
    // What a type turned out to be, for `readonly`, which only an array or tuple type takes.
    enum class TypeShape : std::uint8_t { Array, Tuple, Other };
    struct TypeCheckpoint {
        lexer::Lexer::State lexer;
        Token token;
        std::uint32_t prev_end;
    };
    // The extends items of an interface (span and expression) and its first `implements`.
    struct InterfaceHeritage {
        std::vector<std::pair<Span, Node*>> extends;
        std::optional<Span> implements_keyword;
    };

    Parser(std::string_view source, StringArena& arena, ParseOptions options, SourceType type,
        std::optional<lexer::InterruptCallback> interrupt, NodeArena& nodes);

    Node* parse_program();

    lexer::Lexer& lexer() { return m_lexer; }
    std::vector<Diagnostic>& errors() { return m_errors; }
    std::optional<Diagnostic>& fatal_error() { return m_fatal_error; }
    std::size_t fatal_errors_len() const { return m_fatal_errors_len; }
    Token const& token() const { return m_token; }
    ast::ModuleRecord build_module_record(std::vector<Diagnostic>& errors);
    std::vector<Span> pending_cover_initializers() const;
    std::optional<ast::NameSpan> hashbang() const { return m_hashbang; }

    // Cursor (public for the grammar files).
    Kind kind() const { return m_token.kind; }
    bool at(Kind k) const { return m_token.kind == k; }
    Span span() const { return m_token.span(); }
    std::uint32_t start() const { return m_token.start; }
    std::uint32_t prev_end() const { return m_prev_end; }
    // The cursor moves on every token: kept inline for the grammar files.
    void bump()
    {
        if (m_token.escaped && lexer::is_word(m_token.kind)) [[unlikely]] {
            report_escaped_keyword();
        }
        bump_name();
    }
    void bump_name()
    {
        m_prev_end = m_token.end;
        m_lexer.next_token(m_token);
    }
    bool eat(Kind k)
    {
        if (at(k)) {
            bump();
            return true;
        }
        return false;
    }
    void expect(Kind k);
    void expect_closing(Kind k, Span opener);
    void asi();
    bool can_insert_semicolon() const;
    Token peek();
    // Whether the bytes after the current token, past white space, start "=>" (a cheap test
    // before a real lookahead).
    // OPTIMIZATION: a name followed straight by a byte that starts no white space, comment
    // or `=>` (a dot, a parenthesis, a comma) is answered here without the scan.
    bool arrow_may_follow() const
    {
        auto const source = m_lexer.source();
        if (m_token.end < source.size()) {
            auto const c = static_cast<unsigned char>(source[m_token.end]);
            if (c > ' ' && c < 0x80 && c != '/' && c != '=') {
                return false;
            }
        }
        return arrow_may_follow_after_space();
    }
    bool arrow_may_follow_after_space() const;
    Token peek2();

    void push_error(Diagnostic diagnostic) { m_errors.push_back(std::move(diagnostic)); }
    void set_fatal_error(Diagnostic diagnostic);
    void report_unexpected();
    // The span of the seven marker bytes when `token` is a merge-conflict marker: first on its
    // line (or at offset 0) with seven of one of `<`, `=`, `>`, `|` from its start.
    std::optional<Span> conflict_marker(Token const& token) const;
    // The diagnostic for the unexpected token `start`, a conflict marker: the tokens after it
    // are read ahead (and the lexer restored) for the separator and end markers.
    [[gnu::noinline, gnu::cold]] void report_diff_marker(Span start);
    [[gnu::noinline, gnu::cold]] void report_escaped_keyword();
    [[gnu::noinline, gnu::cold]] void report_too_deep();
    [[gnu::noinline]] void check_regexp(std::string_view literal, std::uint32_t offset);
    // Cold, out-of-line reporting: keeps the diagnostic temporaries out of the frames of the
    // recursive grammar functions, which bounds the native stack a nesting level costs.
    [[gnu::noinline, gnu::cold]] void report_error(
        std::string_view message, Span span, std::string_view help = {}, std::string_view code = {});
    [[gnu::noinline, gnu::cold]] void report_fatal(
        std::string_view message, Span span, std::string_view help = {}, std::string_view code = {});
    // The fatal "Expected `,` or `close`" of a bracketed list (or the pending lexer error).
    [[gnu::noinline, gnu::cold]] void report_list_error(std::string_view close, Span opener);
    bool has_fatal() const { return m_fatal_error.has_value(); }

    Node* make(NodeKind kind, Span span) { return make_node(m_nodes, kind, span); }
    Node* make(NodeKind kind, std::uint32_t start) { return make_node(m_nodes, kind, Span { start, m_prev_end }); }
    // What a grammar function returns after a fatal error: an empty null literal.
    Node* placeholder() { return make_node(m_nodes, NodeKind::NullLiteral, Span { 0, 0 }); }
    ast::NodeList make_list(NodeVector const& items);
    ast::TextRef text_ref(std::string_view text) { return { text.data(), static_cast<std::uint32_t>(text.size()) }; }
    // The value of the current identifier-like or string token.
    std::string_view token_value(Token const& token) const
    {
        if (token.escaped) [[unlikely]] {
            return m_lexer.escaped_text(token.start);
        }
        // A token lies within the source: its text needs no bounds check.
        std::string_view text { m_lexer.source().data() + token.start, token.end - token.start };
        if (token.kind == Kind::Str) {
            return text.substr(1, text.size() - 2);
        }
        if (token.kind == Kind::PrivateIdentifier) {
            return text.substr(1);
        }
        return text;
    }

    // Nesting bound.
    struct DepthGuard {
        Parser& parser;
        bool ok;
        explicit DepthGuard(Parser& p)
            : parser(p)
            , ok(true)
        {
            if (++p.m_depth > max_nesting_depth || below_stack_floor(p.m_stack_floor)) [[unlikely]] {
                ok = false;
                p.report_too_deep();
            }
        }
        ~DepthGuard() { --parser.m_depth; }
    };

    // Statements (statements.cpp).
    void parse_directives_and_statements(NodeVector& out, bool top_level);
    Node* parse_statement_list_item(StatementContext context);
    Node* parse_statement(StatementContext context);
    Node* parse_block();
    NodeVector parse_block_body();
    Node* parse_variable_declaration(std::uint32_t start, ast::DeclarationKind kind, bool for_statement);
    Node* parse_variable_declarator(ast::DeclarationKind kind, bool for_statement);
    Node* parse_if();
    Node* parse_for();
    Node* parse_while();
    Node* parse_parenthesized_head_and_body(NodeKind);
    Node* parse_do_while();
    Node* parse_return();
    Node* parse_break_continue(NodeKind kind);
    Node* parse_throw();
    Node* parse_try();
    Node* parse_switch();
    Node* parse_with();
    Node* parse_expression_or_labeled_statement(StatementContext context);
    bool at_let_declaration(StatementContext context);
    bool at_using_declaration();
    bool at_await_using_declaration();
    bool at_async_function();

    // Expressions (expressions.cpp).
    Node* parse_expression();
    Node* parse_assignment_expression();
    Node* parse_assignment_expression_with_in();
    Node* parse_conditional(std::uint32_t start, Node* test);
    // OPTIMIZATION: most operands are followed by no binary operator; those return here
    // without entering the operator loop and its large frame.
    Node* parse_binary(std::uint32_t start, Node* left, int min_precedence)
    {
        if (!continues_binary[static_cast<std::uint8_t>(kind())]) {
            return left;
        }
        return parse_binary_operators(start, left, min_precedence);
    }
    Node* parse_binary_operators(std::uint32_t start, Node* left, int min_precedence);
    // One right operand of a binary operator: a unary expression (or a private name before
    // `in`) with the operators that bind tighter than `min_precedence`.
    Node* parse_binary_operand(std::uint32_t start, int min_precedence);
    // The kinds after which the operator loop has anything to do: the binary operators, `>`
    // (rescanned there) and the typed dialect's `as` and `satisfies` (refused there).
    static constexpr auto continues_binary = []() {
        std::array<bool, 256> table {};
        for (Kind k : { Kind::Question2, Kind::Pipe2, Kind::Amp2, Kind::Pipe, Kind::Caret, Kind::Amp, Kind::Eq2,
                 Kind::Neq, Kind::Eq3, Kind::Neq2, Kind::LAngle, Kind::LtEq, Kind::RAngle, Kind::GtEq, Kind::Instanceof,
                 Kind::In, Kind::ShiftLeft, Kind::ShiftRight, Kind::ShiftRight3, Kind::Plus, Kind::Minus, Kind::Star,
                 Kind::Slash, Kind::Percent, Kind::Star2, Kind::As, Kind::Satisfies }) {
            table[static_cast<std::uint8_t>(k)] = true;
        }
        return table;
    }();
    Node* parse_unary();
    Node* parse_update();

    // The JSX recognizer (jsx.cpp): a "<" where an operand starts is tried as a JSX element or
    // fragment from a checkpoint, only to pick the error the parse ends with.
    struct JsxName {
        Span span;
        // The name as written without blanks: parts joined by "." or ":".
        std::string text;
    };
    Node* parse_jsx_attempt();
    void parse_jsx_element(std::uint32_t start, bool nested);
    void parse_jsx_fragment(std::uint32_t start, bool nested);
    JsxName parse_jsx_identifier();
    JsxName parse_jsx_element_name();
    void parse_jsx_attributes();
    void parse_jsx_expression_container(std::uint32_t start, bool in_children);
    // Children up to and with the closing tag: the closing element's name, or none for `</>`.
    std::optional<JsxName> parse_jsx_children(bool nested);
    void read_jsx_child(Kind expected);
    // The ">" that ends a tag: read as a child token when more children follow.
    void end_jsx_tag(bool nested);
    Node* parse_lhs();
    Node* parse_member_or_call(std::uint32_t start, Node* object, bool allow_call, bool& in_chain);
    Node* parse_new();
    Node* parse_primary();
    Node* parse_identifier_reference();
    Node* parse_binding_identifier();
    Node* parse_label_identifier();
    // A name node of `node_kind` for the current token; moves past it.
    Node* take_name_node(NodeKind node_kind);
    Node* parse_identifier_name();
    Node* parse_private_identifier();
    Node* parse_literal();
    Node* parse_string_literal();
    Node* parse_template(Node* tag, bool tagged);
    Node* parse_array_literal();
    Node* parse_object_literal();
    Node* parse_property_key(bool& computed);
    Node* parse_object_property();
    // The modifiers before an object literal's member, each refused; `method` allows `async`.
    [[gnu::noinline, gnu::cold]] void report_object_member_modifiers(Modifiers const& modifiers, bool method);
    Node* parse_parenthesized_or_arrow();
    // `async_head` (the head of `async (...)`) stops at a parameter modifier or decorator and
    // sets `m_async_head_modifier`.
    Node* parse_arguments(NodeVector& out, bool async_head = false);
    // At a decorator, or at a modifier word followed on its line by a parameter: what only a
    // parameter list holds.
    bool at_parameter_modifier_or_decorator();
    // An arrow whose head, opened at `opener`, held `items` as expressions before a parameter
    // modifier or decorator: they become parameters and the rest of the head is read as such.
    Node* finish_arrow_from_items(std::uint32_t start, Span opener, NodeVector const& items, bool is_async);
    Node* parse_yield();
    // `await` in async code or `yield` in a generator read as a name.
    [[gnu::noinline, gnu::cold]] void report_reserved_reference();
    // The same for `word`, a shorthand name already passed; the current token follows it.
    [[gnu::noinline, gnu::cold]] void report_reserved_binding(Token const& word);
    [[gnu::noinline, gnu::cold]] void report_reserved_word(Token const& word, Token const& next);
    Node* parse_await(std::uint32_t start);
    Node* parse_regexp();
    Node* parse_import_expression_or_meta(std::uint32_t start);
    Node* parse_super();
    Node* parse_async_arrow_or_call(std::uint32_t start);
    Node* finish_arrow(std::uint32_t start, Node* params, bool is_async);
    int binary_precedence(Kind k) const;

    // Cover grammar and patterns (patterns.cpp).
    Node* to_assignment_target(Node* expression, bool simple_only);
    Node* to_simple_target(Node* expression);
    Node* to_nested_target(Node* element);
    void check_rest_target(Node* spread, bool in_array);
    Span comma_after(std::uint32_t from) const;
    // "A rest parameter or binding pattern may not have a trailing comma." at `comma`.
    [[gnu::noinline, gnu::cold]] void report_rest_trailing_comma(Span comma);
    [[gnu::noinline, gnu::cold]] void report_await_bindings(Node* pattern);
    Node* to_binding_pattern(Node* expression);
    Node* to_arrow_parameters(Node* expression, std::uint32_t start, Node* rest);
    Node* parse_binding_pattern();
    Node* parse_binding_element();
    Node* parse_array_binding_pattern();
    Node* parse_object_binding_pattern();
    Node* parse_formal_parameters(ast::ParameterKind kind);
    // The parameters from the current token to the closing ")" of `opener`, appended; false
    // after a fatal error.
    bool parse_parameter_items(NodeVector& parameters, Node*& rest, Span opener);
    [[gnu::noinline]] Node* parse_modified_parameter();

    // Functions and classes (functions.cpp).
    Node* parse_function(std::uint32_t start, NodeKind kind, bool is_async, bool name_optional);
    Node* parse_function_body();
    Node* parse_method_function(std::uint32_t start, bool is_async, bool is_generator, ast::ParameterKind params);
    Node* parse_class(std::uint32_t start, NodeKind kind, bool name_optional, Node* decorators);
    Node* parse_class_element();
    // Class heritage, or with `interface` set an interface's: its extends items take type
    // arguments and are collected there.
    Node* parse_heritage_clauses(InterfaceHeritage* interface = nullptr);
    // Reads a run of modifier words (a word is one only when what follows can go on with a
    // member), reporting repeated and misordered ones.
    void parse_modifiers(Modifiers& modifiers, bool const_allowed, bool stop_before_static_block);
    [[gnu::noinline, gnu::cold]] void report_modifier_conflict(std::uint16_t flags, ModifierKind kind, Span at);
    // One diagnostic per modifier of `kinds` present in `modifiers`, in source order; the
    // message's "{}" is the modifier's word.
    [[gnu::noinline, gnu::cold]] void report_modifiers(Modifiers const& modifiers, std::uint16_t kinds,
        std::string_view message, std::string_view code = {}, std::string_view help = {},
        std::optional<std::uint16_t> allowed_help = {});
    [[gnu::noinline, gnu::cold]] void report_class_element_modifiers(
        Modifiers const& modifiers, std::uint16_t reported);
    bool parse_class_field_marks(Modifiers const& modifiers, bool is_accessor);
    std::string_view class_key_name(Node* key);
    bool at_index_signature();
    [[gnu::noinline, gnu::cold]] void parse_index_signature(Modifiers const& modifiers);
    void skip_type(std::initializer_list<Kind> ends);
    [[gnu::noinline, gnu::cold]] std::uint16_t report_method_modifiers(
        Modifiers const& modifiers, ast::MethodKind method_kind, bool is_constructor, Node* key);
    [[gnu::noinline, gnu::cold]] void report_bodied_typed_member(
        Modifiers const& modifiers, ast::MethodKind method_kind, Node* key, Node* function);
    [[gnu::noinline, gnu::cold]] std::uint16_t report_field_modifiers(
        Modifiers const& modifiers, bool is_accessor, Node* key);
    [[gnu::noinline, gnu::cold]] void report_initialized_typed_field(
        Modifiers const& modifiers, Node* key, Node* value);
    void skip_type_arguments();
    [[gnu::noinline, gnu::cold]] void report_extends_after_implements(Span implements_clause);
    [[gnu::noinline, gnu::cold]] void report_implements_seen(Span first, Span keyword);
    Node* parse_decorators();
    // The decorators written before `export` and those after it (either may be null), as one
    // list; each one after `export` is refused when both are present.
    Node* join_decorators(Node* outer, Node* inner);
    void check_getter(Node* function);
    void check_setter(Node* function);

    // The typed dialect's types (types.cpp), read without nodes where a plain source meets them.
    TypeCheckpoint type_checkpoint() const;
    void rewind(TypeCheckpoint const& checkpoint);
    // Moves past one bracketed group and everything nested in it; false when that takes more
    // than `token_limit` tokens (the cursor then stands inside it).
    bool skip_bracketed(std::uint32_t token_limit);
    TypeShape read_type();
    TypeShape read_union_type();
    TypeShape read_intersection_type();
    TypeShape read_type_operator();
    TypeShape read_postfix_type();
    TypeShape read_primary_type();
    void read_type_name();
    void read_type_arguments();
    void read_type_parameters();
    bool at_function_type();
    void read_function_type();
    void read_signature_parameters();
    void read_return_type();
    void read_template_type();
    void read_tuple_type();
    void read_object_type();
    void read_type_member();
    void read_signature_rest();
    void read_index_signature_member();
    void read_import_type();
    void read_import_type_options(bool outer = true);
    Node* parse_interface_declaration(std::uint32_t start, Node* decorators);

    // Modules (modules.cpp).
    Node* parse_import_declaration();
    Node* parse_export_declaration(Node* decorators);
    Node* parse_module_export_name();
    Node* parse_with_clause();
    [[gnu::noinline, gnu::cold]] void report_duplicate_attribute_keys(Node* clause);
    // "Decorators are not valid here." for each decorator of a form that takes none.
    [[gnu::noinline, gnu::cold]] void refuse_decorators(Node* decorators);
    Node* parse_module_source();
    void add_requested_module(Node* source, Span statement, bool is_import);
    void record_declaration_exports(Node* declaration, Span statement);
    void record_export(ast::ExportEntry entry);

    std::uint8_t m_context { 0 };
    ParseOptions m_options;
    SourceType m_source_type;
    bool m_in_class_field_init { false };
    // `await` was read as a name outside async code and module code.
    bool m_await_identifier_seen { false };
    bool m_async_head_modifier { false };
    // Shorthand properties with an initializer (`{ a = 1 }`) not yet turned into a pattern: start to end.
    absl::flat_hash_map<std::uint32_t, std::uint32_t> m_cover_initializers;

private:
    friend struct DepthGuard;
    lexer::Lexer m_lexer;
    NodeArena& m_nodes;
    Token m_token;
    std::uint32_t m_prev_end { 0 };
    std::vector<Diagnostic> m_errors;
    std::optional<Diagnostic> m_fatal_error;
    std::size_t m_fatal_errors_len { 0 };
    std::uint32_t m_depth { 0 };
    std::uintptr_t m_stack_floor { nesting_stack_floor() };
    std::optional<ast::NameSpan> m_hashbang;
    NodeVector m_scratch;

public:
    // Module-record builder.
    std::vector<ast::ImportEntry> m_import_entries;
    std::vector<ast::ExportEntry> m_export_entries;
    std::vector<std::pair<std::string_view, std::vector<ast::RequestedModule>>> m_requested_modules;
    std::vector<std::pair<std::string_view, Span>> m_exported_bindings;
    std::vector<std::pair<std::string_view, Span>> m_duplicate_exports;
    absl::flat_hash_map<std::string_view, std::size_t> m_exported_index;
    absl::flat_hash_map<std::string_view, std::size_t> m_requested_index;
    std::vector<Span> m_dynamic_imports;
    std::vector<Span> m_import_metas;
    bool m_has_module_syntax { false };
};

// Saves the context byte and restores it on every way out.
class ContextScope {
public:
    ContextScope(Parser& parser, std::uint8_t set, std::uint8_t clear)
        : m_parser(parser)
        , m_saved(parser.m_context)
    {
        parser.m_context = static_cast<std::uint8_t>((parser.m_context | set) & ~clear);
    }
    ~ContextScope() { m_parser.m_context = m_saved; }

private:
    Parser& m_parser;
    std::uint8_t m_saved;
};

}
