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
#include <vector>

#include "brindle/document/engine_context.h"
#include "brindle/document/style_source.h"
#include "brindle/element/element_record.h"
#include "brindle/media_query/media_features.h"
#include "brindle/media_query/media_query.h"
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
};

// What the render tree and layout keep in a document.
struct RenderState {
    std::optional<RenderItemHandle> root_item;
    // Render-tree builds so far.
    std::uint32_t builds { 0 };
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
    ElementRecord& element(ElementId id);
    ElementRecord const& element(ElementId id) const;

    // Appends a record of `kind` with its kind's set-up and returns its id; released ids
    // are never reused here.
    ElementId create_element(std::uint8_t kind);
    // Creates the element record for an HTML tag (the kind chosen from the lower-case
    // name by exact comparison), gives it the tag name and sets every attribute of the
    // map in its order.
    ElementId create_html_element(string_id::StringIdTable& names, std::string_view tag_name,
        std::map<std::string, std::string, std::less<>> const& attributes);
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

    // Computes the computed style of `element` (with its subtree when `recursive`) from
    // the declared styles. Filled by the cascade; for now there is nothing to compute.
    void compute_styles(EngineContext& context, ElementId element, bool recursive);

    // Builds the render items of the whole tree when the document has a root, then counts
    // the build and raises `media_generation`; does nothing without a root. The items
    // themselves come with the render tree.
    void build_render_tree(EngineContext& context);

    std::vector<ElementRecord> elements;
    // A copy of the HTML text.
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
    // 1 once the parser or the tree builder stopped at one of its limits.
    std::uint8_t limit_reached { 0 };
    std::uint8_t styles_set_up { 0 };
    // 0 no quirks, 1 quirks, 2 limited quirks.
    std::uint8_t quirks_mode { 0 };
    // 1 once an svg element record exists.
    std::uint8_t has_svg { 0 };
    // The counters of one tree build, and which elements each parser node gave.
    std::int32_t build_depth { 0 };
    std::int32_t built_elements { 0 };
    std::map<std::uint64_t, std::vector<ElementId>> node_elements;
    // Read only by the "lang" pseudo-class.
    std::array<std::string, 2> fallback_languages;
    // Document-wide totals of generated content, and whether its limit stopped it.
    std::uint32_t content_children_total { 0 };
    std::uint64_t content_bytes_total { 0 };
    std::uint8_t content_limit_reached { 0 };

    // Ids of released counted records, for the render tree to reuse.
    std::vector<ElementId> free_ids;
    // The counted records that are live.
    std::set<ElementId> refcounted_elements;

    RenderState render;
    PatchingState patching;
};

}
