#include "brindle/css/css_rule.h"

#include <array>
#include <string_view>
#include <utility>

#include "brindle/string_id/document_names.h"

namespace brindle::css {

namespace {

// Bytes at which the readers straight from a tokenizer stop, as a table each.
// OPTIMIZATION: one load instead of a chain of comparisons per token.
using ByteSet = std::array<bool, 256>;
constexpr ByteSet byte_set(std::string_view bytes)
{
    ByteSet set {};
    set[0] = true;
    for (char c : bytes) {
        set[static_cast<unsigned char>(c)] = true;
    }
    return set;
}
// The end of a value: the text's end, ";" or "}".
constexpr ByteSet value_stops = byte_set(";}");
// Left to the general step in a qualified rule's prelude (after "{"): the end, "}" or a
// comment.
constexpr ByteSet qualified_prelude_stops = byte_set("}/");
// Left to the general step in an at-rule's prelude.
constexpr ByteSet at_prelude_stops = byte_set(";{}/");

// Turns the token just taken onto the end of `values` into its component value, in
// place: an opening "(", "[" or "{" or a function token becomes the block or function it
// starts.
void fold_last_value(CssTokenCursor& cursor, CssTokenList& values)
{
    auto kind = values.back().kind;
    if (kind == delim_open_paren || kind == delim_open_bracket || kind == delim_open_brace
        || kind == kind_function_token) {
        consume_block_in_place(cursor, values.back());
    }
}

// Drops component values up to the next ";" or end marker (neither consumed).
void skip_to_semicolon(CssTokenCursor& cursor)
{
    while (!cursor.at_end()) {
        auto kind = cursor.peek().kind;
        if (kind == delim_semicolon || kind == kind_end) {
            return;
        }
        consume_component_value(cursor);
    }
}

void skip_whitespace(CssTokenCursor& cursor)
{
    while (!cursor.at_end() && cursor.peek().kind == kind_whitespace) {
        cursor.skip();
    }
}

}

namespace {

// Whether a qualified rule's "{" is left for the caller.
enum class LeaveBlock { No, Yes };

// The end of a qualified rule whose "{" is the cursor's next token: the block is left for
// the caller or consumed.
void end_prelude_at_block(CssTokenCursor& cursor, CssRule& rule, LeaveBlock leave, bool& block_pending)
{
    rule.prelude.trim_in_place();
    if (leave == LeaveBlock::Yes) {
        block_pending = true;
        return;
    }
    cursor.skip();
    rule.block = consume_simple_block(cursor, delim_open_brace);
}

// A prelude's next token, read straight from `tokenizer` into place; a token that opens a
// block becomes that block where it lies. Gives the tokenizer to read on from, or null
// once the cursor no longer reads straight from one.
inline CssTokenizer* read_prelude_token_in_place(CssTokenCursor& cursor, CssTokenizer& tokenizer, CssTokenList& prelude)
{
    auto& token = prelude.emplace_back();
    tokenizer.read_token_inline(token);
    if (!opens_block(token.kind)) {
        return &tokenizer;
    }
    consume_block_in_place(cursor, token);
    return cursor.direct_tokenizer();
}

// After the general step appended a prelude's next value: true when it is the rule's "{}"
// block, which then moves to the rule; otherwise the value is folded and the prelude goes on.
bool took_prelude_block(CssTokenCursor& cursor, CssRule& rule)
{
    auto& prelude = rule.prelude;
    if (prelude.back().kind == kind_brace_block) {
        rule.block = std::move(prelude.back());
        prelude.pop_back();
        return true;
    }
    fold_last_value(cursor, prelude);
    return false;
}

// CSS Syntax, consume a qualified rule, into `out`; false, with `out` empty, when the
// input ends before a block.
// OPTIMIZATION: rules are built where the caller keeps them, never moved on the way.
bool consume_qualified_rule_into(
    CssTokenCursor& cursor, LeaveBlock leave, bool& block_pending, std::optional<CssRule>& out)
{
    auto& rule = out.emplace();
    // OPTIMIZATION: the prelude's values are written where they stay.
    auto& prelude = rule.prelude;
    prelude = new_css_token_list();
    prelude.reserve_in_region(initial_filled_capacity, 0);
    // A prelude read straight from the tokenizer to its "{" has its bytes as its source.
    auto* entry_tokenizer = cursor.direct_tokenizer();
    bool read_direct = entry_tokenizer != nullptr;
    std::size_t source_start = read_direct ? entry_tokenizer->position() : 0;
    for (;;) {
        // OPTIMIZATION: from a tokenizer, the common tokens go straight into place; a "{",
        // a "}", the end or a comment before them is left to the general step below.
        // Whether the cursor still reads straight from its tokenizer is asked again only
        // after a nested block.
        for (auto* tokenizer = cursor.direct_tokenizer(); tokenizer;) {
            auto b = tokenizer->next_byte();
            if (b == '{') {
                if (read_direct && tokenizer == entry_tokenizer) {
                    rule.prelude_source = TokenSource { std::string_view(tokenizer->text().data() + source_start,
                                                            tokenizer->position() - source_start),
                        cursor.open_blocks, Whitespace::Kept,
                        cursor.drop_whitespace_in_blocks ? Whitespace::Dropped : Whitespace::Kept };
                }
                // OPTIMIZATION: the block's "{" is left unread, as the general step below
                // would leave it looked ahead.
                end_prelude_at_block(cursor, rule, leave, block_pending);
                return true;
            }
            if (qualified_prelude_stops[b]) {
                break;
            }
            tokenizer = read_prelude_token_in_place(cursor, *tokenizer, prelude);
        }
        read_direct = false;
        if (cursor.take_next_into_unless(prelude, delim_open_brace, delim_open_brace)) {
            if (took_prelude_block(cursor, rule)) {
                return true;
            }
            continue;
        }
        // The end, an end marker (the end of the list as well) or a "{".
        if (cursor.at_end() || cursor.peek().kind == kind_end) {
            out.reset();
            return false;
        }
        end_prelude_at_block(cursor, rule, leave, block_pending);
        return true;
    }
}

// CSS Syntax, consume an at-rule, into `rule` (as a fresh record leaves it).
void consume_at_rule_into(CssTokenCursor& cursor, LeaveBlock leave, bool& block_pending, CssRule& rule)
{
    rule.is_at_rule = true;
    rule.name = cursor.take().text.view();
    auto& prelude = rule.prelude;
    prelude = new_css_token_list();
    prelude.reserve_in_region(initial_filled_capacity, 0);
    for (;;) {
        // OPTIMIZATION: from a tokenizer, the common tokens go straight into place; a ";",
        // a "{", a "}", the end or a comment before them is left to the general step below.
        for (auto* tokenizer = cursor.direct_tokenizer(); tokenizer;) {
            auto b = tokenizer->next_byte();
            if (at_prelude_stops[b]) {
                break;
            }
            tokenizer = read_prelude_token_in_place(cursor, *tokenizer, prelude);
        }
        if (cursor.take_next_into_unless(prelude, delim_semicolon, delim_open_brace)) {
            if (took_prelude_block(cursor, rule)) {
                break;
            }
            continue;
        }
        // The end, an end marker, a ";" or a "{".
        if (cursor.at_end()) {
            break;
        }
        auto kind = cursor.peek().kind;
        if (kind == delim_semicolon) {
            cursor.skip();
            break;
        }
        if (kind == delim_open_brace) {
            prelude.trim_in_place();
            if (leave == LeaveBlock::Yes) {
                block_pending = true;
                return;
            }
            cursor.skip();
            rule.block = consume_simple_block(cursor, delim_open_brace);
            return;
        }
        break;
    }
    prelude.trim_in_place();
}

std::optional<CssRule> consume_next_rule_with(
    CssTokenCursor& cursor, TopLevel top_level, LeaveBlock leave, bool& block_pending)
{
    // Every way out returns this one record, so it is built where the caller keeps it.
    std::optional<CssRule> next;
    block_pending = false;
    for (;;) {
        // OPTIMIZATION: from a tokenizer, whitespace between rules is skipped as bytes, and
        // a byte that starts no at-keyword, CDO or CDC (and no "}" or comment) starts a
        // qualified rule without being looked at as a token first.
        if (auto* tokenizer = cursor.direct_tokenizer()) {
            tokenizer->skip_whitespace_and_comments();
            auto b = tokenizer->next_byte();
            // OPTIMIZATION: the "}" at the fence ends the list; it is left unread, as the
            // general step would leave it looked ahead.
            if (b == '}' && cursor.at_fence_depth()) {
                return next;
            }
            if (b != 0 && b != '@' && b != '<' && b != '-' && b != '}' && b != '/') {
                if (consume_qualified_rule_into(cursor, leave, block_pending, next)) {
                    return next;
                }
                continue;
            }
        }
        // 1. The end.
        if (cursor.at_end() || cursor.peek().kind == kind_end) {
            return next;
        }
        auto kind = cursor.peek().kind;
        // 2. Whitespace.
        if (kind == kind_whitespace) {
            cursor.skip();
            continue;
        }
        // 3. At-rules.
        if (kind == kind_at_keyword) {
            consume_at_rule_into(cursor, leave, block_pending, next.emplace());
            return next;
        }
        // 4. CDO and CDC at the top level.
        if ((kind == kind_cdo || kind == kind_cdc) && top_level == TopLevel::Yes) {
            cursor.skip();
            continue;
        }
        // 5. Qualified rules; one without a block is dropped.
        if (consume_qualified_rule_into(cursor, leave, block_pending, next)) {
            return next;
        }
    }
}

}

std::optional<CssRule> consume_next_rule(CssTokenCursor& cursor, TopLevel top_level)
{
    bool block_pending = false;
    return consume_next_rule_with(cursor, top_level, LeaveBlock::No, block_pending);
}

std::optional<CssRule> consume_next_rule_head(CssTokenCursor& cursor, TopLevel top_level, bool& block_pending)
{
    return consume_next_rule_with(cursor, top_level, LeaveBlock::Yes, block_pending);
}

std::vector<CssRule> consume_rule_list(CssTokenCursor& cursor, TopLevel top_level)
{
    std::vector<CssRule> rules;
    while (auto rule = consume_next_rule(cursor, top_level)) {
        rules.push_back(std::move(*rule));
    }
    return rules;
}

CssRule consume_at_rule(CssTokenCursor& cursor)
{
    bool block_pending = false;
    CssRule rule;
    consume_at_rule_into(cursor, LeaveBlock::No, block_pending, rule);
    return rule;
}

std::optional<CssRule> consume_qualified_rule(CssTokenCursor& cursor)
{
    bool block_pending = false;
    std::optional<CssRule> rule;
    consume_qualified_rule_into(cursor, LeaveBlock::No, block_pending, rule);
    return rule;
}

namespace {

// Whether the values collected keep their top-level whitespace tokens.
enum class TopWhitespace { Keep, Drop };

// The value of a declaration from `values` (the component values after the ":" up to the
// ";" or the end, moved from): trimmed at both ends, "!important" taken off.
// Whether the blocks and functions among the values still hold whitespace tokens.
enum class NestedWhitespace { Present, Dropped };

void finish_declaration_value(std::span<CssToken> values, CssDeclaration& declaration, TopWhitespace top_whitespace,
    NestedWhitespace nested_whitespace)
{
    std::size_t begin = 0;
    std::size_t end = values.size();
    auto trim_end = [&] {
        while (end > begin && values[end - 1].kind == kind_whitespace) {
            --end;
        }
    };
    trim_end();
    // DEVIATION: "!important" counts only with "!" directly before "important".
    if (end - begin >= 2 && values[end - 1].kind == kind_ident && values[end - 2].kind == delim_bang
        && values[end - 1].ident_lower() == "important") {
        end -= 2;
        declaration.important = true;
        trim_end();
    }
    while (begin < end && values[begin].kind == kind_whitespace) {
        ++begin;
    }
    std::size_t count = end - begin;
    if (top_whitespace == TopWhitespace::Drop) {
        count = 0;
        for (auto i = begin; i < end; ++i) {
            count += values[i].kind == kind_whitespace ? 0 : 1;
        }
    }
    declaration.value = new_css_token_list();
    auto& value = declaration.value;
    value.reserve(count);
    for (auto i = begin; i < end; ++i) {
        if (top_whitespace == TopWhitespace::Drop && values[i].kind == kind_whitespace) {
            continue;
        }
        value.push_back(std::move(values[i]));
    }
    // Whitespace goes at every depth with the top level's (both strategies of
    // `drop_whitespace_tokens` remove every whitespace token without comparison spaces).
    if (top_whitespace == TopWhitespace::Drop && nested_whitespace == NestedWhitespace::Present) {
        for (auto& token : value) {
            if (token.has_children()) {
                drop_whitespace_tokens(token.children);
            }
        }
    }
}

// What `read_declaration_direct` did.
enum class DirectStep { Read, Fallback };

// One step of `collect_declarations` (whitespace dropped) for a cursor at its fence whose
// tokens come straight from a tokenizer: whitespace, ";" and ":" are skipped as bytes
// and never built, and the value's tokens go straight into its list. Gives `Fallback`,
// with the token it read put back, where the general step must go on. A declaration read
// goes to `sink` with whether its value passes `css_is_any_value`, found while building it.
// OPTIMIZATION: the common declaration lists of a style sheet build no token they drop.
template<typename Sink> DirectStep read_declaration_direct(CssTokenCursor& cursor, CssTokenizer& tokenizer, Sink& sink)
{
    tokenizer.skip_whitespace_and_comments();
    auto b = tokenizer.next_byte();
    if (b == ';') {
        tokenizer.skip_delim_byte();
        return DirectStep::Read;
    }
    // The end of the text and the fence are left to the general step.
    if (b == 0 || b == '}') {
        return DirectStep::Fallback;
    }
    // OPTIMIZATION: a plain name goes straight into the declaration.
    CssDeclaration declaration;
    auto plain = tokenizer.read_plain_ident();
    if (plain.empty()) {
        CssToken name;
        tokenizer.next_token_into_fresh(name);
        if (name.kind != kind_ident) {
            cursor.put_back(std::move(name));
            return DirectStep::Fallback;
        }
        declaration.name = std::move(name.text);
    } else {
        declaration.name.assign_into_empty(plain);
    }
    tokenizer.skip_whitespace_and_comments();
    if (tokenizer.next_byte() != ':') {
        skip_to_semicolon(cursor);
        return DirectStep::Read;
    }
    tokenizer.skip_delim_byte();
    // OPTIMIZATION: a declaration the target takes by how it is written is not read.
    if constexpr (requires { sink.take_written(declaration, std::string_view(), std::int32_t { 0 }); }) {
        tokenizer.skip_whitespace_and_comments();
        auto start = tokenizer.position();
        if (auto taken = sink.take_written(declaration, tokenizer.text().substr(start), cursor.open_blocks)) {
            tokenizer.skip_read_bytes(start + taken);
            return DirectStep::Read;
        }
    }
    // The value is read into the list the last declaration's target left, or a fresh one.
    auto& value = declaration.value;
    if (cursor.spare_value.capacity() != 0) {
        value = std::move(cursor.spare_value);
    } else {
        value = new_css_token_list();
        value.reserve_in_region(initial_filled_capacity, 0);
    }
    auto outer_drop = cursor.drop_whitespace_in_blocks;
    cursor.drop_whitespace_in_blocks = true;
    // Whether whitespace came right before the last value (so "! important" is no marker).
    bool whitespace_before_last = false;
    // Whether a kind `css_is_any_value` refuses is among the values, or among those of the
    // blocks and functions built for them.
    std::uint8_t refused = 0;
    auto refused_blocks_before = cursor.refused_blocks;
    // The value's bytes run from its first token to where it stops (whitespace and
    // comments at the end give no token when read again).
    tokenizer.skip_whitespace_and_comments();
    auto source_start = tokenizer.position();
    bool read_direct = true;
    for (;;) {
        bool whitespace = tokenizer.skip_whitespace_and_comments();
        b = tokenizer.next_byte();
        if (value_stops[b]) {
            break;
        }
        // The token stays where it is written while it is folded.
        auto& token = append_fresh_token(value);
        tokenizer.read_token_inline(token);
        whitespace_before_last = whitespace;
        auto kind = token.kind;
        auto flags = kind_flags_of(kind);
        refused |= flags & detail::refused_kind_flag;
        if ((flags & detail::opening_kind_flag) != 0) {
            consume_block_in_place(cursor, token);
            if (!cursor.direct_tokenizer()) {
                // Never expected: the rest of the value the general way.
                read_direct = false;
                bool pending_whitespace = false;
                for (;;) {
                    if (!cursor.take_next_into_unless(value, delim_semicolon, delim_semicolon)) {
                        break;
                    }
                    if (value.back().kind == kind_whitespace) {
                        value.pop_back();
                        pending_whitespace = true;
                        continue;
                    }
                    whitespace_before_last = pending_whitespace;
                    pending_whitespace = false;
                    refused |= refused_value_kind(value.back().kind);
                    fold_last_value(cursor, value);
                }
                break;
            }
        }
    }
    auto source_end = tokenizer.position();
    cursor.drop_whitespace_in_blocks = outer_drop;
    // DEVIATION: "!important" counts only with "!" directly before "important".
    auto count = value.size();
    if (count >= 2 && !whitespace_before_last && value.back().kind == kind_ident && value[count - 2].kind == delim_bang
        && equals_ignoring_ascii_case(value.back().text, "important")) {
        value.pop_back();
        value.pop_back();
        declaration.important = true;
    }
    bool any_value = !value.empty() && refused == 0 && cursor.refused_blocks == refused_blocks_before;
    // A value with "!important" (rare) has no bytes of its own to give.
    bool has_source = read_direct && !value.empty() && !declaration.important;
    TokenSource source { std::string_view(tokenizer.text().data() + source_start, source_end - source_start),
        cursor.open_blocks, Whitespace::Dropped, Whitespace::Dropped };
    if constexpr (requires { sink.set_written(std::string_view(), std::int32_t { 0 }); }) {
        auto stop = tokenizer.next_byte();
        bool const written = read_direct && (stop == ';' || stop == '}');
        sink.set_written(written ? source.text : std::string_view(), cursor.open_blocks);
    }
    sink(declaration, any_value ? AnyValue::Yes : AnyValue::No, has_source ? &source : nullptr);
    // What the target left of the list serves the next value.
    if (value.capacity() != 0) {
        value.clear();
        cursor.spare_value = std::move(value);
    }
    return DirectStep::Read;
}

// CSS Syntax, consume a list of declarations: each declaration, in order, goes to `sink`
// as it is read.
template<typename Sink> void collect_declarations(CssTokenCursor& cursor, TopWhitespace top_whitespace, Sink& sink)
{
    for (;;) {
        if (top_whitespace == TopWhitespace::Drop && cursor.at_fence_depth()) {
            if (auto* tokenizer = cursor.direct_tokenizer()) {
                if (read_declaration_direct(cursor, *tokenizer, sink) == DirectStep::Read) {
                    continue;
                }
                // OPTIMIZATION: the "}" at the fence ends the list; it is left unread, as
                // the general step would leave it looked ahead.
                if (cursor.direct_tokenizer() && tokenizer->next_byte() == '}') {
                    return;
                }
            }
        }
        // 1. The end.
        if (cursor.at_end() || cursor.peek().kind == kind_end) {
            return;
        }
        auto kind = cursor.peek().kind;
        // 2. Whitespace and semicolons.
        if (kind == kind_whitespace || kind == delim_semicolon) {
            cursor.skip();
            continue;
        }
        // 3. Nested rules are parsed and thrown away.
        if (kind == '&') {
            (void)consume_qualified_rule(cursor);
            continue;
        }
        if (kind == kind_at_keyword) {
            (void)consume_at_rule(cursor);
            continue;
        }
        // 4. A declaration.
        if (kind == kind_ident) {
            CssDeclaration declaration;
            declaration.name = std::move(cursor.take().text);
            skip_whitespace(cursor);
            if (cursor.peek().kind != delim_colon) {
                skip_to_semicolon(cursor);
                continue;
            }
            cursor.skip();
            skip_whitespace(cursor);
            // OPTIMIZATION: a value of component values as they stand (the contents of a
            // block parsed before) is moved over from where it lies.
            if (auto run = cursor.plain_run_to_semicolon()) {
                finish_declaration_value(cursor.take_run(*run), declaration, top_whitespace, NestedWhitespace::Present);
            } else {
                auto& stack = cursor.value_stack;
                auto base = stack.size();
                // OPTIMIZATION: blocks and functions of a value whose whitespace goes are
                // built without it.
                auto outer_drop = cursor.drop_whitespace_in_blocks;
                cursor.drop_whitespace_in_blocks = top_whitespace == TopWhitespace::Drop;
                while (cursor.take_next_into_unless(stack, delim_semicolon, delim_semicolon)) {
                    fold_last_value(cursor, stack);
                }
                cursor.drop_whitespace_in_blocks = outer_drop;
                finish_declaration_value(std::span<CssToken>(stack).subspan(base), declaration, top_whitespace,
                    top_whitespace == TopWhitespace::Drop ? NestedWhitespace::Dropped : NestedWhitespace::Present);
                stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
            }
            sink(declaration, AnyValue::Unknown, nullptr);
            continue;
        }
        // 5. Error recovery.
        skip_to_semicolon(cursor);
    }
}

}

std::vector<CssDeclaration> consume_declaration_list(CssTokenList tokens)
{
    CssTokenCursor cursor(tokens);
    std::vector<CssDeclaration> declarations;
    auto keep = [&](CssDeclaration& declaration, AnyValue, TokenSource const*) {
        declarations.push_back(std::move(declaration));
    };
    collect_declarations(cursor, TopWhitespace::Keep, keep);
    return declarations;
}

namespace {

// The second phase, for each declaration (whitespace already gone at every depth) as soon
// as it is read: the steps below run for each declaration in order and change nothing
// that reading the next one depends on, so they need not wait for the end of the list.
// OPTIMIZATION: no list of declarations is built.
template<typename Intern> class DeclarationApplier {
public:
    DeclarationApplier(DeclarationTarget& target, Intern const& intern, std::string_view base_url,
        DocumentContainer* filtering_container)
        : m_target(target)
        , m_skip_raw_copies(target.skip_raw_copies())
        , m_intern(intern)
        , m_base_url(base_url)
        , m_filtering_container(filtering_container)
        , m_saved_skip_raw_copies(m_skip_raw_copies)
    {
    }
    DeclarationApplier(DeclarationApplier const&) = delete;
    DeclarationApplier& operator=(DeclarationApplier const&) = delete;
    // The animation marker holds for the rest of the block only.
    ~DeclarationApplier() { m_skip_raw_copies = m_saved_skip_raw_copies; }

    void operator()(CssDeclaration& declaration, AnyValue any_value, TokenSource const* source)
    {
        m_read_any = true;
        auto written = std::exchange(m_written, std::string_view());
        // A name that `take_written` lowered already is not looked at again: step 1 compares
        // the name as written.
        bool const named = m_named == &declaration && m_named_bytes == declaration.name.view().data();
        m_named = nullptr;
        auto view = named ? declaration.name.view() : lowered_name(declaration);
        // 4. The container's filter.
        if (m_filtering_container && !m_filtering_container->filter_declaration(view, declaration.value)) {
            return;
        }
        // 5. and 6. Intern and hand to the property parser.
        auto id = m_intern(view);
        if (!written.empty()) {
            m_target.note_written(view, written, m_written_open_blocks);
        }
        m_target.add_declaration(id, std::move(declaration.value), m_base_url, declaration.important,
            m_filtering_container, any_value, source);
    }
    // Whether a declaration was read rather than taken by `take_written`.
    bool read_any() const { return m_read_any; }

    // The target's `take_written` of a declaration whose value is still to be read.
    std::size_t take_written(CssDeclaration& declaration, std::string_view text, std::int32_t open_blocks)
    {
        auto const taken = m_target.take_written(lowered_name(declaration), text, open_blocks, m_filtering_container);
        // Not taken: the declaration is read and handed over next with its name lowered.
        m_named = taken == 0 ? &declaration : nullptr;
        m_named_bytes = declaration.name.view().data();
        return taken;
    }
    // The bytes of the value the next declaration was read from, for `note_written`
    // (empty: none to note).
    void set_written(std::string_view text, std::int32_t open_blocks)
    {
        m_written = text;
        m_written_open_blocks = open_blocks;
    }

private:
    // Steps 1 to 3 of a declaration: its name, lowercased in place.
    std::string_view lowered_name(CssDeclaration& declaration)
    {
        // OPTIMIZATION: the name's bytes and size are read once.
        auto& name = declaration.name;
        auto view = name.view();
        // 1. The animation marker holds for the rest of this block.
        constexpr std::string_view animation_marker = "-bn-anim";
        if (view.size() == animation_marker.size() && view == animation_marker) {
            m_skip_raw_copies = 1;
        }
        // 2. Whitespace at every depth is already gone from values collected without it.
        // 3. Lowercase, except custom properties.
        // OPTIMIZATION: names are most often lowercase already; rewriting them byte by byte
        // would also stall the wider reads of interning that follow.
        if (name.may_hold_ascii_upper() && !(view.size() >= 2 && view[0] == '-' && view[1] == '-')) {
            auto* bytes = name.data();
            for (std::size_t i = 0; i < view.size(); ++i) {
                bytes[i] = ascii_lower(bytes[i]);
            }
        }
        return view;
    }

    DeclarationTarget& m_target;
    std::uint8_t& m_skip_raw_copies;
    Intern const& m_intern;
    std::string_view m_base_url;
    DocumentContainer* m_filtering_container;
    std::uint8_t m_saved_skip_raw_copies;
    std::string_view m_written;
    std::int32_t m_written_open_blocks { 0 };
    // The declaration whose name `take_written` lowered, if it was not taken.
    CssDeclaration const* m_named { nullptr };
    char const* m_named_bytes { nullptr };
    bool m_read_any { false };
};

template<typename Intern>
void parse_declarations_with(DeclarationTarget& target, Intern const& intern, CssTokenList tokens,
    std::string_view base_url, DocumentContainer* filtering_container)
{
    CssTokenCursor cursor(tokens);
    DeclarationApplier<Intern> apply(target, intern, base_url, filtering_container);
    collect_declarations(cursor, TopWhitespace::Drop, apply);
}

}

void parse_declaration_block(DeclarationTarget& target, string_id::DocumentNames& table, CssTokenList tokens,
    std::string_view base_url, DocumentContainer* filtering_container)
{
    parse_declarations_with(
        target, [&](std::string_view name) { return table.intern(name); }, std::move(tokens), base_url,
        filtering_container);
}

void parse_declaration_block(DeclarationTarget& target, InternedNames& names, CssTokenList tokens,
    std::string_view base_url, DocumentContainer* filtering_container)
{
    parse_declarations_with(
        target, [&](std::string_view name) { return names.intern(name); }, std::move(tokens), base_url,
        filtering_container);
}

void parse_declaration_block_at(DeclarationTarget& target, InternedNames& names, CssTokenCursor& cursor,
    std::string_view base_url, DocumentContainer* filtering_container)
{
    // The "{" itself.
    cursor.skip();
    if (cursor.open_blocks >= max_open_blocks) {
        // The block comes out empty, so it holds no declaration.
        (void)consume_simple_block(cursor, delim_open_brace);
        return;
    }
    ++cursor.open_blocks;
    // OPTIMIZATION: a block the target takes by how it is written is not read.
    auto* direct = cursor.direct_tokenizer();
    std::size_t contents_start = 0;
    std::size_t taken = 0;
    if (direct) {
        contents_start = direct->position();
        taken
            = target.take_written_block(direct->text().substr(contents_start), cursor.open_blocks, filtering_container);
        if (taken) {
            direct->skip_read_bytes(contents_start + taken);
        }
    }
    if (!taken) {
        auto outer_fence = cursor.fence();
        cursor.set_fence(cursor.open_blocks);
        bool read_any = false;
        {
            auto intern = [&](std::string_view name) { return names.intern(name); };
            DeclarationApplier<decltype(intern)> apply(target, intern, base_url, filtering_container);
            collect_declarations(cursor, TopWhitespace::Drop, apply);
            read_any = apply.read_any();
        }
        cursor.set_fence(outer_fence);
        // Only contents read straight from the text and closed by a "}" left unread are
        // the bytes they were read from.
        if (!read_any && direct && cursor.direct_tokenizer() == direct && direct->next_byte() == '}') {
            target.note_written_block(
                direct->text().substr(contents_start, direct->position() - contents_start), cursor.open_blocks);
        }
    }
    // The closer, unless the list ended first (an end marker is dropped as well).
    // OPTIMIZATION: a "}" left unread is skipped as its byte.
    auto* tokenizer = cursor.direct_tokenizer();
    if ((tokenizer && tokenizer->next_byte() == '}') || !cursor.at_end()) {
        cursor.skip();
    }
    --cursor.open_blocks;
}

}
