#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <absl/container/btree_map.h>
#include <absl/container/btree_set.h>
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "base/check.h"
#include "brindle/document/document_container.h"
#include "brindle/document/engine_context.h"
#include "brindle/document/fresh_text_marks.h"
#include "brindle/document/left_text_runs.h"
#include "brindle/document/node_element_index.h"
#include "brindle/document/presentational_notes.h"
#include "brindle/document/selector_matching.h"
#include "brindle/document/style_source.h"
#include "brindle/document/style_state.h"
#include "brindle/element/element_record.h"
#include "brindle/media_query/media_features.h"
#include "brindle/media_query/media_query.h"
#include "brindle/render_item/render_item.h"
#include "brindle/string_id/document_names.h"
#include "brindle/string_id/intern_memo.h"
#include "brindle/stylesheet/style_sheet.h"
#include "brindle/tamsin/parser_node.h"

namespace brindle::document {

using element::ElementId;
using element::ElementRecord;
using element::RenderItemHandle;

// The three sheets of a document are the sheet parser's records; the sheet number is
// their tag word, which the parser copies into every rule.
using StyleSheet = stylesheet::CssStyleSheet;
using MediaList = media_query::MediaQueryListList;

enum SheetNumber : std::uint32_t { master_sheet_number = 0, document_sheet_number = 1, extra_sheet_number = 2 };

// What document patching keeps in a document; its meaning is patching's.
struct PatchingState {
    // The master style-sheet text that creation received.
    std::string master_sheet_text;
    // The two element ids that patching holds on to.
    std::array<std::optional<ElementId>, 2> held_elements {};
    // What the document's selectors depend on, computed on first need (-1 until then):
    // bit 1 siblings, 2 positions among siblings, 4 contents; and the class, id and
    // attribute names whose change on one element can change another element's match.
    std::int32_t dependency_mask { -1 };
    std::set<std::uint32_t> dependency_classes;
    std::set<std::uint32_t> dependency_ids;
    std::set<std::uint32_t> dependency_attributes;
    // Whether a selector tests the style attribute: -1 not yet known, 0 no, 1 yes.
    std::int32_t style_attr_selectors { -1 };
    // Raised at every patch and restyle; skips 0 when it wraps.
    std::uint32_t patch_generation { 0 };
    // Raised at every re-parse.
    std::uint64_t style_generation { 0 };
    std::uint64_t change_count { 0 };
    // Current while it equals {`change_count`, the render tree's `change_counter`}: every
    // layout makes it current, and the restyle of a paint-only patch keeps it so while no
    // element's position kind changes.
    std::array<std::uint64_t, 2> position_stamp {};
    // Restyled elements that took a compositor change in place, that fell back from it to
    // a full restyle, and that took only their new background colour.
    std::uint64_t compositor_in_place { 0 };
    std::uint64_t compositor_fallbacks { 0 };
    std::uint64_t background_in_place { 0 };
    // Compositor changes whose lone transform the small transform grammar read.
    std::uint64_t transforms_read_alone { 0 };
    // Set by a patch after which the last layout still holds.
    std::uint8_t layout_kept { 0 };
    // Word records whose texts patches replaced in place, keeping their render items.
    std::uint64_t words_replaced { 0 };
    // Attribute patches that replayed a match cache entry, and class changes that put back
    // a saved style state.
    std::uint64_t match_cache_hits { 0 };
    std::uint64_t class_states_restored { 0 };
    // The wall time in milliseconds of the last re-parse's stages: the parse, the comparison,
    // the changes (texts, child lists, attribute sets, new elements' rules), the restyle
    // (with the render tree's update) and the new template. For measurements only.
    struct ReparseStages {
        double parse_ms { 0 };
        double compare_ms { 0 };
        double change_ms { 0 };
        double restyle_ms { 0 };
        double template_ms { 0 };
    } reparse_stages;
    // The template holes of each element, made on first need and dropped with the template.
    std::map<ElementId, std::vector<std::size_t>> element_holes;
    // Hole values taken since the template was made: while none, the document shows the
    // text its kept parse tree was parsed from.
    std::uint64_t holes_changed { 0 };
    // What the last patch leaves for the renderer, reset as each patch begins. While
    // `repaint_only` is 1 the patch's class, style and attribute changes need only the
    // elements of `repaint_list` repainted; while `redraw_in_place` is 1 all its changes can
    // be redrawn in place from the elements of `redraw_list`.
    std::uint8_t repaint_only { 1 };
    std::vector<ElementId> repaint_list;
    std::uint8_t redraw_in_place { 1 };
    std::vector<ElementId> redraw_list;
    // The records whose texts the last patch replaced.
    std::set<ElementId> text_changed;
    // The boxes of the render tree's items in document coordinates as the last patch found
    // them, in tree order, and whether that patch took them.
    struct ItemBox {
        std::uint32_t index { 0 };
        std::uint32_t generation { 0 };
        float x { 0 };
        float y { 0 };
        float width { 0 };
        float height { 0 };
        bool operator==(ItemBox const&) const = default;
    };
    std::vector<ItemBox> item_boxes;
    std::uint8_t item_boxes_taken { 0 };
    // 1 while the snapshot is still the live tree's boxes and not yet noted: it is noted
    // (`Document::settle_item_boxes`) before anything moves a box or changes the tree, and
    // a patch that clears boxes notes only what it clears.
    std::uint8_t item_boxes_pending { 0 };
    // The render tree and layout the boxes were noted from (its builds, change counter,
    // layouts, layout epoch and root item); none once boxes were cleared since.
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t, RenderItemHandle>>
        item_boxes_stamp;
    // Items a patch marked for layout while `tracking_boxes` was set (a patch runs with the
    // `track_item_boxes` switch): their boxes are cleared when the patch keeps the render
    // tree but not the layout.
    std::uint8_t tracking_boxes { 0 };
    std::vector<RenderItemHandle> stale_boxes;
};

// What the render tree and layout keep in a document.
struct RenderState {
    // Holds one reference.
    std::optional<RenderItemHandle> root_item;
    // Render-tree builds so far.
    std::uint32_t builds { 0 };
    render_item::RenderItemArena items;
    // Table, table-part and anonymous table items of the last build, one reference each.
    std::vector<RenderItemHandle> pending_table_items;
    // The anonymous elements made under each anonymous element, in creation order.
    std::map<ElementId, std::vector<ElementId>> anonymous_children;
    // Advanced by every build; never 0.
    std::uint32_t change_counter { 0 };
    // Items whose layout was invalidated since the last layout or build, each once.
    std::vector<RenderItemHandle> dirty_items;
    // The items at which invalidations started since the last layout or build, each once:
    // layout tries each alone at its last place before it lays out their ancestors.
    std::vector<RenderItemHandle> relayout_roots;
    // The boxes a patch cleared of items it had marked for layout, as the last layout left
    // them. The next layout gives each back to its item when nothing has set it since, so
    // that an item tried alone at its last place keeps the box its parent gave it.
    std::vector<std::pair<RenderItemHandle, render_item::BoxRect>> cleared_boxes;
    // Empties `relayout_roots`, clearing the mark of each live item listed, and returns them.
    std::vector<RenderItemHandle> take_relayout_roots()
    {
        std::vector<RenderItemHandle> roots = std::exchange(relayout_roots, {});
        for (RenderItemHandle handle : roots) {
            if (items.is_live(handle)) {
                items.item(handle).relayout_root = 0;
            }
        }
        return roots;
    }
    // The inline SVG drawing budget left in the generation `svg_budget_generation` of the
    // change counter. Mutable: drawing reads the document as const and charges it here.
    mutable std::uint32_t svg_budget_generation { 0 };
    mutable std::int32_t svg_budget { 0 };
    // Layout: the epoch of the viewport (raised when the viewport of a document layout moves
    // from that of the last one), the call budget (0 unlimited) and its count, and the layout
    // cache's statistics.
    std::uint64_t layout_epoch { 0 };
    std::optional<std::array<float, 4>> epoch_viewport;
    std::uint64_t layout_call_limit { 0 };
    std::uint64_t layout_calls { 0 };
    std::uint64_t layout_cache_hits { 0 };
    std::uint64_t layout_cache_misses { 0 };
    std::uint64_t layout_cache_mismatches { 0 };
    std::uint8_t layout_aborted { 0 };
    // Positioned layout: whether the last collection found an absolute or fixed box; the
    // build and style stamps it ran at; the content extent of every fixed box the last
    // walk placed, in walk order.
    std::uint8_t has_out_of_flow { 0 };
    std::optional<std::pair<std::uint32_t, std::uint64_t>> collected_at;
    // `Document::settling_stamp` as the last whole build left it: while the document's
    // equals it, nothing has changed the render tree or any style since, and every item
    // holds the `no_layout_cache` and `positioned_below` bytes the build gave it, which are
    // those a collection of the positioned lists gives it.
    std::optional<std::array<std::uint64_t, 4>> settled_at;
    // The build and shaping-style stamps at which the last layout run measured the shown
    // texts; the records whose texts (with their subtrees) a patch showed since, kept in
    // their tree, to be measured alone while the stamps hold.
    std::optional<std::pair<std::uint32_t, std::uint64_t>> texts_measured_at;
    std::vector<ElementId> texts_to_measure;
    std::vector<render_item::BoxRect> fixed_extents;
    // How far the document reaches (width, height), from the last layout; the build and
    // style stamps of that measurement and the scroll containers it measured.
    std::pair<float, float> content_extent { 0, 0 };
    // Advanced by every document layout that laid out, placed or measured anything.
    std::uint64_t layouts { 0 };
    // Written by the measure of the scroll extents that ends a layout, while wanted; read by
    // the paint bounds.
    render_item::PaintTable paint_table;
    std::optional<std::pair<std::uint32_t, std::uint64_t>> measured_at;
    std::vector<RenderItemHandle> scroll_containers;
    // The children extents that items keep are those of this generation; the build they
    // were measured in; the elements styled since, up to `restyled_limit` (past it, every
    // kept extent is dropped).
    std::uint16_t extent_generation { 1 };
    // The layout under way or last run, for the children extents that layout keeps; moved
    // on by every layout and by every drop of all kept extents.
    std::uint16_t extent_layout { 1 };
    std::optional<std::uint32_t> extents_built_at;
    std::vector<ElementId> restyled;
    std::uint8_t restyled_overflow { 0 };
    static constexpr std::size_t restyled_limit = 4096;
};

// The records a parser node gave: nearly every node gives at most a few (an element one, a
// text between tags a word or two), so these stay inline; a page has tens of thousands of
// nodes, each an allocation to make and free otherwise.
using NodeElementIds = absl::InlinedVector<ElementId, 4>;

// A place in the HTML source that patching can change in place: an attribute value
// (between its quotes) or a text run.
struct TemplateHole {
    std::optional<std::uint64_t> node;
    std::string attribute_name;
    // The name for an SVG geometry or paint attribute, else empty.
    std::string svg_attribute;
    // The source bytes of the hole, not decoded.
    std::string span_text;
    // A text hole's records.
    NodeElementIds elements;
    // The element that owns an attribute hole.
    std::optional<ElementId> element;
    std::uint8_t is_text { 0 };
    std::uint8_t is_src { 0 };
    std::uint8_t is_class { 0 };
    // ' or " for an attribute value; 0 for a text hole.
    char quote { 0 };

    bool operator==(TemplateHole const&) const = default;
};

// The template-hole index of a document (`Document::ensure_hole_index`): while
// `holes_ready` is 1, `literal_pieces` has one entry more than `template_holes`, and the
// pieces and the holes' texts in turn give the source back.
struct HoleIndex {
    std::vector<std::string> literal_pieces;
    std::vector<TemplateHole> template_holes;
    // A node has mostly one hole (its text, or one attribute): kept inline.
    absl::btree_map<std::uint64_t, absl::InlinedVector<std::uint64_t, 2>> node_holes;
    std::uint64_t duplicate_hole_starts { 0 };
    std::uint8_t holes_ready { 0 };

    bool operator==(HoleIndex const&) const = default;
};

// A box to redraw, in document coordinates (CSS pixels).
struct RedrawBox {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
};
using RedrawSink = std::function<void(RedrawBox const&)>;

// The most selector-match steps one outermost style pass may take; later matches fail.
constexpr std::uint64_t match_step_budget = 4000000;
// The most rules an element records.
constexpr std::size_t matched_rule_limit = 256;
// The tree builder's limits: element levels and elements per build.
constexpr std::int32_t tree_depth_limit = 128;
constexpr std::int32_t tree_element_limit = 20000;
// Generated content: children and bytes per document, bytes per child, content values
// applied to one generated child in one pass.
constexpr std::uint32_t content_children_limit = 20000;
constexpr std::uint64_t content_bytes_limit = 1048576;
constexpr std::uint64_t content_child_bytes_limit = 32768;
constexpr std::int32_t content_applications_limit = 8;

// Whether a style text holds a number with a viewport unit (vw, vh, vmin, vmax, with an
// optional d, s or l first). Strings and comments may say so too: the answer only makes
// a resize create the document again.
bool holds_viewport_unit(std::string_view text);

// Whether a declared style resets or increments counters or generates counter texts.
bool style_feeds_counters(style::Style const& style);

// The declared styles that runs of rule applications gave while a document is created:
// an element offered the same rules from the same declared style takes the style the
// first such element got instead of merging every rule again. A state numbers a declared
// style that such a run made (1 the empty style); runs that touch counters, and styles
// changed any other way, have none (0), and their elements apply rule by rule.
struct DeclaredStyleMemo {
    // The memo of the document whose records are `records`, numbering its states from
    // `states_given` on and leaving there, as it ends, the number past its last: states an
    // earlier memo left in the fields read as none.
    DeclaredStyleMemo(std::vector<ElementRecord>& records, std::uint32_t& states_given)
        : next_state(states_given < 2 ? 2 : states_given)
        , m_records(records)
        , m_first_state(next_state)
        , m_states_given(states_given)
    {
    }
    DeclaredStyleMemo(DeclaredStyleMemo const&) = delete;
    DeclaredStyleMemo& operator=(DeclaredStyleMemo const&) = delete;
    ~DeclaredStyleMemo() { m_states_given = next_state; }

    struct Key {
        std::uint32_t from { 0 };
        // The declarations of the applied rules, in order.
        std::vector<style::Style const*> applied;
    };
    struct Result {
        std::uint32_t state { 0 };
        // The key it is kept under: `applied` is held by the memo.
        std::uint32_t from { 0 };
        std::span<style::Style const* const> applied;
        // Shared with the element that made it and with those that took it over.
        element::DeclaredStyle style;
    };
    static constexpr std::uint32_t empty_state = 1;
    // Past this many results no more are kept.
    static constexpr std::size_t result_limit = 65536;

    // The state of an element's declared style is kept in its fields
    // (`ElementFields::declared_style_state`): 0 in fresh fields, and read as 0 from a record
    // without them.
    std::uint32_t state_of(element::ElementFields const& fields) const
    {
        std::uint32_t const state = fields.declared_style_state;
        return state >= m_first_state ? state : 0;
    }
    std::uint32_t next_state;
    // Reused by every element.
    Key key;
    // The elements the first walk of a sheet from `walk_root` visited, in its order, while
    // the tree stands as that walk left it: no generated child exists, and the count of
    // records is still `walk_records` (`Document::apply_subtree`). Empty where none is kept.
    std::vector<ElementId> walk_order;
    ElementId walk_root { 0 };
    std::size_t walk_records { 0 };

    // The element's state from now on: none.
    void forget(ElementId id)
    {
        if (id < m_records.size()) {
            if (auto& fields = m_records[id].fields) {
                fields->declared_style_state = 0;
            }
        }
    }

    // The result kept for `key`, or null. `hash` is the key's under the one function of keys
    // that every call of `find` and `keep` uses (equal keys, equal hashes; its high bits
    // choose the place). The result stays where it is, unchanged, while the memo lives.
    Result const* find(Key const& key, std::uint64_t hash) const;
    // Keeps a holder of `shared` (a holder of a shared record, as `share` makes) as the result
    // of `key` (its hash `hash`, as for `find`) under `state`, unless a result of `key` is
    // kept already; `size()` must be below `result_limit`.
    void keep(Key const& key, std::uint64_t hash, std::uint32_t state, element::DeclaredStyle const& shared);
    // `keep`, after `find` missed `key` while the memo held `size_at_miss` results: while it
    // holds as many, none was kept since, and the key is not looked up again.
    // OPTIMIZATION: every style the creation keeps was looked up just before, and missed.
    void keep_after_miss(Key const& key, std::uint64_t hash, std::uint32_t state, element::DeclaredStyle const& shared,
        std::size_t size_at_miss)
    {
        if (m_size == size_at_miss) {
            keep_new(key, hash, state, shared);
        } else {
            keep(key, hash, state, shared);
        }
    }
    // The count of results kept.
    std::size_t size() const { return m_size; }

private:
    // OPTIMIZATION: flat: the keys' declarations in a few blocks, the results in a few
    // more (so that they stay where they are), and an index of their hashes probed in a
    // line. A map of nodes, each with its key's list on the heap, showed in the cost of
    // the creation's style pass: two allocations a result, and chases of nodes a look-up.
    struct IndexEntry {
        std::uint64_t hash { 0 };
        Result* result { nullptr };
    };
    void grow_index();
    // `keep` of a key that no result is kept for.
    void keep_new(Key const& key, std::uint64_t hash, std::uint32_t state, element::DeclaredStyle const& shared);

    // Power-of-two sized, at most half full; empty before the first result.
    std::vector<IndexEntry> m_index;
    unsigned m_index_shift { 64 };
    std::vector<std::unique_ptr<Result[]>> m_result_blocks;
    std::size_t m_result_block_size { 0 };
    std::size_t m_result_room { 0 };
    std::vector<std::unique_ptr<style::Style const*[]>> m_key_blocks;
    std::size_t m_key_block_size { 0 };
    std::size_t m_key_room { 0 };
    std::size_t m_size { 0 };
    // Whose fields hold the states.
    std::vector<ElementRecord>& m_records;
    std::uint32_t m_first_state;
    std::uint32_t& m_states_given;
};

// One laid-out HTML document: its element arena, its sheets and media lists, the state of
// its style passes and the state that the render tree, the cascade and patching keep for
// it. Belongs to the thread that created it; nothing in it is locked, and nothing is
// shared with another document except through the `EngineContext` and the shared rules
// and media lists.
class Document {
public:
    // A new document: every list and map empty, no parse tree, no root, the three sheets
    // empty with their numbers, every counter and flag 0. Patching keeps a copy of
    // `master_sheet_text`.
    explicit Document(std::string_view master_sheet_text = {});
    Document(Document const&) = delete;
    Document& operator=(Document const&) = delete;
    ~Document();

    // Raises `media_generation` by one; after 4294967295 it goes to 1, never to 0.
    void raise_media_generation();

    // The sheet of that number (0 master, 1 document, 2 extra); any other is a broken
    // invariant.
    StyleSheet& sheet(std::uint32_t number);

    // The record of `id`; an id past the end is a broken invariant. The reference lasts
    // until the next record is appended.
    // OPTIMIZATION: the bound is checked on byte offsets: a record's size is no power of
    // two, and the count of records would cost a division on every lookup.
    ElementRecord& element(ElementId id)
    {
        BASE_CHECK(holds_element(id));
        return elements[id];
    }
    ElementRecord const& element(ElementId id) const
    {
        BASE_CHECK(holds_element(id));
        return elements[id];
    }
    // Whether `id` names a record of the arena.
    bool holds_element(ElementId id) const
    {
        auto const start = reinterpret_cast<std::uintptr_t>(elements.data());
        auto const end = reinterpret_cast<std::uintptr_t>(elements.data() + elements.size());
        return std::uintptr_t { id } * sizeof(ElementRecord) < end - start;
    }

    // Makes a record of `kind` with its kind's set-up and returns its id: the last id of
    // `free_ids` when there is one (a released or recycled record), else a new one at the
    // end of the arena.
    ElementId create_element(std::uint8_t kind) { return create_element(kind, nullptr); }
    // `create_element`, the record taking `made_fields`, when given, as its fields (made by
    // `make_element_fields`); for a kind other than a text kind.
    ElementId create_element(std::uint8_t kind, base::ArenaOptional<element::ElementFields>* made_fields);
    // `create_element(kind, &made_fields)`: the record the build makes of a tag.
    // OPTIMIZATION: where no released id waits and the kind has no set-up of its own, the
    // record is built at the end with its fields and its child list's arena, in line and
    // without the tests and the kind dispatch of the general road: a page has a record per
    // tag.
    ElementId create_built_element(std::uint8_t kind, base::ArenaOptional<element::ElementFields>& made_fields);
    // The shared initial record (display inline) of a default `SharedStyle`, which
    // `create_element` gives an element.
    static element::SharedStyle const& plain_initial_style()
    {
        static element::SharedStyle const plain_initial;
        return plain_initial;
    }
    // Makes `fields` (empty) an element's fresh fields: in the document's arena, their style's
    // properties in its token arena.
    // OPTIMIZATION: default-initialised, as every field has an initialiser: the clearing of
    // the fields' bytes first cost as much as the initialisers.
    void make_element_fields(base::ArenaOptional<element::ElementFields>& fields)
    {
        fields.emplace_default_in(element_fields_arena).style.edit().properties
            = decltype(style::Style::properties)(element_style_allocator);
    }
    // Creates the element record for an HTML tag (the kind chosen from the lower-case
    // name by exact comparison), gives it the tag name and sets every attribute of the
    // map in its order (`Element::set_attributes`, which may take the map's entries).
    // `tag_id`, when given, is the id `names` has for the lower-cased `tag_name`, taken
    // instead of a look-up; `text` as `set_attributes` takes it.
    ElementId create_html_element(string_id::StringIdTable& names, std::string_view tag_name,
        element::AttributeMap&& attributes, std::optional<std::uint32_t> tag_id = std::nullopt,
        element::AttributeText text = element::AttributeText::MayHoldNul);
    // Appends a text record (a space record when `is_space`) holding `text` up to its
    // first NUL byte.
    ElementId create_element_record(std::string_view text, bool is_space);
    // Attaches `child` to `parent` as the parent's kind allows: a table takes only its
    // sections, captions, column groups, forms, inputs, scripts and styles; a script
    // gathers the child's text instead; a style keeps text and space children apart;
    // text-like records take nothing. A refused child stays in the arena unattached, and
    // so does a child that would make the tree a cycle.
    void append_child(ElementId parent, ElementId child);
    // Detaches `child` from `parent` (every listing of it) when it is the parent's child.
    void remove_child(ElementId parent, ElementId child);
    // Appends the texts of `id` and its descendants in document order; scripts and styles
    // give nothing.
    void collect_text(ElementId id, std::string& output) const;
    // The element whose counters hold `name` for `id`: the element itself, its preceding
    // siblings nearest first, then the same from each ancestor; nothing at the top.
    std::optional<ElementId> find_counter_scope(ElementId id, std::uint32_t name) const;
    // The decimal value of counter `name` in scope at `id`, "0" when none is.
    std::string counter_text(string_id::StringIdTable& names, ElementId id, std::string_view name) const;
    // The first of `ids` attached under the root (the first of them when there is no
    // root); nothing when none is.
    std::optional<ElementId> first_attached(std::span<ElementId const> ids) const;
    // Keep `id` as the held element under the pointer (or the second held element),
    // taking a reference on a counted record and releasing the one held before.
    void hold_hover_element(std::optional<ElementId> id);
    void hold_second_element(std::optional<ElementId> id);
    // Drops one reference of a counted record; at none left the record becomes a fresh
    // generic record and its id goes on the free list. Other records stay as they are.
    void release_element(ElementId id);

    // Creates a complete document from HTML text and the master style-sheet text: the
    // element tree, the three sheets with their media lists, the rules applied, the
    // presentational hints and pending declarations parsed, then styles computed and the
    // render tree built; the template-hole index is left due (`ensure_hole_index`). Never
    // fails.
    static std::unique_ptr<Document> from_html(
        std::string_view html, std::string_view master_sheet_text, EngineContext& context);
    // Parses `text` onto the end of the sheet of `number` and registers every media list
    // the parse used (each shared list once).
    void parse_sheet_into(EngineContext& context, std::uint32_t number, std::string_view text,
        std::string_view base_url, std::shared_ptr<MediaList const> media);
    // Sorts the rules of a sheet stably by specificity, then source order.
    void sort_sheet(std::uint32_t number);

    // Builds parser node `node` and its subtree into element records and appends the ids
    // made for the node itself to `output`. `split_text` is false below a script. Limits:
    // 128 element levels and 20000 elements per build, reported to the container.
    void build_elements(EngineContext& context, tamsin::ParseTree& tree, std::uint64_t node,
        std::vector<ElementId>& output, bool split_text);
    // `build_names`, made for `names` when it is absent or of another table.
    string_id::InternMemo& build_names_for(std::shared_ptr<string_id::StringIdTable> const& names)
    {
        if (!build_names || build_names_table != names) [[unlikely]] {
            build_names.reset();
            build_names_table = names;
            build_names = std::make_unique<string_id::InternMemo>(*names);
        }
        return *build_names;
    }
    // Drops the template-hole index (with patching's holes of each element and its count
    // of hole values taken) and leaves a new one due: the next `ensure_hole_index` builds it
    // from the parse tree, `source` and `node_elements` as they stand now, which nothing
    // changes before it without asking for the index first.
    void finish_element_tree();
    // The template-hole index, built first when `finish_element_tree` left it due.
    // OPTIMIZATION: built on first need instead of with the document: most documents are
    // never patched, and a page has a hole per text. Const because the index only caches
    // what the parse tree, `source` and `node_elements` give.
    HoleIndex& ensure_hole_index()
    {
        if (m_hole_index_due != 0) [[unlikely]] {
            build_hole_index();
        }
        return m_hole_index;
    }
    HoleIndex const& ensure_hole_index() const
    {
        if (m_hole_index_due != 0) [[unlikely]] {
            build_hole_index();
        }
        return m_hole_index;
    }
    // Whether the index is still to be built; it is empty meanwhile, and every element id
    // it will name is one that `node_elements` names.
    bool hole_index_due() const { return m_hole_index_due != 0; }
    // The index as it stands, without building it: empty while it is due. For readers that
    // need only what `node_elements` already holds while it is due.
    HoleIndex const& hole_index_as_built() const { return m_hole_index; }

    // Evaluates every media list and stores whether it is in use; true when one changed.
    // Raises `media_generation` once.
    bool update_media_lists(string_id::StringIdTable& names, media_query::MediaFeatures const& features);
    // Re-reads the media features; when a media list changed, rebuilds the declared
    // styles of the whole tree, computes styles again and rebuilds the render tree, which
    // the caller lays out and paints again. True instead, without
    // restyling, when the viewport size changed and the document's style texts held
    // viewport units: their pixels were fixed while the values were parsed, so the caller
    // must create the document again.
    bool media_changed(EngineContext& context);

    // Offers every rule to every element of the subtree of `id` (text subtrees are not
    // entered).
    void apply_stylesheet(EngineContext& context, ElementId id, std::span<css::Selector* const> rules);
    // The subtree step of `apply_stylesheet`: the offering of the sheet application running
    // gives the positions of the rules to offer to an element, ascending.
    void apply_subtree(EngineContext& context, ElementId id, std::span<css::Selector* const> rules);
    // Parses every element's hints not yet applied into its declared style, and applies the
    // master sheet to elements that asked for it.
    void apply_pending_declarations(EngineContext& context);
    // Rebuilds the declared style of every element of the subtree from its matched rules,
    // children before their parent.
    void reapply_rules(EngineContext& context, ElementId id);
    // Rebuilds one element's declared style from its matched rules, its hints standing
    // after the master sheet's rules, and those of its generated children (each from its
    // parent's rules for it and its own, in creation order).
    void rebuild_declared_style(EngineContext& context, ElementId id);
    // Rebuilds the declared style of `id`, the generated child of `parent`, alone.
    void rebuild_generated_child(EngineContext& context, ElementId parent, ElementId id);
    // The generated child of `parent` on its `after` side (else its `before` side), if it has
    // one: its last (first) child, when that is an `::after` (`::before`) record.
    std::optional<ElementId> generated_child(ElementId parent, bool after) const;
    // `match_before` or `match_after` when `child` is the generated child of that side of
    // `parent`.
    std::optional<std::uint32_t> generated_child_side(ElementId parent, ElementId child) const;
    // Empties the declared style of `id` for a rebuild.
    void clear_declared_style(ElementId id);
    // Applies again the matched-rule entries of `id` from `next` on that belong to sheets
    // before `sheet`, and leaves `next` at the first that does not.
    void apply_own_entries_before(EngineContext& context, ElementId id, std::size_t& next, std::uint32_t sheet);
    // The subtree steps of `reapply_rules` and `refresh_styles`.
    void reapply_subtree(EngineContext& context, ElementId id);
    // `reapply_subtree` of the children of `id`; a generated child's own declared style is
    // left to the rebuild of `id`.
    void reapply_children(EngineContext& context, ElementId id);
    bool refresh_subtree(EngineContext& context, ElementId id, RedrawSink const& sink);
    // Applies matched-rule entry `index` of `id` again with the current state, creating or
    // removing a generated child as offering the rule would.
    void apply_matched_entry(EngineContext& context, ElementId id, std::size_t index);
    // Gives the records that entries of sheet `sheet` made since `made_content[first]` (a
    // generated child, the images of its content) the rules a new document offers them:
    // those of that sheet and the later ones; outside a counter replay their declared
    // styles are built too.
    void take_made_content(EngineContext& context, std::size_t first, std::uint32_t sheet);
    // The rules of sheet `sheet` a record of tag `tag` without classes may be offered: the
    // others are refused by their name or first class alone, as the creation's index
    // refuses them. Kept while one refresh takes its made records.
    struct OfferableRules {
        std::uint32_t sheet;
        std::uint32_t tag;
        std::vector<css::Selector const*> rules;
    };
    // Records in `id`'s matched rules, in place of what they held, every rule of sheet
    // `sheet` and later ones that offering would record, none of them applied yet.
    void record_offers_from_sheet(
        EngineContext& context, ElementId id, std::uint32_t sheet, std::vector<OfferableRules>& offerable);
    // Whether `rule`, holding for an element without the generated child it names, creates
    // that child (a rule of the element's own and not "content: none").
    static bool creates_generated_child(css::Selector const& rule);
    // Takes the generated child of `side` (0 before, 1 after) out of `parent`, as a
    // "content: none" rule does, keeping its record for a re-creation.
    void remove_generated_child(ElementId parent, std::uint8_t side);
    // `remove_generated_child` of each side of `id` that no entry holding now creates.
    void remove_uncreated_generated_children(EngineContext& context, ElementId id);
    // Drops the content children of generated child `id`, before a rebuild applies its
    // entries again.
    void drop_generated_content(ElementId id);
    // Gives back to the document's totals the content counted below `top` and on it, which
    // leaves the tree: a content image holds generated children of its own.
    void forget_generated_content(ElementId top);
    // After an outermost refresh that met counters: every declared style and counter built
    // again in creation order.
    void finish_refresh(EngineContext& context);
    void replay_sheet(EngineContext& context, ElementId id, std::uint32_t number);
    // Parses the hints `first` to `end` of `id` into its declared style.
    void apply_hints(EngineContext& context, ElementId id, std::size_t first, std::size_t end);
    // The names this document's sheets and declarations are interned through.
    string_id::DocumentNames& document_names(EngineContext& context);
    // True when a matched rule of `id` no longer has the state its entry records.
    bool styles_need_update(EngineContext& context, ElementId id);
    // Restyles the elements of the subtree whose matched rules changed state, reporting
    // their boxes first; true when anything was restyled.
    bool refresh_styles(EngineContext& context, ElementId id, RedrawSink const& sink);
    // Reports the current boxes of `id` and of its direct children to `sink`, in document
    // coordinates: the line boxes of an inline item, a box per cell of a table row, the
    // border box of any other item; sticky shifts, scroll offsets and the viewport origin
    // of fixed boxes (asked of `container`) applied. Items that are not live give nothing.
    void collect_redraw_boxes(DocumentContainer& container, ElementId id, RedrawSink const& sink);

    // Matches `rule` against `id`, applies it when it matches and its media are in use,
    // and records it in the element's matched rules (at most 256).
    void offer_rule(EngineContext& context, ElementId id, css::Selector const& rule);
    // What matching `rule` against `id` decided, before anything is applied: whether the
    // rule is recorded, its match bits, and whether it is applied.
    // NOTE: `holds` first: a rule's pointer with this after it has `holds` where a
    // `MatchedRule` has `applied`, and lists of them are recorded as they are stored.
    struct OfferMatch {
        std::uint8_t holds { 0 };
        std::uint8_t recorded { 0 };
        std::uint32_t match { 0 };
    };
    // The matching half of `offer_rule`, as if `planned` more rules were recorded already.
    OfferMatch match_offer(
        MatchContext const& match_context, ElementId id, css::Selector const& rule, std::size_t planned);
    // The applying half of `offer_rule`: applies the rule when it holds and records it.
    void act_on_offer(EngineContext& context, ElementId id, css::Selector const& rule, OfferMatch const& found);
    // Offers `offered[next..]` to `id` one rule at a time, until the step budget is spent.
    void offer_rules_from(EngineContext& context, ElementId id, MatchContext const& match_context,
        std::span<css::Selector* const> rules, std::span<std::uint32_t const> offered, std::size_t next);
    // Creates, styles or removes the generated child a matching pseudo-element rule names
    // (match bits 16 before, 32 after); 1 when it was such a rule.
    std::uint8_t offer_rule_to_generated_child(
        EngineContext& context, ElementId id, css::Selector const& rule, std::uint32_t match);

    // Merges `declarations` into the declared style of `id` after everything it holds,
    // keeping their relative order, then runs the counter step.
    void apply_rule(string_id::StringIdTable& names, ElementId id, style::Style const& declarations);
    // `apply_rule` with the declared style of `id` fetched by the caller: `target` is
    // `edit_element_fields().style` of `id`.
    void apply_rule_to(
        string_id::StringIdTable& names, ElementId id, style::Style& target, style::Style const& declarations);
    // `apply_rule` of each of `rules` in turn.
    void apply_rules(string_id::StringIdTable& names, ElementId id, std::span<style::Style const* const> rules);
    // Whether a declaration of rules to apply may be important.
    enum class RulesImportant : std::uint8_t { maybe, none };
    // The same, where `reach` is what `batch_reach` gives for `rules` (the caller summed
    // it rule by rule as it collected them); `important` is `none` only where no
    // declaration of `rules` is important.
    void apply_rules(string_id::StringIdTable& names, ElementId id, std::span<style::Style const* const> rules,
        std::int64_t reach, RulesImportant important = RulesImportant::maybe);
    // How far merging `rules` in one batch moves a style's order counter at most, or
    // `batch_refused` and more when one of them keeps the batch from them; the sum of the
    // rules' own figures. Read from each rule's declarations.
    static std::int64_t batch_reach(std::span<style::Style const* const> rules);
    // The same for the one rule `rule`, from the figure its parse made.
    static std::int64_t batch_reach(stylesheet::RuleStyle const& rule);
    // A figure past any batch: the ids and orders of a batch stay far below it.
    static constexpr std::int64_t batch_refused = INT32_MAX / 2;
    // The same for a generated before or after child, which then realises the rule's
    // "content" into new children within the document's limits.
    void apply_rule_to_generated_child(EngineContext& context, ElementId id, style::Style const& declarations);
    // Appends a generated child to `parent` when the document's content limits allow.
    bool append_generated_child(DocumentContainer& container, ElementId parent, ElementId child, std::uint64_t cost);
    // Appends text and space children made from `text` to a generated child.
    void add_content_text(DocumentContainer& container, ElementId parent, std::string_view text, bool decode_escapes);
    // Appends one open or close quote by the "quotes" in force and the q nesting.
    void add_quote(EngineContext& context, ElementId generated, bool open);
    // The declared value of `property`'s raw twin at `id` as text (the property's own
    // tokens while no twin is stored); empty for none.
    std::string raw_property_text(EngineContext& context, ElementId id, std::uint32_t property);
    std::string raw_property_text(string_id::StringIdTable& names, ElementId id, std::uint32_t property) const;
    // The text of counters(name, separator) at `id`.
    std::string counters_text(string_id::StringIdTable& names, ElementId id, std::span<std::string const> pieces);

    // The presentational pass over `id` and (for most kinds) its subtree: hints from
    // presentational attributes, style sources from style and link elements, image
    // sources, container notices and form-control parts.
    void apply_presentational_attributes(EngineContext& context, ElementId id);
    // The same for `id` alone: its children too only with `HintSubtree::Visit`.
    void apply_presentational_attributes(EngineContext& context, ElementId id, HintSubtree subtree);
    // Appends a style source (each text cut at its first NUL); an empty text adds nothing.
    void add_style_sheet_text(
        std::string_view text, std::optional<std::string_view> base_url, std::optional<std::string_view> media);

    // Computes the computed style of `element` (with its subtree when `recursive`) from
    // the declared styles, parents first (`style_pass.cpp`).
    void compute_styles(EngineContext& context, ElementId element, bool recursive);
    // Adds the declarations of the element's style attribute to its declared style (saving
    // the rule style first when no copy is kept) and resolves its var() references: what a
    // style computation does before it computes.
    void merge_inline_style(EngineContext& context, ElementId id);
    // Computes again only `properties` of the element's computed style (opacity, transform
    // and background-color; any other id counts as background-color) from its declared
    // style, and gives the style a new serial. The caller guarantees that nothing else of
    // the style changed.
    void recompute_in_place(EngineContext& context, ElementId id, std::span<std::uint32_t const> properties);
    // Whether no HTML child of `id` declares background-color as inherit, so that a new
    // background colour of `id` reaches no child; false for an anonymous box and for an id
    // outside the arena.
    bool children_background_check(ElementId id) const;

    // Builds the render items of the whole tree when the document has a root: one item per
    // element by its display, anonymous table boxes, then block containers re-made around
    // their block or inline content; the new root replaces the old one. Counts the build
    // and raises `media_generation`; does nothing without a root.
    void build_render_tree(EngineContext& context);
    // The same build without the raise of `media_generation`, as a media change rebuilds.
    void rebuild_render_tree(EngineContext& context);
    // The render tree's build count and change counter, the count of style computations and
    // the patch generation: what any change of the render tree or of a style moves.
    std::array<std::uint64_t, 4> settling_stamp() const
    {
        return { render.builds, render.change_counter, style_state.style_computations, patching.patch_generation };
    }
    // Releases one reference to a render item and the elements of the items it frees.
    void release_render_item(RenderItemHandle handle);
    // Marks the live render items of `id`, and every ancestor of each, for layout and drops
    // their cached layouts and measurements, for a change of the element's text or box sizes
    // in a kept render tree. Items newly marked go to `dirty_items`, the item marking
    // starts at to `relayout_roots`.
    void invalidate_element_layout(ElementId id);
    // A text or white-space record whose text changed in place keeps its font and key: it
    // is measured again before layout, queued in `pending_text_measures` when newly due.
    void remeasure_text(ElementId id);
    void invalidate_item(RenderItemHandle handle);
    // Notes a pending box snapshot (`patching.item_boxes_pending`) from the live tree:
    // every item from the root down, depth first, in document coordinates. Called before
    // a layout or a change of the render tree; nothing when no snapshot is pending.
    void settle_item_boxes();
    // The live render item of `parent` (an inline formatting context or an inline box
    // under the root item) whose child items are, in order, exactly the items of
    // `old_texts`, the text records that `parent`'s children held before a text was split
    // anew; none when no item of `parent` is made that way.
    std::optional<RenderItemHandle> text_items_holder(ElementId parent, std::span<ElementId const> old_texts) const;
    // Replaces the child items of `holder` (found by `text_items_holder`) by new items of
    // `parent`'s children, which must be styled text records, marks `holder` for layout
    // and raises the render tree's change counter.
    void replace_text_items(EngineContext& context, RenderItemHandle holder, ElementId parent);
    // The one live item of `parent`, a block container under the root item, when its child
    // items can follow a new list of `parent`'s children in place: every child item
    // stands for a child kept in the list or for one taken out of the tree; every child
    // in the list is an in-flow, unfloated block-level box (kept children with their one
    // item under the holder), a collapsible space or no box at all; new children and the
    // subtrees of the items let go hold no positioned box, table or list item. None
    // otherwise.
    std::optional<RenderItemHandle> block_children_holder(ElementId parent) const;
    // Gives `holder` (found by `block_children_holder`) the items of `parent`'s children in
    // their new order: kept items stay with their layouts, new children get new items, the
    // items of children taken out are let go; marks `holder` for layout and raises the
    // render tree's change counter.
    void replace_block_children(EngineContext& context, RenderItemHandle holder, ElementId parent);

    // Unique among the documents of the process: what a cache kept beside a document tells
    // it apart by, as a new document may take a discarded one's address and counters.
    std::uint64_t const identity;
    // The allocator of the declared styles' property lists of the elements `create_element`
    // makes: a fresh arena of the document's own, open (taking blocks back for reuse) while
    // the document lives, as the document belongs to one thread, and closed when it goes.
    // Confined: its lists are the declared styles of the document's elements, held by the
    // fields, the shared records and the declared-style memo of the document and by
    // nothing shared with another document (a copy of a list takes the heap), so its count
    // changes only on the document's thread, as the holder counts of those records do.
    // OPTIMIZATION: a page has a declared style per element; their lists come from a few
    // chunks that go at once instead of an allocation and a free each.
    css::TokenAllocator<style::Style::Entry> element_style_allocator;
    // The element fields of the records `create_element` makes. Declared before `elements`,
    // whose records give their blocks back as they go.
    // OPTIMIZATION: a page has fields per element; cut from a few chunks, they are not an
    // allocation and a free each.
    base::BlockArena<element::ElementFields> element_fields_arena;
    // The blocks of the child lists of the elements `create_element` makes. Declared before
    // `elements`, whose records give their blocks back as they go.
    // OPTIMIZATION: a page has a child list per element; cut from a few chunks, they are not
    // an allocation and a free each.
    element::ChildListArena child_lists;
    // Ended by the destructor (`element::end_records`), not destroyed as a member: the
    // release of a page lets the records that own nothing but their style go by runs.
    // Made by the constructor's body, so that no clean-up of a throwing constructor refers
    // to the member's destructor.
    union {
        std::vector<ElementRecord> elements;
    };
    // A copy of the HTML text. Whatever changes it, the parse tree or `node_elements`
    // calls `ensure_hole_index` first, as a due index is built from them.
    std::string source;
    // The parser's result, moved in once the elements are built.
    std::optional<tamsin::ParseTree> parse_tree;
    std::vector<StyleSource> style_sources;
    StyleSheet master_sheet;
    StyleSheet document_sheet;
    StyleSheet extra_sheet;
    // Every media list a sheet of this document refers to, each once.
    std::vector<std::shared_ptr<MediaList const>> media_lists;
    std::uint32_t media_generation { 0 };
    std::optional<ElementId> root;
    // Selector matches in the current style pass.
    std::uint64_t match_steps { 0 };
    // What the container reported last.
    media_query::MediaFeatures media_features;
    // Nesting of the style operations, 0 outside them.
    std::int32_t apply_depth { 0 };
    std::int32_t refresh_depth { 0 };
    // 1 while the element tree is being built.
    std::uint8_t building { 0 };
    // The table `build_names` asks, held so that the memo never outlives it (and no other
    // table is taken for it at the same address). Declared first, to go last.
    std::shared_ptr<string_id::StringIdTable> build_names_table;
    // The ids of the names that element builds gave their records (ids and classes), made
    // by the first build (`build_names_for`) and kept with the document, as later builds of
    // a patch ask again.
    std::unique_ptr<string_id::InternMemo> build_names;
    // The word and space records of the page build, held by `from_html` until it computes
    // styles; empty otherwise.
    FreshTextMarks fresh_text_marks;
    // The runs of those records that `from_html`'s style pass left to the render tree build;
    // empty otherwise.
    LeftTextRuns left_text_runs;
    // What the page build noted for the presentational pass; empty otherwise.
    PresentationalNotes presentational_notes;
    // 1 once the parser or the tree builder stopped at one of its limits.
    std::uint8_t limit_reached { 0 };
    std::uint8_t styles_set_up { 0 };
    // 0 no quirks, 1 quirks, 2 limited quirks.
    std::uint8_t quirks_mode { 0 };
    // 1 once an svg element record exists.
    std::uint8_t has_svg { 0 };
    // 1 once a ::before or ::after record exists: until then no element has a generated child.
    std::uint8_t has_generated_children { 0 };
    // The counters of one tree build, and which elements each parser node gave.
    std::int32_t build_depth { 0 };
    std::int32_t built_elements { 0 };
    // Changed only after `ensure_hole_index` (see `source`).
    NodeElementIndex node_elements;
    // Read only by the "lang" pseudo-class.
    std::array<std::string, 2> fallback_languages;
    // Document-wide totals of generated content, and whether its limit stopped it.
    std::uint32_t content_children_total { 0 };
    std::uint64_t content_bytes_total { 0 };
    std::uint8_t content_limit_reached { 0 };
    // A refresh rebuilt a style with counters or counter texts; `replaying_counters` while
    // they are built again from empty maps.
    std::uint8_t counters_met { 0 };
    // Sheets are offered through an index of the rules by element name and first class;
    // off, every rule goes to every element (the same results, for tests).
    std::uint8_t use_rule_index { 1 };
    // Elements whose declared style creation took from `declared_style_memo`.
    std::uint64_t declared_styles_shared { 0 };
    // Merges of applied rules that took the kept merge of the rules they begin with
    // (`EngineContext::keep_merged_prefixes`).
    std::uint64_t merges_from_kept_prefixes { 0 };
    // Elements whose offered rules were matched by taking an earlier alike element's
    // matches (`EngineContext::remember_element_offers`).
    std::uint64_t element_offers_remembered { 0 };
    // Elements offered a list joined from the candidates of a keyed list and the rules of
    // others whose offers of the keyed part were an earlier alike element's (as above).
    std::uint64_t part_offers_remembered { 0 };
    // Walks of a sheet that followed the order of an earlier walk (`DeclaredStyleMemo::walk_order`),
    // and those of them that went on in tree order as a generated child was made.
    std::uint32_t walks_in_order { 0 };
    std::uint32_t walks_left_order { 0 };
    // Hints and form-control parts the presentational pass has made: the only way a new
    // document's elements get declarations pending (`apply_pending_declarations`).
    std::uint64_t pending_declarations_made { 0 };
    // A style text or hint of the document held a viewport unit (vw, vh, vmin, vmax and
    // their d, s and l forms).
    std::uint8_t holds_viewport_units { 0 };
    std::uint8_t replaying_counters { 0 };
    // Records a refresh made for generated content (`take_made_content`), with the sheet
    // of the rule that made each (`made_by_unknown` until its entry is done).
    struct MadeContent {
        ElementId id;
        std::uint32_t sheet;
    };
    static constexpr std::uint32_t made_by_unknown = UINT32_MAX;
    std::vector<MadeContent> made_content;
    // 1 while `take_made_content` builds their declared styles, which may make more.
    std::uint8_t taking_made_content { 0 };

    // Ids of released counted records and of records that patching recycled once nothing
    // reached them, each once, for the next creations to take.
    std::vector<ElementId> free_ids;
    // The counted records that are live, ascending. An insertion or an erasure invalidates
    // every iterator.
    // OPTIMIZATION: in nodes of many ids: a page makes a counted record per anonymous box,
    // and a tree of a node per id allocated each one and freed each one with the document.
    absl::btree_set<ElementId> refcounted_elements;
    // What the next recycling of cut-off records looks at (`patch::recycle_detached_records`):
    // the records made, cut off from a child list, or moved away from a parent that may still
    // list them since the last one, and the records that one kept outside the tree. Not kept
    // while `recycle_walks_all` is set (after a build, or once the list grew past its bound):
    // the next recycling walks every record then.
    std::vector<ElementId> recycle_candidates;
    std::uint8_t recycle_walks_all { 1 };
    // The root element at the last recycling; another one walks every record.
    std::optional<ElementId> recycled_root;
    // Notes that `id` may have left the tree (or was made) for the next recycling.
    void note_recycle_candidate(ElementId id)
    {
        if (recycle_walks_all != 0) {
            return;
        }
        if (recycle_candidates.size() > elements.size() / 2 + 4096) {
            recycle_candidates.clear();
            recycle_walks_all = 1;
            return;
        }
        recycle_candidates.push_back(id);
    }
    // `note_recycle_candidate` of the ids `first` to `first + count - 1` in turn, the last
    // `count` records, each as if noted just after it was made.
    // OPTIMIZATION: while `recycle_walks_all` is set, as all through a page build, a run of
    // records (a text's) settles that in one test instead of one a record.
    void note_recycle_run(ElementId first, std::size_t count)
    {
        for (std::size_t i = 0; i < count && recycle_walks_all == 0; ++i) {
            // `elements.size()` when the record was the last one made.
            if (recycle_candidates.size() > (std::size_t(first) + i + 1) / 2 + 4096) {
                recycle_candidates.clear();
                recycle_walks_all = 1;
                return;
            }
            recycle_candidates.push_back(static_cast<ElementId>(first + i));
        }
    }

    RenderState render;
    PatchingState patching;
    // What the style pass keeps: style sharing, serials and fonts.
    StyleState style_state;

    // The names the document's sheets are parsed through; made by creation.
    std::unique_ptr<string_id::DocumentNames> sheet_names;
    // The text of a name id that attribute selectors test, looked up once (the table's
    // lookup takes its lock and a reference).
    std::string const& attribute_name(string_id::StringIdTable& names, std::uint32_t id) const;
    mutable std::unordered_map<std::uint32_t, std::string> attribute_names;
    // The last name looked up there (its node stays where it is): a sheet's attribute
    // selectors mostly test one name, element after element.
    mutable std::uint32_t last_attribute_id { 0 };
    mutable std::string const* last_attribute_name { nullptr };
    // The first state the next memo of declared styles may give; before the memo, which
    // writes it as it ends.
    std::uint32_t declared_style_states_given { 2 };
    // Set while `from_html` offers the sheets (`share_declared_styles`).
    std::unique_ptr<DeclaredStyleMemo> declared_style_memo;
    // Generated children removed by a "content: none" rule, by their element and side
    // (0 before, 1 after), so that a re-created child takes its old record.
    std::map<std::pair<ElementId, std::uint8_t>, ElementId> removed_generated;

private:
    // The walk of `ensure_hole_index`, from the parse tree, `source` and `node_elements`.
    void build_hole_index() const;

    // Mutable: built on the first ask, which may come through a const document.
    mutable HoleIndex m_hole_index;
    // 1 while `finish_element_tree` left the index to be built.
    mutable std::uint8_t m_hole_index_due { 0 };
    // How many holes the index dropped by `finish_element_tree` had: a new template mostly
    // has as many, room the build takes at once.
    std::size_t m_holes_before { 0 };
};

namespace detail {

// The kinds below the text kinds to which `Document::create_element` gives no set-up of
// its own (see its switch): the record it makes of one is the initial record with fields
// and a child list.
constexpr std::uint32_t plain_element_kinds = ((std::uint32_t { 1 } << element::kind_text) - 1)
    & ~(std::uint32_t { 1 } << element::kind_image | std::uint32_t { 1 } << element::kind_svg
        | std::uint32_t { 1 } << element::kind_input | std::uint32_t { 1 } << element::kind_before
        | std::uint32_t { 1 } << element::kind_after);

}

inline ElementId Document::create_built_element(
    std::uint8_t kind, base::ArenaOptional<element::ElementFields>& made_fields)
{
    if (!free_ids.empty() || kind >= element::kind_text || ((detail::plain_element_kinds >> kind) & 1) == 0)
        [[unlikely]] {
        return create_element(kind, &made_fields);
    }
    BASE_CHECK(made_fields);
    BASE_CHECK(elements.size() < UINT32_MAX);
    element::SharedStyle::Initial const style(plain_initial_style());
    BASE_CHECK(style.has_record());
    element::ElementRecord& record = elements.emplace_back(kind, style, std::move(made_fields));
    record.children.use_arena(child_lists);
    auto const id = static_cast<ElementId>(elements.size() - 1);
    note_recycle_candidate(id);
    return id;
}

}
