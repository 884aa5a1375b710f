#include <algorithm>
#include <array>

#include "base/check.h"
#include "brindle/css/text_utilities.h"
#include "brindle/document/detail/ascii_words.h"
#include "brindle/document/document.h"
#include "brindle/document/style_pass.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/tamsin/parse_html.h"
#include "platform/memory.h"

namespace brindle::document {

using namespace element;
using string_id::builtin_id;

namespace {

// Appended to the master sheet in quirks mode.
constexpr std::string_view quirks_addition
    = "\ntable { font-size: medium; font-weight: normal; font-style: normal; }\n";

// At least the number of records the tree builder makes from `tree` with the default
// word splitter: one per element, comment or CDATA node, one per byte of a white-space
// node, and for a text at most two per byte that can end a word (white space, a hyphen,
// a question mark, the lead byte of an ideograph; `detail::count_word_ends` counts a few
// bytes more) and one more.
std::size_t record_bound(tamsin::ParseTree const& tree)
{
    std::size_t bound = 0;
    for (tamsin::NodeIndex i = 0; i < tree.nodes.size(); ++i) {
        switch (tamsin::node_at(tree.nodes, i).type) {
        case tamsin::NodeType::Text: {
            bound += 2 * detail::count_word_ends(tamsin::text_content(tree.nodes, i).text) + 1;
            break;
        }
        case tamsin::NodeType::WhitespaceText:
            bound += tamsin::text_content(tree.nodes, i).text.size();
            break;
        default:
            bound += 1;
            break;
        }
    }
    return bound;
}

}

void Document::parse_sheet_into(EngineContext& context, std::uint32_t number, std::string_view text,
    std::string_view base_url, std::shared_ptr<MediaList const> media)
{
    if (holds_viewport_unit(text)) {
        holds_viewport_units = 1;
    }
    StyleSheet parsed = std::move(sheet(number));
    sheet(number) = StyleSheet();
    sheet(number).sheet_tag = number;
    stylesheet::StyleSheetContext sheet_context { document_names(context), context.container, std::nullopt,
        static_cast<css::DocumentMode>(quirks_mode), media_features.width, media_features.height, {} };
    // Media-query em and rem read the container's default font size: the root element has
    // none yet.
    css_length::CssLength font_size;
    css_length::CssLength::set_value(font_size, context.container.default_font_size(), css_length::unit_px);
    sheet_context.root_font_size = font_size;
    stylesheet::parse_style_sheet(
        parsed, text, base_url, sheet_context, std::move(media), stylesheet::ImportsAllowed::Yes);
    for (std::size_t i = 0; i < sheet_context.media_contexts.size(); ++i) {
        auto const& list = sheet_context.media_contexts.at(i);
        if (std::none_of(media_lists.begin(), media_lists.end(), [&](auto const& held) { return held == list; })) {
            media_lists.push_back(list);
        }
    }
    sheet(number) = std::move(parsed);
}

void Document::sort_sheet(std::uint32_t number) { css::sort_selectors(sheet(number).selectors); }

std::unique_ptr<Document> Document::from_html(
    std::string_view html, std::string_view master_sheet_text, EngineContext& context)
{
    auto document = std::make_unique<Document>(master_sheet_text);
    Document& d = *document;
    d.sheet_names = std::make_unique<string_id::DocumentNames>(*context.names);
    d.source = std::string(html);
    tamsin::ParseTree tree = tamsin::parse_html(d.source);
    if (tree.stopped_early) {
        context.container.report_limit("elements");
        d.limit_reached = 1;
    }
    auto mode = tamsin::document_content(tree.nodes, tree.document).document_mode;
    d.quirks_mode = mode == tamsin::DocumentMode::Quirks ? 1 : mode == tamsin::DocumentMode::LimitedQuirks ? 2 : 0;

    // Every text becomes a record per word and per space: room for all of them at once, so
    // that no record is moved while the tree grows (a record is large). Room that is not
    // used is never touched.
    d.elements.reserve(record_bound(tree));
    // OPTIMIZATION: a large page fills front to back; faulted in 2 MiB steps it costs a
    // fraction of the 4 KiB faults (the largest part of building a long text).
    // NOTE: the block's part before its first 2 MiB boundary stays in 4 KiB pages. Moving it
    // into a huge page (a block aligned to 2 MiB) saves those faults but not the time, as
    // measured on the render items' room: a huge page is cleared at once, so that the first
    // writes into it miss the cache, where a 4 KiB page is cleared just before they come.
    (void)platform::advise_huge_pages(d.elements.data(), d.elements.capacity() * sizeof(ElementRecord));
    d.node_elements.reserve_nodes(tree.nodes.size());
    if (context.mark_fresh_text) {
        d.fresh_text_marks.start(d.elements.capacity());
    }
    d.building = 1;
    std::vector<ElementId> top;
    if (tree.root) {
        d.build_depth = 0;
        d.built_elements = 0;
        d.build_elements(context, tree, *tree.root, top, true);
    }
    d.building = 0;
    d.fresh_text_marks.stop_marking();
    std::optional<ElementId> root = top.empty() ? std::nullopt : std::optional<ElementId>(top.back());
    d.parse_tree = std::move(tree);

    d.raise_media_generation();
    if (!d.styles_set_up) {
        d.styles_set_up = 1;
        d.root = root;
    }
    if (!master_sheet_text.empty()) {
        std::string text(master_sheet_text);
        if (d.quirks_mode == 1) {
            text += quirks_addition;
        }
        context.container.set_master_sheet_mode(true);
        d.parse_sheet_into(context, master_sheet_number, text, "", nullptr);
        context.container.set_master_sheet_mode(false);
        d.sort_sheet(master_sheet_number);
    }
    if (d.root) {
        ElementId root_id = *d.root;
        context.container.get_media_features(d.media_features);
        ElementRecord& root_record = d.element(root_id);
        if (root_record.kind < kind_script
            && std::find(root_record.element_fields().pseudo_classes.begin(),
                   root_record.element_fields().pseudo_classes.end(), builtin_id("root"))
                == root_record.element_fields().pseudo_classes.end()) {
            root_record.edit_element_fields().pseudo_classes.push_back(builtin_id("root"));
        }
        if (context.share_declared_styles) {
            d.declared_style_memo = std::make_unique<DeclaredStyleMemo>(d.elements, d.declared_style_states_given);
        }
        std::vector<css::Selector*> master_rules = d.master_sheet.selectors;
        d.apply_stylesheet(context, root_id, master_rules);
        std::uint64_t const pending_before = d.pending_declarations_made;
        d.apply_presentational_attributes(context, root_id);
        // OPTIMIZATION: the elements of a new document get declarations pending only from
        // the pass above; the walk over every record finds nothing where it made none.
        if (d.pending_declarations_made != pending_before) {
            d.apply_pending_declarations(context);
        }
        std::vector<StyleSource> sources = d.style_sources;
        for (StyleSource const& source : sources) {
            std::shared_ptr<MediaList const> media;
            if (!source.media.empty()) {
                css_length::CssLength font_size;
                css_length::CssLength::set_value(font_size, context.container.default_font_size(), css_length::unit_px);
                media_query::MediaParseContext media_context { d.document_names(context),
                    css_length::LengthConverter { &context.container, d.media_features.width, d.media_features.height,
                        css_length::CssLength::number_value(font_size) } };
                auto list = std::make_shared<MediaList>();
                list->lists.push_back(media_query::parse_media_query_list(
                    css::parse_css_text(source.media, css::parse_component_values), media_context));
                media = std::move(list);
            }
            d.parse_sheet_into(context, document_sheet_number, source.text, source.base_url, media);
        }
        d.sort_sheet(document_sheet_number);
        d.update_media_lists(*context.names, d.media_features);
        std::vector<css::Selector*> document_rules = d.document_sheet.selectors;
        d.apply_stylesheet(context, root_id, document_rules);
        std::vector<css::Selector*> extra_rules = d.extra_sheet.selectors;
        if (extra_rules.empty() && context.skip_empty_extra_sheet != 0) {
            // OPTIMIZATION: the walk of an empty sheet gives links their state and makes the
            // fields the memo of declared styles would; the document sheet's walk just did
            // both for every element it would visit. Its step count is started afresh.
            d.match_steps = 0;
        } else {
            d.apply_stylesheet(context, root_id, extra_rules);
        }
        d.declared_style_memo.reset();
        // The style pass is the last to read the marks: the render tree gives ids out again.
        if (!context.style_fresh_text) {
            d.fresh_text_marks.clear();
        }
        // The runs of marked records the style pass takes as made are left to the render
        // tree build (`LeftTextRuns`): nothing reads their records in between.
        if (context.style_fresh_text && context.style_text_in_build && !d.fresh_text_marks.empty()) {
            d.left_text_runs.start(d.elements.capacity());
            // At most a run a text node.
            d.left_text_runs.runs.reserve(d.parse_tree ? d.parse_tree->nodes.size() : 0);
            d.left_text_runs.initial = text_initial_style().get();
            d.left_text_runs.taking = 1;
        }
        d.compute_styles(context, root_id, true);
        d.left_text_runs.taking = 0;
        d.fresh_text_marks.clear();
        d.build_render_tree(context);
        if (!d.left_text_runs.empty()) {
            style_left_text_runs(d, context);
        }
    }
    d.fresh_text_marks.clear();
    d.finish_element_tree();
    return document;
}

}
