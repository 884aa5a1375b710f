#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

// The three sheets of a document are the sheet parser's records; the sheet number is
// their tag word, which the parser copies into every rule.
using StyleSheet = stylesheet::CssStyleSheet;
using MediaList = media_query::MediaQueryListList;

enum SheetNumber : std::uint32_t { master_sheet_number = 0, document_sheet_number = 1, extra_sheet_number = 2 };

// Names a render item: its slot and the slot's generation.
struct RenderItemHandle {
    std::uint32_t index { 0 };
    std::uint32_t generation { 0 };

    bool operator==(RenderItemHandle const&) const = default;
};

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

    RenderState render;
    PatchingState patching;
};

}
