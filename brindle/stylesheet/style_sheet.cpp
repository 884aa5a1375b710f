#include "brindle/stylesheet/style_sheet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/check.h"
#include "base/checked_math.h"
#include "brindle/css/component_values.h"
#include "brindle/css/css_rule.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"

namespace brindle::stylesheet {

using css::CssToken;
using css::CssTokenList;
using string_id::builtin_id;

namespace {

constexpr std::uint32_t at_layer = builtin_id("layer");
constexpr std::uint32_t at_supports = builtin_id("supports");
constexpr std::uint32_t at_import = builtin_id("import");
constexpr std::uint32_t at_media = builtin_id("media");
constexpr std::uint32_t property_counter_reset = builtin_id("counter-reset");
constexpr std::uint32_t property_counter_increment = builtin_id("counter-increment");

using MediaContext = std::shared_ptr<media_query::MediaQueryListList const>;

media_query::MediaParseContext media_parse_context(StyleSheetContext& context)
{
    float root_font_size = context.root_font_size ? css_length::CssLength::number_value(*context.root_font_size) : 0;
    return media_query::MediaParseContext { context.table,
        css_length::LengthConverter {
            &context.container, context.viewport_width, context.viewport_height, root_font_size } };
}

// The media context of a block: the enclosing one with `list` appended, or a new one
// holding only `list`; an empty list keeps the enclosing context.
MediaContext nested_media_context(MediaContext const& enclosing, media_query::MediaQueryList list)
{
    if (list.empty()) {
        return enclosing;
    }
    auto nested = enclosing ? std::make_shared<media_query::MediaQueryListList>(*enclosing)
                            : std::make_shared<media_query::MediaQueryListList>();
    nested->lists.push_back(std::move(list));
    return nested;
}

bool only_whitespace_from(std::span<CssToken const> tokens, std::size_t position)
{
    for (; position < tokens.size(); ++position) {
        if (tokens[position].kind != css::kind_whitespace) {
            return false;
        }
    }
    return true;
}

// A record of `arena` holding a copy of `text`.
std::string_view const* keep_base_url(css::TokenArena& arena, std::string_view text)
{
    auto* record = arena.allocate_record(sizeof(std::string_view) + text.size());
    auto* bytes = static_cast<char*>(record) + sizeof(std::string_view);
    if (!text.empty()) {
        std::memcpy(bytes, text.data(), text.size());
    }
    return new (record) std::string_view(bytes, text.size());
}

// The state of one parse: the caller's context, the names interned so far, and what every
// style rule reuses.
struct Parse {
    Parse(StyleSheetContext& context, std::string_view base_url)
        : context(context)
        , names(context.table)
        , selector_parser { context.table, context.quirks, selector_context, &names }
        , base_url(keep_base_url(*selector_parser.arena, base_url))
    {
    }

    StyleSheetContext& context;
    css::InternedNames names;
    css::SelectorParseContext selector_context;
    // Its records go to the parse's kept arena.
    css::SelectorParser selector_parser;
    // What every rule's block is typed by.
    style::SheetDeclarations declarations { context.table, context.remember_written };
    // The kept copy of the base URL of the rules being read.
    std::string_view const* base_url;
    // The media context the sheet was last asked to keep.
    media_query::MediaQueryListList const* kept_media { nullptr };
};

void parse_rules(CssStyleSheet& sheet, css::CssTokenCursor& cursor, std::string_view base_url, Parse& parse,
    MediaContext const& media, ImportsAllowed imports_allowed);

// Parses as rules the contents of the {}-block whose "{" is the cursor's next token,
// reading them straight from the cursor, and consumes the block's "}".
void parse_rules_in_block(CssStyleSheet& sheet, css::CssTokenCursor& cursor, std::string_view base_url, Parse& parse,
    MediaContext const& media);

void parse_rules(CssStyleSheet& sheet, CssTokenList tokens, std::string_view base_url, Parse& parse,
    MediaContext const& media, ImportsAllowed imports_allowed)
{
    css::CssTokenCursor cursor(tokens);
    parse_rules(sheet, cursor, base_url, parse, media, imports_allowed);
}

void parse_bytes(CssStyleSheet& sheet, std::string_view bytes, std::string_view base_url, Parse& parse,
    MediaContext const& media, ImportsAllowed imports_allowed)
{
    // OPTIMIZATION: text that decodes to itself is preprocessed without a decoded copy.
    auto text = decodes_to_itself(bytes) ? css::preprocess_css_text(bytes)
                                         : css::preprocess_css_text(decode_style_sheet_bytes(bytes));
    // OPTIMIZATION: the rules read their tokens straight from the tokenizer, one rule at a
    // time, instead of from a stored flat token list; the tokens and rules are the same.
    css::CssTokenizer tokenizer(std::move(text));
    css::CssTokenCursor cursor(tokenizer);
    // What is remembered belongs to one text and one base URL (an import has its own).
    parse.declarations.forget_written();
    parse_rules(sheet, cursor, base_url, parse, media, imports_allowed);
    parse.declarations.forget_written();
}

void record_media_context(StyleSheetContext& context, MediaContext const& media)
{
    if (media) {
        auto borrowed = context.media_contexts.borrow();
        borrowed.list().push_back(media);
    }
}

void handle_import(
    CssStyleSheet& sheet, css::CssRule& rule, std::string_view base_url, Parse& parse, MediaContext const& media)
{
    auto& context = parse.context;
    // The URL: the first token that is not whitespace.
    std::size_t i = 0;
    while (i < rule.prelude.size() && rule.prelude[i].kind == css::kind_whitespace) {
        ++i;
    }
    auto const& url_token = css::token_at(rule.prelude, i);
    std::string url;
    if (auto value = url_token.url_value()) {
        url = std::move(*value);
    } else if (url_token.kind == css::kind_string) {
        url = url_token.text;
    } else {
        return;
    }
    std::string import_base_url(base_url);
    auto imported = context.container.load_import(url, import_base_url);
    std::span<CssToken const> media_tokens;
    if (i < rule.prelude.size()) {
        media_tokens = std::span<CssToken const>(rule.prelude).subspan(i + 1);
    }
    auto list = media_query::parse_media_query_list(media_tokens, media_parse_context(context));
    auto import_media = nested_media_context(media, std::move(list));
    // NOTE: the loader bounds import chains; both containers of this system import nothing.
    record_media_context(context, import_media);
    auto* outer_base_url = parse.base_url;
    parse.base_url = keep_base_url(*parse.selector_parser.arena, import_base_url);
    parse_bytes(sheet, imported, import_base_url, parse, import_media, ImportsAllowed::Yes);
    parse.base_url = outer_base_url;
}

// `block_pending`: the rule's block is still to be read from `cursor` (its "{" is next).
void handle_style_rule(CssStyleSheet& sheet, css::CssRule& rule, css::CssTokenCursor& cursor, bool block_pending,
    std::string_view base_url, Parse& parse, MediaContext const& media, ImportsAllowed& imports_allowed)
{
    auto& context = parse.context;
    parse.selector_context = {};
    auto list = css::parse_selector_list(rule.prelude, css::SelectorListMode::StyleRule, parse.selector_parser);
    if (list.selectors.empty()) {
        if (block_pending) {
            cursor.skip();
            (void)css::consume_simple_block(cursor, css::delim_open_brace);
        }
        return;
    }
    // 1. and 2. The declarations, shared by every selector of the rule.
    // OPTIMIZATION: the prelude is packed before the block is read, and its tokens go at
    // once, while their storage is most likely the last the parse cut.
    auto prelude = rule.prelude_source ? css::PackedTokens::from_source(*rule.prelude_source, rule.prelude.size())
                                       : css::PackedTokens(rule.prelude);
    {
        auto dropped = std::move(rule.prelude);
    }
    auto& target = parse.declarations;
    target.start();
    if (block_pending) {
        // OPTIMIZATION: read straight from the cursor, without building the block first.
        css::parse_declaration_block_at(target, parse.names, cursor, base_url, &context.container);
    } else {
        css::parse_declaration_block(target, parse.names, std::move(rule.block.children), base_url, &context.container);
    }
    auto* arena = parse.selector_parser.arena.get();
    auto* rule_style = new (arena->allocate_record(sizeof(RuleStyle)))
        RuleStyle(std::move(prelude), parse.base_url, media.get(), sheet.sheet_tag);
    target.finish(rule_style->style, css::TokenAllocator<style::Style::Entry>(arena));
    rule_style->written_hash = target.written_hash();
    rule_style->note_merge_reach();
    if (rule_style->holds_storage()) {
        sheet.records.keep_rule(rule_style);
    }
    if (media && media.get() != parse.kept_media) {
        sheet.records.keep_media(media);
        parse.kept_media = media.get();
    }
    // 3. Bind every selector.
    for (auto* node : list.selectors) {
        node->style = rule_style;
        node->compute_specificity();
        node->order = static_cast<std::int32_t>(static_cast<std::uint32_t>(sheet.selectors.size()));
        node->in_layer = sheet.layer_depth > 0 ? 1 : 0;
        sheet.selectors.push_back(node);
    }
    // 4. No "@import" after a style rule.
    imports_allowed = ImportsAllowed::No;
}

void parse_rules(CssStyleSheet& sheet, css::CssTokenCursor& cursor, std::string_view base_url, Parse& parse,
    MediaContext const& media, ImportsAllowed imports_allowed)
{
    auto& context = parse.context;
    // The list is consumed with `top_level` as `imports_allowed` was on entry.
    auto top_level = imports_allowed == ImportsAllowed::Yes ? css::TopLevel::Yes : css::TopLevel::No;
    // 4. The rules in order. OPTIMIZATION: each rule is handled as soon as it is consumed;
    // handling never changes how later rules are consumed, so the order is the same.
    bool block_pending = false;
    while (auto next = css::consume_next_rule_head(cursor, top_level, block_pending)) {
        auto& rule = *next;
        if (!rule.is_at_rule) {
            handle_style_rule(sheet, rule, cursor, block_pending, base_url, parse, media, imports_allowed);
            continue;
        }
        // A block still to be read is consumed as it stands wherever its contents are not
        // parsed as rules (it has no effect there).
        auto consume_block = [&] {
            if (block_pending) {
                cursor.skip();
                rule.block = css::consume_simple_block(cursor, css::delim_open_brace);
                block_pending = false;
            }
        };
        auto name = css::ascii_lowercase(rule.name);
        if (!context.container.filter_at_rule(name)) {
            consume_block();
            continue;
        }
        auto id = parse.names.intern(name);
        bool has_block = block_pending || rule.block.kind == css::kind_brace_block;
        // The block's contents as rules, with `imports_allowed` false.
        auto parse_block = [&](MediaContext const& block_media) {
            if (block_pending) {
                parse_rules_in_block(sheet, cursor, base_url, parse, block_media);
                block_pending = false;
            } else {
                parse_rules(sheet, std::move(rule.block.children), base_url, parse, block_media, ImportsAllowed::No);
            }
        };
        if (id == at_supports) {
            if (!has_block) {
                continue;
            }
            // OPTIMIZATION: the rule parser leaves the prelude as component values already
            // (consuming them again would give them back unchanged).
            auto prelude = std::move(rule.prelude);
            std::size_t position = 0;
            bool holds = false;
            if (parse_supports_condition(prelude, position, holds, context) && only_whitespace_from(prelude, position)
                && holds) {
                record_media_context(context, media);
                parse_block(media);
            } else {
                consume_block();
            }
            imports_allowed = ImportsAllowed::No;
        } else if (id == at_import) {
            consume_block();
            if (imports_allowed == ImportsAllowed::Yes) {
                handle_import(sheet, rule, base_url, parse, media);
            }
        } else if (id == at_media) {
            if (!has_block) {
                continue;
            }
            // The prelude is not needed after this.
            auto list = media_query::parse_media_query_list(std::move(rule.prelude), media_parse_context(context));
            auto block_media = nested_media_context(media, std::move(list));
            record_media_context(context, block_media);
            parse_block(block_media);
            imports_allowed = ImportsAllowed::No;
        } else if (id == at_layer) {
            if (!has_block) {
                continue;
            }
            auto deeper = base::checked_add(sheet.layer_depth, std::int32_t(1));
            BASE_CHECK(deeper.has_value());
            sheet.layer_depth = *deeper;
            record_media_context(context, media);
            parse_block(media);
            sheet.layer_depth -= 1;
            imports_allowed = ImportsAllowed::No;
        } else {
            consume_block();
        }
        // Every other at-rule, "@charset" included, is ignored.
    }
}

void parse_rules_in_block(CssStyleSheet& sheet, css::CssTokenCursor& cursor, std::string_view base_url, Parse& parse,
    MediaContext const& media)
{
    // The "{" itself.
    cursor.skip();
    if (cursor.open_blocks >= css::max_open_blocks) {
        // The block comes out empty, so it holds no rule.
        (void)css::consume_simple_block(cursor, css::delim_open_brace);
        return;
    }
    // The block's contents end at its "}" (the fence), at an end marker or at the end.
    ++cursor.open_blocks;
    auto outer_fence = cursor.fence();
    cursor.set_fence(cursor.open_blocks);
    parse_rules(sheet, cursor, base_url, parse, media, ImportsAllowed::No);
    cursor.set_fence(outer_fence);
    // The closer or the end marker; neither is left for the rules after the block.
    // OPTIMIZATION: a "}" left unread is skipped as its byte.
    auto* tokenizer = cursor.direct_tokenizer();
    if ((tokenizer && tokenizer->next_byte() == '}') || !cursor.at_end()) {
        cursor.skip();
    }
    --cursor.open_blocks;
}

}

void RuleStyle::note_merge_reach()
{
    // The two counter properties are neighbours among the property ids: one compare finds
    // either.
    static_assert(property_counter_increment == property_counter_reset + 1);
    // OPTIMIZATION: one pass over the declarations for all three answers.
    auto const& properties = style.properties;
    bool important = false;
    bool counters = false;
    // In id order, and in strictly increasing id order.
    bool sorted = true;
    bool increasing = true;
    std::int64_t most_order = 0;
    for (std::size_t j = 0; j < properties.size(); ++j) {
        important = important || properties[j].second.important != 0;
        if (j > 0 && properties[j].first <= properties[j - 1].first) {
            increasing = false;
            sorted = sorted && properties[j].first == properties[j - 1].first;
        }
        counters = counters || properties[j].first - property_counter_reset <= 1;
        most_order = std::max<std::int64_t>(most_order, properties[j].second.order);
    }
    m_holds_important = important ? 1 : 0;
    // `find_property` searches by halves, which finds exactly the ids present only in id
    // order.
    set_touches_counters(sorted ? counters
                                : (style.find_property(property_counter_reset) != nullptr
                                    || style.find_property(property_counter_increment) != nullptr));
    m_merge_reach = style.order_counter < 0 || !increasing || counters
        ? -1
        : std::int64_t(properties.size()) + style.order_counter + most_order;
    m_batch_reach = static_cast<std::int32_t>(m_merge_reach < 0 || !below_batch_limit(style)
            ? batch_reach_refused
            : std::min(m_merge_reach, batch_reach_refused));
}

SheetRecords& SheetRecords::operator=(SheetRecords&& other) noexcept
{
    if (this != &other) {
        clear();
        m_arenas = std::move(other.m_arenas);
        m_rules = std::move(other.m_rules);
        m_media = std::move(other.m_media);
    }
    return *this;
}

void SheetRecords::keep_arena(css::TokenArena* arena)
{
    if (arena && (m_arenas.empty() || m_arenas.back().get() != arena)) {
        m_arenas.emplace_back(arena);
    }
}

void SheetRecords::clear()
{
    // The rules first: their packed lists hold references to the arenas.
    for (auto* rule : m_rules) {
        rule->~RuleStyle();
    }
    m_rules.clear();
    m_media.clear();
    m_arenas.clear();
}

MediaContexts::Borrow::Borrow(MediaContexts& owner)
    : m_owner(owner)
{
    BASE_CHECK(!m_owner.m_borrowed);
    m_owner.m_borrowed = true;
}

MediaContexts::Borrow::~Borrow() { m_owner.m_borrowed = false; }

void parse_style_sheet(CssStyleSheet& sheet, StyleSheetInput input, std::string_view base_url,
    StyleSheetContext& context, std::shared_ptr<media_query::MediaQueryListList const> media,
    ImportsAllowed imports_allowed)
{
    // Lists built by the parse share one arena, freed with the last of them.
    css::TokenArenaScope arena;
    // 1. Record the media context.
    record_media_context(context, media);
    sheet.records.keep_arena(css::current_kept_arena());
    // 2. and 3. Tokens and rules.
    Parse parse(context, base_url);
    if (auto const* bytes = std::get_if<std::string_view>(&input)) {
        parse_bytes(sheet, *bytes, base_url, parse, media, imports_allowed);
        return;
    }
    auto tokens = std::get<std::span<CssToken const>>(input);
    parse_rules(sheet, css::clone_css_tokens(tokens), base_url, parse, media, imports_allowed);
}

}
