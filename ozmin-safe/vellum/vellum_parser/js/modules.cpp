// Import and export declarations and the module-record builder.
#include "ozmin-safe/vellum/vellum_parser/js/parser_state.h"

namespace vellum::js {

using ast::ExportEntry;
using ast::ImportEntry;

Node* Parser::parse_module_source()
{
    if (!at(Kind::Str)) {
        expect(Kind::Str);
        return placeholder();
    }
    return parse_string_literal();
}

// Groups requests by module name in the order of first use. For "a", "b", "a" the list holds two
// entries, and the first has two requests.
void Parser::add_requested_module(Node* source, Span statement, bool is_import)
{
    auto const name = source->text_view();
    // The index stored is the list's size before the push below, which is the slot that push
    // fills; the two steps must stay together.
    auto const [at, inserted] = m_requested_index.emplace(name, m_requested_modules.size());
    if (!inserted) {
        m_requested_modules[at->second].second.push_back({ statement, source->span, is_import });
        return;
    }
    m_requested_modules.push_back({ name, { { statement, source->span, is_import } } });
}

// Returns null when there is no clause, which callers store as it is. `with` may start on a new
// line, but `assert` counts only on the same line, since on the next one it can begin a statement
// of its own, as in `assert(x)`.
Node* Parser::parse_with_clause()
{
    if (!(at(Kind::With) || (at(Kind::Assert) && !m_token.is_on_new_line))) {
        return nullptr;
    }
    auto const start = this->start();
    if (at(Kind::Assert)) {
        // The withdrawn `assert` spelling of import attributes is not ECMAScript.
        report_unexpected();
        return placeholder();
    }
    bump();
    auto const opener = span();
    expect(Kind::LCurly);
    NodeVector attributes;
    // A trailing comma is accepted: after it the loop condition sees the "}" and stops. An empty
    // `{}` gives a clause with an empty list.
    while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof)) {
        auto const attribute_start = this->start();
        Node* key = at(Kind::Str) ? parse_string_literal() : parse_identifier_name();
        expect(Kind::Colon);
        Node* value;
        if (!at(Kind::Str)) {
            report_fatal(messages::attribute_value_string, span(), messages::attribute_value_string_help);
            return placeholder();
        }
        value = parse_string_literal();
        auto* attribute = make(NodeKind::ImportAttribute, attribute_start);
        attribute->a = key;
        attribute->b = value;
        attributes.push_back(attribute);
        if (!eat(Kind::Comma)) {
            break;
        }
    }
    expect_closing(Kind::RCurly, opener);
    auto* clause = make(NodeKind::WithClause, start);
    clause->list = make_list(attributes);
    // A single key cannot repeat, and after a fatal error the list may be incomplete, so the check
    // is skipped in both cases.
    if (attributes.size() > 1 && !has_fatal()) {
        report_duplicate_attribute_keys(clause);
    }
    return clause;
}

// Each key met again is reported against the one seen last before it.
void Parser::report_duplicate_attribute_keys(Node* clause)
{
    absl::flat_hash_map<std::string_view, Span> seen;
    for (auto* attribute : clause->list) {
        auto* key = attribute->a;
        // The text of a string key comes without its quotes, so `type` and `"type"` count as the
        // same key.
        auto [where, inserted] = seen.try_emplace(key->text_view(), key->span);
        if (!inserted) {
            push_error(diagnostic_redeclaration(key->text_view(), where->second, key->span));
            where->second = key->span;
        }
    }
}

// Accepts null for "no decorators", so callers can pass either set unchecked. Each decorator gets
// its own recorded error, and parsing goes on.
void Parser::refuse_decorators(Node* decorators)
{
    if (!decorators) {
        return;
    }
    for (auto* decorator : decorators->list) {
        report_error(messages::decorators_not_valid, decorator->span);
    }
}

// ModuleExportName: an identifier name or a string literal whose value is well-formed UTF-16.
Node* Parser::parse_module_export_name()
{
    if (at(Kind::Str)) {
        auto* name = parse_string_literal();
        // The value's well-formedness counts, not its spelling: "\uD83D\uDE00" is one code point.
        if (name->has(ast::NodeFlags::LoneSurrogates)) {
            report_error(messages::lone_surrogate_export_name, name->span);
        }
        return name;
    }
    return parse_identifier_name();
}

// Reads the phase word, then the bindings, then the source and attributes. The node is built
// wherever the declaration stands, but module records are added only at the top level and only
// without a fatal error.
Node* Parser::parse_import_declaration()
{
    auto const start = this->start();
    // Taken before anything is consumed; it decides at the end whether the declaration reaches the
    // module record.
    bool const top = (m_context & Context::TopLevel) && m_depth <= 2;
    bump(); // import
    auto phase = ast::ImportPhase::Evaluation;
    if (at(Kind::Source) && !m_token.escaped) {
        Token const next = peek();
        // `source` is a phase only if a binding follows. In `import source from "m"` the next
        // token is `from` and a string comes after it, so `source` is the binding itself. In
        // `import source from from "m"` the second token ahead is not a string, so `source` is the
        // phase and the first `from` the binding.
        if ((lexer::is_identifier_like(next.kind) || next.kind == Kind::Await || next.kind == Kind::Yield)
            && !(next.kind == Kind::From && peek2().kind == Kind::Str)) {
            phase = ast::ImportPhase::Source;
            bump();
        } else if (next.kind == Kind::Star || next.kind == Kind::LCurly) {
            // Anything but one default binding: refused, and read on as the source phase.
            report_error(messages::source_phase_default, span());
            phase = ast::ImportPhase::Source;
            bump();
        }
    } else if (at(Kind::Defer) && !m_token.escaped) {
        Token const next = peek();
        // Only the namespace form is valid with `defer`. Named and default forms are recorded as
        // errors and then read on as deferred, so that the rest of the declaration is still
        // parsed.
        if (next.kind == Kind::Star) {
            phase = ast::ImportPhase::Defer;
            bump();
        } else if (next.kind == Kind::LCurly) {
            report_error(messages::deferred_named_import, span(), {}, "18059");
            phase = ast::ImportPhase::Defer;
            bump();
        } else if ((lexer::is_identifier_like(next.kind) || next.kind == Kind::Await || next.kind == Kind::Yield)
            && next.kind != Kind::From && next.kind != Kind::As) {
            report_error(messages::deferred_default_import, span(), {}, "18058");
            phase = ast::ImportPhase::Defer;
            bump();
        }
    }
    NodeVector specifiers;
    bool bare = false;
    if (at(Kind::Str)) {
        bare = true;
        if (phase != ast::ImportPhase::Evaluation) {
            report_unexpected();
            return placeholder();
        }
    } else {
        if (lexer::is_identifier_like(kind()) || at(Kind::Await) || at(Kind::Yield)) {
            auto const specifier_start = this->start();
            auto* local = parse_binding_identifier();
            auto* specifier = make(NodeKind::ImportDefaultSpecifier, specifier_start);
            specifier->a = local;
            specifiers.push_back(specifier);

            // A second clause after a source-phase binding is recorded as an error, but the code
            // below still reads it.
            if (at(Kind::Comma) && phase == ast::ImportPhase::Source) {
                report_error(messages::source_phase_default, span());
            }
            if (at(Kind::Eq)) {
                report_fatal(messages::import_equals, { start, m_token.end }, messages::import_equals_help, "8002");
                return placeholder();
            }
            // Without a comma the default binding is the whole clause. With one, `* as name` or a
            // `{` list must follow, and anything else is refused below.
            if (!eat(Kind::Comma)) {
                goto from_clause;
            }
        }
        if (at(Kind::Star)) {
            auto const specifier_start = this->start();
            bump();
            expect(Kind::As);
            auto* local = parse_binding_identifier();
            auto* specifier = make(NodeKind::ImportNamespaceSpecifier, specifier_start);
            specifier->a = local;
            specifiers.push_back(specifier);
        } else if (at(Kind::LCurly)) {
            auto const opener = span();
            bump();
            while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof)) {
                auto const specifier_start = this->start();
                // Kept because parse_module_export_name takes any identifier name and moves past
                // it. Whether a reserved word is acceptable is known only after looking for `as`:
                // `{ default as x }` is fine, `{ default }` is not.
                Token const name_token = m_token;
                auto* imported = parse_module_export_name();
                Node* local;
                if (eat(Kind::As)) {
                    // Checked before parse_binding_identifier so that a reserved word or a string
                    // gets its own message.
                    if (lexer::is_reserved_keyword(kind()) || at(Kind::Str)) {
                        if (at(Kind::Str)) {
                            report_fatal(messages::identifier_expected, span());
                        } else {
                            // Building the message sits in a cold function that is not inlined,
                            // which keeps it out of the usual path through this loop.
                            [&]() __attribute__((noinline, cold))
                            {
                                set_fatal_error(make_diagnostic(
                                    fill_message(messages::reserved_word_binding, { lexer::kind_display_text(kind()) }),
                                    span()));
                            }
                            ();
                        }
                        return placeholder();
                    }
                    local = parse_binding_identifier();
                } else {
                    // Without `as` the imported name is also the local binding, and a string
                    // cannot name a binding.
                    if (imported->kind == NodeKind::StringLiteral) {
                        report_fatal(messages::identifier_expected, imported->span);
                        return placeholder();
                    }
                    if (lexer::is_reserved_keyword(name_token.kind)) {
                        [&]() __attribute__((noinline, cold))
                        {
                            set_fatal_error(make_diagnostic(fill_message(messages::reserved_word_binding,
                                                                { lexer::kind_display_text(name_token.kind) }),
                                imported->span));
                        }
                        ();
                        return placeholder();
                    }
                    // `await` is reserved only in some contexts, so the keyword test above does
                    // not catch it and the context flag decides.
                    if (name_token.kind == Kind::Await && (m_context & Context::Await)) [[unlikely]] {
                        report_reserved_binding(name_token);
                    }
                    // `{ a }` gets a second node with the same span and text, so a specifier has
                    // both an imported and a local name and later code need not treat the short
                    // form apart.
                    local = make(NodeKind::BindingIdentifier, imported->span);
                    local->text = imported->text;
                }
                auto* specifier = make(NodeKind::ImportSpecifier, specifier_start);
                specifier->a = imported;
                specifier->b = local;
                specifiers.push_back(specifier);
                if (at(Kind::RCurly)) {
                    break;
                }
                // What follows a specifier must be "}" or a comma; the error also points back at
                // the opening brace.
                if (!at(Kind::Comma)) {
                    report_list_error("}", opener);
                    return placeholder();
                }
                bump();
            }
            expect_closing(Kind::RCurly, opener);
        } else {
            report_unexpected();
            return placeholder();
        }
    from_clause:
        // Reached by falling out of the clause branches and by the jump from a lone default
        // binding. A bare `import "m"` has no `from` and skips it.
        expect(Kind::From);
    }
    {
        auto* source = parse_module_source();
        auto* attributes = parse_with_clause();
        asi();
        auto* declaration = make(NodeKind::ImportDeclaration, start);
        declaration->op = static_cast<std::uint8_t>(phase);
        declaration->a = source;
        declaration->b = attributes;
        declaration->list = make_list(specifiers);
        if (bare) {
            // Tells `import "m"` from `import {} from "m"`; both have an empty specifier list.
            declaration->flags |= ast::NodeFlags::NoSpecifierList;
        }
        if (top && !has_fatal()) {
            m_has_module_syntax = true;
            // Runs once per declaration, before the specifiers are looked at, so an import that
            // binds nothing still requests its module while adding no import entries.
            add_requested_module(source, declaration->span, true);
            ast::NameSpan const request { source->text_view(), source->span };
            for (auto* specifier : specifiers) {
                ImportEntry entry;
                entry.module_request = request;
                if (specifier->kind == NodeKind::ImportDefaultSpecifier) {
                    entry.import_kind = ImportEntry::ImportName::Default;
                    entry.import_name = { "default", specifier->span };
                    entry.local_name = { specifier->a->text_view(), specifier->a->span };
                } else if (specifier->kind == NodeKind::ImportNamespaceSpecifier) {
                    // A namespace import takes the whole module, so no imported name is filled in,
                    // just the kind and the local name.
                    entry.import_kind = ImportEntry::ImportName::NamespaceObject;
                    entry.local_name = { specifier->a->text_view(), specifier->a->span };
                } else {
                    entry.import_name = { specifier->a->text_view(), specifier->a->span };
                    entry.local_name = { specifier->b->text_view(), specifier->b->span };
                }
                m_import_entries.push_back(entry);
            }
        }
        return declaration;
    }
}

// Takes note of the exported name for duplicate checks and then lists the entry, duplicate or not.
// An entry of the Null kind has no name of its own and skips the check.
void Parser::record_export(ExportEntry entry)
{
    std::string_view name;
    Span where;
    if (entry.export_kind == ExportEntry::ExportName::Default) {
        name = "default";
        where = entry.span;
    } else if (entry.export_kind == ExportEntry::ExportName::Name) {
        name = entry.export_name.name;
        where = entry.export_name.span;
    }
    if (entry.export_kind != ExportEntry::ExportName::Null) {
        // emplace leaves an existing key alone, so the index keeps pointing at the first binding
        // of that name. With `a` exported twice, the first goes to the bindings and the second to
        // the duplicates.
        bool const seen = !m_exported_index.emplace(name, m_exported_bindings.size()).second;
        // Repeated default exports get their own diagnostic when the record is built.
        if (seen && name != "default") {
            m_duplicate_exports.push_back({ name, where });
        } else {
            m_exported_bindings.push_back({ name, where });
        }
    }
    m_export_entries.push_back(entry);
}

namespace {

// Appends the identifiers a pattern binds, in source order. Keys and default values are passed
// over: `{ k: [x = 1, ...y] }` goes through the property's value to the array, takes x from the
// default's target and then y from the rest element. Null is accepted, for a pattern without a
// rest element or an empty slot.
void collect_bound_names(Node const* pattern, std::vector<Node const*>& out)
{
    if (!pattern) {
        return;
    }
    switch (pattern->kind) {
    case NodeKind::BindingIdentifier:
        out.push_back(pattern);
        return;
    case NodeKind::AssignmentPattern:
        collect_bound_names(pattern->a, out);
        return;
    case NodeKind::RestElement:
        collect_bound_names(pattern->a, out);
        return;
    case NodeKind::PatternProperty:
        collect_bound_names(pattern->b, out);
        return;
    case NodeKind::ArrayPattern:
    case NodeKind::ObjectPattern:
        for (auto* item : pattern->list) {
            collect_bound_names(item, out);
        }
        collect_bound_names(pattern->a, out);
        return;
    default:
        return;
    }
}

}

// Adds one entry per bound name, with the same text as local and exported name. `export const { a,
// b: c } = o` records a and c, and both carry the span of the whole statement. Functions and
// classes keep their name in `a` and give one entry.
void Parser::record_declaration_exports(Node* declaration, Span statement)
{
    std::vector<Node const*> names;
    if (declaration->kind == NodeKind::VariableDeclaration) {
        for (auto* declarator : declaration->list) {
            collect_bound_names(declarator->a, names);
        }
    } else if (declaration->a) {
        names.push_back(declaration->a);
    }
    for (auto const* name : names) {
        ExportEntry entry;
        entry.statement_span = statement;
        entry.export_kind = ExportEntry::ExportName::Name;
        entry.export_name = { name->text_view(), name->span };
        entry.local_kind = ExportEntry::LocalName::Name;
        entry.local_name = { name->text_view(), name->span };
        entry.span = name->span;
        record_export(entry);
    }
}

// Merges decorators written before and after `export`. If either set is missing the other is
// returned untouched, which is null when there are none. If both exist, each inner one is
// reported, yet all are kept, outer ones first, so the class still gets the full list.
Node* Parser::join_decorators(Node* outer, Node* inner)
{
    if (outer == nullptr || inner == nullptr) {
        return inner ? inner : outer;
    }
    NodeVector all;
    for (auto* decorator : outer->list) {
        all.push_back(decorator);
    }
    for (auto* decorator : inner->list) {
        report_error(messages::decorators_before_and_after_export, decorator->span);
        all.push_back(decorator);
    }
    auto* joined = make(NodeKind::Decorators, Span { outer->span.start, inner->span.end });
    joined->list = make_list(all);
    return joined;
}

Node* Parser::parse_export_declaration(Node* decorators)
{
    // The node begins at decorators written before `export`, while export_start marks the keyword
    // itself for the error about `using`.
    auto const start = decorators ? decorators->span.start : this->start();
    auto const export_start = this->start();
    bool const top = (m_context & Context::TopLevel) && m_depth <= 2;
    bump(); // export
    // A doubled `export` is recorded and skipped, and the declaration after it is read as usual.
    if (at(Kind::Export)) [[unlikely]] {
        report_error(fill_message(messages::modifier_seen, { "export" }), span(), messages::modifier_seen_help, "1030");
        bump();
    }
    // Decorators can still be valid before a class, further decorators or `default`; those
    // branches check again once they know what follows. Before anything else they are refused at
    // once.
    if (decorators && !(at(Kind::Class) || at(Kind::At) || at(Kind::Default))) [[unlikely]] {
        refuse_decorators(decorators);
    }
    if (at(Kind::Star)) {
        bump();
        Node* exported = nullptr;
        if (eat(Kind::As)) {
            exported = parse_module_export_name();
        }
        expect(Kind::From);
        auto* source = parse_module_source();
        auto* attributes = parse_with_clause();
        asi();
        auto* declaration = make(NodeKind::ExportAllDeclaration, start);
        declaration->a = exported;
        declaration->b = source;
        declaration->c = attributes;
        if (top && !has_fatal()) {
            m_has_module_syntax = true;
            add_requested_module(source, declaration->span, false);
            ExportEntry entry;
            entry.statement_span = declaration->span;
            entry.module_request = ast::NameSpan { source->text_view(), source->span };
            entry.span = declaration->span;
            // `export * as ns` exports one name that stands for the whole module. Plain `export *`
            // has no name to record, and its import kind says that the default export is left out.
            if (exported) {
                entry.import_kind = ExportEntry::ImportName::All;
                entry.export_kind = ExportEntry::ExportName::Name;
                entry.export_name = { exported->text_view(), exported->span };
            } else {
                entry.import_kind = ExportEntry::ImportName::AllButDefault;
            }
            record_export(entry);
        }
        return declaration;
    }
    if (at(Kind::LCurly)) {
        auto const opener = span();
        bump();
        NodeVector specifiers;
        std::vector<Token> local_tokens;
        while (!has_fatal() && !at(Kind::RCurly) && !at(Kind::Eof)) {
            auto const specifier_start = this->start();
            // Kept in step with the specifiers, one token each. Whether a name is allowed depends
            // on a `from` that comes after the list: `export { default } from "m"` is valid,
            // `export { default }` is not.
            local_tokens.push_back(m_token);
            auto* local = parse_module_export_name();
            // Without `as` both fields of the specifier point to the same node, so a change made
            // to the local name shows in the exported one too.
            Node* exported = local;
            if (eat(Kind::As)) {
                exported = parse_module_export_name();
            }
            auto* specifier = make(NodeKind::ExportSpecifier, specifier_start);
            specifier->a = local;
            specifier->b = exported;
            specifiers.push_back(specifier);
            if (at(Kind::RCurly)) {
                break;
            }
            if (!at(Kind::Comma)) {
                report_list_error("}", opener);
                return placeholder();
            }
            bump();
        }
        expect_closing(Kind::RCurly, opener);
        Node* source = nullptr;
        Node* attributes = nullptr;
        if (eat(Kind::From)) {
            source = parse_module_source();
            attributes = parse_with_clause();
        } else {
            // Without `from` the local names are references: no strings, no reserved words.
            for (std::size_t i = 0; i < specifiers.size(); ++i) {
                auto* local = specifiers[i]->a;
                auto* exported = specifiers[i]->b;
                auto quote = [&](Node* n) {
                    std::string text;
                    if (n->kind == NodeKind::StringLiteral) {
                        text.push_back('"');
                    }
                    text.append(n->text_view());
                    if (n->kind == NodeKind::StringLiteral) {
                        text.push_back('"');
                    }
                    return text;
                };
                bool const is_string = local->kind == NodeKind::StringLiteral;
                // `enum` is tested by name because is_reserved_keyword is not relied on to cover
                // it.
                bool const is_reserved = !is_string
                    && (lexer::is_reserved_keyword(local_tokens[i].kind) || local_tokens[i].kind == Kind::Enum);
                if (is_string || is_reserved) {
                    [&]() __attribute__((noinline, cold))
                    {
                        push_error(make_diagnostic(std::string(is_string ? messages::string_export_without_from
                                                                         : messages::reserved_export_without_from),
                            local->span)
                                       .with_help(fill_message(
                                           messages::export_without_from_help, { quote(local), quote(exported) })));
                    }
                    ();
                } else {
                    // Now known to refer to a binding of this module, so the node is changed in
                    // place. In the `from` form the names belong to the other module and keep
                    // their kind.
                    local->kind = NodeKind::IdentifierReference;
                }
            }
        }
        asi();
        auto* declaration = make(NodeKind::ExportNamedDeclaration, start);
        // This form fills the source, attributes and list and leaves `a` alone; an exported
        // declaration, built at the end of the function, does the reverse.
        declaration->b = source;
        declaration->c = attributes;
        declaration->list = make_list(specifiers);
        if (top && !has_fatal()) {
            m_has_module_syntax = true;
            if (source) {
                add_requested_module(source, declaration->span, false);
            }
            for (auto* specifier : specifiers) {
                ExportEntry entry;
                entry.statement_span = declaration->span;
                entry.span = specifier->span;
                entry.export_kind = ExportEntry::ExportName::Name;
                entry.export_name = { specifier->b->text_view(), specifier->b->span };
                // With a source the name is looked up in the other module, without one in this
                // module. `export { a as b } from "m"` has import name a and export name b;
                // dropping the `from` makes a the local name instead.
                if (source) {
                    entry.module_request = ast::NameSpan { source->text_view(), source->span };
                    entry.import_kind = ExportEntry::ImportName::Name;
                    entry.import_name = { specifier->a->text_view(), specifier->a->span };
                } else {
                    entry.local_kind = ExportEntry::LocalName::Name;
                    entry.local_name = { specifier->a->text_view(), specifier->a->span };
                }
                record_export(entry);
            }
        }
        return declaration;
    }
    if (at(Kind::Default)) {
        auto const default_span = span();
        bump();
        Node* value;
        // Taken before inner decorators so that a class node includes them. Functions start from
        // the position after them, because their decorators are refused.
        auto const value_start = this->start();
        bool is_declaration = false;
        Node* inner_decorators = at(Kind::At) ? parse_decorators() : nullptr;
        if ((inner_decorators || decorators) && !at(Kind::Class)) [[unlikely]] {
            // Only a class takes decorators.
            refuse_decorators(decorators);
            refuse_decorators(inner_decorators);
        }
        auto const declaration_start = this->start();
        if (at(Kind::Function)) {
            value = parse_function(declaration_start, NodeKind::FunctionDeclaration, false, true);
            is_declaration = true;
        } else if (at_async_function()) {
            bump();
            value = parse_function(declaration_start, NodeKind::FunctionDeclaration, true, true);
            is_declaration = true;
        } else if (at(Kind::Class)) {
            value = parse_class(
                value_start, NodeKind::ClassDeclaration, true, join_decorators(decorators, inner_decorators));
            is_declaration = true;
        } else {
            value = parse_assignment_expression_with_in();
            // Only an expression needs a semicolon, written or inserted; a function or class ends
            // with its own brace.
            asi();
        }
        auto* declaration = make(NodeKind::ExportDefaultDeclaration, start);
        declaration->a = value;
        if (top && !has_fatal()) {
            m_has_module_syntax = true;
            ExportEntry entry;
            entry.statement_span = declaration->span;
            entry.span = default_span;
            entry.export_kind = ExportEntry::ExportName::Default;
            entry.export_name = { "default", default_span };
            // Both tests are needed: `a` means the name only on a declaration, and it is null when
            // that declaration has none. Such a declaration or a plain expression is recorded
            // under "*default*", a text no identifier can have.
            if (is_declaration && value->a) {
                entry.local_kind = ExportEntry::LocalName::Name;
                entry.local_name = { value->a->text_view(), value->a->span };
            } else {
                entry.local_kind = ExportEntry::LocalName::Default;
                entry.local_name = { "*default*", value->span };
            }
            record_export(entry);
        }
        return declaration;
    }
    Node* declaration_node = nullptr;
    auto const declaration_start = this->start();
    switch (kind()) {
    case Kind::Import:
        // `export import ...`: the typed dialect's exported import-equals; the import is read
        // (with its own errors) and then refused as a whole.
        parse_import_declaration();
        report_fatal(messages::unexpected_export, { declaration_start, m_prev_end });
        return placeholder();
    case Kind::Var:
        // `var` is consumed here, whereas `const` and `let` are still the current token when
        // parse_variable_declaration is called.
        bump();
        declaration_node = parse_variable_declaration(declaration_start, ast::DeclarationKind::Var, false);
        break;
    case Kind::Const:
        declaration_node = parse_variable_declaration(declaration_start, ast::DeclarationKind::Const, false);
        break;
    case Kind::Let:
        declaration_node = parse_variable_declaration(declaration_start, ast::DeclarationKind::Let, false);
        break;
    case Kind::Function:
        declaration_node = parse_function(declaration_start, NodeKind::FunctionDeclaration, false, false);
        break;
    case Kind::Class:
        declaration_node = parse_class(declaration_start, NodeKind::ClassDeclaration, true, decorators);
        break;
    case Kind::At: {
        auto* inner = parse_decorators();
        if (!at(Kind::Class)) {
            // parse_decorators may itself have failed, so the fatal check comes first; otherwise
            // just a function is read on, for the sake of a better error.
            if (has_fatal() || !(at(Kind::Function) || at_async_function())) {
                report_unexpected();
                return placeholder();
            }
            // Only a class takes decorators: those of an exported function are refused.
            refuse_decorators(decorators);
            refuse_decorators(inner);
            // The test above let through only `function` or an async function, so seeing `async`
            // is enough to tell which it is.
            bool const is_async = at(Kind::Async);
            auto const function_start = this->start();
            if (is_async) {
                bump();
            }
            declaration_node = parse_function(function_start, NodeKind::FunctionDeclaration, is_async, false);
            break;
        }
        declaration_node
            = parse_class(declaration_start, NodeKind::ClassDeclaration, true, join_decorators(decorators, inner));
        break;
    }
    case Kind::Async:
        // `async` without a function after it drops to the default case and is reported as an
        // unexpected export.
        if (at_async_function()) {
            bump();
            declaration_node = parse_function(declaration_start, NodeKind::FunctionDeclaration, true, false);
            break;
        }
        [[fallthrough]];
    default:
        // A `using` declaration gets its own error, from `export` to the end of the first token
        // after `using`, whose source text is quoted in the help.
        if (at(Kind::Using) && at_using_declaration()) {
            Token const name = peek();
            report_fatal(messages::export_using, { export_start, name.end },
                fill_message(
                    messages::export_using_help, { m_lexer.source().substr(name.start, name.end - name.start) }));
            return placeholder();
        }
        report_fatal(messages::unexpected_export, span());
        return placeholder();
    }
    auto* declaration = make(NodeKind::ExportNamedDeclaration, start);
    declaration->a = declaration_node;
    // After a fatal error the declaration may be a placeholder or half read, so its names are not
    // collected.
    if (top && !has_fatal()) {
        m_has_module_syntax = true;
        record_declaration_exports(declaration_node, declaration->span);
    }
    return declaration;
}

}
