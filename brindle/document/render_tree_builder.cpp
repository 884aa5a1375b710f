// Render-tree construction: one item per element by its display, the anonymous boxes that
// the CSS table structure needs, then the initialisation that re-makes every block
// container around its block-level or inline content.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "base/check.h"
#include "brindle/css/css_text.h"
#include "brindle/css_length/css_length.h"
#include "brindle/document/document.h"
#include "brindle/document/style_pass.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/style/style.h"
#include "platform/memory.h"

namespace brindle::document {

namespace {

using render_item::Edges;
using render_item::RenderItemArena;
namespace ri = render_item;
using element::DisplayCode;
using string_id::builtin_id;

// Item chains deeper than this are not built: 128 element levels, each deepened by at
// most four anonymous boxes.
constexpr int item_depth_limit = 640;

constexpr std::uint32_t display_table_caption = 7;
constexpr std::uint32_t display_table_column = 9;
constexpr std::uint32_t display_table_column_group = 10;
constexpr std::uint32_t display_table_footer_group = 11;
constexpr std::uint32_t display_table_header_group = 12;
constexpr std::uint32_t display_table_row = 13;
constexpr std::uint32_t display_table_row_group = 14;
constexpr std::uint32_t display_flex = 16;
constexpr std::uint32_t display_inline_flex = 17;
constexpr std::uint32_t display_grid = 18;
constexpr std::uint32_t display_inline_grid = 19;

// The display that construction reads: text records are inline text, comments and CDATA
// nothing.
std::uint32_t display_of(ElementRecord const& record)
{
    if (record.kind == element::kind_text || record.kind == element::kind_space) {
        return element::display_inline_text;
    }
    if (record.kind == element::kind_comment || record.kind == element::kind_cdata) {
        return element::display_none;
    }
    return record.computed_style->display;
}

// The font size in px: 0 for a keyword, a calc() tree evaluated without a base.
float font_size_px(element::ComputedStyle const& style)
{
    css_length::CssLength const& size = style.font_size;
    if (size.predefined) {
        return 0;
    }
    if (size.calc) {
        float const value = css_length::CssLength::to_px(*size.calc, 0, nullptr);
        return std::isfinite(value) ? value : 0;
    }
    return size.value;
}

bool is_table_display(std::uint32_t display)
{
    return display == element::display_inline_table || display == element::display_table
        || (display >= display_table_caption && display <= display_table_row_group);
}

constexpr bool is_inline_level(std::uint32_t display)
{
    return display == element::display_inline || display == element::display_inline_block
        || display == element::display_inline_table || display == element::display_inline_text
        || display == display_inline_flex || display == display_inline_grid;
}

constexpr bool is_block_level(std::uint32_t display)
{
    return display == element::display_block || display == element::display_list_item
        || display == element::display_table || display == display_flex || display == display_grid;
}

constexpr std::optional<std::uint8_t> kind_for_display(std::uint32_t display)
{
    switch (display) {
    case element::display_block:
    case element::display_inline_block:
    case element::display_list_item:
    case display_table_caption:
    case element::display_table_cell:
        return ri::kind_block;
    case element::display_inline:
        return ri::kind_inline;
    case element::display_inline_text:
        return ri::kind_text;
    case element::display_table:
    case element::display_inline_table:
        return ri::kind_table;
    case display_table_column:
    case display_table_column_group:
    case display_table_header_group:
    case display_table_footer_group:
    case display_table_row_group:
        return ri::kind_table_group;
    case display_table_row:
        return ri::kind_table_row;
    case display_flex:
    case display_inline_flex:
        return ri::kind_flex;
    case display_grid:
    case display_inline_grid:
        return ri::kind_grid;
    default:
        return std::nullopt;
    }
}

// Whether `kind_for_display` gives `display` a kind, in two compares.
constexpr bool has_item_kind(std::uint32_t display)
{
    return display >= element::display_block && display <= display_inline_grid;
}
static_assert([] {
    for (std::uint32_t display = 0; display < 64; ++display) {
        if (has_item_kind(display) != kind_for_display(display).has_value()) {
            return false;
        }
    }
    return true;
}());

bool is_collapsible_space(ElementRecord const& record)
{
    std::uint32_t const white_space = record.computed_style->white_space;
    return record.kind == element::kind_space && (white_space == 0 || white_space == 1 || white_space == 3);
}

// What the item made of a child record is to the runs of a block that holds blocks, as
// `init_block` reads it: there is none, it is a member of a run of inline-level items, or
// it stands between runs.
enum class RunRole : std::uint8_t { NoItem, Member, Between };

// `RunRole` of the item a child record makes within the depth limit.
RunRole run_role(ElementRecord const& record)
{
    if (record.kind == element::kind_text || record.kind == element::kind_space) {
        return RunRole::Member;
    }
    std::uint32_t const display = display_of(record);
    // An image or an svg makes a replaced item whatever its display.
    if (record.kind != element::kind_image && record.kind != element::kind_svg && !has_item_kind(display)) {
        return RunRole::NoItem;
    }
    return is_inline_level(display) ? RunRole::Member : RunRole::Between;
}

// What the scan of a block's children in `init_block` reads of a child's record: whether
// the child is an inline (which may split around a block), another inline-level box, a
// block-level box in flow (which makes its parent a block container), or none of these.
// 0 stands for not known.
enum ChildRole : std::uint8_t {
    child_role_unknown = 0,
    child_role_inline,
    child_role_inline_level,
    child_role_in_flow_block,
    child_role_other,
};

// `child_role` by display, for a box that does not float.
constexpr auto child_roles_by_display = [] {
    std::array<std::uint8_t, 32> roles {};
    for (std::uint32_t display = 0; display < roles.size(); ++display) {
        roles[display] = display == element::display_inline ? child_role_inline
            : is_inline_level(display)                      ? child_role_inline_level
            : is_block_level(display)                       ? child_role_in_flow_block
                                                            : child_role_other;
    }
    return roles;
}();

// `child_role` of `record`, whose display is `display` (`display_of`).
// OPTIMIZATION: a look-up: the making of each element's item asks it.
[[gnu::always_inline]] inline std::uint8_t child_role(ElementRecord const& record, std::uint32_t display)
{
    std::uint8_t const role
        = display < child_roles_by_display.size() ? child_roles_by_display[display] : std::uint8_t { child_role_other };
    return role == child_role_in_flow_block && record.computed_style->float_ != 0 ? std::uint8_t { child_role_other }
                                                                                  : role;
}

std::uint8_t child_role(ElementRecord const& record) { return child_role(record, display_of(record)); }

// Whether the box's position keeps layouts out of the cache: the part of the test below that
// reads the style alone.
bool is_out_of_flow(element::ComputedStyle const& style)
{
    return style.position == element::position_absolute || style.position == element::position_fixed;
}

// Whether an initialised child keeps its parent's layout out of the cache: its own is kept
// out, or it is absolutely or fixed positioned.
bool blocks_parent_layout_cache(ri::RenderItem const& child, ElementRecord const& child_element)
{
    return child.no_layout_cache != 0 || is_out_of_flow(*child_element.computed_style);
}

// What a builder makes: the whole render tree, or items for a part of the document.
enum class BuildScope : std::uint8_t { WholeTree, Part };

class Builder {
public:
    Builder(Document& document, EngineContext& context, BuildScope scope = BuildScope::Part)
        : m_document(document)
        , m_context(context)
        , m_items(document.render.items)
        , m_note_words(scope == BuildScope::WholeTree && context.register_words_when_made != 0)
        , m_text_lists_empty(m_note_words && document.render.builds == 0 && document.render.items.items.empty())
        // Not in a rebuild: the old tree lets its anonymous records go only once the new one
        // is made, so that wrappers made with the items would take new ids, not the freed.
        , m_wrap_runs(m_note_words && context.wrap_runs_when_made != 0 && !document.render.root_item)
    {
        // A build that notes words notes nearly every slot it fills: its array by slot is
        // made at once at the arena's `slot_room`, not at its whole room when a word first
        // needs it.
        if (m_note_words) {
            m_made_runs.resize(m_items.slot_room());
        }
    }

    ~Builder() { flush_released(); }

    std::optional<RenderItemHandle> make_render_items(ElementId id, std::optional<RenderItemHandle> parent, int depth)
    {
        if (depth > item_depth_limit) {
            return std::nullopt;
        }
        ElementRecord& record = m_document.element(id);
        if (RenderItemHandle const made = make_items_of(id, record, display_of(record), parent, depth);
            made != no_item) {
            return made;
        }
        return std::nullopt;
    }
    void fix_up_tables();
    RenderItemHandle init_render_item(RenderItemHandle handle);
    void release(RenderItemHandle handle)
    {
        m_items.release_item(handle, m_released);
        flush_released();
    }

private:
    [[gnu::always_inline]] ElementRecord const& element_of(RenderItemHandle handle)
    {
        return m_document.element(m_items.item(handle).element);
    }
    std::uint32_t display_of_item(RenderItemHandle handle) { return display_of(element_of(handle)); }
    // The item of `kind` for `element`, with the notes of `m_made_runs` past the mark that
    // the making knew of it (`made_notes_of`; 0 for none).
    RenderItemHandle new_item(std::uint8_t kind, ElementId element, std::uint8_t made_notes = 0)
    {
        return new_item(kind, element, kept_item_lengths(), made_notes);
    }
    // `new_item` with its edges resolved against `converter`, which is `item_lengths()`.
    RenderItemHandle new_item(
        std::uint8_t kind, ElementId element, css_length::LengthConverter const& converter, std::uint8_t made_notes);
    struct ResolvedEdges;
    // The edges of an item whose style is `held`, from `m_edges` or resolved into it; the
    // reference lasts until the next call.
    ResolvedEdges const& resolve_edges(element::SharedStyle const& held, css_length::LengthConverter const& converter);
    // `resolve_edges` past a hit of `m_edges_by_record`: the other searches, and resolving.
    // OPTIMIZATION: out of line, so that the hit, which most items of a page make, is a few
    // loads in line with no registers saved.
    [[gnu::noinline]] ResolvedEdges const& resolve_edges_missed(
        element::SharedStyle const& held, css_length::LengthConverter const& converter);
    // Resolves the edges of the style `held` into `edges`, which then holds its record.
    void resolve_edges_into(
        ResolvedEdges& edges, element::SharedStyle const& held, css_length::LengthConverter const& converter);
    // The lengths the edges of new items resolve against: the viewport and the root's font size.
    css_length::LengthConverter item_lengths();
    // `item_lengths()`, read at the first call: making items changes neither the viewport
    // nor the root's style, and a builder makes no item across a restyle.
    // OPTIMIZATION: a page has a run of words per paragraph, inline box and list item,
    // each of which asked for the lengths again.
    [[gnu::always_inline]] css_length::LengthConverter const& kept_item_lengths()
    {
        if (!m_item_lengths) [[unlikely]] {
            keep_item_lengths();
        }
        return *m_item_lengths;
    }
    [[gnu::noinline]] void keep_item_lengths() { m_item_lengths = item_lengths(); }
    // Styles the run that the style pass left to the build (`LeftTextRuns`) where one starts
    // at the text record `children[at]`, before anything reads its records past their kind.
    void style_left_text(std::span<ElementId const> children, std::size_t at)
    {
        if (m_document.left_text_runs.is_first(children[at])) {
            style_left_text_run(m_document, m_context, children, at);
        }
    }
    // Makes a text item for each text record of the run that starts at `children[start]`
    // and appends them to `parent`'s children; returns where the run ends. Adds to
    // `m_made_words` what it made. `parent` is the item being made, live (its slot is read
    // without the handle's checks, here and in the calls below).
    // Out of line: its two callers make most items, and `new_item` stays inline in them.
    // Flattened: with its own road for one word beside `append_text_run`'s, g++ kept the
    // arena's making of a word's item (`new_text_items`) out of line for both.
    [[gnu::noinline, gnu::flatten]] std::size_t append_text_items(
        RenderItemHandle parent, std::span<ElementId const> children, std::size_t start);
    // `append_text_items` of a run of any length, past the road for one word.
    [[gnu::noinline]] std::size_t append_text_run(
        RenderItemHandle parent, std::span<ElementId const> children, std::size_t start);
    // What `append_text_run` does for `record`, the one text record of `word`, which ends
    // the list of `parent`'s children, when it takes it as usual: with `m_note_words` and no
    // freed slot, a record not counted whose list is empty and without a block. Returns the
    // word's note; with `Noted::No`, the note is neither written to `m_made_runs` nor added
    // to `m_made_words`, for a caller that takes it at once.
    enum class Noted : std::uint8_t { No, Yes };
    template<Noted noted>
    [[gnu::always_inline]] std::uint8_t append_last_word(
        RenderItemHandle parent, std::span<ElementId const, 1> word, ElementRecord& record);
    // Whether `record` is a word that `append_last_word` may take: with `m_note_words` and
    // no freed slot, a word or a space record not counted whose list is empty without a block.
    [[gnu::always_inline]] bool takes_last_word(ElementRecord const& record) const;
    // When `word` is such a word, makes its item the one child of `parent`, a block that
    // `make_children_wrapping_runs` makes, with the word's note taken into the block's mark
    // as `take_made_words` takes it, and returns true; else does nothing.
    // OPTIMIZATION: a page has a heading or a list item of one word per section: its note
    // is never written to be cleared again, and the list is made for the one entry.
    // Flattened, as `append_text_items`.
    [[gnu::noinline, gnu::flatten]] bool make_only_word(RenderItemHandle parent, std::span<ElementId const, 1> word);
    // What `append_text_items` made since this was last cleared: whether every item is a
    // word it noted in `m_made_runs` and made into a fresh slot (so that the slots follow
    // one another in making order), and then the words' notes, or'ed.
    // `make_children_wrapping_runs` clears it where a run starts, and marks it after the
    // making of a member that is not a word (which may make words of its own).
    // OPTIMIZATION: kept here, in place of the run's own state: the loop over the children
    // of every block pays nothing for it.
    struct MadeWords {
        bool noted_fresh { true };
        std::uint8_t notes { 0 };
    };
    MadeWords m_made_words;
    // Has each record of `words` take its reference to `made[k]`, the new item of the word
    // `words[k]`, whose style is `style`. With `m_note_words`, also does for each word
    // whose record's list is empty what `init_text_stretch` would (but for the parent and
    // the item's `no_layout_cache`, which the item is made with), and notes it in
    // `m_made_runs`.
    // Out of line, so that the larger caller's inlining leaves this loop's own.
    [[gnu::noinline]] void take_words(
        std::span<ElementId const> words, element::ComputedStyle const& style, RenderItemHandle const* made);
    // With `m_note_words` and while the arena has no freed slot: reads the stretch of text
    // records under `style` from `children[end]` on, as `append_text_items` reads it, and
    // does for each what `take_words` does for the item that `new_text_items` is to make of
    // it next, which takes the fresh slot `index` on; `note` is `word_note(style)`. Returns
    // where the stretch ends. Adds to `m_made_words` what it made.
    // Inlined into its one caller: a page has a stretch per run of words, and the call cost
    // more than the loop's own registers saved.
    // With `lists_empty`, every list it meets is taken as empty and without a block
    // (`m_text_lists_empty`).
    template<bool lists_empty>
    [[gnu::always_inline]] std::size_t take_fresh_words(std::span<ElementId const> children, std::size_t end,
        element::ComputedStyle const& style, std::uint8_t note, std::uint32_t index);
    // `append_text_run` from `children[start]`, where the run that the style pass left to the
    // build (`LeftTextRuns`) starts: with `m_text_lists_empty` (a first build, which is the
    // one runs are left to) and while the arena has no freed slot, styles each record of the run as its item is taken
    // (`take_left_words`), makes the items of the stretch under the run's style and returns where it ends. Else styles
    // the run at once and returns `start`, the rest left to the caller. OPTIMIZATION: styled before the walk that takes
    // their items, the records of a paragraph's text were walked twice.
    [[gnu::noinline]] std::size_t append_left_run(
        RenderItemHandle parent, std::span<ElementId const> children, std::size_t start);
    // What `take_fresh_words<true>` does for the records of the run of `styling`, each styled
    // as it comes (`LeftRunStyling`): their items take the fresh slots from `index` on, and
    // their note is `note`. Room for the notes is made.
    template<bool collapses, bool keeps_line_feeds>
    [[gnu::always_inline]] void take_left_words(LeftRunStyling const& styling, std::uint8_t note, std::uint32_t index);
    // What `take_fresh_words` does for a word whose record is counted or whose list is not
    // an empty one of its own room, which takes the slot `index` and has the note `note`.
    [[gnu::noinline]] void take_unusual_word(ElementRecord& record, std::uint32_t index, std::uint8_t note);
    // The note of a word's item of `style` (`m_made_runs`): what `init_text_stretch` notes
    // of the parent of each item of the style.
    static std::uint8_t word_note(element::ComputedStyle const& style)
    {
        std::uint8_t note = word_noted;
        note |= element::style_blocks_layout_cache(style) || is_out_of_flow(style) ? word_blocks_parent : 0;
        note |= style.position != element::position_static ? word_positioned : 0;
        return note;
    }
    ElementId create_anonymous_element(ElementId parent, std::string_view display_name);
    // Whether the inline `id` holds, as far as its items go, nothing that
    // `split_inline_around_block` splits around, and nothing that the table fix-ups change:
    // below it only text, inline boxes and images that are inline or not shown. False
    // past a few records.
    bool inline_never_splits(ElementId id);
    // What `make_items_of` gives for a record that makes no item: no slot has its index.
    static constexpr RenderItemHandle no_item { UINT32_MAX, UINT32_MAX };
    // `make_render_items` of `id` within the depth limit, whose record is `record` and
    // `display_of` it `display`; `no_item` for none.
    // OPTIMIZATION: the making of a block's children read both already for each child.
    // A handle, not an optional one: g++ returned that through a byte stored and then
    // read back as part of a wider load, which waits for the store (an element's each).
    RenderItemHandle make_items_of(
        ElementId id, ElementRecord& record, std::uint32_t display, std::optional<RenderItemHandle> parent, int depth);
    // `make_render_items` of the children of `handle`, the item of `id`, an unfloated block
    // or list item made within the depth limit, in a build that `m_wrap_runs` allows: as
    // that makes them, but each run of inline-level items with content that `init_block`
    // is certain to wrap as it stands is moved into its wrapper as soon as it ends
    // (`wrap_made_run`). That is a run between two children that the table fix-ups leave
    // alone (or an end of the list), of which one is an unfloated block-level box or
    // follows one (so that the item becomes a block container), and whose inline members
    // are never split. An unfloated block is never entered by the split of an inline
    // above it, which would read the wrappers. The other runs are wrapped by `init_block`.
    // OPTIMIZATION: a paragraph beside a block has its words' parents written while the
    // items are still cached from their making, in place of a page later as the wrapper
    // is initialised.
    void make_children_wrapping_runs(
        RenderItemHandle handle, ElementId id, std::span<ElementId const> children, int depth);
    // For the text records from `children[start]`, which begin a run of the children of a
    // block that `make_children_wrapping_runs` makes (no member of the run made yet, and
    // the run starts the list or follows a child that the table fix-ups leave alone):
    // where they end, when they are collapsible spaces alone and their items would be
    // dropped by `init_block` as a run without content. That is when the next child that
    // makes an item stands between runs and is left alone by the table fix-ups (or there
    // is none), and the block is a block container: `block_made`, or that child is an
    // unfloated block-level box. Else `start`. A counted record is never passed over: its
    // item's release would change its count.
    std::size_t dropped_blank_run_end(std::span<ElementId const> children, std::size_t start, bool block_made);
    // Moves the entries of `handle`'s list from `first` on into a new anonymous block of
    // `id` (`wrap_in_anonymous_block`), which takes their place in the list and is marked in
    // `m_made_runs`. With `taken_notes`, the entries are words that `append_text_items`
    // noted and made into fresh slots (`MadeWords`), whose notes, or'ed, it is: the mark.
    // `coming` is how many entries the list may take after the wrapper (one a child record
    // left to make).
    void wrap_made_run(
        RenderItemHandle handle, ElementId id, std::size_t first, std::uint8_t taken_notes, std::size_t coming);
    // Takes the notes of the words that make up all of `handle`'s list, noted and made into
    // fresh slots under it (`MadeWords`), whose notes, or'ed, are `notes`, and marks the
    // item with them in `m_made_runs`, as `wrap_made_run` marks a wrapper: its
    // initialisation reads neither the list nor the notes.
    // OPTIMIZATION: a page has a heading or a list item of a few words per section. Out of
    // line, as the caller's `new_item` is kept inline.
    [[gnu::noinline]] void take_made_words(RenderItemHandle handle, std::uint8_t notes);
    // Room in `m_made_runs` for the mark of the slot `index`.
    // OPTIMIZATION: out of line, so that the markers save no register for it; it grows once
    // or twice a build.
    [[gnu::noinline]] void grow_made_runs(std::size_t index)
    {
        m_made_runs.resize(std::max<std::size_t>(index + 1, m_items.slot_room()));
    }
    RenderItemHandle make_anonymous_table_box(ElementId parent, std::string_view name, bool as_parent);
    void wrap_children_in_anonymous(RenderItemHandle item, std::uint32_t wanted, std::string_view name);
    void wrap_in_anonymous_parent(RenderItemHandle item, std::uint32_t wanted, std::string_view name);
    // `append_child` of `child`, which `make_render_items` made under `parent`: the child
    // names its parent already.
    // OPTIMIZATION: the reference is taken in place and the parent is not written again;
    // a page makes an item per element. Returns the list's size after the push, which
    // spares a caller the parent's look-up. Both items are being made, so live: their
    // slots are read without the handles' checks.
    std::size_t append_made_child(RenderItemHandle parent, RenderItemHandle child)
    {
        ri::RenderItem& made = m_items.items[child.index];
        BASE_CHECK(made.parent == parent);
        // What `add_reference` does.
        if (made.ref_count != UINT32_MAX) {
            ++made.ref_count;
        }
        // OPTIMIZATION: the callers reserved room for the child, mostly: growing is a call
        // of its own, so that this road saves no registers.
        ri::ChildList& list = m_items.items[parent.index].children;
        if (list.size() < list.capacity()) [[likely]] {
            list.push_back(child);
        } else {
            push_child_growing(list, child);
        }
        return list.size();
    }
    // `push_back` of a list without room.
    [[gnu::noinline]] static void push_child_growing(ri::ChildList& list, RenderItemHandle child)
    {
        list.push_back(child);
    }
    void hold_pending(RenderItemHandle handle)
    {
        m_items.add_reference(handle);
        m_document.render.pending_table_items.push_back(handle);
    }
    // Inlined for an element's first item, which is pushed.
    [[gnu::always_inline]] void register_item(ElementId id, RenderItemHandle handle)
    {
        if (auto& handles = m_document.element(id).render_items; handles.empty()) {
            handles.push_back(handle);
            return;
        }
        register_another_item(id, handle);
    }
    // `register_item` for an element whose list holds items.
    void register_another_item(ElementId id, RenderItemHandle handle);
    void compute_list_index(ElementId id);
    std::optional<std::array<RenderItemHandle, 3>> split_inline_around_block(RenderItemHandle inline_item);
    RenderItemHandle wrap_in_anonymous_block(
        ElementId element, std::span<RenderItemHandle const> run, RenderItemHandle parent);
    // What `init_block` knows of the children before it reads them: nothing, or that they
    // are a run of inline-level items that a scan of their old parent passed over (no
    // block-level item among them, no inline among them splits).
    // Or the same of a run that `wrap_made_run` moved into the block that wraps it, whose
    // members name it already. (A list of blocks alone that the making knows is
    // initialised by `init_made_blocks`.)
    enum class Contents : std::uint8_t { Unread, ScannedInlineRun, MadeInlineRun };
    RenderItemHandle init_block(RenderItemHandle handle, Contents contents = Contents::Unread);
    // `init_render_item` of a block that wraps a run of its parent's children, which
    // `init_block` made (`contents` `ScannedInlineRun`) or `wrap_made_run` (`MadeInlineRun`).
    RenderItemHandle init_run_wrapper(RenderItemHandle wrapper, Contents contents);
    // `init_render_item` of `child`, an entry of the list of the item being initialised
    // (live, and named by the child as its parent), that the builder's loops of children
    // reach past their own roads: by the mark that the making left in `m_made_runs`, which
    // is taken, with the notes past it where the call it picks reads them.
    // Returns `child`: every initialisation makes its item over in place (checked in
    // debug builds by the loops, which keep the entry as it is).
    [[gnu::always_inline]] RenderItemHandle init_marked_child(RenderItemHandle child);
    // `init_run_wrapper` of `handle`, a block whose list `make_children_wrapping_runs` made of
    // boxes that stand between runs, one of them an unfloated block, none a table part, every
    // run wrapped or dropped (`made_blocks_alone`): the list that the scan of `init_block`
    // would keep as it is, whose members name the block already. `made_notes` are the notes
    // of `m_made_runs` past its mark, taken. The block's parent is the item whose
    // initialisation calls this, live.
    // OPTIMIZATION: a page's sections, lists and the blocks around paragraphs hold blocks
    // alone: their initialisation reads neither a scan's places nor wrappers, which
    // `init_block` set up for each.
    [[gnu::noinline]] RenderItemHandle init_made_blocks(RenderItemHandle handle, std::uint8_t made_notes);
    // Asks for the lines that the initialisation of `child`, an entry of the list of
    // `handle` as `init_made_blocks` takes it, reads first. A prefetch changes nothing but
    // timing.
    [[gnu::always_inline]] void ask_for_made_child(RenderItemHandle handle, RenderItemHandle child);
    // `ask_for_made_child` without the checks of debug builds, which name the parent.
    [[gnu::always_inline]] void ask_for_made_item(std::uint32_t child);
    // What `init_made_blocks` asks for below the children of `list` that come after
    // `list[k + 1]`, a level a step, the nearer ones deeper.
    // OPTIMIZATION: a section's blocks, each read through the one above it, waited for
    // memory level by level; asked for a section at a time, each step's loads find the
    // lines that the step before asked for. Out of line: it runs for long lists alone.
    [[gnu::noinline]] void ask_deeper(RenderItemHandle const* list, std::size_t k, std::size_t count);
    // What `ask_deeper` asked for of each child ahead, by its place: the blocks of the
    // level whose items it asked for last.
    static constexpr std::size_t asked_step_room = 8;
    struct AskedStep {
        // Slots of live items.
        std::array<std::uint32_t, asked_step_room> members {};
        std::size_t count { 0 };
    };
    std::array<AskedStep, 8> m_asked_steps {};
    // Whether a call of `init_made_blocks` uses `m_asked_steps`.
    bool m_asking_deeper { false };
    // `init_render_item` of a child in the loop of `init_block`, with the initialisation of
    // a block called from here.
    // OPTIMIZATION: most children of a page's blocks are blocks; the general call saves
    // the registers of its other kinds' loop for each. Out of line, so that the caller's
    // inlining is left as it was.
    [[gnu::noinline]] RenderItemHandle init_child(RenderItemHandle child)
    {
        if (std::uint8_t const kind = m_items.item(child).kind;
            kind != ri::kind_block && kind != ri::kind_block_container && kind != ri::kind_inline_context) {
            return init_render_item(child);
        }
        // What `init_render_item` does for a block.
        BASE_CHECK(m_init_depth < item_depth_limit * 2);
        ++m_init_depth;
        RenderItemHandle const result = init_block(child);
        --m_init_depth;
        return result;
    }
    // `init_run_wrapper` of a block whose list is words alone, all noted words whose notes
    // `wrap_made_run` or `take_made_words` took (`taken_notes`, or'ed, what
    // `take_noted_words` gives of them): what `init_block` does for such a list, which
    // makes the block an inline context and reads neither the list nor its words.
    // OPTIMIZATION: a page has a heading or a list item of a few words per section, and a
    // paragraph's words before its first block. Apart from `init_block`, whose set-up for
    // a scan and a loop of children cost such a block twice its own work, and inlined into
    // the parent's loop of children (`init_marked_child`): no call of its own.
    // `made_notes` are the item's notes of `m_made_runs` past its mark, taken; its parent is
    // the item whose initialisation calls this, live.
    [[gnu::always_inline]] RenderItemHandle init_taken_words(
        RenderItemHandle handle, std::uint8_t taken_notes, std::uint8_t made_notes);
    // The item in slot `index` becomes a block container or an inline context in place, as an
    // item made for its element would be: an inline context holds empty inline content, a
    // block none. Its parent and list stay as they are.
    [[gnu::always_inline]] ri::RenderItem& become_in_place(std::uint32_t index, bool block);
    RenderItemHandle init_flex(RenderItemHandle handle);
    void build_table(RenderItemHandle table);
    void collect_table_rows(RenderItemHandle group, ri::TableGrid& grid);
    void collect_row_cells(RenderItemHandle row, ri::TableGrid& grid);
    void add_table_cell(RenderItemHandle cell, ri::TableGrid& grid);
    void limit_table_columns(ri::TableGrid& grid);
    void flush_flex_text_run(RenderItemHandle container, ElementId element, std::vector<RenderItemHandle>& run,
        std::vector<RenderItemHandle>& children);
    RenderItemHandle wrap_flex_item(RenderItemHandle container, RenderItemHandle child, ElementId child_element);
    // What the initialised children of an item say of it: whether one blocks its parent's
    // layout cache, and whether one is positioned (not static) or has a positioned item
    // below it.
    struct Below {
        bool blocked { false };
        bool positioned { false };
    };
    // Sets `no_layout_cache` and `positioned_below` of `handle`, whose children are
    // initialised, from its element and `below`: the first is set on every item whose
    // subtree holds an img or canvas, a list item with a list image, or an absolutely or
    // fixed positioned box, whose layouts depend on more than the constraints; both are
    // what the collection of the positioned lists gives them (`layout::collect_positioned`).
    // OPTIMIZATION: set as each item's initialisation ends, children before parents, in
    // place of a walk over the finished tree: an item's children change after its
    // initialisation only when it is initialised again, which sets the flags again.
    // Inlined, as `note_child`: called once an item, its call cost more than its work.
    [[gnu::always_inline]] void settle_item_flags(RenderItemHandle handle, Below below)
    {
        settle_item_flags(handle, below, own_flags(m_document.element(m_items.item(handle).element)));
    }
    // What an item's own element says of the item's flags and of its parent's: read before
    // the children are initialised, which may move the records, and the same after (no
    // style changes meanwhile in what it reads).
    struct OwnFlags {
        // `blocks_layout_cache` of the element.
        bool blocked { false };
        // Absolutely or fixed positioned.
        bool out_of_flow { false };
        // Not statically positioned.
        bool positioned { false };
    };
    static OwnFlags own_flags(ElementRecord const& record)
    {
        element::ComputedStyle const& style = *record.computed_style;
        return { element::blocks_layout_cache(record), is_out_of_flow(style),
            style.position != element::position_static };
    }
    // `own_flags` of the element an item initialises; a list item with a counted marker
    // is numbered too.
    [[gnu::always_inline]] OwnFlags own_flags_and_list_index(ElementId element)
    {
        ElementRecord const& record = m_document.element(element);
        OwnFlags const own = own_flags(record);
        element::ComputedStyle const& style = *record.computed_style;
        std::uint32_t const type = style.list_style_type;
        if (style.display == element::display_list_item && type >= 6 && type <= 22) {
            compute_list_index(element);
        }
        return own;
    }
    // `settle_item_flags` with the element's part read before. The item is the one being
    // initialised, checked as that started: read by slot.
    [[gnu::always_inline]] void settle_item_flags(RenderItemHandle handle, Below below, OwnFlags own)
    {
        settle_item_flags(handle, m_items.items[handle.index], below, own);
    }
    // `settle_item_flags` of `record`, the item of `handle`, looked up already.
    [[gnu::always_inline]] void settle_item_flags(
        RenderItemHandle handle, ri::RenderItem& record, Below below, OwnFlags own)
    {
        bool const blocked = below.blocked || own.blocked;
        record.no_layout_cache = blocked ? 1 : 0;
        record.positioned_below = below.positioned ? 1 : 0;
        m_settled = { handle, { blocked || own.out_of_flow, below.positioned || own.positioned } };
    }
    // What `note_child` notes of `child`, an item initialised in the caller's loop.
    [[gnu::always_inline]] void note_child(RenderItemHandle child, Below& below)
    {
        if (m_settled.handle == child) {
            // Or'ed without branches: both are read either way.
            below.blocked = below.blocked | m_settled.parent_below.blocked;
            below.positioned = below.positioned | m_settled.parent_below.positioned;
            return;
        }
        ri::RenderItem const& record = m_items.item(child);
        ElementRecord const& child_element = m_document.element(record.element);
        below.blocked = below.blocked || blocks_parent_layout_cache(record, child_element);
        below.positioned = below.positioned || record.positioned_below != 0
            || child_element.computed_style->position != element::position_static;
    }
    // The item `settle_item_flags` settled last and what `note_child` notes of it for its
    // parent. Every initialisation ends by settling the item it returns, and the flags
    // are set nowhere else in a build for an item that is settled: a parent's note of a
    // child it has just initialised is this.
    // OPTIMIZATION: a parent notes each child as its initialisation ends, which read the
    // same item, record and style a moment before.
    struct Settled {
        RenderItemHandle handle { UINT32_MAX, UINT32_MAX };
        Below parent_below;
    };
    Settled m_settled;
    // Does for each text item without children from `list[k]` on what `init_render_item`
    // does for it, and sets its `no_layout_cache` and `positioned_below`, until the first
    // other child; returns where that one stands (or `count`). Sets the parent of each item
    // it reads, that one too, to `parent` when `parent` is given. Notes the text items in
    // `below` as `note_child` would.
    // OPTIMIZATION: a page has a text item per word: they are initialised in this loop,
    // in place of a call for each, and registered through one look-up of the list and of
    // the slots, as registering makes no item. A word's style is tested once a style
    // record: the words of a run share one. Out of line, so that the larger caller's
    // inlining leaves this loop's own.
    // OPTIMIZATION: a word that `append_text_items` registered and noted (`m_made_runs`)
    // is initialised already but for its parent, which is set only when `parent_stale`
    // says that it may be another (without, every item of `list` names `parent` already);
    // neither its item nor its record is read.
    [[gnu::noinline]] std::size_t init_text_stretch(RenderItemHandle const* list, std::size_t k, std::size_t count,
        std::optional<RenderItemHandle> const parent, Below& below, bool const parent_stale = true)
    {
        RenderItemArena::Slots const slots = m_items.slots();
        // Read once: registering makes no record, and no initialisation starts in the loop.
        ElementRecord* const records = m_document.elements.data();
        std::size_t const record_count = m_document.elements.size();
        bool const depth_left = m_init_depth < item_depth_limit * 2;
        element::ComputedStyle const* tested_style = nullptr;
        std::uint8_t style_blocks = 0;
        // What the items say of their parent: 1 one blocks its cache, 2 one is positioned.
        std::uint8_t noted = 0;
        for (; k < count; ++k) {
            {
                std::uint8_t taken = 0;
                k = parent && parent_stale ? take_noted_words<true>(list, k, count, *parent, taken)
                                           : take_noted_words<false>(list, k, count, {}, taken);
                if (taken != 0) {
                    BASE_CHECK(depth_left);
                    noted |= taken;
                }
                if (k == count) {
                    break;
                }
            }
            RenderItemHandle const text = list[k];
            ri::RenderItem& text_item = slots.item(text);
            if (parent) {
                text_item.parent = parent;
            }
            if (text_item.kind != ri::kind_text || !text_item.children.empty()) {
                break;
            }
            BASE_CHECK(depth_left);
            ElementId const id = text_item.element;
            // What `Document::element` checks.
            BASE_CHECK(id < record_count);
            ElementRecord& text_record = records[id];
            if (element::ComputedStyle const* const style = text_record.computed_style.get(); style != tested_style) {
                tested_style = style;
                style_blocks = element::style_blocks_layout_cache(*style) ? 1 : 0;
                // Every item of the style says this of the parent: noted once.
                noted |= style_blocks | (is_out_of_flow(*style) ? 1 : 0)
                    | (style->position != element::position_static ? 2 : 0);
            }
            // NOTE: only a text or space record is given a text item (an image takes a
            // replaced one whatever its display), so that of `blocks_layout_cache` only the
            // style's part can hold.
            text_item.no_layout_cache = style_blocks;
            text_item.positioned_below = 0;
            // An element's first item is pushed in place.
            if (auto& handles = text_record.render_items; handles.empty()) {
                handles.push_back(text);
            } else {
                register_item(id, text);
            }
        }
        below.blocked = below.blocked || (noted & word_blocks_parent) != 0;
        below.positioned = below.positioned || (noted & word_positioned) != 0;
        return k;
    }
    // `init_text_stretch` from `list[k]`, `k < count`, called only where `list[k]` is a
    // text item without children (or a noted word): of any other, it only sets the parent.
    // OPTIMIZATION: every child that is not a word is met by such a call first, which
    // returned at once but cost its setting up.
    [[gnu::always_inline]] std::size_t init_text_stretch_from(RenderItemHandle const* list, std::size_t k,
        std::size_t count, std::optional<RenderItemHandle> const parent, Below& below, bool const parent_stale = true)
    {
        if (RenderItemHandle const first = list[k]; !is_noted_word(first)) {
            ri::RenderItem& item = m_items.item(first);
            if (item.kind != ri::kind_text || !item.children.empty()) {
                if (parent) {
                    item.parent = parent;
                }
                return k;
            }
        }
        return init_text_stretch(list, k, count, parent, below, parent_stale);
    }
    // The part of `init_text_stretch` for the words noted in `m_made_runs` from `list[k]`
    // on: takes their notes, or's them into `taken`, sets each parent to `parent` when
    // `set_parent`, and returns where the first other item stands (or `count`).
    template<bool set_parent>
    std::size_t take_noted_words(RenderItemHandle const* const list, std::size_t k, std::size_t const count,
        RenderItemHandle const parent, std::uint8_t& taken)
    {
        std::uint8_t* const notes = m_made_runs.data();
        std::size_t const note_count = m_made_runs.size();
        [[maybe_unused]] ri::RenderItem* const items = m_items.items.data();
        [[maybe_unused]] std::size_t const item_count = m_items.items.size();
        std::uint8_t seen = 0;
        for (; k < count; ++k) {
            RenderItemHandle const text = list[k];
            if (text.index >= note_count || !is_word_note(notes[text.index])) {
                break;
            }
            seen |= notes[text.index];
            // Taken once: an item initialised again is read as any other.
            notes[text.index] = 0;
            if constexpr (set_parent) {
                // OPTIMIZATION: a note that stands names a live text item that the list
                // holds (see `m_made_runs`), so that the handle's generation is not matched
                // again; the slot is only bounded. Most words of a page are wrapped runs'.
                BASE_CHECK(text.index < item_count);
                items[text.index].parent.emplace(parent);
            }
        }
        taken |= seen;
        return k;
    }
    // Undoes what `append_text_items` did for the record of `handle`, a word's item that is
    // let go without being initialised, so that the record is left as if the item had
    // never been registered.
    void forget_word(RenderItemHandle handle)
    {
        if (!is_noted_word(handle)) {
            return;
        }
        m_made_runs[handle.index] = 0;
        auto& handles = m_document.element(m_items.item(handle).element).render_items;
        // What `append_text_items` pushed into the empty list.
        BASE_CHECK(handles.size() == 1 && handles.back() == handle);
        handles.pop_back();
    }
    void flush_released()
    {
        while (!m_released.empty()) {
            ElementId const id = m_released.back();
            m_released.pop_back();
            m_document.release_element(id);
        }
    }

    Document& m_document;
    EngineContext& m_context;
    RenderItemArena& m_items;
    // Whether `append_text_items` registers and notes words (`m_made_runs`): in a build
    // of the whole tree, which makes an item per word; a part's build would clear a note
    // for every slot of the arena to make a few.
    bool const m_note_words;
    // Whether every text record's list of items is known empty, without a block, until the
    // build gives the record its item: in a document's first build of the whole tree, over
    // an arena that never made an item. Only builds register items, and a record is
    // reached once by the making of a whole tree (a part's build needs a tree).
    // OPTIMIZATION: `take_fresh_words` then writes each word's list without reading it, so
    // that the record's second cache line is only written; a page has a record per word.
    // The same holds of the other records: `make_render_items` writes a block's list so.
    bool const m_text_lists_empty;
    std::vector<ElementId> m_released;
    // What `kept_item_lengths` read, once it has.
    std::optional<css_length::LengthConverter> m_item_lengths;
    // The nesting of `init_render_item`, bounded like construction.
    int m_init_depth { 0 };
    // The edges `new_item` resolved lately, with the style record they were resolved for:
    // the text records of one parent share one style. The record is held, so that it is
    // neither changed in place nor made anew at its address meanwhile. Every entry is
    // resolved against the builder's one set of lengths (`kept_item_lengths`).
    // OPTIMIZATION: a few are kept, the oldest replaced first: the words before and after
    // an inline child take their parent's text style again.
    struct ResolvedEdges {
        element::SharedStyle style;
        Edges margins {};
        Edges paddings {};
        Edges borders {};
        bool valid { false };
        // What the style gives the text items of a stretch: `word_note` of it, and the
        // `no_layout_cache` that `append_text_items` makes them with in a build that notes
        // words.
        // OPTIMIZATION: worked out once per style record, not once per stretch; a page has
        // a stretch per run of words.
        std::uint8_t word_note { 0 };
        std::uint8_t word_blocks_cache { 0 };
    };
    std::array<ResolvedEdges, 4> m_edges;
    std::size_t m_next_edges { 0 };
    // How many records `m_edges` missed, until `m_edges_by_record` is made.
    std::size_t m_edges_missed { 0 };
    // Past a build's first misses, in place of `m_edges`: the edges of a record at a place
    // that its address picks, replaced by the next record picking it; each entry holds its
    // record as `m_edges` does.
    // OPTIMIZATION: most elements of a page share their style with others met long before,
    // past the last few; a place is found without a search, and a record met once costs a
    // build no more than with `m_edges`. Made only when a build misses often: a small
    // build would pay more to make it than it saves.
    std::vector<ResolvedEdges> m_edges_by_record;
    static constexpr std::size_t edges_by_record_places = 1024;
    // The place of `record`'s edges in `m_edges_by_record`: a Fibonacci hash of its style
    // record's address, as records lie apart by their size, whose low bits say little.
    static std::size_t edges_place(element::SharedStyle const& held)
    {
        auto const address = reinterpret_cast<std::uintptr_t>(held.get());
        constexpr int place_bits = std::countr_zero(edges_by_record_places);
        return static_cast<std::size_t>((address * 0x9e3779b97f4a7c15u) >> (64 - place_bits));
    }
    static constexpr std::size_t edges_missed_before_places = 64;
    // Where the children that are not text items stand, in order, as the scan of
    // `init_block` leaves the list: read until the new list is made, which initialises
    // nothing, so that the nested calls never meet it in use. The scan counts its entries
    // from the front.
    // OPTIMIZATION: never shrunk, and grown to the list's size before the scan writes: a
    // place is written without a check of the room (there are fewer than the list's
    // entries), in place of a push that the scan calls for each block child.
    // With each place, whether the child there is inline-level: it then gives its run
    // content (it is no text item, so no collapsible space), else it stands between runs.
    // OPTIMIZATION: noted as the scan reads its display, in place of the build of the new
    // list reading its item and record again.
    struct OtherPlace {
        std::size_t place { 0 };
        bool inline_level { false };
    };
    std::vector<OtherPlace> m_other_places;
    // The places of the wrappers `init_block` made, a stack of each call's (see there).
    std::vector<std::size_t> m_wrapper_places;
    // The children that `init_block` drops, until it releases them.
    std::vector<RenderItemHandle> m_dropped;
    // Room for the new list of a block container that `init_block` makes, from the front,
    // until the item takes a copy.
    std::vector<RenderItemHandle> m_new_children;
    // The grid cells (span products and fillers) that the tables of this build made.
    std::uint64_t m_table_cell_budget { 0 };
    // The note of `m_made_runs` by item slot for a word's item that `append_text_items`
    // made, registered with its record (whose list was empty) and gave its
    // `no_layout_cache`, until the item is initialised or let go: what the word's style
    // says of its parent, as `init_text_stretch` would read it (nothing restyles between
    // making and initialising). No other entry reads as one (`is_word_note`): an entry is
    // written whole wherever its slot takes an item that is not text, and cleared where a
    // note is taken, so that one that stands names a live text item without children,
    // held by the lists that name it, as the checks of a handle would find it.
    // OPTIMIZATION: a page has a text item per word, whose record and item are written as
    // the item is made; its initialisation and the scan of its parent read neither again.
    static constexpr std::uint8_t word_blocks_parent = 1;
    static constexpr std::uint8_t word_positioned = 2;
    // Set in every note, so that none is 0.
    static constexpr std::uint8_t word_noted = 4;
    // Whether `entry`, of `m_made_runs`, is a word's note: only the word's bits, one of them
    // `word_noted`. The entry of an item that is not text holds its role past its mark
    // until it is taken whole (`made_notes_of`), or is 0.
    static constexpr bool is_word_note(std::uint8_t entry)
    {
        return (entry & ~(word_blocks_parent | word_positioned)) == word_noted;
    }
    // By item slot, for an item that is not text, in the low bits (`made_run_bits`), for a wrapper that `wrap_made_run`
    // made, until it is initialised: `made_run_kept` when its members' notes stand, else
    // the notes it took of them (all noted words), or'ed, which `word_noted` keeps apart
    // from the first; the notes `take_made_words` took of a block's words; and
    // `made_blocks_alone` for a block whose list was made of blocks alone. An item
    // initialised other than by its parent's `init_block` leaves its mark unread: its words are read then as any
    // text item (registered again, which changes nothing), and its list is scanned.
    // In the other bits, what the making knew of the item it made last in the slot (0 for a
    // slot it never filled): from `child_role_shift`, the `child_role` of its record, which
    // the scan of its parent's children reads; `made_own_plain` when `own_flags` of the
    // record are all false and it numbers no list item; `made_registered` when the making
    // registered the item with its record already. The parent's scan and the item's own
    // initialisation read them, which takes them. Text items are made elsewhere, into slots
    // that may hold such notes still: they are read only for an item that is not text, and
    // the role they hold keeps them from reading as a word's note. For a text item, the
    // word's note above, or 0 (or such notes left by a slot's former item).
    // Nothing restyles between making and initialising, so that a note stands until then.
    // OPTIMIZATION: the record is at hand as its item is made; the initialisation of the
    // item and the scan of its parent read these bits in place of the record and its style,
    // which the making of the page's other items left out of the caches. Beside the marks,
    // and in the entries of words' notes (a word's item is never a wrapper, and a word's
    // note holds no role), so that no other array of a slot's size is cleared for a build.
    static constexpr std::uint8_t made_run_kept = 1;
    static_assert((made_run_kept & word_noted) == 0);
    // The mark of a block whose list `make_children_wrapping_runs` made of blocks alone
    // (`init_made_blocks`).
    static constexpr std::uint8_t made_blocks_alone = 2;
    static_assert((made_blocks_alone & word_noted) == 0 && made_blocks_alone != made_run_kept);
    static constexpr std::uint8_t made_run_bits = 0x07;
    static constexpr std::uint8_t made_own_plain = 0x08;
    static constexpr int child_role_shift = 4;
    static constexpr std::uint8_t child_role_bits = 0x70;
    static constexpr std::uint8_t made_registered = 0x80;
    static_assert(
        ((word_blocks_parent | word_positioned | word_noted | made_run_kept | made_blocks_alone) & ~made_run_bits)
        == 0);
    static_assert((child_role_other << child_role_shift) <= child_role_bits);
    std::vector<std::uint8_t> m_made_runs;
    // The bits of `m_made_runs` for `handle` past its mark, taken with the mark: a mark
    // still standing is one that the initialisation leaves unread (see `m_made_runs`),
    // which must not be left to look like a word's note.
    std::uint8_t take_made_notes(RenderItemHandle handle)
    {
        if (handle.index >= m_made_runs.size()) {
            return 0;
        }
        std::uint8_t& entry = m_made_runs[handle.index];
        auto const notes = static_cast<std::uint8_t>(entry & ~made_run_bits);
        entry = 0;
        return notes;
    }
    // The notes past the mark that the item made for `record`, an element's record that is
    // not an image or an svg (made apart), whose display is `display`, takes as it is made.
    [[gnu::always_inline]] static std::uint8_t made_notes_of(ElementRecord const& record, std::uint32_t display)
    {
        element::ComputedStyle const& style = *record.computed_style;
        // What `own_flags_and_list_index` reads: of `blocks_layout_cache`, only a list item's
        // image can hold.
        bool const plain = style.position == element::position_static
            && (display != element::display_list_item
                || (style.list_style_image.empty() && (style.list_style_type < 6 || style.list_style_type > 22)));
        return static_cast<std::uint8_t>(
            (child_role(record, display) << child_role_shift) | (plain ? made_own_plain : 0));
    }
    // `m_made_runs[handle.index]`, made room for as `new_item` would, for a mark: the
    // entry of an item made with `made_notes_of`, whose role keeps it apart from a word's.
    std::uint8_t& made_run_entry(RenderItemHandle handle)
    {
        if (m_made_runs.size() <= handle.index) [[unlikely]] {
            grow_made_runs(std::size_t { handle.index });
        }
#ifndef NDEBUG
        BASE_CHECK((m_made_runs[handle.index] & child_role_bits) != 0);
#endif
        return m_made_runs[handle.index];
    }
    // `m_made_runs[index] = entry` past the end, in a build that notes words (whose array
    // by slot are made as large as the arena's room): others read the records.
    [[gnu::noinline]] void grow_made_runs(std::uint32_t index, std::uint8_t entry)
    {
        if (m_note_words) {
            if (m_made_runs.size() <= index) {
                grow_made_runs(std::size_t { index });
            }
            m_made_runs[index] = entry;
        }
    }
    // The notes of `m_made_runs` for `handle` past its mark, left in place; 0 past the end.
    std::uint8_t made_notes_at(RenderItemHandle handle) const
    {
        return handle.index < m_made_runs.size() ? static_cast<std::uint8_t>(m_made_runs[handle.index] & ~made_run_bits)
                                                 : std::uint8_t { 0 };
    }
    // The `child_role` of the record of `item`, which is not text and whose notes are
    // `notes` (`made_notes_at`).
    std::uint8_t child_role_of(std::uint8_t notes, ri::RenderItem const& item)
    {
        if (auto const role = static_cast<std::uint8_t>((notes & child_role_bits) >> child_role_shift);
            role != child_role_unknown) {
            return role;
        }
        return child_role(m_document.element(item.element));
    }
    // Whether a build wraps runs as they are made (`wrap_runs_when_made`): a first build of
    // the whole tree.
    bool const m_wrap_runs;
    // The records `inline_never_splits` is to visit.
    std::vector<ElementId> m_split_walk;
    // Whether `handle` names a word's item that `m_made_runs` notes.
    bool is_noted_word(RenderItemHandle handle) const
    {
        return handle.index < m_made_runs.size() && is_word_note(m_made_runs[handle.index]);
    }
    // An anonymous record as its hint and style computation left it, by the parent's style
    // record, kind and tag, and the display: the style depends on nothing else. The parent
    // style is held, so that it is neither changed in place nor made anew at its address.
    // At most this many kept records; past them the records are made again.
    static constexpr std::size_t kept_records = 4096;
    using AnonymousKey = std::tuple<element::ComputedStyle const*, std::uint8_t, std::uint32_t, std::string>;
    // The record is kept without its fields, which are kept beside it.
    // OPTIMIZATION: a copy takes the fields into the document's arena, as `create_element`
    // gives an element's, in place of the heap block that copying them with the record
    // would allocate (and the release free): a page has an anonymous block per paragraph
    // beside a block.
    struct AnonymousRecord {
        element::SharedStyle parent_style;
        ElementRecord record;
        base::ArenaOptional<element::ElementFields> fields;
    };
    absl::flat_hash_map<AnonymousKey, AnonymousRecord> m_anonymous_records;
    // The record that the last lookup of `m_anonymous_records` found and its key's parts
    // (the name views the entry's key), until the map next changes.
    // OPTIMIZATION: the wrappers of a page come in runs of alike ones (each paragraph's
    // anonymous block beside a block): the run's next skips building, hashing and
    // comparing the key.
    struct LastAnonymous {
        element::ComputedStyle const* parent_style = nullptr;
        std::uint8_t kind = 0;
        std::uint32_t tag = 0;
        std::string_view name;
        AnonymousRecord const* record = nullptr;
    };
    LastAnonymous m_last_anonymous;
    // The key of a kept record by the parent style's inherited fields (their hash) and
    // display, the parent's kind and tag, and the display: the style pass shares an
    // element's style on the same ground (a hint of a display reads nothing of the
    // parent's). The first record made for each; a record found through it is taken only
    // when its parent style holds the same inherited fields and display.
    // OPTIMIZATION: the paragraphs of a page differ in margins or backgrounds, which give
    // them style records of their own, more often than in what their anonymous blocks take.
    using AnonymousClass = std::tuple<std::size_t, std::uint32_t, std::uint8_t, std::uint32_t, std::string>;
    absl::flat_hash_map<AnonymousClass, AnonymousKey> m_anonymous_classes;
    // The class of `key`, whose parent's record is `parent_record`.
    static AnonymousClass anonymous_class(ElementRecord const& parent_record, AnonymousKey const& key);
    // The kept record that `key`'s parent style shares through its class, if any, copied
    // under `key` with that parent style, so that the next wrapper of the parent finds it
    // at once. Out of line, as the next: they run once per parent style.
    [[gnu::noinline]] AnonymousRecord const* find_alike_anonymous(
        ElementRecord const& parent_record, AnonymousKey const& key);
    // Notes the record just kept under `key` as its class's, unless the class has one.
    [[gnu::noinline]] void keep_anonymous_class(ElementRecord const& parent_record, AnonymousKey const& key);
};

// At most this many grid cells per build, over all its tables.
constexpr std::uint64_t table_cell_limit = 200000;

// A span attribute as C's atoi reads it (leading white space, a sign, digits, up to the
// first NUL), clamped to 1 ... 1000.
std::int32_t span_attribute(ElementRecord const& record, std::string_view name)
{
    if (!element::is_html_kind(record.kind)) {
        return 1;
    }
    auto found = record.element_fields().attributes.find(name);
    if (found == record.element_fields().attributes.end()) {
        return 1;
    }
    std::string_view text = found->second;
    text = text.substr(0, text.find('\0'));
    std::size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || (text[k] >= 9 && text[k] <= 13))) {
        ++k;
    }
    bool negative = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
        negative = text[k] == '-';
        ++k;
    }
    std::int64_t value = 0;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
        value = std::min<std::int64_t>(value * 10 + (text[k] - '0'), 1000000);
    }
    if (negative || value < 2) {
        return 1;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, 1000));
}

bool is_row_group_display(std::uint32_t display)
{
    return display == display_table_row_group || display == display_table_header_group
        || display == display_table_footer_group;
}

css_length::LengthConverter Builder::item_lengths()
{
    css_length::LengthConverter converter { &m_context.container, m_document.media_features.width,
        m_document.media_features.height, 0 };
    if (m_document.root) {
        converter.root_font_size = font_size_px(*m_document.element(*m_document.root).computed_style);
    }
    return converter;
}

// Whether `kept` holds the edges of `record`.
// NOTE: the lengths are not compared: a builder resolves every entry against the lengths
// it read once (`kept_item_lengths`).
template<typename Kept>
[[gnu::always_inline]] inline bool resolved_for(Kept const& kept, element::SharedStyle const& held)
{
    return kept.valid && kept.style.same_record(held);
}

inline Builder::ResolvedEdges const& Builder::resolve_edges(
    element::SharedStyle const& held, css_length::LengthConverter const& converter)
{
    if (!m_edges_by_record.empty()) {
        ResolvedEdges const& kept = m_edges_by_record[edges_place(held)];
        if (resolved_for(kept, held)) {
            return kept;
        }
    }
    return resolve_edges_missed(held, converter);
}

Builder::ResolvedEdges const& Builder::resolve_edges_missed(
    element::SharedStyle const& held, css_length::LengthConverter const& converter)
{
    if (!m_edges_by_record.empty()) {
        ResolvedEdges& kept = m_edges_by_record[edges_place(held)];
        if (!resolved_for(kept, held)) {
            resolve_edges_into(kept, held, converter);
        }
        return kept;
    }
    // OPTIMIZATION: the words of a text share their parent's text style; their edges are
    // resolved once.
    for (ResolvedEdges const& kept : m_edges) {
        if (resolved_for(kept, held)) {
            return kept;
        }
    }
    ResolvedEdges& edges = m_edges[m_next_edges];
    m_next_edges = (m_next_edges + 1) % m_edges.size();
    resolve_edges_into(edges, held, converter);
    if (++m_edges_missed == edges_missed_before_places) {
        // The reference returned stays valid: `m_edges` is left as it is.
        m_edges_by_record.resize(edges_by_record_places);
    }
    return edges;
}

void Builder::resolve_edges_into(
    ResolvedEdges& edges, element::SharedStyle const& held, css_length::LengthConverter const& converter)
{
    element::ComputedStyle const& style = *held;
    {
        auto px = [&](css_length::CssLength const& length) {
            // OPTIMIZATION: a pixel length resolves to its value, clamped as `unit_to_px`
            // clamps it (0 for NaN); most edges of a page are pixels, and every element
            // of one resolves its twelve.
            if (length.predefined == 0 && length.unit == css_length::unit_px) {
                float const value = length.value;
                // Within the limit (most are), a value is its own result. The bits of a
                // magnitude order as the magnitudes do, and NaN's lie above every number's.
                if ((std::bit_cast<std::uint32_t>(value) & 0x7fffffffu)
                    <= std::bit_cast<std::uint32_t>(css_length::length_clamp_limit)) {
                    return value;
                }
                return std::isnan(value)
                    ? 0.0f
                    : std::clamp(value, -css_length::length_clamp_limit, css_length::length_clamp_limit);
            }
            return css_length::CssLength::unit_to_px(converter, length, style.font_metrics, 0);
        };
        edges.margins
            = { px(style.margin_left), px(style.margin_right), px(style.margin_top), px(style.margin_bottom) };
        edges.paddings
            = { px(style.padding_left), px(style.padding_right), px(style.padding_top), px(style.padding_bottom) };
        // A border whose style is none or hidden has no width, whatever width it declares.
        auto border = [&](element::BorderSide const& side) {
            return side.style <= element::border_hidden ? 0.0f : px(side.width);
        };
        edges.borders = { border(style.border_left), border(style.border_right), border(style.border_top),
            border(style.border_bottom) };
        edges.style = held;
        edges.valid = true;
        edges.word_note = word_note(style);
        edges.word_blocks_cache = element::style_blocks_layout_cache(style) ? 1 : 0;
    }
}

RenderItemHandle Builder::new_item(
    std::uint8_t kind, ElementId element, css_length::LengthConverter const& converter, std::uint8_t made_notes)
{
    ElementRecord& record = m_document.element(element);
    // The arena copies the edges before it makes the item.
    ResolvedEdges const& edges = resolve_edges(record.computed_style, converter);
    if (record.refcounted) {
        std::uint32_t& count = record.edit_ref_count();
        BASE_CHECK(count < UINT32_MAX);
        ++count;
    }
    RenderItemHandle const handle = m_items.new_item(kind, element, edges.margins, edges.paddings, edges.borders);
    // The entry is written whole: a word's note that a freed slot held goes with it.
    if (handle.index < m_made_runs.size()) [[likely]] {
        m_made_runs[handle.index] = made_notes;
    } else {
        grow_made_runs(handle.index, made_notes);
    }
    if (kind == ri::kind_table) {
        m_items.item(handle).edit_owners().table.emplace();
    }
    return handle;
}

Builder::AnonymousClass Builder::anonymous_class(ElementRecord const& parent_record, AnonymousKey const& key)
{
    element::ComputedStyle const& parent_style = *parent_record.computed_style;
    return AnonymousClass { element::ComputedStyle::inherited_hash(parent_style), parent_style.display,
        parent_record.kind, parent_record.tag, std::get<3>(key) };
}

void Builder::keep_anonymous_class(ElementRecord const& parent_record, AnonymousKey const& key)
{
    m_anonymous_classes.try_emplace(anonymous_class(parent_record, key), key);
}

Builder::AnonymousRecord const* Builder::find_alike_anonymous(
    ElementRecord const& parent_record, AnonymousKey const& key)
{
    element::ComputedStyle const& parent_style = *parent_record.computed_style;
    auto by_class = m_anonymous_classes.find(anonymous_class(parent_record, key));
    if (by_class == m_anonymous_classes.end()) {
        return nullptr;
    }
    auto found = m_anonymous_records.find(by_class->second);
    if (found == m_anonymous_records.end()) {
        return nullptr;
    }
    element::ComputedStyle const& kept_parent = *found->second.parent_style;
    if (kept_parent.display != parent_style.display
        || !element::ComputedStyle::same_inherited(kept_parent, parent_style)) {
        return nullptr;
    }
    if (m_anonymous_records.size() >= kept_records) {
        return &found->second;
    }
    AnonymousRecord copy = found->second;
    copy.parent_style = parent_record.computed_style;
    m_last_anonymous.record = nullptr;
    return &m_anonymous_records.insert_or_assign(AnonymousKey(key), std::move(copy)).first->second;
}

ElementId Builder::create_anonymous_element(ElementId parent, std::string_view display_name)
{
    // OPTIMIZATION: the anonymous blocks of a page are a few kinds under parents that share
    // styles; a record made before for the same parent style, parent kind and tag, and
    // display is copied, in place of parsing its hint and computing its style again (as
    // the cascade shares the style of elements keyed by their parent's).
    AnonymousRecord const* made = nullptr;
    // Made in place (a key assigned from a temporary moves its name twice more), and only
    // when the last lookup's record is not the one.
    std::optional<AnonymousKey> key;
    auto make_key = [&] {
        ElementRecord const& parent_record = m_document.element(parent);
        key.emplace(
            parent_record.computed_style.get(), parent_record.kind, parent_record.tag, std::string(display_name));
    };
    {
        ElementRecord const& parent_record = m_document.element(parent);
        LastAnonymous const& last = m_last_anonymous;
        if (m_context.share_anonymous_records != 0) {
            if (last.record != nullptr && last.parent_style == parent_record.computed_style.get()
                && last.kind == parent_record.kind && last.tag == parent_record.tag && last.name == display_name) {
                made = last.record;
            } else {
                make_key();
                if (auto found = m_anonymous_records.find(*key); found != m_anonymous_records.end()) {
                    made = &found->second;
                    m_last_anonymous = { std::get<0>(found->first), std::get<1>(found->first),
                        std::get<2>(found->first), std::get<3>(found->first), made };
                } else {
                    made = find_alike_anonymous(parent_record, *key);
                }
            }
        }
        // A computation that would start the serials again is left to make.
        if (m_document.style_state.must_restart_serials()) {
            made = nullptr;
        }
    }
    ElementId id;
    // The kept record is copied once and moved in: copied as a const prvalue, it would be
    // copied again into the list. At the end of the list it is copied in place.
    if (!m_document.free_ids.empty()) {
        id = m_document.free_ids.back();
        m_document.free_ids.pop_back();
        m_document.elements[id] = made ? ElementRecord(made->record) : ElementRecord::make(element::kind_generic);
    } else {
        BASE_CHECK(m_document.elements.size() < UINT32_MAX);
        // The kept record is not one of the list's, which may move as it grows.
        if (made) {
            m_document.elements.emplace_back(made->record);
        } else {
            m_document.elements.push_back(ElementRecord::make(element::kind_generic));
        }
        id = static_cast<ElementId>(m_document.elements.size() - 1);
    }
    if (made) {
        ElementRecord& record = m_document.element(id);
        if (made->fields) {
            record.fields.emplace_in(m_document.element_fields_arena, *made->fields);
        }
        record.parent = parent;
        // What parsing the hint and computing the style do besides the record.
        if (m_document.declared_style_memo) {
            m_document.declared_style_memo->forget(id);
        }
        // OPTIMIZATION: a new record mostly takes the highest id yet, which the hint at the
        // end places without a descent of the tree; the set is the same either way.
        m_document.refcounted_elements.insert(m_document.refcounted_elements.end(), id);
        if (m_document.element(parent).refcounted) {
            m_document.render.anonymous_children[parent].push_back(id);
        }
        auto& render = m_document.render;
        if (render.restyled.size() < RenderState::restyled_limit) {
            render.restyled.push_back(id);
        } else {
            render.restyled_overflow = 1;
        }
        ++m_document.style_state.style_computations;
        ++m_document.style_state.shaping_computations;
        return id;
    }
    {
        ElementRecord& record = m_document.element(id);
        element::PresentationalHint hint;
        hint.value.emplace<std::string>(display_name);
        static constexpr std::uint32_t display_property = builtin_id("display");
        hint.property = display_property;
        record.edit_element_fields().presentational_hints.push_back(std::move(hint));
        record.refcounted = 1;
        record.parent = parent;
    }
    m_document.apply_hints(m_context, id, 0, 1);
    m_document.element(id).edit_element_fields().applied_hint_count = 1;
    m_document.refcounted_elements.insert(m_document.refcounted_elements.end(), id);
    if (m_document.element(parent).refcounted) {
        m_document.render.anonymous_children[parent].push_back(id);
    }
    m_document.compute_styles(m_context, id, false);
    if (!key) {
        make_key();
    }
    {
        m_last_anonymous.record = nullptr;
        if (m_anonymous_records.size() >= kept_records) {
            m_anonymous_records.clear();
            m_anonymous_classes.clear();
        }
        if (m_context.share_anonymous_records != 0) {
            keep_anonymous_class(m_document.element(parent), *key);
        }
        AnonymousRecord kept { m_document.element(parent).computed_style, m_document.element(id), std::nullopt };
        kept.fields = std::move(kept.record.fields);
        // OPTIMIZATION: shared, so that each copy holds the declared style's record in place
        // of a copy of its declarations; one that changes takes its own copy first.
        if (kept.fields) {
            static_cast<void>(kept.fields->style.share());
        }
        m_anonymous_records.insert_or_assign(std::move(*key), std::move(kept));
    }
    return id;
}

RenderItemHandle Builder::make_items_of(
    ElementId id, ElementRecord& record, std::uint32_t display, std::optional<RenderItemHandle> parent, int depth)
{
    if (record.kind == element::kind_image || record.kind == element::kind_svg) {
        RenderItemHandle const handle = new_item(ri::kind_replaced, id);
        m_items.item(handle).parent = parent;
        return handle;
    }
    std::optional<std::uint8_t> const kind = kind_for_display(display);
    if (!kind) {
        return no_item;
    }
    // OPTIMIZATION: a block's item is registered as it is made, while its record is at
    // hand, in place of its initialisation reading the record again: in a first build,
    // whose lists are known empty (see `m_text_lists_empty`), and for the displays whose
    // items no fix-up or split replaces, which the initialisation registers in place.
    // Such a build notes the item in `m_made_runs` in any case.
    bool const registered_as_made
        = m_text_lists_empty && (display == element::display_block || display == element::display_list_item);
    RenderItemHandle const handle
        = new_item(*kind, id, made_notes_of(record, display) | (registered_as_made ? made_registered : 0));
    if (is_table_display(display)) {
        hold_pending(handle);
    }
    // Made just now, so live: the slot is read without the handle's checks.
    m_items.items[handle.index].parent = parent;
    // Making the item moved no record: the record is read in place.
    ElementRecord& current = record;
    if (registered_as_made) {
#ifndef NDEBUG
        // Debug builds only: the read that `m_text_lists_empty` spares.
        BASE_CHECK(current.render_items.is_empty_inline());
#endif
        current.render_items.set_only(handle);
    }
    // The list is read in place through its values: making items changes no element's
    // children, but the anonymous records of wrapped runs may move the records as the
    // list of them grows (which moves each record's list block with it).
    static_assert(std::is_nothrow_move_constructible_v<ElementRecord>);
    std::span<ElementId const> const children(current.children.data(), current.children.size());
    static constexpr std::uint32_t details_tag = builtin_id("details");
    static constexpr std::uint32_t summary_tag = builtin_id("summary");
    bool const closed_details = current.kind <= element::last_html_kind && current.tag == details_tag
        && !current.element_fields().attributes.contains("open");
    if (closed_details) {
        for (ElementId child : children) {
            ElementRecord const& child_record = m_document.element(child);
            if (child_record.kind <= element::last_html_kind && child_record.tag == summary_tag) {
                if (auto made = make_render_items(child, handle, depth + 1)) {
                    append_made_child(handle, *made);
                }
                break;
            }
        }
        return handle;
    }
    if (m_wrap_runs && depth < item_depth_limit
        && (current.computed_style->display == element::display_block
            || current.computed_style->display == element::display_list_item)
        && current.computed_style->float_ == 0) {
        make_children_wrapping_runs(handle, id, children, depth);
        return handle;
    }
    // OPTIMIZATION: room for an item per child record, made once, instead of the list
    // growing by steps as the children come; an item keeps its list through
    // initialisation unless it holds blocks. Made just now, so live.
    m_items.items[handle.index].children.reserve(children.size());
    for (std::size_t i = 0; i < children.size();) {
        ElementRecord& child = m_document.element(children[i]);
        // OPTIMIZATION: a word or a space makes one text item and no more, made here as
        // the call for it would make it, and a run of them is appended at once; a page has
        // a record per word.
        if (child.kind == element::kind_text || child.kind == element::kind_space) {
            // `append_text_items` styles a run left to the build itself.
            if (depth < item_depth_limit) {
                i = append_text_items(handle, children, i);
                continue;
            }
            style_left_text(children, i);
        }
        // Past the depth limit nothing is made. The record is read before any making.
        if (depth < item_depth_limit) {
            if (RenderItemHandle const made = make_items_of(children[i], child, display_of(child), handle, depth + 1);
                made != no_item) {
                append_made_child(handle, made);
            }
        }
        ++i;
    }
    return handle;
}

bool Builder::inline_never_splits(ElementId id)
{
    // Enough for the links and emphasis of a paragraph.
    constexpr std::size_t visit_limit = 64;
    std::size_t visited = 0;
    m_split_walk.clear();
    m_split_walk.push_back(id);
    while (!m_split_walk.empty()) {
        ElementId const next = m_split_walk.back();
        m_split_walk.pop_back();
        for (ElementId const child : m_document.element(next).children) {
            if (++visited > visit_limit) {
                return false;
            }
            ElementRecord const& record = m_document.element(child);
            std::uint8_t const kind = record.kind;
            if (kind == element::kind_text || kind == element::kind_space || kind == element::kind_comment
                || kind == element::kind_cdata) {
                continue;
            }
            std::uint32_t const display = record.computed_style->display;
            if (kind == element::kind_image || kind == element::kind_svg) {
                // A replaced item has no children.
                if (display != element::display_inline && display != element::display_none) {
                    return false;
                }
                continue;
            }
            // Nothing below a record without an item is made.
            if (!has_item_kind(display)) {
                continue;
            }
            if (display != element::display_inline) {
                return false;
            }
            m_split_walk.push_back(child);
        }
    }
    return true;
}

void Builder::make_children_wrapping_runs(
    RenderItemHandle handle, ElementId id, std::span<ElementId const> children, int depth)
{
    if (children.size() == 1 && make_only_word(handle, children.first<1>())) {
        return;
    }
    // Made by the caller just now, so live.
    m_items.items[handle.index].children.reserve(children.size());
    // Whether an unfloated block-level child is made: it stays in the list, which makes
    // the item a block container.
    bool block_made = false;
    // The run being made: where its items start in the list, whether it has an item, one
    // that is not a collapsible space, and whether it may be wrapped as made (its start
    // and members are as `init_block` will see them).
    std::size_t run_first = 0;
    bool run_members = false;
    bool run_content = false;
    bool run_stable = true;
    // Whether each member is a word that `append_text_items` noted and made into a fresh
    // slot, and their notes: `m_made_words`, cleared where the run starts.
    m_made_words = {};
    // OPTIMIZATION: one word or space alone that `make_only_word` left (a counted record,
    // or a list that holds an item): no block is made, so that no run is wrapped and no
    // blank run dropped, and its note is taken at once, as after the loop below.
    if (children.size() == 1) {
        if (std::uint8_t const kind = m_document.element(children[0]).kind;
            kind == element::kind_text || kind == element::kind_space) {
            append_text_items(handle, children, 0);
            if (m_made_words.noted_fresh && m_made_words.notes != 0) {
                take_made_words(handle, m_made_words.notes);
            }
            return;
        }
    }
    // Whether a child that stands between runs was met.
    bool between = false;
    // Whether the list holds only children that stand between runs and wrappers, none of
    // them a table part: no run is left in it unwrapped (`made_blocks_alone`).
    bool blocks_alone = true;
    // `coming`: the child records left to make, the one that ends the run among them.
    auto close_run = [&](bool stable_end, std::size_t coming) {
        if (run_members && run_content && run_stable && stable_end && block_made) {
            wrap_made_run(handle, id, run_first, m_made_words.noted_fresh ? m_made_words.notes : 0, coming);
        } else if (run_members || !stable_end) {
            // A run left in the list, or a table part ending it (a member that is one
            // leaves its run unwrapped).
            blocks_alone = false;
        }
        run_members = false;
        run_content = false;
    };
    for (std::size_t i = 0; i < children.size();) {
        // Not used past the wrapping and making below, which may move the records.
        ElementRecord const& record = m_document.element(children[i]);
        if (record.kind == element::kind_text || record.kind == element::kind_space) {
            // A run left to the build that starts with a word is styled by `append_text_items`
            // (`dropped_blank_run_end` reads only that it is a word); one that starts with a
            // space, whose style that reads, is styled first.
            if (record.kind == element::kind_space) {
                style_left_text(children, i);
            }
            // OPTIMIZATION: white space between blocks makes no item, in place of items
            // that `init_block` drops a page later.
            if (!run_members && run_stable) {
                if (std::size_t const end = dropped_blank_run_end(children, i, block_made); end != i) {
                    i = end;
                    continue;
                }
            }
            std::size_t const end = append_text_items(handle, children, i);
            run_members = true;
            // Mostly the first record of the stretch answers.
            for (std::size_t k = i; !run_content && k < end; ++k) {
                run_content = !is_collapsible_space(m_document.element(children[k]));
            }
            i = end;
            continue;
        }
        RunRole const role = run_role(record);
        std::uint32_t const display = display_of(record);
        // The table fix-ups may wrap a table part with its neighbours, or the children of
        // an inline table.
        bool const stable = !is_table_display(display);
        if (role == RunRole::Between) {
            between = true;
            block_made = block_made || (stable && is_block_level(display) && record.computed_style->float_ == 0);
            close_run(stable, children.size() - i);
        } else if (role == RunRole::Member) {
            run_members = true;
            run_content = true;
            if (!stable
                || (display == element::display_inline && record.kind != element::kind_image
                    && record.kind != element::kind_svg && !inline_never_splits(children[i]))) {
                run_stable = false;
            }
        }
        std::optional<std::size_t> listed;
        // The record is looked up again: wrapping the run may have moved the records. The
        // depth is within the limit, as the runs are made only below it.
        if (RenderItemHandle const made
            = make_items_of(children[i], m_document.element(children[i]), display, handle, depth + 1);
            made != no_item) {
            listed = append_made_child(handle, made);
        }
        // After the making, whose own runs use `m_made_words`.
        if (role == RunRole::Between) {
            run_first = listed ? *listed : m_items.item(handle).children.size();
            run_stable = stable;
            m_made_words = {};
        } else if (role == RunRole::Member) {
            m_made_words.noted_fresh = false;
        }
        ++i;
    }
    close_run(true, 0);
    // OPTIMIZATION: the list is as the scan of the block's initialisation would keep it,
    // which then reads none of the children: a page's sections and lists hold blocks alone.
    if (blocks_alone && block_made) {
        std::uint8_t& entry = made_run_entry(handle);
        entry = (entry & ~made_run_bits) | made_blocks_alone;
        return;
    }
    // A list of words alone (a heading's, a list item's) is as its initialisation will
    // find it: nothing below is a block or splits, and the table fix-ups change no list of
    // words.
    if (!between && !block_made && m_made_words.noted_fresh && m_made_words.notes != 0) {
        take_made_words(handle, m_made_words.notes);
    }
}

std::size_t Builder::dropped_blank_run_end(std::span<ElementId const> children, std::size_t start, bool block_made)
{
    std::size_t end = start;
    for (; end < children.size(); ++end) {
        ElementRecord const& record = m_document.element(children[end]);
        if (record.kind != element::kind_text && record.kind != element::kind_space) {
            break;
        }
        if (record.refcounted || !is_collapsible_space(record)) {
            return start;
        }
    }
    for (std::size_t k = end; k < children.size(); ++k) {
        ElementRecord const& record = m_document.element(children[k]);
        RunRole const role = run_role(record);
        if (role == RunRole::NoItem) {
            continue;
        }
        std::uint32_t const display = display_of(record);
        if (role == RunRole::Member || is_table_display(display)) {
            return start;
        }
        return block_made || (is_block_level(display) && record.computed_style->float_ == 0) ? end : start;
    }
    return block_made ? end : start;
}

void Builder::take_made_words(RenderItemHandle handle, std::uint8_t notes)
{
    // A few words, mostly: one store each.
    std::uint8_t* const word_notes = m_made_runs.data();
    std::size_t const note_count = m_made_runs.size();
    for (RenderItemHandle const member : m_items.item(handle).children) {
        BASE_CHECK(member.index < note_count);
        word_notes[member.index] = 0;
    }
    std::uint8_t& entry = made_run_entry(handle);
    entry = (entry & ~made_run_bits) | notes;
}

void Builder::wrap_made_run(
    RenderItemHandle handle, ElementId id, std::size_t first, std::uint8_t taken_notes, std::size_t coming)
{
    RenderItemHandle const wrapper = wrap_in_anonymous_block(id, {}, handle);
    // After the item is made, which may move the items.
    ri::RenderItem& made = m_items.item(wrapper);
    ri::ChildList& list = m_items.item(handle).children;
    // Each member's reference moves with it. A run that starts the list (a paragraph's
    // words before its first block) takes the list's block, and its room, as it is.
    if (first == 0 && made.children.empty()) {
        made.children.swap(list);
        // OPTIMIZATION: the list is left the wrapper's empty one: room for the wrapper and
        // what is still to come at once, in place of growing by steps.
        list.reserve(1 + coming);
    } else {
        made.children.assign(list.begin() + first, list.end());
        list.resize(first);
    }
    // OPTIMIZATION: the members were made under `handle` in this call and are live, so
    // that the handles' generations are not matched again; the slot is only bounded.
    ri::RenderItem* const items = m_items.items.data();
    std::size_t const item_count = m_items.items.size();
    std::size_t const count = made.children.size();
    // OPTIMIZATION: the notes of a run of words alone (a paragraph's before its first block)
    // are taken here, at once, in place of the wrapper's initialisation reading its list and
    // the notes again a page later: it takes their or'ed notes, as `take_noted_words` would
    // give them, from the mark.
    bool const taken = taken_notes != 0 && count != 0;
    // Fresh slots are taken in making order: the slots of such a run rise along the list,
    // and follow one another unless an item was made between two of them. Those are
    // written slot by slot, without the list.
    if (std::uint32_t const first_slot = taken ? made.children[0].index : 0;
        taken && made.children[count - 1].index - first_slot == count - 1) {
        BASE_CHECK(first_slot + count <= item_count && first_slot + count <= m_made_runs.size());
        // OPTIMIZATION: four a step, which g++ makes eight stores a loop step; a slot a step,
        // it made two with a count of their own. A paragraph's run has a hundred words or so.
        ri::RenderItem* slot = items + first_slot;
        ri::RenderItem* const slots_end = slot + count;
        for (ri::RenderItem* const fours_end = slot + (count & ~std::size_t { 3 }); slot != fours_end; slot += 4) {
            slot[0].parent.emplace(wrapper);
            slot[1].parent.emplace(wrapper);
            slot[2].parent.emplace(wrapper);
            slot[3].parent.emplace(wrapper);
        }
        for (; slot != slots_end; ++slot) {
            slot->parent.emplace(wrapper);
        }
        std::fill_n(m_made_runs.data() + first_slot, count, std::uint8_t { 0 });
    } else {
        for (RenderItemHandle const member : made.children) {
            BASE_CHECK(member.index < item_count);
            items[member.index].parent.emplace(wrapper);
            if (taken) {
                m_made_runs[member.index] = 0;
            }
        }
    }
    std::uint8_t const mark = taken ? taken_notes : made_run_kept;
    append_made_child(handle, wrapper);
    std::uint8_t& entry = made_run_entry(wrapper);
    entry = (entry & ~made_run_bits) | mark;
}

// The first two bytes of `record`, `kind` then `refcounted`, as one little-endian value.
std::uint16_t record_head_bytes(ElementRecord const& record)
{
    static_assert(offsetof(element::ElementRecordHead, kind) == 0
        && offsetof(element::ElementRecordHead, refcounted) == 1 && std::endian::native == std::endian::little);
    std::uint16_t bytes = 0;
    std::memcpy(&bytes, &static_cast<element::ElementRecordHead const&>(record), sizeof bytes);
    return bytes;
}

std::size_t Builder::append_text_items(RenderItemHandle parent, std::span<ElementId const> children, std::size_t start)
{
    // OPTIMIZATION: most runs are one word that ends the list, the only child of an inline
    // box, a heading or a list item: made without the set-up of the road for a stretch.
    if (start + 1 == children.size()) {
        if (ElementRecord& record = m_document.element(children[start]); takes_last_word(record)) [[likely]] {
            append_last_word<Noted::Yes>(parent, children.last<1>(), record);
            return children.size();
        }
    }
    return append_text_run(parent, children, start);
}

bool Builder::make_only_word(RenderItemHandle parent, std::span<ElementId const, 1> word)
{
    ElementRecord& record = m_document.element(word[0]);
    if (!takes_last_word(record)) {
        return false;
    }
    // The list's first block, taken as `make_children_wrapping_runs` takes it: growing an
    // empty list takes the general road. The block was made just now, so live.
    m_items.items[parent.index].children.reserve(1);
    std::uint8_t const note = append_last_word<Noted::No>(parent, word, record);
    // What `take_made_words` marks.
    std::uint8_t& entry = made_run_entry(parent);
    entry = (entry & ~made_run_bits) | note;
    return true;
}

inline bool Builder::takes_last_word(ElementRecord const& record) const
{
    // As `take_fresh_words` tests them: a word or a space record that is not counted.
    return m_note_words && m_items.free_items.empty()
        && static_cast<std::uint16_t>(record_head_bytes(record) - element::kind_text) <= 1
        && (m_text_lists_empty || record.render_items.is_empty_inline());
}

template<Builder::Noted noted>
inline std::uint8_t Builder::append_last_word(
    RenderItemHandle parent, std::span<ElementId const, 1> word, ElementRecord& record)
{
#ifndef NDEBUG
    // Debug builds only: the read that `m_text_lists_empty` spares.
    BASE_CHECK(record.render_items.is_empty_inline());
#endif
    ResolvedEdges const& edges = resolve_edges(record.computed_style, kept_item_lengths());
    // The item takes the next fresh slot, as in `take_fresh_words`.
    std::uint32_t const index = static_cast<std::uint32_t>(m_items.items.size());
    if constexpr (noted == Noted::Yes) {
        m_made_words.notes |= edges.word_note;
        if (m_made_runs.size() <= index) {
            m_made_runs.resize(std::max<std::size_t>(index + 1, m_items.slot_room()));
        }
    }
    record.render_items.set_only({ index, 0 });
    if constexpr (noted == Noted::Yes) {
        m_made_runs[index] = edges.word_note;
    }
    // The parent is the item being made: live, so read by slot.
    RenderItemHandle* const made = m_items.items[parent.index].children.extend_unwritten(1);
    m_items.new_text_items(word, edges.margins, edges.paddings, edges.borders, parent, made, edges.word_blocks_cache);
    BASE_CHECK(made[0] == (RenderItemHandle { index, 0 }));
    return edges.word_note;
}

std::size_t Builder::append_text_run(RenderItemHandle parent, std::span<ElementId const> children, std::size_t start)
{
    css_length::LengthConverter const& converter = kept_item_lengths();
    auto is_text_record = [](ElementRecord const& record) {
        return record.kind == element::kind_text || record.kind == element::kind_space;
    };
    // OPTIMIZATION: the words of a run share one text style, mostly: the items of each
    // stretch under one style record are made together, as `new_item` of each and
    // `append_child` of each in turn would make and append them. The run's end is found
    // in the same reading of the records.
    std::size_t end = start;
    if (m_document.left_text_runs.is_first(children[start])) [[unlikely]] {
        end = append_left_run(parent, children, start);
    }
    while (end < children.size() && is_text_record(m_document.element(children[end]))) {
        std::size_t const stretch = end;
        ResolvedEdges const& edges = resolve_edges(m_document.element(children[stretch]).computed_style, converter);
        // OPTIMIZATION: with `m_note_words`, each item is made with the `no_layout_cache`
        // that `init_text_stretch` gives it, which `take_words` wrote after: a word whose
        // record already holds an item is given the same by its initialisation (nothing
        // restyles between), and one let go is freed unread.
        std::uint8_t const no_layout_cache = m_note_words ? edges.word_blocks_cache : 1;
        // OPTIMIZATION: while no freed slot is left, the items take the next fresh slots,
        // whose handles are known before they are made: each record takes its item in the
        // reading that finds the stretch's end, in place of a second loop over the records.
        bool const fresh = m_note_words && m_items.free_items.empty();
        std::uint32_t const first_index = static_cast<std::uint32_t>(m_items.items.size());
        if (fresh) {
            end = m_text_lists_empty
                ? take_fresh_words<true>(children, stretch, *edges.style, edges.word_note, first_index)
                : take_fresh_words<false>(children, stretch, *edges.style, edges.word_note, first_index);
        } else {
            m_made_words.noted_fresh = false;
            for (; end < children.size(); ++end) {
                ElementRecord const& record = m_document.element(children[end]);
                if (!is_text_record(record) || !edges.style.same_record(record.computed_style)) {
                    break;
                }
            }
        }
        std::span<ElementId const> const words = children.subspan(stretch, end - stretch);
        // OPTIMIZATION: the handles are written once, straight into the parent's list, which
        // the arena does not read as it makes the items: its values stay where they are as
        // a growing arena moves the item.
        // The parent is the item being made: live, so read by slot.
        RenderItemHandle* const made = m_items.items[parent.index].children.extend_unwritten(words.size());
        m_items.new_text_items(words, edges.margins, edges.paddings, edges.borders, parent, made, no_layout_cache);
        if (fresh) {
            // The handles the records took are the items made.
            BASE_CHECK(made[0] == (RenderItemHandle { first_index, 0 }));
        } else {
            take_words(words, *edges.style, made);
        }
    }
    return end;
}

std::size_t Builder::append_left_run(RenderItemHandle parent, std::span<ElementId const> children, std::size_t start)
{
    LeftRunStyling const styling = ready_left_text_run(m_document, children, start);
    if (!m_text_lists_empty || !m_items.free_items.empty()) {
        style_readied_left_text_run(m_document, m_context, styling, children, start);
        return start;
    }
    // Every record of the run takes the run's style.
    ResolvedEdges const& edges = resolve_edges(styling.style->result, kept_item_lengths());
    std::uint32_t const first_index = static_cast<std::uint32_t>(m_items.items.size());
    m_made_words.notes |= edges.word_note;
    // Room for a note of every slot the stretch's items may take, as in `take_fresh_words`.
    if (std::size_t const bound = m_items.items.size() + (children.size() - start); m_made_runs.size() < bound) {
        m_made_runs.resize(std::max(bound, m_items.items.capacity()));
    }
    if (!styling.collapses) {
        take_left_words<false, false>(styling, edges.word_note, first_index);
    } else if (styling.keeps_line_feeds) {
        take_left_words<true, true>(styling, edges.word_note, first_index);
    } else {
        take_left_words<true, false>(styling, edges.word_note, first_index);
    }
    end_left_text_run(m_document, styling);
    // The stretch goes on past the run while the records hold its style.
    // OPTIMIZATION: it is read only from a text record on: a paragraph's run mostly ends
    // at an inline box (a link), where `take_fresh_words` would stop after its set-up,
    // which the notes and their room made above leave nothing else to do.
    std::size_t const past_run = start + styling.count;
    std::size_t end = past_run;
    if (past_run < children.size()) {
        if (std::uint8_t const kind = m_document.element(children[past_run]).kind;
            kind == element::kind_text || kind == element::kind_space) {
            std::uint32_t const past_index = first_index + styling.count;
            end = take_fresh_words<true>(children, past_run, *edges.style, edges.word_note, past_index);
        }
    }
    std::span<ElementId const> const words = children.subspan(start, end - start);
    // As `append_text_run` makes a stretch's items.
    RenderItemHandle* const made = m_items.items[parent.index].children.extend_unwritten(words.size());
    m_items.new_text_items(words, edges.margins, edges.paddings, edges.borders, parent, made, edges.word_blocks_cache);
    BASE_CHECK(made[0] == (RenderItemHandle { first_index, 0 }));
    return end;
}

// The part of `take_left_words` without calls: from `record` on, up to `end` or to the first
// record that the road of records as made leaves (`leaves_fresh_road`), styles each record of
// the run of `run` as `style_fresh_text_run` does and gives its item the next slot from `slot`
// on, noted `note` in `notes`. Hands every record it passes the run's style, the one it stops
// at too, and settles. Returns where it stopped.
// OPTIMIZATION: out of line, with the registers of a function of its own and the run's values
// in locals: in line in the loop that calls for a record left by the road, g++ kept them on
// the stack and read them again for every record.
template<bool collapses, bool keeps_line_feeds>
[[gnu::noinline]] ElementRecord* take_left_records(LeftRunStyling const& run, ElementRecord* record,
    ElementRecord* const end, std::uint64_t slot, std::uint8_t* const notes, std::uint8_t const note)
{
    element::SharedStyle::Handover handover;
    handover.start(run.style->from, run.style->result);
    // Copies: a store into a record or a note could otherwise change them for the compiler.
    element::ElementRecordHeadBytes::Lanes const word_low = run.word_bytes.low;
    element::ElementRecordHeadBytes::Lanes const space_low = run.space_low;
    // The head's last 8 bytes and the style, which follows the head, as one value: the
    // style's bytes are what `hand_uncounted` writes, the pointer to the record of `result`
    // (`start` took it from there).
    // OPTIMIZATION: one store a record less; a page has a record per word.
    static_assert(sizeof(element::SharedStyle) == sizeof(std::uint64_t));
    std::uint64_t style_bytes = 0;
    std::memcpy(&style_bytes, static_cast<void const*>(&run.style->result), sizeof style_bytes);
    using Words = std::uint64_t __attribute__((vector_size(16)));
    Words const head_high_and_style { run.word_bytes.high, style_bytes };
    std::uint64_t const font = run.font;
    float const font_size = run.font_size;
    std::uint32_t const word_tail_bytes = run.word_tail_bytes;
    std::uint8_t const spaces_visible = run.spaces_visible;
    ElementRecord* const start = record;
    static_assert(sizeof(RenderItemHandle) == sizeof(std::uint64_t) && std::endian::native == std::endian::little);
    // Styles `*taken`, a space or not (`is_space`), and gives its item `taken_slot`, noted
    // unless `noted_by_caller`; false, untouched, if the road leaves it.
    auto const take = [&](ElementRecord* const taken, std::uint64_t const taken_slot, bool const is_space,
        bool const noted_by_caller) __attribute__((always_inline))
    {
        bool const collapsed = collapses && is_space;
        if (leaves_fresh_road(*taken, collapsed, keeps_line_feeds)) [[unlikely]] {
            return false;
        }
        // The head and the style in two stores: the head's first 16 bytes, as
        // `ElementRecordHeadBytes::write_into` writes them, then the rest of the head with
        // what `handover.hand_uncounted(taken->computed_style)` writes.
        auto* const head = reinterpret_cast<char*>(static_cast<element::ElementRecordHead*>(taken));
        // The layout this takes: the compiler folds the test.
        BASE_CHECK(reinterpret_cast<char*>(&taken->computed_style) == head + sizeof(element::ElementRecordHead));
        std::memcpy(head, is_space ? &space_low : &word_low, sizeof word_low);
        std::memcpy(head + sizeof word_low, &head_high_and_style, sizeof head_high_and_style);
#ifndef NDEBUG
        // Debug builds only: the record holds the run's style, as handed over.
        BASE_CHECK(taken->computed_style.same_record(run.style->result));
#endif
        write_fresh_text_fields(*taken, collapsed, font_size, word_tail_bytes, spaces_visible, font);
        auto& handles = taken->render_items;
#ifndef NDEBUG
        // Debug builds only: the read that `m_text_lists_empty` spares.
        BASE_CHECK(handles.is_empty_inline());
#endif
        // What `take_fresh_words` does for the word's item.
        handles.set_only(std::bit_cast<RenderItemHandle>(taken_slot));
        if (!noted_by_caller) {
            notes[taken_slot] = note;
        }
        return true;
    };
    // OPTIMIZATION: a word and the space after it in one step: on a page they alternate, and
    // a step of one record paid the loop's test and the jumps between the roads of a word and
    // of a space for each. Any other order takes a step of one, which moves to the next pair.
    // The last record of the walk: a pair starts before it.
    ElementRecord const* const last = record == end ? end : end - 1;
    auto const at_pair = [last](ElementRecord const* const first) {
        return first < last && first[0].kind == element::kind_text && first[1].kind == element::kind_space;
    };
    auto const two_notes = static_cast<std::uint16_t>(note | note << 8);
    for (;;) {
        if (at_pair(record)) [[likely]] {
            do {
                prefetch_left_records_ahead(record[0]);
                prefetch_left_records_ahead(record[1]);
                if (!take(record, slot, false, true)) {
                    goto stopped;
                }
                if (!take(record + 1, slot + 1, true, true)) {
                    notes[slot] = note;
                    ++record;
                    goto stopped;
                }
                // The two notes by one store.
                std::memcpy(notes + slot, &two_notes, sizeof two_notes);
                record += 2;
                slot += 2;
            } while (at_pair(record));
        }
        if (record == end) {
            break;
        }
        prefetch_left_records_ahead(*record);
        if (!take(record, slot, record->kind == element::kind_space, false)) {
            break;
        }
        ++record;
        ++slot;
    }
stopped:
    auto handed = static_cast<std::uint32_t>(record - start);
    if (record != end) {
        // Its text fields are worked out by the caller, on the road that may call.
        handover.hand_uncounted(record->computed_style);
        ++handed;
    }
    handover.note_handed(handed);
    return record;
}

template<bool collapses, bool keeps_line_feeds>
inline void Builder::take_left_words(LeftRunStyling const& styling, std::uint8_t const note, std::uint32_t const index)
{
    std::uint8_t* const notes = m_made_runs.data();
    // The run's records follow one another (checked as it was readied), walked by address.
    ElementRecord* const first = m_document.elements.data() + styling.first;
    ElementRecord* const end = first + styling.count;
    for (ElementRecord* record = first;; ++record) {
        record = take_left_records<collapses, keeps_line_feeds>(
            styling, record, end, index + static_cast<std::uint64_t>(record - first), notes, note);
        if (record == end) {
            return;
        }
        auto const offset = static_cast<std::uint32_t>(record - first);
        style_left_record(m_document, m_context, styling, styling.first + offset);
        take_unusual_word(*record, index + offset, note);
    }
}

void Builder::take_words(
    std::span<ElementId const> words, element::ComputedStyle const& style, RenderItemHandle const* made)
{
    // The ids were checked as the stretch was read.
    ElementRecord* const records = m_document.elements.data();
    if (!m_note_words) {
        for (ElementId const word : words) {
            if (ElementRecord& record = records[word]; record.refcounted) {
                std::uint32_t& count = record.edit_ref_count();
                BASE_CHECK(count < UINT32_MAX);
                ++count;
            }
        }
        return;
    }
    // What `init_text_stretch` notes of the parent of each item of the style (the items
    // were made with the `no_layout_cache` it gives them).
    std::uint8_t const note = word_note(style);
    std::size_t const slot_count = m_items.items.size();
    if (m_made_runs.size() < slot_count) {
        // At once to the arena's `slot_room`: a build reserves the array's room for all its items.
        m_made_runs.resize(std::max(slot_count, m_items.slot_room()));
    }
    std::uint8_t* const notes = m_made_runs.data();
    for (std::size_t k = 0; k < words.size(); ++k) {
        ElementRecord& record = records[words[k]];
        if (record.refcounted) {
            std::uint32_t& count = record.edit_ref_count();
            BASE_CHECK(count < UINT32_MAX);
            ++count;
        }
        // NOTE: a list that holds an item (one of an older tree) is left to the
        // initialisation, which drops the dead ones.
        if (auto& handles = record.render_items; handles.empty()) {
            std::uint32_t const index = made[k].index;
            // Pushed from `made`, not from a copy: a local whose address the push takes
            // would be written to the stack and read back for each word. Before the byte
            // writes below, which the list's own state may alias.
            handles.push_back(made[k]);
            notes[index] = note;
        }
    }
}

template<bool lists_empty>
inline std::size_t Builder::take_fresh_words(std::span<ElementId const> children, std::size_t end,
    element::ComputedStyle const& style, std::uint8_t const note, std::uint32_t index)
{
    m_made_words.notes |= note;
    // Room for a note of every slot the run's items may take, at once to the arena's room
    // as in `take_words`.
    if (std::size_t const bound = m_items.items.size() + (children.size() - end); m_made_runs.size() < bound) {
        m_made_runs.resize(std::max(bound, m_items.items.capacity()));
    }
    std::uint8_t* const notes = m_made_runs.data();
    // Read once: taking an item makes and moves no record. The bound is checked as
    // `Document::element` checks it.
    ElementRecord* const records = m_document.elements.data();
    std::size_t const record_bytes = m_document.elements.size() * sizeof(ElementRecord);
    // From the stretch's first word on: the next word's item takes the next slot.
    ElementId const* const first = children.data() + end;
    ElementId const* const last = children.data() + children.size();
    ElementId const* word = first;
    // The slot as a handle of generation 0 in one value (see the loop).
    static_assert(sizeof(RenderItemHandle) == sizeof(std::uint64_t) && std::endian::native == std::endian::little);
    std::uint64_t slot = index;
    for (;;) {
        // OPTIMIZATION: the loop makes no call, so that its values stay in registers: a word
        // whose record is counted, or whose list is not empty or holds a block, is left to
        // `take_unusual_word`, and the loop goes on after it.
        ElementRecord* unusual = nullptr;
        for (; word != last; ++word, ++slot) {
            ElementId const id = *word;
            BASE_CHECK(std::size_t { id } * sizeof(ElementRecord) < record_bytes);
            ElementRecord& record = records[id];
            // OPTIMIZATION: the kind and the count flag are tested in one compare of the
            // record's first two bytes: a word or a space record that is not counted.
            if (static_cast<std::uint16_t>(record_head_bytes(record) - element::kind_text) > 1) [[unlikely]] {
                if ((record.kind != element::kind_text && record.kind != element::kind_space)
                    || record.computed_style.get() != &style) {
                    return end + static_cast<std::size_t>(word - first);
                }
                unusual = &record;
                break;
            }
            if (record.computed_style.get() != &style) {
                return end + static_cast<std::size_t>(word - first);
            }
            auto& handles = record.render_items;
            if constexpr (lists_empty) {
#ifndef NDEBUG
                // Debug builds only: the read that this road spares.
                BASE_CHECK(handles.is_empty_inline());
#endif
            } else if (!handles.is_empty_inline()) [[unlikely]] {
                unusual = &record;
                break;
            }
            // What `take_words` does for the word's item. The handle is set whole: the
            // slot's value is the handle's (its index in the low half, generation 0).
            handles.set_only(std::bit_cast<RenderItemHandle>(slot));
            notes[slot] = note;
        }
        if (unusual == nullptr) {
            return end + static_cast<std::size_t>(word - first);
        }
        take_unusual_word(*unusual, static_cast<std::uint32_t>(slot), note);
        ++word;
        ++slot;
    }
}

void Builder::take_unusual_word(ElementRecord& record, std::uint32_t index, std::uint8_t note)
{
    // What `take_words` does for the word's item.
    if (record.refcounted) {
        std::uint32_t& count = record.edit_ref_count();
        BASE_CHECK(count < UINT32_MAX);
        ++count;
    }
    if (auto& handles = record.render_items; handles.empty()) {
        handles.push_back({ index, 0 });
        m_made_runs[index] = note;
    } else {
        m_made_words.noted_fresh = false;
    }
}

RenderItemHandle Builder::make_anonymous_table_box(ElementId parent, std::string_view name, bool as_parent)
{
    ElementId const id = create_anonymous_element(parent, name);
    std::uint32_t const display = m_document.element(id).computed_style->display;
    std::uint8_t kind = ri::kind_table_group;
    if (as_parent) {
        if (display == element::display_table || display == element::display_inline_table) {
            kind = ri::kind_table;
        } else if (display == display_table_row) {
            kind = ri::kind_table_row;
        }
    } else if (display == element::display_table_cell) {
        m_document.element(id).tag = m_context.names->intern("table_cell");
        kind = ri::kind_block;
    } else if (display == display_table_row) {
        kind = ri::kind_table_row;
    }
    return new_item(kind, id);
}

void Builder::wrap_children_in_anonymous(RenderItemHandle item, std::uint32_t wanted, std::string_view name)
{
    std::vector<RenderItemHandle> run;
    std::size_t run_start = 0;
    std::size_t position = 0;
    auto wrap = [&]() {
        RenderItemHandle const wrapper = make_anonymous_table_box(m_items.item(item).element, name, false);
        for (RenderItemHandle member : run) {
            m_items.append_child(wrapper, member);
        }
        hold_pending(wrapper);
        m_items.item(wrapper).parent = item;
        m_items.add_reference(wrapper);
        auto& children = m_items.item(item).children;
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(run_start), wrapper);
        std::size_t end = run_start + 1;
        while (end < m_items.item(item).children.size()) {
            RenderItemHandle const next = m_items.item(item).children[end];
            if (m_items.item(next).parent == item) {
                break;
            }
            ++end;
        }
        for (RenderItemHandle moved : m_items.drain_children(item, run_start + 1, end)) {
            m_items.release_item(moved, m_released);
        }
        run.clear();
        position = run_start + 1;
    };
    while (position < m_items.item(item).children.size()) {
        RenderItemHandle const child = m_items.item(item).children[position];
        ElementRecord const& record = element_of(child);
        std::uint32_t const display = display_of(record);
        if (display == wanted) {
            if (!run.empty()) {
                wrap();
                continue;
            }
        } else if (wanted == display_table_row_group && display == display_table_caption) {
            // DEVIATION: a caption ends an open run, so that every item stays in one list.
            if (!run.empty()) {
                wrap();
                continue;
            }
        } else if (record.kind == element::kind_space || record.kind == element::kind_comment
            || display == element::display_none) {
            if (!run.empty()) {
                run.push_back(child);
            }
        } else {
            if (run.empty()) {
                run_start = position;
            }
            run.push_back(child);
        }
        ++position;
    }
    if (!run.empty()) {
        wrap();
    }
}

void Builder::wrap_in_anonymous_parent(RenderItemHandle item, std::uint32_t wanted, std::string_view name)
{
    std::optional<RenderItemHandle> const parent = m_items.parent_item(item);
    if (!parent || display_of_item(*parent) == wanted) {
        return;
    }
    auto const& siblings = m_items.item(*parent).children;
    auto found = std::find(siblings.begin(), siblings.end(), item);
    if (found == siblings.end()) {
        return;
    }
    std::size_t const j = static_cast<std::size_t>(found - siblings.begin());
    std::uint32_t const own = display_of_item(item);
    auto absorbed = [&](RenderItemHandle sibling) {
        ElementRecord const& record = element_of(sibling);
        std::uint32_t const display = display_of(record);
        return record.kind == element::kind_space || record.kind == element::kind_comment
            || display == element::display_none || display == own;
    };
    std::size_t first = j;
    while (first > 0 && absorbed(m_items.item(*parent).children[first - 1])) {
        --first;
    }
    std::size_t last = j;
    while (last + 1 < m_items.item(*parent).children.size() && absorbed(m_items.item(*parent).children[last + 1])) {
        ++last;
    }
    RenderItemHandle const wrapper = make_anonymous_table_box(m_items.item(*parent).element, name, true);
    for (std::size_t k = first; k <= last; ++k) {
        m_items.append_child(wrapper, m_items.item(*parent).children[k]);
    }
    std::vector<RenderItemHandle> const removed = m_items.drain_children(*parent, first, last + 1);
    m_items.add_reference(wrapper);
    auto& children = m_items.item(*parent).children;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(first), wrapper);
    for (RenderItemHandle handle : removed) {
        m_items.release_item(handle, m_released);
    }
    hold_pending(wrapper);
    m_items.item(wrapper).parent = *parent;
}

void Builder::fix_up_tables()
{
    auto& pending = m_document.render.pending_table_items;
    for (std::size_t k = 0; k < pending.size(); ++k) {
        RenderItemHandle const handle = pending[k];
        if (!m_items.is_live(handle)) {
            continue;
        }
        switch (display_of_item(handle)) {
        case element::display_table:
        case element::display_inline_table:
            wrap_children_in_anonymous(handle, display_table_row_group, "table-row-group");
            break;
        case element::display_table_cell:
            wrap_in_anonymous_parent(handle, display_table_row, "table-row");
            break;
        case display_table_row_group:
        case display_table_header_group:
        case display_table_footer_group: {
            std::optional<RenderItemHandle> const parent = m_items.parent_item(handle);
            if (!parent || display_of_item(*parent) != element::display_inline_table) {
                wrap_in_anonymous_parent(handle, element::display_table, "table");
            }
            wrap_children_in_anonymous(handle, display_table_row, "table-row");
            break;
        }
        case display_table_row:
            wrap_in_anonymous_parent(handle, display_table_row_group, "table-row-group");
            wrap_children_in_anonymous(handle, element::display_table_cell, "table-cell");
            break;
        default:
            break;
        }
    }
    flush_released();
}

// The table grid of an initialised table item: which cell covers which row and column,
// the column and row records, the captions and the border spacing. Row and group items
// keep their place in the tree; the grid holds one more reference to every cell, row and
// caption it names.
void Builder::build_table(RenderItemHandle table)
{
    auto grid = std::make_unique<ri::TableGrid>();
    collect_table_rows(table, *grid);
    for (RenderItemHandle child : m_items.item(table).children) {
        if (display_of_item(child) == display_table_caption) {
            m_items.add_reference(child);
            grid->captions.push_back(child);
        }
    }
    std::size_t longest = 0;
    for (auto const& row : grid->cells) {
        longest = std::max(longest, row.size());
    }
    while (grid->rows.size() < grid->cells.size()) {
        grid->rows.emplace_back();
    }
    grid->row_count = static_cast<std::int32_t>(grid->cells.size());
    grid->column_count = static_cast<std::int32_t>(longest);
    if (grid->column_count >= 2 && !grid->rows.empty()) {
        limit_table_columns(*grid);
    }
    auto const columns = static_cast<std::size_t>(grid->column_count);
    for (auto& row : grid->cells) {
        row.resize(std::max(row.size(), columns));
    }
    grid->columns.assign(columns, ri::TableColumn {});
    for (std::size_t c = 0; c < columns; ++c) {
        ri::TableColumn& column = grid->columns[c];
        for (std::size_t r = 0; r < grid->cells.size(); ++r) {
            ri::TableCell const& cell = grid->cells[r][c];
            if (!cell.has_item) {
                continue;
            }
            float const left = cell.borders[ri::edge_left];
            if (ri::negligible(column.border_left)) {
                column.border_left = left;
            } else if (ri::clearly_less(left, column.border_left)) {
                column.border_left = left;
            }
            column.border_right = cell.borders[ri::edge_right];
            if (r < grid->rows.size()) {
                grid->rows[r].border_top = cell.borders[ri::edge_top];
                grid->rows[r].border_bottom = cell.borders[ri::edge_bottom];
            }
            css_length::CssLength const& declared
                = m_document.element(m_items.item(cell.item).element).computed_style->width_specified;
            if (cell.colspan == 1 && !declared.predefined && column.css_width.predefined) {
                column.css_width = declared;
            }
        }
    }
    // The single-column cells of a column all take the column's width.
    for (auto const& row : grid->cells) {
        for (std::size_t c = 0; c < row.size() && c < columns; ++c) {
            if (row[c].has_item && row[c].colspan == 1) {
                m_document.element(m_items.item(row[c].item).element).computed_style.edit().width
                    = grid->columns[c].css_width;
            }
        }
    }
    ri::TableState& state = *m_items.item(table).edit_owners().table;
    element::ComputedStyle const& style = *element_of(table).computed_style;
    state.border_spacing_x = 0;
    state.border_spacing_y = 0;
    if (style.border_collapse == 1) {
        css_length::LengthConverter converter { &m_context.container, m_document.media_features.width,
            m_document.media_features.height, 0 };
        if (m_document.root) {
            converter.root_font_size = font_size_px(*m_document.element(*m_document.root).computed_style);
        }
        state.border_spacing_x
            = css_length::CssLength::unit_to_px(converter, style.border_spacing_x, style.font_metrics, 0);
        state.border_spacing_y
            = css_length::CssLength::unit_to_px(converter, style.border_spacing_y, style.font_metrics, 0);
    }
    std::unique_ptr<ri::TableGrid> old = std::exchange(m_items.item(table).edit_owners().table->grid, std::move(grid));
    if (old) {
        for (auto const& row : old->cells) {
            for (ri::TableCell const& cell : row) {
                if (cell.has_item) {
                    m_items.release_item(cell.item, m_released);
                }
            }
        }
        for (ri::TableRow const& row : old->rows) {
            if (row.item) {
                m_items.release_item(*row.item, m_released);
            }
        }
        for (RenderItemHandle caption : old->captions) {
            m_items.release_item(caption, m_released);
        }
    }
}

// Rows from an explicit stack of groups, so that nested groups cannot deepen the C++ stack.
void Builder::collect_table_rows(RenderItemHandle group, ri::TableGrid& grid)
{
    struct Frame {
        RenderItemHandle handle;
        std::size_t next { 0 };
    };
    std::vector<Frame> stack { { group, 0 } };
    while (!stack.empty()) {
        Frame& frame = stack.back();
        auto const& children = m_items.item(frame.handle).children;
        if (frame.next >= children.size()) {
            stack.pop_back();
            continue;
        }
        RenderItemHandle const child = children[frame.next++];
        std::uint32_t const display = display_of_item(child);
        if (is_row_group_display(display)) {
            stack.push_back({ child, 0 });
        } else if (display == display_table_row) {
            grid.cells.emplace_back();
            m_items.add_reference(child);
            ri::TableRow row;
            row.css_height = element_of(child).computed_style->height;
            row.item = child;
            grid.rows.push_back(std::move(row));
            collect_row_cells(child, grid);
        }
    }
}

void Builder::collect_row_cells(RenderItemHandle row, ri::TableGrid& grid)
{
    struct Frame {
        RenderItemHandle handle;
        std::size_t next { 0 };
    };
    std::vector<Frame> stack { { row, 0 } };
    while (!stack.empty()) {
        Frame& frame = stack.back();
        auto const& children = m_items.item(frame.handle).children;
        if (frame.next >= children.size()) {
            stack.pop_back();
            continue;
        }
        RenderItemHandle const child = children[frame.next++];
        std::uint32_t const display = display_of_item(child);
        if (display == element::display_table_cell) {
            add_table_cell(child, grid);
        } else if (is_row_group_display(display)) {
            stack.push_back({ child, 0 });
        }
    }
}

void Builder::add_table_cell(RenderItemHandle cell, ri::TableGrid& grid)
{
    ElementRecord const& record = element_of(cell);
    std::int32_t colspan = span_attribute(record, "colspan");
    std::int32_t rowspan = span_attribute(record, "rowspan");
    auto const product = static_cast<std::uint64_t>(colspan) * static_cast<std::uint64_t>(rowspan);
    if (m_table_cell_budget + product <= table_cell_limit) {
        m_table_cell_budget += product;
    } else {
        if (m_table_cell_budget + 1 <= table_cell_limit) {
            m_table_cell_budget += 1;
        }
        colspan = 1;
        rowspan = 1;
    }
    m_items.add_reference(cell);
    if (grid.cells.empty()) {
        grid.cells.emplace_back();
    }
    std::size_t const v = grid.cells.size() - 1;
    // A position is reserved when a cell of an earlier row starts there and spans down
    // to this row; only a cell's own top-left slot carries its row span.
    auto reserved = [&](std::size_t p) {
        // Spans are at most 1000 rows: rows further up cannot reach this one.
        std::size_t const reach = v > 1000 ? v - 1000 : 0;
        for (std::size_t j = v; j-- > reach;) {
            std::vector<ri::TableCell> const& earlier = grid.cells[j];
            if (p < earlier.size() && earlier[p].rowspan > static_cast<std::int32_t>(v - j)) {
                return true;
            }
        }
        return false;
    };
    std::vector<ri::TableCell>& current = grid.cells[v];
    while (reserved(current.size())) {
        current.emplace_back();
    }
    ri::TableCell placed;
    placed.has_item = 1;
    placed.item = cell;
    placed.colspan = colspan;
    placed.rowspan = rowspan;
    placed.borders = m_items.item(cell).borders;
    current.push_back(placed);
    current.resize(current.size() + static_cast<std::size_t>(colspan - 1));
}

// Cuts the column count down to the widest that the filler cells of the short rows fit
// in the build's budget, found by halving steps.
void Builder::limit_table_columns(ri::TableGrid& grid)
{
    auto const w = static_cast<std::uint64_t>(grid.column_count);
    auto fill = [&](std::uint64_t n) {
        std::uint64_t sum = 0;
        for (auto const& row : grid.cells) {
            sum += n > row.size() ? n - row.size() : 0;
        }
        return sum;
    };
    std::uint64_t accepted = 1;
    std::uint64_t charged = fill(1);
    std::uint64_t step = 1;
    while (step * 2 <= w && step < (std::uint64_t { 1 } << 30)) {
        step *= 2;
    }
    for (; step >= 1; step /= 2) {
        std::uint64_t const n = accepted + step;
        if (n > w) {
            continue;
        }
        std::uint64_t const d = fill(n) - charged;
        if (d == 0) {
            accepted = n;
            charged = fill(n);
        } else if (d <= 1073741823 && m_table_cell_budget + d <= table_cell_limit) {
            m_table_cell_budget += d;
            accepted = n;
            charged = fill(n);
        }
    }
    if (accepted >= w) {
        return;
    }
    grid.column_count = static_cast<std::int32_t>(accepted);
    for (auto& row : grid.cells) {
        while (row.size() > accepted) {
            if (row.back().has_item) {
                m_items.release_item(row.back().item, m_released);
            }
            row.pop_back();
        }
        for (std::size_t c = 0; c < row.size(); ++c) {
            row[c].colspan = std::min<std::int32_t>(row[c].colspan, static_cast<std::int32_t>(accepted - c));
        }
    }
}

void Builder::register_another_item(ElementId id, RenderItemHandle handle)
{
    auto& handles = m_document.element(id).render_items;
    // An item initialised again in place moves to the end, where a new one would stand.
    handles.erase(std::remove_if(handles.begin(), handles.end(),
                      [&](RenderItemHandle h) { return !m_items.is_live(h) || h == handle; }),
        handles.end());
    handles.push_back(handle);
}

void Builder::compute_list_index(ElementId id)
{
    std::optional<ElementId> const parent = m_document.element(id).parent;
    if (!parent) {
        return;
    }
    ElementRecord const& parent_record = m_document.element(*parent);
    std::string start = "1";
    if (parent_record.kind <= element::last_html_kind) {
        if (auto found = parent_record.element_fields().attributes.find("start");
            found != parent_record.element_fields().attributes.end()) {
            start = found->second.substr(0, found->second.find('\0'));
        }
    }
    // Leading white space, one sign, decimal digits, saturated to 32 bits; 0 without digits.
    std::size_t position = 0;
    while (position < start.size() && (start[position] == ' ' || (start[position] >= 9 && start[position] <= 13))) {
        ++position;
    }
    bool negative = false;
    if (position < start.size() && (start[position] == '+' || start[position] == '-')) {
        negative = start[position] == '-';
        ++position;
    }
    std::int64_t value = 0;
    for (; position < start.size() && start[position] >= '0' && start[position] <= '9'; ++position) {
        value = std::min<std::int64_t>(value * 10 + (start[position] - '0'), std::int64_t { 1 } << 32);
    }
    value = negative ? std::max<std::int64_t>(-value, INT32_MIN) : std::min<std::int64_t>(value, INT32_MAX);
    auto const& siblings = parent_record.children;
    auto found = std::find(siblings.begin(), siblings.end(), id);
    if (found == siblings.end()) {
        return;
    }
    for (auto it = siblings.begin(); it != found; ++it) {
        if (display_of(m_document.element(*it)) == element::display_list_item && value != INT32_MAX) {
            ++value;
        }
    }
    element::Element::set_attribute(
        m_document.elements, *m_context.names, id, m_document.quirks_mode, "list_index", std::to_string(value));
}

std::optional<std::array<RenderItemHandle, 3>> Builder::split_inline_around_block(RenderItemHandle inline_item)
{
    auto const children = m_items.item(inline_item).children;
    std::uint8_t const kind = m_items.item(inline_item).kind;
    ElementId const element = m_items.item(inline_item).element;
    auto make_parts = [&](std::size_t at, std::optional<RenderItemHandle> inner_before,
                          std::optional<RenderItemHandle> inner_after) {
        RenderItemHandle const before = new_item(kind, element);
        RenderItemHandle const after = new_item(kind, element);
        for (std::size_t k = 0; k < at; ++k) {
            m_items.append_child(before, children[k]);
        }
        if (inner_before) {
            m_items.append_child(before, *inner_before);
        }
        if (inner_after) {
            m_items.append_child(after, *inner_after);
        }
        for (std::size_t k = at + 1; k < children.size(); ++k) {
            m_items.append_child(after, children[k]);
        }
        return std::pair { before, after };
    };
    for (std::size_t k = 0; k < children.size(); ++k) {
        RenderItemHandle const child = children[k];
        ElementRecord const& record = element_of(child);
        if (is_block_level(display_of(record)) && record.computed_style->float_ == 0) {
            auto [before, after] = make_parts(k, std::nullopt, std::nullopt);
            return std::array { before, child, after };
        }
        if (!m_items.item(child).children.empty()) {
            if (auto inner = split_inline_around_block(child)) {
                auto [before, after] = make_parts(k, (*inner)[0], (*inner)[2]);
                return std::array { before, (*inner)[1], after };
            }
        }
    }
    return std::nullopt;
}

// A new anonymous block of `element` under `parent` whose children are `run`, each taking
// over the reference its old list held: the caller drops that list without releasing it.
// The members' parents are left as they are: the caller initialises the block with
// `init_run_wrapper` before anything reads them, and the block's inline content sets the
// parent of each child as it is initialised.
// OPTIMIZATION: a paragraph's words that share a parent with a block are written once less.
RenderItemHandle Builder::wrap_in_anonymous_block(
    ElementId element, std::span<RenderItemHandle const> run, RenderItemHandle parent)
{
    ElementId const id = create_anonymous_element(element, "block");
    // The record is at hand as it is made: its parent's scan reads its role.
    ElementRecord const& record = m_document.element(id);
    RenderItemHandle const block = new_item(ri::kind_block, id, made_notes_of(record, record.computed_style->display));
    // Made just now, so live: the slot is read once, without the handle's checks.
    ri::RenderItem& made = m_items.items[block.index];
    made.children.assign(run.begin(), run.end());
    made.parent = parent;
    return block;
}

RenderItemHandle Builder::init_run_wrapper(RenderItemHandle wrapper, Contents contents)
{
    BASE_CHECK(m_init_depth < item_depth_limit * 2);
    ++m_init_depth;
    RenderItemHandle const result = init_block(wrapper, contents);
    --m_init_depth;
    return result;
}

inline ri::RenderItem& Builder::become_in_place(std::uint32_t index, bool block)
{
    ri::RenderItem& record = m_items.items[index];
    record.kind = block ? ri::kind_block_container : ri::kind_inline_context;
    // Most items hold none yet: the call is left out.
    if (record.inline_content) {
        record.inline_content.reset();
    }
    if (!block) {
        // Every member has its initialiser: not cleared first (a page has an inline context
        // per paragraph and list item).
        record.inline_content.emplace_default_in_empty(m_items.inline_contents);
    }
    return record;
}

inline RenderItemHandle Builder::init_taken_words(
    RenderItemHandle handle, std::uint8_t taken_notes, std::uint8_t made_notes)
{
    // What `init_run_wrapper` checks, and what `init_text_stretch` checks of the words a
    // level below it.
    BASE_CHECK(m_init_depth + 1 < item_depth_limit * 2);
    // A list's entry, so live: the slot is only bounded.
    BASE_CHECK(handle.index < m_items.items.size());
    ElementId const element = m_items.items[handle.index].element;
    OwnFlags const own = (made_notes & made_own_plain) != 0 ? OwnFlags {} : own_flags_and_list_index(element);
    // Neither registering nor settling makes or moves an item: one look-up, by slot, as
    // the item was checked above.
    // No child is a block.
    ri::RenderItem& record = become_in_place(handle.index, false);
    // The parent is the item being initialised: live, so kept (what `parent_item` tests).
#ifndef NDEBUG
    BASE_CHECK(record.parent && m_items.is_live(*record.parent));
#endif
    if ((made_notes & made_registered) == 0) {
        register_item(element, handle);
    }
    Below const below { (taken_notes & word_blocks_parent) != 0, (taken_notes & word_positioned) != 0 };
    settle_item_flags(handle, record, below, own);
    return handle;
}

inline RenderItemHandle Builder::init_marked_child(RenderItemHandle child)
{
    if (child.index >= m_made_runs.size()) {
        return init_child(child);
    }
    std::uint8_t& entry = m_made_runs[child.index];
    std::uint8_t const entry_bits = entry;
    auto const mark = static_cast<std::uint8_t>(entry_bits & made_run_bits);
    if (mark == 0) {
        return init_child(child);
    }
    if (mark == made_run_kept) {
        // `init_block` takes the notes past the mark.
        entry = static_cast<std::uint8_t>(entry_bits & ~made_run_bits);
        return init_run_wrapper(child, Contents::MadeInlineRun);
    }
    // The other marks' calls take the notes from here: the entry is read once.
    entry = 0;
    auto const made_notes = static_cast<std::uint8_t>(entry_bits & ~made_run_bits);
    if (mark == made_blocks_alone) {
        BASE_CHECK(m_init_depth < item_depth_limit * 2);
        ++m_init_depth;
        RenderItemHandle const result = init_made_blocks(child, made_notes);
        --m_init_depth;
        return result;
    }
    return init_taken_words(child, mark, made_notes);
}

inline void Builder::ask_for_made_child(RenderItemHandle handle, RenderItemHandle child)
{
#ifndef NDEBUG
    BASE_CHECK(child.index < m_items.items.size());
    ri::RenderItem const& child_item = m_items.items[child.index];
    // Debug builds only: what the scan would have found.
    BASE_CHECK(m_items.is_live(child) && child_item.kind != ri::kind_text && child_item.parent == handle);
    std::uint8_t const role = child_role(m_document.element(child_item.element));
    BASE_CHECK(role != child_role_inline && role != child_role_inline_level);
#else
    static_cast<void>(handle);
#endif
    ask_for_made_item(child.index);
}

inline void Builder::ask_for_made_item(std::uint32_t child)
{
    // Read afresh: the initialisation of a sibling may move the items, records and notes.
    BASE_CHECK(child < m_items.items.size());
    ri::RenderItem const& child_item = m_items.items[child];
    std::uint8_t const entry = child < m_made_runs.size() ? m_made_runs[child] : std::uint8_t { 0 };
    // OPTIMIZATION: a child marked with its words' notes (a heading, a list item) is
    // initialised without its list (`init_taken_words`): the item's second line, which
    // that writes, is asked for by address alone, in place of a load of the line for the
    // list's address. Its first line too, when nothing below reads it.
    if ((entry & made_run_bits & word_noted) != 0) {
        __builtin_prefetch(&child_item);
        __builtin_prefetch(reinterpret_cast<char const*>(&child_item) + 64);
    } else if (RenderItemHandle const* const values = child_item.children.data()) {
        __builtin_prefetch(reinterpret_cast<void const*>(reinterpret_cast<std::uintptr_t>(values) - 1));
        __builtin_prefetch(values);
    }
    // What `made_notes_at` reads.
    if (constexpr std::uint8_t unread = made_own_plain | made_registered; (entry & unread) != unread) {
        ElementRecord const* const child_record = m_document.elements.data() + child_item.element;
        __builtin_prefetch(child_record);
        __builtin_prefetch(&child_record->render_items);
    }
}

RenderItemHandle Builder::init_made_blocks(RenderItemHandle handle, std::uint8_t made_notes)
{
    ElementId const element = m_items.item(handle).element;
    OwnFlags const own = (made_notes & made_own_plain) != 0 ? OwnFlags {} : own_flags_and_list_index(element);
    // The item may move as its children are initialised, but not its list's values: only
    // the initialisation of an item changes its list, and each child keeps its entry
    // (`init_marked_child`).
    std::size_t const count = m_items.items[handle.index].children.size();
    RenderItemHandle const* const list = m_items.items[handle.index].children.data();
    // What the scan of `init_block` asks for ahead of the children's own initialisation
    // (see there), without the rest of its reads: for the first children at once, then
    // for each as the child `asked_ahead` places before it is initialised, its item a
    // child earlier still.
    // OPTIMIZATION: the body's list holds a page's sections: the lines asked for at once
    // were out of the caches again long before their children came, and the first reads
    // of each section waited for memory.
    constexpr std::size_t asked_ahead = 7;
    std::size_t const asked_first = std::min(count, asked_ahead);
    for (std::size_t k = 0; k < asked_first; ++k) {
        ask_for_made_child(handle, list[k]);
    }
    if (count > asked_ahead) {
        __builtin_prefetch(m_items.items.data() + list[asked_ahead].index);
    }
    // One list at a time is asked for deeper: the body's, mostly.
    bool const deeper = count > asked_ahead && !m_asking_deeper;
    if (deeper) {
        m_asking_deeper = true;
        m_asked_steps = {};
    }
    // The item becomes the block container in place, as `init_block` makes it.
    {
        [[maybe_unused]] ri::RenderItem const& record = become_in_place(handle.index, true);
        // The parent is the item being initialised: live, so kept (what `parent_item` tests).
#ifndef NDEBUG
        BASE_CHECK(record.parent && m_items.is_live(*record.parent));
#endif
    }
    if ((made_notes & made_registered) == 0) {
        register_item(element, handle);
    }
    Below below;
    for (std::size_t k = 0; k < count; ++k) {
        RenderItemHandle const child = list[k];
        [[maybe_unused]] RenderItemHandle const initialised = init_marked_child(child);
#ifndef NDEBUG
        BASE_CHECK(initialised == child);
#endif
        note_child(child, below);
        if (std::size_t const asked = k + asked_ahead; asked < count) [[unlikely]] {
            ask_for_made_child(handle, list[asked]);
            if (asked + 1 < count) {
                // Only the address: a prefetch never faults.
                __builtin_prefetch(m_items.items.data() + list[asked + 1].index);
            }
        }
        if (deeper) [[unlikely]] {
            ask_deeper(list, k, count);
        }
    }
    if (deeper) {
        m_asking_deeper = false;
    }
    settle_item_flags(handle, below, own);
    return handle;
}

void Builder::ask_deeper(RenderItemHandle const* list, std::size_t k, std::size_t count)
{
    auto step = [&](std::size_t at) -> AskedStep& { return m_asked_steps[at % m_asked_steps.size()]; };
    // Asks for the items of the blocks below the members of `from` (`from_count` slots) that
    // are blocks of blocks alone; keeps the slots in `to`, unless null, as far as it has
    // room, and returns how many it kept.
    // Read once: asking makes nothing.
    ri::RenderItem const* const items = m_items.items.data();
    std::size_t const item_count = m_items.items.size();
    std::uint8_t const* const marks = m_made_runs.data();
    std::size_t const mark_count = m_made_runs.size();
    auto ask_below = [&](std::uint32_t const* from, std::size_t from_count, std::uint32_t* to) {
        std::size_t kept = 0;
        for (std::size_t m = 0; m < from_count; ++m) {
            if (std::uint32_t const member = from[m];
                member < mark_count && (marks[member] & made_run_bits) == made_blocks_alone) {
                BASE_CHECK(member < item_count);
                ri::ChildList const& children = items[member].children;
                RenderItemHandle const* const values = children.data();
                std::size_t const count = children.size();
                for (std::size_t c = 0; c < count; ++c) {
                    // Only the address: a prefetch never faults.
                    __builtin_prefetch(items + values[c].index);
                }
                if (to != nullptr) {
                    for (std::size_t c = 0; c < count && kept < asked_step_room; ++c) {
                        to[kept++] = values[c].index;
                    }
                }
            }
        }
        return kept;
    };
    // From the child after the next one on, so that each step has a child's time to come
    // in: each step reads what the step before, a child earlier, asked for; the caller
    // asked for the list of `list[k + 6]` a child earlier, and for its item a child before
    // that.
    if (k + 2 < count) {
        AskedStep const& near = step(k + 2);
        ask_below(near.members.data(), near.count, nullptr);
    }
    if (k + 3 < count) {
        AskedStep const& near = step(k + 3);
        for (std::size_t m = 0; m < near.count; ++m) {
            ask_for_made_item(near.members[m]);
        }
    }
    if (k + 4 < count) {
        AskedStep& middle = step(k + 4);
        std::array<std::uint32_t, asked_step_room> below;
        middle.count = ask_below(middle.members.data(), middle.count, below.data());
        std::copy_n(below.data(), middle.count, middle.members.data());
    }
    if (k + 5 < count) {
        AskedStep const& far = step(k + 5);
        for (std::size_t m = 0; m < far.count; ++m) {
            ask_for_made_item(far.members[m]);
        }
    }
    if (k + 6 < count) {
        std::uint32_t const top = list[k + 6].index;
        AskedStep& far = step(k + 6);
        far.count = ask_below(&top, 1, far.members.data());
    }
}

RenderItemHandle Builder::init_block(RenderItemHandle handle, Contents contents)
{
    ElementId const element = m_items.item(handle).element;
    std::uint8_t const made_notes = take_made_notes(handle);
    OwnFlags const own = (made_notes & made_own_plain) != 0 ? OwnFlags {} : own_flags_and_list_index(element);
    // NOTE: a text item is made for a record whose display is inline-text, and nothing
    // restyles between making and initialising: it is neither an inline to split nor a
    // block, and its initialisation only registers it.
    // OPTIMIZATION: the text items (a paragraph's words) are passed over on that ground,
    // without their records.
    // Whether a child is block-level is asked of each child as it stands after the splits:
    // a split's parts are visited in their turn.
    bool has_block = false;
    // The list is looked up again after a split is tried, which may make items. The item
    // was checked above and stays live through its initialisation: read by slot.
    ri::ChildList const* list = &m_items.items[handle.index].children;
    // OPTIMIZATION: a run the scan of its old parent passed over gives no block and no
    // split here: the items and their subtrees are as that scan left them, and a split is
    // tried on the same subtree with the same answer. A paragraph beside a block has its
    // words wrapped, and read once.
    std::size_t other_count = 0;
    // Whether a noted place holds an inline-level child.
    bool inline_noted = false;
    // Room for a place per entry of the list, as it is now and after each split.
    auto make_other_room = [&] {
        if (m_other_places.size() < list->size()) {
            m_other_places.resize(list->size());
        }
    };
    if (contents == Contents::Unread) {
        make_other_room();
    }
    for (std::size_t u = 0; contents == Contents::Unread;) {
        // A stretch of text items in one loop over the list, which reading does not change.
        // The loop ends on the item of the child past it, looked up once.
        ri::RenderItem* found = nullptr;
        {
            RenderItemHandle const* const entries = list->data();
            std::size_t const size = list->size();
            // A copy of the place, kept in a register: the notes below take it by reference.
            std::size_t at = u;
            for (; at < size; ++at) {
                if (is_noted_word(entries[at])) {
                    continue;
                }
                if (ri::RenderItem& item = m_items.item(entries[at]); item.kind != ri::kind_text) {
                    found = &item;
                    break;
                }
            }
            u = at;
            if (found == nullptr) {
                break;
            }
        }
        ri::RenderItem& child_item = *found;
        // OPTIMIZATION: each child that is not a text item names the item here, as its line
        // is at hand: the new list of a block container leaves its children so, and a run
        // wrapped by a block or inline content names its own parent as it is initialised.
        // Nothing reads the parent between. A page's sections and lists hold blocks alone.
        child_item.parent = handle;
        std::uint8_t const child_notes = made_notes_at((*list)[u]);
        std::uint8_t const role = child_role_of(child_notes, child_item);
        // OPTIMIZATION: what the child's own initialisation reads first, its list (the size,
        // then the entries) and its record (the style, then the list of items), is asked
        // for while the rest of the children are scanned: the making of the page's words
        // left them out of the caches. A prefetch changes nothing but timing. The record
        // is left out where the notes say that the initialisation does not read it.
        if (RenderItemHandle const* const values = child_item.children.data()) {
            __builtin_prefetch(reinterpret_cast<void const*>(reinterpret_cast<std::uintptr_t>(values) - 1));
            __builtin_prefetch(values);
        }
        if (constexpr std::uint8_t unread = made_own_plain | made_registered; (child_notes & unread) != unread) {
            ElementRecord const* const child_record = m_document.elements.data() + child_item.element;
            __builtin_prefetch(child_record);
            __builtin_prefetch(&child_record->render_items);
        }
        if (role != child_role_inline) {
            has_block = has_block || role == child_role_in_flow_block;
            // Each place is noted once, before the next: fewer than `u + 1` of them.
            bool const inline_level = role == child_role_inline_level;
            inline_noted = inline_noted || inline_level;
            m_other_places[other_count++] = { u, inline_level };
            ++u;
            continue;
        }
        // An inline is not block-level; the parts of a split are.
        if (!child_item.children.empty()) {
            RenderItemHandle const child = (*list)[u];
            auto parts = split_inline_around_block(child);
            list = &m_items.item(handle).children;
            if (parts) {
                auto& children = m_items.item(handle).children;
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(u));
                children.insert(children.begin() + static_cast<std::ptrdiff_t>(u), parts->begin(), parts->end());
                for (RenderItemHandle part : *parts) {
                    m_items.add_reference(part);
                    m_items.item(part).parent = handle;
                }
                m_items.release_item(child, m_released);
                list = &m_items.item(handle).children;
                make_other_room();
                continue;
            }
        }
        inline_noted = true;
        m_other_places[other_count++] = { u, true };
        ++u;
    }
    // OPTIMIZATION: the item becomes the block container or the inline context in place,
    // as a new item made for the element would be: edges, element and parent are the same,
    // and nothing has laid it out yet.
    RenderItemHandle const replacement = handle;
    {
        ri::RenderItem& record = become_in_place(handle.index, has_block);
        // What `parent_item` gives, inlined: a parent that is not live is none.
        if (record.parent && !m_items.is_live(*record.parent)) {
            record.parent.reset();
        }
    }
    // Where the blocks that wrap runs of children stand in the new list, in order: this
    // call's entries of `m_wrapper_places`, from `wrapper_base` on. The nested calls below
    // add theirs above and take them off again before they return.
    std::size_t const wrapper_base = m_wrapper_places.size();
    // Whether every child stands between runs: no text item, none inline-level. The new
    // list is then the old one, with no wrapper and nothing dropped.
    // OPTIMIZATION: a page's sections, lists and the blocks around paragraphs hold blocks
    // alone; their lists are kept as they are, in place of being rebuilt entry by entry.
    // The scan named the item in each child (see there).
    bool const blocks_alone = has_block && !inline_noted && other_count == m_items.items[handle.index].children.size();
    if (has_block && !blocks_alone) {
        // OPTIMIZATION: each child's reference moves from the old list to the new one, or to
        // the anonymous block that wraps its run of inline-level items, in place of a
        // reference taken there and the old list's released after; only the items of runs
        // that wrap nothing are released, as then. A paragraph's words move once, not twice.
        // Taken out: nothing reads the item's list until the new one replaces it.
        ri::ChildList children = m_items.items[handle.index].children.take();
        // Copied into the item's list at the end; nothing between uses the scratch list.
        // OPTIMIZATION: a scratch list of the builder's, in place of a list allocated and
        // freed by each block that holds blocks.
        // OPTIMIZATION: room for the new list at once, written without a check of the room
        // for each entry. It holds each child that is not inline-level, all of them noted
        // by the scan, and a wrapper for each run between them (one more run than they
        // are), and never more entries than the children. Never shrunk.
        std::size_t const room = std::min(children.size(), 2 * other_count + 1);
        if (m_new_children.size() < room) {
            m_new_children.resize(room);
        }
        RenderItemHandle* const entries = m_new_children.data();
        std::size_t entry_count = 0;
        // Released after the new list is in place; nothing between uses the scratch list.
        std::vector<RenderItemHandle>& dropped = m_dropped;
        dropped.clear();
        std::size_t run_start = 0;
        bool content = false;
        auto close_run = [&](std::size_t end) {
            if (content) {
                RenderItemHandle const wrapper = wrap_in_anonymous_block(element,
                    std::span<RenderItemHandle const>(children.data() + run_start, end - run_start), replacement);
                m_items.add_reference(wrapper);
                m_wrapper_places.push_back(entry_count);
                entries[entry_count++] = wrapper;
            } else {
                dropped.insert(dropped.end(), children.begin() + static_cast<std::ptrdiff_t>(run_start),
                    children.begin() + static_cast<std::ptrdiff_t>(end));
            }
            content = false;
        };
        std::size_t const count = children.size();
        std::size_t next_other = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // A text item is inline-level (made for inline text): only whether it is a
            // collapsible space is read, and only until the run has content.
            // OPTIMIZATION: the stretch of them up to the next other child, which the scan
            // noted, is not read again past that.
            std::size_t const other = next_other < other_count ? m_other_places[next_other].place : count;
            for (; !content && i < other; ++i) {
                if (!is_collapsible_space(element_of(children[i]))) {
                    content = true;
                }
            }
            i = other;
            if (i == count) {
                break;
            }
            bool const inline_level = m_other_places[next_other].inline_level;
            ++next_other;
            RenderItemHandle const child = children[i];
            if (inline_level) {
                content = true;
                continue;
            }
            // OPTIMIZATION: a run without content and without members (between two
            // blocks, as most are) has nothing to drop: the call is left out.
            if (content || i != run_start) {
                close_run(i);
            }
            run_start = i + 1;
            // Named by the scan.
            entries[entry_count++] = child;
        }
        close_run(children.size());
        // OPTIMIZATION: the new list takes the old one's block, which has room for it (it
        // holds fewer entries than the children), in place of a block allocated for it and
        // the old one given back; the old entries are not read past the loop.
        children.assign(entries, entries + entry_count);
        m_items.item(replacement).children = std::move(children);
        for (RenderItemHandle item : dropped) {
            forget_word(item);
            m_items.release_item(item, m_released);
        }
    }
    if ((made_notes & made_registered) == 0) {
        register_item(element, replacement);
    }
    // The item is live from here on (it is the one initialised) but may move as its
    // children are initialised: its slot is read again each time, without the checks of a
    // handle.
    std::size_t const count = m_items.items[replacement.index].children.size();
    Below below;
    // OPTIMIZATION: the parent of each child of inline content is set here, as it is
    // initialised, instead of in a pass of its own; the children of a block container
    // have theirs already. Initialising a child reads no sibling's parent.
    std::size_t next_wrapper = 0;
    for (std::size_t k = 0; k < count; ++k) {
        RenderItemHandle const* const list = m_items.items[replacement.index].children.data();
        // NOTE: the children of a list read here name the item already (made under it,
        // appended to it or, past a split, given it), but for the members of a wrapped run.
        // OPTIMIZATION: a block container's list holds only wrappers and children that are
        // not inline-level, no text item, all of which name it: nothing for the call.
        if (!has_block) {
            k = init_text_stretch_from(list, k, count, replacement, below, contents == Contents::ScannedInlineRun);
            if (k == count) {
                break;
            }
        }
        RenderItemHandle const child = list[k];
        std::size_t const wrapper_at = wrapper_base + next_wrapper;
        bool const wraps_run = wrapper_at < m_wrapper_places.size() && m_wrapper_places[wrapper_at] == k;
        next_wrapper += wraps_run ? 1 : 0;
        // Each child is initialised in place (`init_marked_child`): nothing to replace.
        [[maybe_unused]] RenderItemHandle const initialised
            = wraps_run ? init_run_wrapper(child, Contents::ScannedInlineRun) : init_marked_child(child);
#ifndef NDEBUG
        BASE_CHECK(initialised == child);
#endif
        note_child(child, below);
    }
    // Most calls made no wrapper: nothing to take off.
    while (m_wrapper_places.size() > wrapper_base) {
        m_wrapper_places.pop_back();
    }
    settle_item_flags(replacement, below, own);
    return replacement;
}

void Builder::flush_flex_text_run(RenderItemHandle container, ElementId element, std::vector<RenderItemHandle>& run,
    std::vector<RenderItemHandle>& children)
{
    if (run.empty()) {
        return;
    }
    std::size_t end = run.size();
    while (end > 0 && element_of(run[end - 1]).kind == element::kind_space) {
        --end;
    }
    if (end == 0) {
        end = run.size();
    }
    for (std::size_t k = end; k < run.size(); ++k) {
        forget_word(run[k]);
    }
    run.resize(end);
    ElementId const id = create_anonymous_element(element, "block");
    RenderItemHandle const block = new_item(ri::kind_block, id);
    for (RenderItemHandle member : run) {
        m_items.append_child(block, member);
    }
    m_items.item(block).parent = container;
    RenderItemHandle const result = init_render_item(block);
    children.push_back(result);
    if (result != block) {
        m_items.free_if_unreferenced(block, m_released);
    }
    run.clear();
}

RenderItemHandle Builder::wrap_flex_item(RenderItemHandle container, RenderItemHandle child, ElementId child_element)
{
    ElementId const id = create_anonymous_element(child_element, "block");
    RenderItemHandle const block = new_item(ri::kind_block, id);
    RenderItemHandle const inner = init_render_item(child);
    m_items.append_child(block, inner);
    if (inner != child) {
        m_items.free_if_unreferenced(child, m_released);
    }
    m_items.item(block).parent = container;
    RenderItemHandle const result = init_render_item(block);
    if (result != block) {
        m_items.free_if_unreferenced(block, m_released);
    }
    return result;
}

RenderItemHandle Builder::init_flex(RenderItemHandle handle)
{
    ElementId const element = m_items.item(handle).element;
    register_item(element, handle);
    auto const children = m_items.item(handle).children;
    std::vector<RenderItemHandle> list;
    std::vector<RenderItemHandle> run;
    // The new list's entries are held here until `set_children` takes its own references.
    for (RenderItemHandle child : children) {
        ElementRecord const& record = element_of(child);
        std::uint32_t const display = display_of(record);
        if (display == element::display_inline_text) {
            if (!(run.empty() && is_collapsible_space(record))) {
                run.push_back(child);
            } else {
                // Dropped with the old list.
                forget_word(child);
            }
            continue;
        }
        flush_flex_text_run(handle, element, run, list);
        if (is_block_level(display)) {
            m_items.item(child).parent = handle;
            list.push_back(init_render_item(child));
        } else {
            list.push_back(wrap_flex_item(handle, child, m_items.item(child).element));
        }
    }
    flush_flex_text_run(handle, element, run, list);
    m_items.set_children(handle, list, m_released);
    Below below;
    for (RenderItemHandle child : m_items.item(handle).children) {
        note_child(child, below);
    }
    settle_item_flags(handle, below);
    return handle;
}

RenderItemHandle Builder::init_render_item(RenderItemHandle handle)
{
    BASE_CHECK(m_init_depth < item_depth_limit * 2);
    ++m_init_depth;
    RenderItemHandle result = handle;
    switch (m_items.item(handle).kind) {
    case ri::kind_block:
    case ri::kind_block_container:
    case ri::kind_inline_context:
        result = init_block(handle);
        break;
    case ri::kind_flex:
    case ri::kind_grid:
        result = init_flex(handle);
        break;
    default: {
        register_item(m_items.item(handle).element, handle);
        std::size_t const count = m_items.item(handle).children.size();
        Below below;
        for (std::size_t k = 0; k < count; ++k) {
            k = init_text_stretch_from(m_items.item(handle).children.data(), k, count, std::nullopt, below);
            if (k == count) {
                break;
            }
            RenderItemHandle const child = m_items.item(handle).children[k];
            RenderItemHandle const initialised = init_render_item(child);
            if (initialised != child) {
                m_items.replace_child(handle, k, initialised, m_released);
            }
            note_child(initialised, below);
        }
        if (m_items.item(handle).kind == ri::kind_table) {
            build_table(handle);
        }
        settle_item_flags(handle, below);
        break;
    }
    }
    --m_init_depth;
    return result;
}

}

namespace {

// Sets `no_layout_cache` of one item from its own element and its children's flags and
// positions.
void refresh_no_layout_cache(Document& document, RenderItemHandle handle)
{
    auto& items = document.render.items;
    ri::RenderItem& record = items.item(handle);
    bool blocked = element::blocks_layout_cache(document.element(record.element));
    for (RenderItemHandle child : record.children) {
        ri::RenderItem const& child_record = items.item(child);
        element::ComputedStyle const& child_style = *document.element(child_record.element).computed_style;
        blocked = blocked || child_record.no_layout_cache || child_style.position == 2 || child_style.position == 3;
    }
    record.no_layout_cache = blocked ? 1 : 0;
}

}

void Document::release_render_item(RenderItemHandle handle)
{
    std::vector<ElementId> released;
    render.items.release_item(handle, released);
    for (ElementId id : released) {
        release_element(id);
    }
}

void Document::remeasure_text(ElementId id)
{
    ElementRecord& record = element(id);
    // The style pass works the text fields out again (its text may be new).
    record.text_fields_stamp = 0;
    if ((record.kind == element::kind_text || record.kind == element::kind_space) && record.measured_font != 0
        && record.needs_measure == 0) {
        record.needs_measure = 1;
        style_state.pending_text_measures.push_back(id);
    }
}

void Document::invalidate_element_layout(ElementId id)
{
    remeasure_text(id);
    // A copy: marking never changes the list, but handles are checked before each use.
    auto const handles = element(id).render_items;
    for (RenderItemHandle handle : handles) {
        if (render.items.is_live(handle)) {
            invalidate_item(handle);
        }
    }
}

void Document::settle_item_boxes()
{
    if (std::exchange(patching.item_boxes_pending, 0) == 0 || patching.item_boxes_taken == 0) {
        return;
    }
    auto& boxes = patching.item_boxes;
    boxes.clear();
    if (!render.root_item) {
        return;
    }
    // (item, the document position of its parent's content box)
    std::vector<std::pair<RenderItemHandle, std::pair<float, float>>> stack { { *render.root_item, { 0.0f, 0.0f } } };
    while (!stack.empty()) {
        auto const [handle, origin] = stack.back();
        stack.pop_back();
        BASE_CHECK(render.items.is_live(handle) && "a live render item");
        ri::RenderItem const& record = render.items.item(handle);
        float const x = origin.first + record.content_x;
        float const y = origin.second + record.content_y;
        boxes.push_back({ handle.index, handle.generation, x, y, record.content_width, record.content_height });
        for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
            stack.emplace_back(*child, std::pair { x, y });
        }
    }
}

void Document::invalidate_item(RenderItemHandle handle)
{
    if (render.items.is_live(handle) && render.items.item(handle).relayout_root == 0) {
        render.items.item(handle).relayout_root = 1;
        render.relayout_roots.push_back(handle);
    }
    std::optional<RenderItemHandle> at = handle;
    while (at && render.items.is_live(*at)) {
        ri::RenderItem& record = render.items.item(*at);
        if (record.needs_layout == 0) {
            render.dirty_items.push_back(*at);
            record.marked_clean = record.cache && record.cache->layout_cache.valid == 1 ? 1 : 2;
            // Each item once per layout: one marked before stays marked until it is laid out.
            if (patching.tracking_boxes != 0) {
                patching.stale_boxes.push_back(*at);
            }
        }
        record.needs_layout = 1;
        if (record.cache) {
            record.cache->layout_cache.valid = 0;
            record.cache->measure_cache[0].valid = 0;
            record.cache->measure_cache[1].valid = 0;
        }
        at = record.parent;
    }
}

std::optional<RenderItemHandle> Document::text_items_holder(
    ElementId parent, std::span<ElementId const> old_texts) const
{
    if (!render.root_item || old_texts.empty()) {
        return std::nullopt;
    }
    auto const& items = render.items;
    for (RenderItemHandle handle : element(parent).render_items) {
        if (!items.is_live(handle)) {
            continue;
        }
        ri::RenderItem const& record = items.item(handle);
        if ((record.kind != ri::kind_inline_context && record.kind != ri::kind_inline)
            || record.children.size() != old_texts.size()) {
            continue;
        }
        bool held = true;
        for (std::size_t i = 0; i < old_texts.size() && held; ++i) {
            RenderItemHandle const child = record.children[i];
            BASE_CHECK(items.is_live(child) && "a live render item");
            held = items.item(child).element == old_texts[i] && items.item(child).kind == ri::kind_text;
        }
        // Only a holder in the shown tree: items of a tree being let go are not kept up.
        std::optional<RenderItemHandle> up = handle;
        while (held && up && items.is_live(*up) && items.item(*up).parent) {
            up = items.item(*up).parent;
        }
        if (held && up && *up == *render.root_item) {
            return handle;
        }
    }
    return std::nullopt;
}

void Document::replace_text_items(EngineContext& context, RenderItemHandle holder, ElementId parent)
{
    settle_item_boxes();
    BASE_CHECK(render.items.is_live(holder) && "a live render item");
    std::vector<ElementId> const texts = element(parent).children.to_vector();
    Builder builder(*this, context);
    for (RenderItemHandle child : render.items.item(holder).children.take()) {
        builder.release(child);
    }
    for (ElementId id : texts) {
        std::optional<RenderItemHandle> made = builder.make_render_items(id, holder, 0);
        BASE_CHECK(made.has_value() && "a text makes a render item");
        RenderItemHandle const item = builder.init_render_item(*made);
        // A text item holds nothing that keeps its layout from the cache.
        render.items.item(item).no_layout_cache = 0;
        render.items.append_child(holder, item);
        render.texts_to_measure.push_back(id);
    }
    invalidate_item(holder);
    render.change_counter = render.change_counter == UINT32_MAX ? 1 : render.change_counter + 1;
}

namespace {

// Whether the subtree of `id` holds a positioned box, a table part or a list item: boxes
// that the positioned lists, the table fix-ups or the list numbers of a build would have
// to see.
bool holds_box_that_a_build_must_see(Document const& document, ElementId id)
{
    std::vector<ElementId> stack { id };
    while (!stack.empty()) {
        ElementRecord const& record = document.element(stack.back());
        stack.pop_back();
        if (element::is_html_kind(record.kind)) {
            element::ComputedStyle const& style = *record.computed_style;
            std::uint32_t const display = display_of(record);
            if (style.position != element::position_static || is_table_display(display)
                || display == element::display_list_item) {
                return true;
            }
        }
        stack.insert(stack.end(), record.children.begin(), record.children.end());
    }
    return false;
}

}

std::optional<RenderItemHandle> Document::block_children_holder(ElementId parent) const
{
    if (!render.root_item) {
        return std::nullopt;
    }
    auto const& items = render.items;
    std::optional<RenderItemHandle> holder;
    for (RenderItemHandle handle : element(parent).render_items) {
        if (items.is_live(handle)) {
            if (holder) {
                return std::nullopt;
            }
            holder = handle;
        }
    }
    if (!holder || items.item(*holder).kind != ri::kind_block_container) {
        return std::nullopt;
    }
    std::optional<RenderItemHandle> up = holder;
    while (up && items.is_live(*up) && items.item(*up).parent) {
        up = items.item(*up).parent;
    }
    if (!up || *up != *render.root_item) {
        return std::nullopt;
    }
    std::set<ElementId> kept;
    for (ElementId child : element(parent).children) {
        ElementRecord const& record = element(child);
        std::uint32_t const display = display_of(record);
        if (display == element::display_none) {
            continue;
        }
        if (record.kind == element::kind_text || record.kind == element::kind_space) {
            // A run of collapsible spaces between blocks makes no box.
            if (!is_collapsible_space(record)) {
                return std::nullopt;
            }
            continue;
        }
        if (!element::is_html_kind(record.kind) || record.kind == element::kind_before
            || record.kind == element::kind_after || !is_block_level(display) || record.computed_style->float_ != 0
            || record.refcounted) {
            return std::nullopt;
        }
        std::size_t live = 0;
        for (RenderItemHandle handle : record.render_items) {
            if (items.is_live(handle)) {
                ++live;
                if (items.item(handle).parent != holder) {
                    return std::nullopt;
                }
            }
        }
        if (live > 1) {
            return std::nullopt;
        }
        if (live == 1) {
            if (record.computed_style->position != element::position_static || display == element::display_list_item) {
                return std::nullopt;
            }
            kept.insert(child);
        } else if (holds_box_that_a_build_must_see(*this, child)) {
            return std::nullopt;
        }
    }
    // Without a block-level child the parent would hold an inline formatting context.
    bool const has_block = std::any_of(element(parent).children.begin(), element(parent).children.end(),
        [&](ElementId child) { return is_block_level(display_of(element(child))); });
    if (!has_block) {
        return std::nullopt;
    }
    for (RenderItemHandle child : items.item(*holder).children) {
        BASE_CHECK(items.is_live(child) && "a live render item");
        ElementId const id = items.item(child).element;
        if (kept.contains(id)) {
            continue;
        }
        // Taken out of the tree: not an anonymous box, no longer under a parent.
        if (element(id).refcounted || element(id).parent || holds_box_that_a_build_must_see(*this, id)) {
            return std::nullopt;
        }
    }
    return holder;
}

void Document::replace_block_children(EngineContext& context, RenderItemHandle holder, ElementId parent)
{
    settle_item_boxes();
    BASE_CHECK(render.items.is_live(holder) && "a live render item");
    int depth = 1;
    for (auto up = element(parent).parent; up; up = element(*up).parent) {
        ++depth;
    }
    std::vector<ElementId> const children = element(parent).children.to_vector();
    Builder builder(*this, context);
    std::vector<RenderItemHandle> list;
    std::vector<RenderItemHandle> made_roots;
    for (ElementId child : children) {
        ElementRecord const& record = element(child);
        if (display_of(record) == element::display_none || !element::is_html_kind(record.kind)) {
            continue;
        }
        std::optional<RenderItemHandle> kept;
        for (RenderItemHandle handle : record.render_items) {
            if (render.items.is_live(handle)) {
                kept = handle;
            }
        }
        if (kept) {
            list.push_back(*kept);
            continue;
        }
        std::optional<RenderItemHandle> made = builder.make_render_items(child, holder, depth);
        if (!made) {
            continue;
        }
        // Held while it is initialised: initialisation may put another item in its place.
        render.items.add_reference(*made);
        RenderItemHandle const initialised = builder.init_render_item(*made);
        render.items.item(initialised).parent = holder;
        list.push_back(initialised);
        made_roots.push_back(initialised);
        render.texts_to_measure.push_back(child);
        render.items.add_reference(initialised);
        builder.release(*made);
    }
    {
        std::vector<ElementId> released;
        render.items.set_children(holder, list, released);
        for (ElementId id : released) {
            release_element(id);
        }
    }
    for (RenderItemHandle handle : made_roots) {
        // The list took its own reference.
        release_render_item(handle);
    }
    // The holder and its ancestors may no longer (or now) hold an item that keeps their
    // layouts from the cache.
    for (std::optional<RenderItemHandle> at = holder; at && render.items.is_live(*at);
         at = render.items.item(*at).parent) {
        refresh_no_layout_cache(*this, *at);
    }
    invalidate_item(holder);
    render.change_counter = render.change_counter == UINT32_MAX ? 1 : render.change_counter + 1;
    raise_media_generation();
}

void Document::build_render_tree(EngineContext& context)
{
    if (!root) {
        return;
    }
    rebuild_render_tree(context);
    raise_media_generation();
}

void Document::rebuild_render_tree(EngineContext& context)
{
    if (!root) {
        return;
    }
    settle_item_boxes();
    render.dirty_items.clear();
    render.take_relayout_roots();
    render.cleared_boxes.clear();
    {
        // Room for an item per element and the anonymous boxes, so that records are not
        // moved while the tree grows.
        render.items.items.reserve(render.items.items.size() + elements.size() + elements.size() / 4);
        render.items.planned_slots = render.items.items.size() + elements.size();
        // OPTIMIZATION: faulted in 2 MiB steps, as the element records are.
        (void)platform::advise_huge_pages(
            render.items.items.data(), render.items.items.capacity() * sizeof(render_item::RenderItem));
        Builder builder(*this, context, BuildScope::WholeTree);
        // The table items of the last build are let go (the restyle before a rebuild does
        // this where there is one), so that old trees are not kept alive.
        for (RenderItemHandle handle : std::exchange(render.pending_table_items, {})) {
            builder.release(handle);
        }
        std::optional<RenderItemHandle> made = builder.make_render_items(*root, std::nullopt, 0);
        if (made) {
            render.items.add_reference(*made);
        }
        std::optional<RenderItemHandle> old = std::exchange(render.root_item, made);
        if (old) {
            builder.release(*old);
        }
        render.builds = render.builds == UINT32_MAX ? 1 : render.builds + 1;
        render.change_counter = render.change_counter == UINT32_MAX ? 1 : render.change_counter + 1;
        builder.fix_up_tables();
        if (render.root_item) {
            RenderItemHandle const first = *render.root_item;
            RenderItemHandle const initialised = builder.init_render_item(first);
            render.items.add_reference(initialised);
            render.root_item = initialised;
            builder.release(first);
        }
    }
    render.settled_at = settling_stamp();
}

}
