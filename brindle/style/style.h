#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "base/heap_optional.h"
#include "brindle/css/css_token.h"
#include "brindle/css/declaration_target.h"
#include "brindle/css/document_container.h"
#include "brindle/css/packed_tokens.h"
#include "brindle/css/token_arena.h"
#include "brindle/css_length/css_length.h"
#include "brindle/style/property_value.h"
#include "brindle/web_color/web_color.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::style {

using css::AnyValue;

// The declared-style record that declarations are parsed into.
struct Style {
    // While set, the raw-token copy of some properties is not stored.
    std::uint8_t skip_raw_copies { 0 };
    // While set, `add_property` appends to `properties`, which then neither ascend nor
    // hold each property once (for `SheetDeclarations`, which puts them in order).
    std::uint8_t appends_only { 0 };
    // Set once var() values were resolved into the style: its values still depend on the
    // custom properties in force, though no declaration holds `has_var` any more.
    std::uint8_t var_resolved { 0 };
    // Set whenever a declaration that reads the ancestors' values (`reads_ancestors`) is
    // stored, and never cleared by a removal: while 0, no declaration of the style reads them.
    std::uint8_t ancestor_values { 0 };

    using Entry = std::pair<std::uint32_t, PropertyDeclaration>;
    // The typed declarations by ascending property id. On the heap, except those of a
    // style-sheet rule, which live in the sheet's kept arena.
    std::vector<Entry, css::TokenAllocator<Entry>> properties;
    // Raised for every declaration the map stores; the stored `order` is its new value.
    std::int32_t order_counter { 0 };
    // Off (absent) in a new style; when on, every `add_property` is appended.
    // Out of line: styles are many and logs rare.
    base::HeapOptional<std::vector<StyleLogEntry>> declaration_log;

    // 1 for a declaration holding var(), which reads the ancestors' custom properties, or a
    // value that names the parent's (inherit, a CSS-wide keyword); else 0.
    static std::uint8_t reads_ancestors(PropertyDeclaration const& declaration)
    {
        auto const tag = declaration.value.tag();
        return static_cast<std::uint8_t>(
            declaration.has_var != 0 || tag == PropertyValue::Tag::Inherit || tag == PropertyValue::Tag::CssWide);
    }

    // Stores `declaration` under `property`, unless an important one is stored there and
    // this one is not; a stored one is replaced and its order renewed. Logged first when
    // the log is on, whether stored or not.
    void add_property(std::uint32_t property, PropertyDeclaration declaration);
    // `add_property` under each longhand of `property` (`shorthand_longhands`), with a copy
    // of the value each, or under `property` itself when it has none.
    void add_property_expanded(std::uint32_t property, PropertyDeclaration declaration);
    // The stored declaration of `property`, or null.
    PropertyDeclaration const* find_property(std::uint32_t property) const;
    // Copies every field of `other` but its declarations, which stay as they are.
    void assign_all_but_properties(Style const& other);

    // The property parsers that store into the style (`parse_css_declarations` calls them).
    // Each reads component values without whitespace tokens and stores nothing for a value
    // that does not fit; `important` goes to every declaration stored.

    // One token as a length of `allowed_kinds` or one of `keywords`.
    void add_length_property(std::uint32_t property, css::CssToken const& token, std::uint32_t allowed_kinds,
        std::span<std::string_view const> keywords, bool important);
    // One to four values onto the four ids from `first` (top, right, bottom, left; or the
    // corners from top-left): the second defaults to the first, the third to the first, the
    // fourth to the second. An empty list stores nothing.
    void add_box_lengths(std::uint32_t first, std::span<css_length::CssLength const> lengths, bool important);
    void add_box_border_styles(std::span<std::uint32_t const> styles, bool important);
    void add_box_border_colors(std::span<web_color::ColorValue const> colors, bool important);
    // "border": one border value onto the widths, styles and colours of all four sides.
    void add_border_shorthand(string_id::DocumentNames& names, std::span<css::CssToken const> tokens, bool important,
        css::DocumentContainer* container);
    // "border-radius": horizontal radii, then after a "/" vertical ones.
    void add_border_radius(std::span<css::CssToken const> tokens, bool important);
    // "list-style": type, position and image in any order, "none" standing for what is missing.
    void add_list_style_shorthand(std::span<css::CssToken const> tokens, std::string_view base_url, bool important);
    // "font": style, variant and weight, a size, a line height after "/", then the families;
    // or one of the system font words. Takes `value` over.
    void add_font_shorthand(css::CssTokenList value, bool important);
    // "text-decoration": colour, thickness, style and lines in any order.
    void add_text_decoration_shorthand(string_id::DocumentNames& names, std::span<css::CssToken const> tokens,
        bool important, css::DocumentContainer* container);
    // A colour, "currentcolor" or "auto" under text-decoration-color; whether it stored.
    bool add_text_decoration_color(
        string_id::DocumentNames& names, css::CssToken const& token, bool important, css::DocumentContainer* container);
    // The bit set of "underline" (1), "overline" (2) and "line-through" (4); always stores.
    void add_text_decoration_line(std::span<css::CssToken const> tokens, bool important);
    // "text-emphasis": the colour, and the other words as the style text.
    void add_text_emphasis_shorthand(string_id::DocumentNames& names, std::span<css::CssToken const> tokens,
        bool important, css::DocumentContainer* container);
    bool add_text_emphasis_color(
        string_id::DocumentNames& names, css::CssToken const& token, bool important, css::DocumentContainer* container);
    // The bit set of "under" (1), "left" (2) and "right" (4); always stores.
    void add_text_emphasis_position(std::span<css::CssToken const> tokens, bool important);
    // "flex": grow, shrink and basis.
    void add_flex_shorthand(string_id::DocumentNames& names, std::span<css::CssToken const> tokens, bool important);
    // "flex-flow": direction and wrap.
    void add_flex_flow(std::span<css::CssToken const> tokens, bool important);
    // An alignment value (keyword index, with the first/last and safe/unsafe bits) under
    // `property`; whether it stored.
    bool add_alignment(std::uint32_t property, std::span<css::CssToken const> tokens, bool important);
    // "grid" and "grid-template": rows and columns (and auto rows) as tokens.
    void add_grid_shorthand(std::uint32_t property, std::span<css::CssToken const> tokens, bool important);
};

// OPTIMIZATION: field by field, not by a copy of the whole style with the list lent out
// and back: a shared declared style's fields are taken so by the element that writes a new
// list over them, and moving the list twice cost more than the copy.
inline void Style::assign_all_but_properties(Style const& other)
{
    // Bound by name, so that a field added to the style stops the build here until it is
    // copied too.
    auto const& [skip, appends, resolved, ancestors, list, counter, log] = other;
    static_cast<void>(list);
    skip_raw_copies = skip;
    appends_only = appends;
    var_resolved = resolved;
    ancestor_values = ancestors;
    order_counter = counter;
    declaration_log = log;
}

// Parses one declaration into typed values of `style`: `property_id` is the interned name,
// `value` (taken over) its component values without whitespace and "!important". A raw twin
// copy is stored beside the properties that have one; a value with var() is stored as
// tokens for the cascade; viewport units (against `container`'s media features), env(),
// foldable calc() and color-mix() are resolved first; "inherit", "initial", "unset" and
// "revert" are stored as such; everything else goes to the property's parser. A value that
// does not fit stores nothing. `base_url` is stored beside list-style images. `container`
// (may be null) also resolves colour names.
void parse_css_declarations(Style& style, string_id::DocumentNames& names, std::uint32_t property_id,
    css::CssTokenList&& value, std::string_view base_url, bool important, css::DocumentContainer* container);

// Whether a custom property's value may be stored: no bad string or bad URL, no ")", "]" or
// "}" anywhere, no "!" or ";" at the top level, and no empty function or block.
bool is_valid_custom_value(std::span<css::CssToken const> tokens);

// What a style sheet's declaration blocks are read into, one rule's block at a time: every
// declaration whose value is well-formed CSS goes to `parse_css_declarations` as it is
// read; `finish` stores what the block gave in the rule's style. The style equals that of
// `add_property`, in the block's order, of what each declaration stores in a style of its
// own, taken in ascending property order.
// OPTIMIZATION: the parsed values are appended to one list that every rule reuses and
// moved once, into the rule's style, in the order of one sort; the scratch lists are
// reused too, so typing a rule allocates nothing but its style's list.
// Whether a sheet's declarations are remembered by how they are written (`SheetDeclarations`):
// not at all, each declaration alone, or also whole blocks.
enum class RememberWritten : std::uint8_t { No, Declarations, Yes };

// OPTIMIZATION: a declaration met a second time as it was written (the same name and value
// bytes, the same blocks open and raw copies on or off) is remembered: what it stored, and
// the tokens the container's filter was given; a third one and later take those again
// without their value being read (`take_written`). Between `forget_written` calls the base
// URL, the container and the names table stay the same, so the same bytes type the same way.
// A block whose every declaration was taken so is remembered too, by its bytes: a block
// met again as it was written takes what those declarations gave at once, without its
// declarations being found one by one (`take_written_block`).
class SheetDeclarations final : public css::DeclarationTarget {
public:
    // `remember` off: every value is read and typed.
    explicit SheetDeclarations(string_id::DocumentNames& names, RememberWritten remember = RememberWritten::Yes)
        : m_names(names)
        , m_remember(remember != RememberWritten::No)
        , m_remember_blocks(remember == RememberWritten::Yes)
    {
        m_parsed.appends_only = 1;
    }
    // Before each rule's block.
    void start();
    std::uint8_t& skip_raw_copies() override { return m_parsed.skip_raw_copies; }
    void add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view base_url, bool important,
        css::DocumentContainer* filtering_container, AnyValue any_value, css::TokenSource const* source) override;
    std::size_t take_written(std::string_view name, std::string_view text, std::int32_t open_blocks,
        css::DocumentContainer* filtering_container) override;
    void note_written(std::string_view name, std::string_view value_text, std::int32_t open_blocks) override;
    std::size_t take_written_block(
        std::string_view text, std::int32_t open_blocks, css::DocumentContainer* filtering_container) override;
    void note_written_block(std::string_view contents, std::int32_t open_blocks) override;
    // Forgets every declaration remembered: before the text they were read from goes, and
    // where the base URL changes.
    void forget_written();
    // Stores the block's values into `style` (new), its list drawn from `allocator`.
    void finish(Style& style, css::TokenAllocator<Style::Entry> const& allocator);
    // A hash of the block's declarations as written (ids, importance, value bytes): equal
    // blocks give equal hashes.
    std::uint64_t written_hash() const { return m_hash; }

private:
    // A declaration as written (its name and value views of the text being read), and once
    // met again what it stored.
    struct Remembered {
        // Where its name and then its value's bytes lie in `m_written_bytes`.
        std::size_t offset { 0 };
        std::uint32_t name_size { 0 };
        std::uint32_t value_size { 0 };
        std::int32_t open_blocks { 0 };
        std::uint8_t skip_raw_copies { 0 };
        // Whether `entries` and the rest hold what it stored.
        bool ready { false };
        bool important { false };
        // Its hashed bytes are its value's bytes (else `hashed`, its packed tokens).
        bool hashed_as_written { false };
        std::uint32_t property { 0 };
        std::string hashed;
        // What the container's filter was given.
        css::CssTokenList tokens;
        std::vector<Style::Entry> entries;
        // The turns (as `m_turn` holds them) of the entries the style takes, in turn: made
        // once, so that taking the declaration again appends them as they are.
        std::vector<std::uint64_t> turns;
    };
    static std::uint64_t written_key(
        std::string_view name, std::string_view value_text, std::int32_t open_blocks, std::uint8_t skip_raw_copies);
    // The index in `m_remembered` of the declaration of that key and those bytes, if any.
    std::optional<std::uint32_t> find_written(std::uint64_t key, std::string_view name, std::string_view value_text,
        std::int32_t open_blocks, std::uint8_t skip_raw_copies) const;
    // The turns of the entries from `start` on, which one declaration stored.
    void push_turns(std::size_t start);
    // What `add_declaration` did with the value of the remembered declaration `index`, as
    // `take_written` does it again after the filter kept it.
    void take_remembered(std::uint32_t index, std::string_view value_text);
    // The name and value bytes of a remembered declaration.
    std::string_view written_name(Remembered const& remembered) const
    {
        return std::string_view(m_written_bytes).substr(remembered.offset, remembered.name_size);
    }
    std::string_view written_value(Remembered const& remembered) const
    {
        return std::string_view(m_written_bytes)
            .substr(remembered.offset + remembered.name_size, remembered.value_size);
    }

    // A block whose every declaration was taken as remembered: its bytes, the declarations
    // it took, and what the block then held.
    struct RememberedBlock {
        // Where its bytes lie in `m_block_bytes`.
        std::size_t offset { 0 };
        std::uint32_t size { 0 };
        std::int32_t open_blocks { 0 };
        std::uint8_t skip_raw_copies { 0 };
        // `m_hash` after the block.
        std::uint64_t hash { 0 };
        // Its declarations' indices in `m_remembered` (in `m_block_taken`) and its turns
        // (in `m_block_turns`), each from where it starts.
        std::uint32_t first_taken { 0 };
        std::uint32_t taken_count { 0 };
        std::uint32_t first_turn { 0 };
        std::uint32_t turn_count { 0 };
        // Whether a new style was finished from the block taken whole; then what it held (in
        // `m_block_finished`), its order counter and its ancestor mark.
        bool finished { false };
        std::uint32_t first_finished { 0 };
        std::uint32_t finished_count { 0 };
        std::uint8_t ancestor_values { 0 };
        std::int32_t order_counter { 0 };
    };
    // `finish` of the turns gathered.
    void finish_turns(Style& style, css::TokenAllocator<Style::Entry> const& allocator);
    // `finish` of a block taken whole from the style it was first finished into, if that
    // is kept (else it marks the block for `keep_finished`).
    bool take_finished(Style& style, css::TokenAllocator<Style::Entry> const& allocator);
    void keep_finished(Style const& style);
    std::vector<RememberedBlock> m_blocks;
    absl::flat_hash_map<std::uint64_t, std::uint32_t> m_blocks_by_key;
    std::string m_block_bytes;
    std::vector<std::uint32_t> m_block_taken;
    std::vector<std::uint64_t> m_block_turns;
    std::vector<Style::Entry> m_block_finished;
    // The block `take_written_block` took whole into the rule being read, if any.
    std::optional<std::uint32_t> m_whole_block;
    // The block whose style `finish` is finishing to be kept.
    std::optional<std::uint32_t> m_keep_finished;
    // The remembered declarations the block being read took, in order, while nothing else
    // of it reached this target (else `m_only_taken` is off).
    std::vector<std::uint32_t> m_taken;
    bool m_only_taken { false };
    // Whether the filter kept each declaration of a block met again.
    std::vector<std::uint8_t> m_kept;
    // The key of the contents `take_written_block` was last offered, and their size, for
    // `note_written_block` of the same contents.
    std::uint64_t m_offered_key { 0 };
    std::size_t m_offered_size { 0 };
    // Blocks offered and taken since `forget_written`: a sheet whose blocks seldom repeat
    // stops being offered them.
    std::uint32_t m_blocks_offered { 0 };
    std::uint32_t m_blocks_taken { 0 };

    Style m_parsed;
    string_id::DocumentNames& m_names;
    bool m_remember;
    bool m_remember_blocks;
    std::vector<Remembered> m_remembered;
    absl::flat_hash_map<std::uint64_t, std::uint32_t> m_remembered_by_key;
    std::string m_written_bytes;
    // The declaration `note_written` found met once, for the `add_declaration` that follows.
    std::optional<std::uint32_t> m_noted;
    // Marks a turn of a remembered entry: the rest is the declaration's index in
    // `m_remembered`, then (in the low `replayed_entry_bits`) the entry's among its entries.
    static constexpr std::uint32_t replayed_turn = std::uint32_t { 1 } << 31;
    static constexpr std::uint32_t replayed_entry_bits = 8;
    // The entries that the style takes, in turn: of `m_parsed`, or remembered ones, each
    // with its property id in the high word, so that ordering them reads no entry.
    std::vector<std::uint64_t> m_turn;
    static std::uint32_t turn_index(std::uint64_t turn) { return static_cast<std::uint32_t>(turn); }
    // The order each turn is stored with.
    std::vector<std::uint32_t> m_orders;
    // Property id, then position or turn: the sort keys.
    std::vector<std::uint64_t> m_keys;
    std::vector<std::uint8_t> m_refused;
    std::uint64_t m_hash { 0 };
};

// A `Style` as what a declaration block is parsed into by property: every declaration goes
// to `parse_css_declarations` (with the container whose filter it passed), so only what a
// property's parser accepts is stored.
class TypedStyleDeclarations final : public css::DeclarationTarget {
public:
    TypedStyleDeclarations(Style& style, string_id::DocumentNames& names)
        : m_style(style)
        , m_names(names)
    {
    }
    std::uint8_t& skip_raw_copies() override { return m_style.skip_raw_copies; }
    void add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view base_url, bool important,
        css::DocumentContainer* filtering_container, AnyValue any_value, css::TokenSource const* source) override;

private:
    Style& m_style;
    string_id::DocumentNames& m_names;
};

}
