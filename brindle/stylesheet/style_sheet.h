#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/css/packed_tokens.h"
#include "brindle/css/selector.h"
#include "brindle/css/selector_parser.h"
#include "brindle/css_length/css_length.h"
#include "brindle/media_query/media_query.h"
#include "brindle/style/style.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::stylesheet {

// The property ids a batch of many rules' declarations is merged by in one table.
inline constexpr std::uint32_t batch_id_limit = 4096;
// A batch figure past any batch: the ids and orders of a batch stay far below it.
inline constexpr std::int64_t batch_reach_refused = INT32_MAX / 2;
// Whether every property id of `style` is below `batch_id_limit`.
inline bool below_batch_limit(style::Style const& style)
{
    return style.properties.empty() || style.properties.back().first < batch_id_limit;
}

// The declarations of one style rule, shared by all of its selectors: a record of the
// parse's kept arena.
class RuleStyle {
public:
    RuleStyle(css::PackedTokens prelude, std::string_view const* base_url, media_query::MediaQueryListList const* media,
        std::uint32_t sheet_tag)
        : prelude(std::move(prelude))
        , media(media)
        , m_base_url(base_url)
        , sheet_tag(sheet_tag)
    {
    }
    RuleStyle(RuleStyle const&) = delete;
    RuleStyle& operator=(RuleStyle const&) = delete;

    std::string_view base_url() const { return *m_base_url; }
    // Whether the rule holds storage of its own, so that it must be destroyed before its
    // arena goes.
    bool holds_storage() const { return !prelude.is_inline() || !style.properties.empty(); }
    // Whether the style declares counter-reset or counter-increment.
    bool touches_counters() const { return m_touches_counters != 0; }
    void set_touches_counters(bool touches) { m_touches_counters = touches ? 1 : 0; }
    // How far merging the declarations into a style can move its order counter: their
    // count, plus the rule's own counter, plus the largest order among them. -1 when they
    // cannot be merged by id in one pass: out of id order, a counter property among them,
    // or a negative counter. Made by `note_merge_reach` once the declarations are parsed;
    // nothing writes them after (selectors hold the rule as `const`).
    std::int64_t merge_reach() const { return m_merge_reach; }
    // `merge_reach` as a batch of many rules sums it: at most `batch_reach_refused`, and
    // that where the declarations cannot be merged by id in one pass or one id is at or
    // past `batch_id_limit`. Made by `note_merge_reach` too.
    std::int64_t batch_reach() const { return m_batch_reach; }
    // Whether one of the declarations is important; made by `note_merge_reach` too.
    bool holds_important() const { return m_holds_important != 0; }
    // Makes `merge_reach`, `batch_reach`, `holds_important` and `touches_counters` from the
    // parsed declarations.
    void note_merge_reach();

    // The rule's prelude as the rule parser left it (component values, whitespace
    // included), packed (`prelude.unpack()` gives the tokens back).
    css::PackedTokens prelude;
    // The media context of the rule's selectors (kept alive by the sheet); null for none.
    media_query::MediaQueryListList const* media;
    // The typed declarations of the rule's block.
    style::Style style;
    // A hash of the block's declarations as written (`SheetDeclarations::written_hash`).
    std::uint64_t written_hash { 0 };

private:
    // A record of the same arena, shared by the rules of one base URL.
    std::string_view const* m_base_url;
    std::uint8_t m_touches_counters { 0 };
    std::uint8_t m_holds_important { 1 };
    std::int32_t m_batch_reach { batch_reach_refused };
    std::int64_t m_merge_reach { -1 };

public:
    // The owner's tag word of the sheet the rule was appended to.
    std::uint32_t sheet_tag;
};

// What the records of a sheet need kept alive: the arenas of its parses, the rules whose
// packed lists hold storage and the media contexts its selectors name.
class SheetRecords {
public:
    SheetRecords() = default;
    SheetRecords(SheetRecords&&) noexcept = default;
    SheetRecords& operator=(SheetRecords&& other) noexcept;
    ~SheetRecords() { clear(); }

    void keep_arena(css::TokenArena* arena);
    // `rule` is destroyed with the sheet.
    void keep_rule(RuleStyle* rule) { m_rules.push_back(rule); }
    void keep_media(std::shared_ptr<media_query::MediaQueryListList const> media)
    {
        m_media.push_back(std::move(media));
    }

private:
    void clear();

    std::vector<css::TokenArenaReference> m_arenas;
    std::vector<RuleStyle*> m_rules;
    std::vector<std::shared_ptr<media_query::MediaQueryListList const>> m_media;
};

// What a style sheet parse appends to.
struct CssStyleSheet {
    // Rightmost nodes of selector chains, in the order they were appended.
    std::vector<css::Selector*> selectors;
    // "@layer" blocks being parsed at the moment.
    std::int32_t layer_depth { 0 };
    // The owner's tag word, copied into every selector.
    std::uint32_t sheet_tag { 0 };
    // Keeps alive what the selectors point to.
    SheetRecords records;
};

// Every media context a parse used, for the document to evaluate later. Taking the list
// while it is taken is a broken invariant.
class MediaContexts {
public:
    class Borrow {
    public:
        explicit Borrow(MediaContexts& owner);
        ~Borrow();
        Borrow(Borrow const&) = delete;
        Borrow& operator=(Borrow const&) = delete;
        std::vector<std::shared_ptr<media_query::MediaQueryListList const>>& list() { return m_owner.m_list; }

    private:
        MediaContexts& m_owner;
    };

    Borrow borrow() { return Borrow(*this); }
    std::size_t size() const { return m_list.size(); }
    std::shared_ptr<media_query::MediaQueryListList const> const& at(std::size_t i) const { return m_list.at(i); }

private:
    std::vector<std::shared_ptr<media_query::MediaQueryListList const>> m_list;
    bool m_borrowed { false };
};

// One per call of the document's add-sheet operation; passed down unchanged.
struct StyleSheetContext {
    string_id::DocumentNames& table;
    css::DocumentContainer& container;
    // The root element's font-size length; nothing when the document has no root element.
    std::optional<css_length::CssLength> root_font_size;
    css::DocumentMode quirks { css::DocumentMode::NoQuirks };
    float viewport_width { 0 };
    float viewport_height { 0 };
    MediaContexts media_contexts;
    // Whether declarations met again as written take what they stored before instead of
    // being read and typed again (the same either way; off for tests that compare).
    style::RememberWritten remember_written { style::RememberWritten::Yes };
};

// A style sheet as CSS bytes in any handled encoding, or as tokens (copied, not changed).
using StyleSheetInput = std::variant<std::string_view, std::span<css::CssToken const>>;

// Whether "@import" rules are still accepted.
enum class ImportsAllowed { No, Yes };

// Parses a style sheet and appends its selectors, bound to their rules' declarations,
// media contexts, source order and layer flag. Never fails.
void parse_style_sheet(CssStyleSheet& sheet, StyleSheetInput input, std::string_view base_url,
    StyleSheetContext& context, std::shared_ptr<media_query::MediaQueryListList const> media,
    ImportsAllowed imports_allowed);

// Decodes style-sheet bytes by their byte-order mark as UTF-8, UTF-16BE or UTF-16LE,
// else as UTF-8 (WHATWG Encoding, decode), errors becoming U+FFFD.
std::string decode_style_sheet_bytes(std::string_view bytes);

// True when `decode_style_sheet_bytes` gives `bytes` back unchanged: they hold no
// byte-order mark and are valid UTF-8. Lets a parse skip the decoded copy.
bool decodes_to_itself(std::string_view bytes);

// Reads a supports condition at `position` over component values (whitespace present);
// on success `result` holds its value and `position` is just past the last token used.
bool parse_supports_condition(
    std::span<css::CssToken const> tokens, std::size_t& position, bool& result, StyleSheetContext& context);

// Decides one component value of a supports condition.
bool parse_supports_in_parens(css::CssToken const& token, bool& result, StyleSheetContext& context);

// Skips whitespace tokens to the next other token and gives its lowercased identifier
// text, or an empty text; `position` stays on that token.
std::string read_supports_keyword(std::span<css::CssToken const> tokens, std::size_t& position);

}
