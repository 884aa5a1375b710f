/*
 * Runs a parse from source text to a ParseResult and supplies the token, lookahead, semicolon and
 * error steps it rests on. parse() builds a Parser over the text, parse_program() leaves the tree,
 * errors and module lists behind, and parse() then settles them into one result. Ordinary errors
 * collect in m_errors while parsing goes on. A fatal error is kept once and moves both the lexer
 * and the current token to the end of the source, so callers run out at Eof without exceptions.
 * The module record is built last, since it matches exports against the complete import list.
 */
#include "ozmin-safe/vellum/vellum_parser/parser.h"

#include <algorithm>
#include <cstring>

#include "ozmin-safe/vellum/vellum_parser/js/parser_state.h"

namespace vellum {

namespace js {

Parser::Parser(std::string_view source, StringArena& arena, ParseOptions options, SourceType type,
    std::optional<lexer::InterruptCallback> interrupt, NodeArena& nodes)
    : m_options(options)
    , m_source_type(type)
    , m_lexer(source, arena, type == SourceType::Module, interrupt)
    , m_nodes(nodes)
{
    // Initial context.
    m_context = Context::In;
    // These flags are the starting context: a script begins without Await, and Return is added by
    // option alone, for either source type.
    if (type == SourceType::Module) {
        m_context |= Context::Await;
    }
    if (options.allow_return_at_top_level) {
        m_context |= Context::Return;
    }
}

// Fatal rather than pushed, so the jump to Eof stops further descent. parse() also compares
// against this message to keep it when lexer errors exist.
void Parser::report_too_deep() { set_fatal_error(make_diagnostic(std::string(messages::nesting_too_deep), span())); }

// Copies the collected pointers into the node arena, so the list does not depend on the vector
// afterwards. An empty vector gives a null `items` with count 0 and allocates nothing.
ast::NodeList Parser::make_list(NodeVector const& items)
{
    ast::NodeList list { nullptr, static_cast<std::uint32_t>(items.size()) };
    if (!items.empty()) {
        list.items = m_nodes.make_array<Node*>(items.size());
        // OPTIMIZATION: most lists hold one or two items; those skip the copy call.
        Node* const* from = items.data();
        if (items.size() <= 2) {
            list.items[0] = from[0];
            if (items.size() == 2) {
                list.items[1] = from[1];
            }
        } else {
            std::memcpy(static_cast<void*>(list.items), from, items.size() * sizeof(Node*));
        }
    }
    return list;
}

// Not fatal: the error is queued and parsing continues at the same token.
void Parser::report_escaped_keyword() { push_error(make_diagnostic(std::string(messages::escaped_keyword), span())); }

// The first fatal error wins; later calls return at once, so follow-on failures while the parser
// unwinds cannot replace it.
void Parser::set_fatal_error(Diagnostic diagnostic)
{
    if (m_fatal_error) {
        return;
    }
    m_fatal_error = std::move(diagnostic);
    // Remembers how many ordinary errors preceded the failure; parse() cuts the list back to this
    // length to drop those pushed during unwinding.
    m_fatal_errors_len = m_errors.size();
    m_lexer.jump_to_end();
    // The current token must become Eof along with the lexer, or code looking at it would go on
    // with the token that failed. Its span is empty and sits at the end of the source.
    m_token.kind = Kind::Eof;
    m_token.start = m_token.end = static_cast<std::uint32_t>(m_lexer.source().size());
}

void Parser::report_unexpected()
{
    // An Eof or Undetermined token may stem from a lexer error, which explains more than
    // "unexpected token". The error is taken out of the lexer's list so that it is not reported
    // twice.
    if ((at(Kind::Eof) || at(Kind::Undetermined)) && !m_lexer.errors().empty()) {
        auto last = std::move(m_lexer.errors().back());
        m_lexer.errors().pop_back();
        set_fatal_error(std::move(last));
        return;
    }
    if (auto const marker = conflict_marker(m_token)) [[unlikely]] {
        report_diff_marker(*marker);
        return;
    }
    set_fatal_error(make_diagnostic(std::string(messages::unexpected_token), span()));
}

// Looks at source characters, not at the token kind, because a run such as `<<<<<<<` is split into
// ordinary operators. With that run at offset 0 of a 7-byte source, 7 - 0 is not below 7, all
// characters match, and the span is 0 to 7.
std::optional<Span> Parser::conflict_marker(Token const& token) const
{
    constexpr std::uint32_t marker_size = 7;
    auto const source = m_lexer.source();
    // A marker counts at the start of the source or on a new line. Eof is ruled out first, and the
    // length test keeps the reads below inside the source.
    if (token.kind == Kind::Eof || !(token.start == 0 || token.is_on_new_line)
        || source.size() - token.start < marker_size) {
        return std::nullopt;
    }
    char const c = source[token.start];
    if (c != '<' && c != '=' && c != '>' && c != '|') {
        return std::nullopt;
    }
    for (std::uint32_t i = 1; i < marker_size; ++i) {
        if (source[token.start + i] != c) {
            return std::nullopt;
        }
    }
    return Span { token.start, token.start + marker_size };
}

// Scans ahead from the opening marker for the first `=` marker and the first `>` marker, so that
// one diagnostic can point at all three. Either may be absent, as when the source ends early.
void Parser::report_diff_marker(Span start)
{
    auto const saved = m_lexer.save();
    std::optional<Span> separator;
    std::optional<Span> end;
    Token token;
    while (true) {
        auto const before = m_lexer.offset();
        m_lexer.next_token(token);
        // An offset that did not move means the lexer made no progress; without this test the loop
        // could run forever.
        if (token.kind == Kind::Eof || m_lexer.offset() == before) {
            break;
        }
        auto const marker = conflict_marker(token);
        if (!marker) {
            continue;
        }
        char const c = m_lexer.source()[token.start];
        if (c == '=' && !separator) {
            separator = marker;
        } else if (c == '>') {
            end = marker;
            break;
        }
    }
    // The scan was lookahead, so the lexer state is put back before the fatal error is recorded
    // and moves it to the end.
    m_lexer.restore(saved);
    set_fatal_error(diagnostic_diff_marker(start, separator, end));
}

// Queues the error and lets parsing continue, where report_fatal() ends it. An empty `help` or
// `code` leaves that field of the diagnostic unset.
void Parser::report_error(std::string_view message, Span span, std::string_view help, std::string_view code)
{
    auto diagnostic = make_diagnostic(std::string(message), span);
    if (!help.empty()) {
        diagnostic.help = std::string(help);
    }
    if (!code.empty()) {
        diagnostic.code = std::string(code);
    }
    push_error(std::move(diagnostic));
}

void Parser::report_fatal(std::string_view message, Span span, std::string_view help, std::string_view code)
{
    auto diagnostic = make_diagnostic(std::string(message), span);
    if (!help.empty()) {
        diagnostic.help = std::string(help);
    }
    if (!code.empty()) {
        diagnostic.code = std::string(code);
    }
    set_fatal_error(std::move(diagnostic));
}

// For a list where neither a comma nor the closer follows an item. For `[a b`, it labels `b` as
// the place where `,` or `]` was expected, and the bracket as the opener.
void Parser::report_list_error(std::string_view close, Span opener)
{
    if (at(Kind::Undetermined) || (at(Kind::Eof) && !m_lexer.errors().empty())) {
        report_unexpected();
        return;
    }
    set_fatal_error(
        make_diagnostic(fill_message(messages::expected_either, { ",", close, lexer::kind_display_text(kind()) }))
            .with_label(span(), fill_message(messages::expected_either_label, { ",", close }))
            .with_label(opener, std::string(messages::opened_here)));
}

// Consumes the token if it matches. On a mismatch nothing is bumped, but the fatal error has
// already turned the current token into Eof, so callers need no return value to stop.
void Parser::expect(Kind k)
{
    if (!at(k)) {
        // A pending lexer error takes precedence over the "expected" message, as it is the
        // likelier cause.
        if (at(Kind::Undetermined) || (at(Kind::Eof) && !m_lexer.errors().empty())) {
            report_unexpected();
            return;
        }
        auto const expected = lexer::kind_display_text(k);
        set_fatal_error(
            make_diagnostic(fill_message(messages::expected_found, { expected, lexer::kind_display_text(kind()) }))
                .with_label(span(), fill_message(messages::expected_label, { expected })));
        return;
    }
    bump();
}

void Parser::expect_closing(Kind k, Span opener)
{
    if (!at(k)) {
        if (at(Kind::Undetermined) || (at(Kind::Eof) && !m_lexer.errors().empty())) {
            report_unexpected();
            return;
        }
        set_fatal_error(
            diagnostic_expected_token(lexer::kind_display_text(k), lexer::kind_display_text(kind()), span(), opener));
        return;
    }
    bump();
}

// Tests, without consuming, the conditions under which asi() accepts the end of a statement.
bool Parser::can_insert_semicolon() const
{
    return at(Kind::Semicolon) || at(Kind::RCurly) || at(Kind::Eof) || m_token.is_on_new_line;
}

// Ends a statement. A real semicolon is consumed; `}`, Eof and a token on a new line are accepted
// but left for the caller.
void Parser::asi()
{
    if (at(Kind::Eof) || at(Kind::RCurly)) {
        return;
    }
    if (at(Kind::Semicolon)) {
        bump();
        return;
    }
    if (m_token.is_on_new_line) {
        return;
    }
    if (at(Kind::Undetermined)) {
        report_unexpected();
        return;
    }
    // The span is empty and placed at m_prev_end, so for `a b` it marks offset 1, where the
    // semicolon belongs, instead of `b`.
    set_fatal_error(make_diagnostic(std::string(messages::missing_semicolon), { m_prev_end, m_prev_end })
                        .with_help(std::string(messages::missing_semicolon_help)));
}

// A cheap filter before full lookahead: false rules an arrow out, while true may still be wrong.
// For `x  => 1` the token ends at 1, the scan stops at 3 and finds `=>`. For `x = 1` it returns
// false, but for `x / 2` the slash could open a comment, so it returns true.
bool Parser::arrow_may_follow_after_space() const
{
    auto const source = m_lexer.source();
    std::size_t i = m_token.end;
    while (i < source.size() && (source[i] == ' ' || source[i] == '\t' || source[i] == '\n' || source[i] == '\r')) {
        ++i;
    }
    // Comments and other white space between the name and the arrow take the full lookahead.
    if (i < source.size()
        && (source[i] == '/' || static_cast<unsigned char>(source[i]) >= 0x80 || source[i] == '\v'
            || source[i] == '\f')) {
        return true;
    }
    return i + 1 < source.size() && source[i] == '=' && source[i + 1] == '>';
}

// Reads one token past the current one and rewinds the lexer; m_token is untouched.
Token Parser::peek()
{
    auto const saved = m_lexer.save();
    Token next = m_lexer.next_token();
    m_lexer.restore(saved);
    return next;
}

// Like peek(), but returns the second token after the current one.
Token Parser::peek2()
{
    auto const saved = m_lexer.save();
    (void)m_lexer.next_token();
    Token next = m_lexer.next_token();
    m_lexer.restore(saved);
    return next;
}

Node* Parser::parse_program()
{
    // First token and hashbang.
    m_token = m_lexer.first_token();
    if (at(Kind::HashbangComment)) {
        // Drops the two characters `#!`: for `#!/bin/sh` the token ends at 9, so 7 characters from
        // offset 2 remain.
        auto const text = m_lexer.source().substr(2, m_token.end - 2);
        m_hashbang = ast::NameSpan { text, span() };
        bump_name();
    }
    // Directives and statements.
    m_context |= Context::TopLevel;
    NodeVector body;
    parse_directives_and_statements(body, true);
    // Statement parsing can stop at a token that starts no statement, such as a stray `}`. Without
    // this check the rest of the source would be dropped silently.
    if (!has_fatal() && !at(Kind::Eof)) {
        report_unexpected();
    }
    // The node spans the whole source from offset 0, including leading comments and the hashbang.
    auto* program = make(NodeKind::Program, Span { 0, static_cast<std::uint32_t>(m_lexer.source().size()) });
    program->list = make_list(body);
    if (m_source_type == SourceType::Module) {
        program->flags |= ast::NodeFlags::Module;
    }
    return program;
}

// Returns the initializers that no later pattern accounted for, sorted by start so that their
// errors come out in source order.
std::vector<Span> Parser::pending_cover_initializers() const
{
    std::vector<Span> spans;
    for (auto const& [start, end] : m_cover_initializers) {
        spans.push_back({ start, end });
    }
    std::sort(spans.begin(), spans.end(), [](Span x, Span y) { return x.start < y.start; });
    return spans;
}

// Module record build, over the builder's lists in declaration order.
ast::ModuleRecord Parser::build_module_record(std::vector<Diagnostic>& errors)
{
    ast::ModuleRecord record;
    record.has_module_syntax = m_has_module_syntax;
    record.import_entries = m_import_entries;
    record.requested_modules = m_requested_modules;
    record.exported_bindings = m_exported_bindings;
    record.dynamic_imports = m_dynamic_imports;
    record.import_metas = m_import_metas;
    std::vector<Span> default_exports;
    for (auto const& entry : m_export_entries) {
        // Entries without a module request.
        if (!entry.module_request) {
            // An export without a module request may name an import. The search covers the whole
            // import list, so an import written after the export is found too.
            auto const* import
                = entry.local_kind == ast::ExportEntry::LocalName::Name ? [&]() -> ast::ImportEntry const* {
                for (auto const& i : m_import_entries) {
                    if (i.local_name.name == entry.local_name.name) {
                        return &i;
                    }
                }
                return nullptr;
            }()
                : nullptr;
            // A re-exported namespace object stays a local export. Other imports become indirect:
            // `import { a } from "m"; export { a }` yields an entry requesting "m" with import
            // name `a` and no local name.
            if (!import || import->import_kind == ast::ImportEntry::ImportName::NamespaceObject) {
                record.local_export_entries.push_back(entry);
            } else {
                auto indirect = entry;
                indirect.module_request = import->module_request;
                indirect.import_kind = import->import_kind == ast::ImportEntry::ImportName::Default
                    ? ast::ExportEntry::ImportName::Name
                    : ast::ExportEntry::ImportName::Name;
                // A default import has to be requested from the other module under the name
                // "default", not under its local name.
                indirect.import_name = import->import_kind == ast::ImportEntry::ImportName::Default
                    ? ast::NameSpan { "default", import->import_name.span }
                    : import->import_name;
                indirect.local_kind = ast::ExportEntry::LocalName::Null;
                indirect.local_name = {};
                record.indirect_export_entries.push_back(indirect);
            }
        } else if (entry.import_kind == ast::ExportEntry::ImportName::AllButDefault
            && entry.export_kind == ast::ExportEntry::ExportName::Null) {
            // `export * from`.
            record.star_export_entries.push_back(entry);
        } else {
            record.indirect_export_entries.push_back(entry);
        }
        // Counts both `export default` and names spelled out as `default`, such as `export { x as
        // default }`. The latter are labelled at the name, the former at the whole entry.
        if (entry.export_kind == ast::ExportEntry::ExportName::Default
            || (entry.export_kind == ast::ExportEntry::ExportName::Name && entry.export_name.name == "default")) {
            default_exports.push_back(
                entry.export_kind == ast::ExportEntry::ExportName::Name ? entry.export_name.span : entry.span);
        }
    }
    // Duplicated exports.
    for (auto const& [name, second] : m_duplicate_exports) {
        Span first {};
        // The index leads from a name to its recorded binding, whose second part is the span of
        // the first export. A name not found leaves an empty span at 0.
        if (auto it = m_exported_index.find(name); it != m_exported_index.end()) {
            first = m_exported_bindings[it->second].second;
        }
        errors.push_back(diagnostic_duplicated_export(name, first, second));
    }
    // Default exports.
    if (default_exports.size() > 1) {
        // One diagnostic carries a label for each default export, instead of one error per
        // repetition.
        auto diagnostic = make_diagnostic(std::string(messages::multiple_default_exports)).with_code("2528");
        for (auto where : default_exports) {
            diagnostic.labels.push_back(DiagnosticLabel { where, std::nullopt, false });
        }
        errors.push_back(std::move(diagnostic));
    }
    return record;
}

}

ParseResult parse(std::string_view source, StringArena& arena, ParseOptions options, SourceType source_type,
    std::optional<lexer::InterruptCallback> interrupt)
{
    ParseResult result;
    // A text of 4 GiB or more is lexed as one NUL byte and refused below.
    bool const overlong = source.size() >= (std::uint64_t { 1 } << 32);
    // Spans hold 32-bit offsets, which 2^32 bytes would overflow. The explicit length 1 is needed,
    // since a view made from the pointer alone would stop at the NUL and be empty.
    std::string_view const text = overlong ? std::string_view("\0", 1) : source;
    // Nodes are allocated in the result's own arena, so the tree leaves this function together
    // with `result`.
    js::Parser parser(text, arena, options, source_type, interrupt, result.nodes);
    ast::Node* program = parser.parse_program();

    auto empty_program = [&] {
        auto* node = ast::make_node(result.nodes, ast::NodeKind::Program, Span { 0, 0 });
        if (source_type == SourceType::Module) {
            node->flags |= ast::NodeFlags::Module;
        }
        return node;
    };
    // Interrupted exit.
    if (parser.lexer().interrupted()) {
        // The arena must be replaced before the empty program is made; the other way round, the
        // returned node would be destroyed with the old arena. `program` must not be used after
        // this.
        result.nodes = NodeArena {};
        result.program = empty_program();
        result.diagnostics.push_back(make_diagnostic(std::string(messages::parsing_interrupted)));
        result.aborted = true;
        result.interrupted = true;
        return result;
    }
    auto& errors = parser.errors();
    auto& lexer_errors = parser.lexer().errors();
    // Fatal error.
    if (parser.fatal_error()) {
        if (errors.size() > parser.fatal_errors_len()) {
            errors.resize(parser.fatal_errors_len());
        }
        // With lexer errors left and the token at Eof, the fatal error is taken as a consequence
        // and omitted. Nesting that is too deep is still reported, because no lexer error explains
        // it.
        if (!(!lexer_errors.empty() && parser.token().kind == lexer::Kind::Eof
                && parser.fatal_error()->message != messages::nesting_too_deep)) {
            errors.push_back(std::move(*parser.fatal_error()));
        }
        // The partial tree is not handed out: callers get an empty Program, still flagged as a
        // module where that applies.
        program = empty_program();
        result.aborted = true;
    } else {
        // Unfinished cover grammar.
        for (auto where : parser.pending_cover_initializers()) {
            errors.push_back(make_diagnostic(std::string(messages::cover_initializer), where)
                                 .with_help(std::string(messages::cover_initializer_help)));
        }
    }
    // Overlong source.
    if (overlong) {
        // Errors so far concern the one-byte substitute text, so they give way to a single error
        // about the length.
        lexer_errors.clear();
        errors.clear();
        errors.push_back(make_diagnostic(std::string(messages::source_too_long)));
        result.aborted = true;
    }
    result.program = program;
    result.hashbang = parser.hashbang();
    result.await_identifier_seen = parser.m_await_identifier_seen;
    result.comments = parser.lexer().comments();
    // "@flow" in the first comment of a source with errors.
    if ((!lexer_errors.empty() || !errors.empty()) && !result.comments.empty()) {
        auto const first = result.comments.front().span;
        // Offsets refer to `text`, which differs from `source` when the source is overlong. A
        // match returns early with this one diagnostic, leaving out the collected errors and the
        // module record.
        if (first.text_in(text).find("@flow") != std::string_view::npos) {
            result.diagnostics.push_back(make_diagnostic(std::string(messages::flow_not_supported), first));
            result.flow_pragma_found = true;
            result.irregular_whitespaces = std::move(parser.lexer().irregular_whitespace());
            return result;
        }
    }
    // Module record, then the diagnostics in order.
    std::vector<Diagnostic> record_errors;
    result.module_record = parser.build_module_record(record_errors);
    // Diagnostics are grouped as lexer, parser, then module record errors; they are not merged by
    // source position.
    for (auto& d : lexer_errors) {
        result.diagnostics.push_back(std::move(d));
    }
    for (auto& d : errors) {
        result.diagnostics.push_back(std::move(d));
    }
    for (auto& d : record_errors) {
        result.diagnostics.push_back(std::move(d));
    }
    result.irregular_whitespaces = std::move(parser.lexer().irregular_whitespace());
    result.irregular_whitespaces.shrink_to_fit();
    return result;
}

}
