#include "document/layout_run.h"

#include <tuple>
#include <utility>
#include <vector>

#include "document/text_pieces.h"
#include "document/widget_container.h"

namespace document {

std::string layout_limit_detail(std::uint64_t box_count)
{
    return "layout limit: more than " + std::to_string(box_count == 0 ? 0 : box_count - 1) + " boxes in one layout";
}

LayoutRunResult layout_run(brindle::document::Document& document, WidgetContainer& container,
    brindle::layout::LayoutContext& context, LayoutRunState& state, float width, float height)
{
    namespace e = brindle::element;
    // OPTIMIZATION: the shown texts and their fonts change only with the render tree and the
    // styles that shape it; the last run measured them all, and patches since list the
    // records whose texts they showed.
    std::pair<std::uint32_t, std::uint64_t> const stamp { document.render.builds,
        document.style_state.shaping_computations };
    bool const measured = document.render.texts_measured_at == stamp;
    document.render.texts_measured_at = stamp;
    std::vector<e::ElementId> roots;
    if (!measured) {
        if (document.root) {
            roots.push_back(*document.root);
        }
    } else {
        roots = document.render.texts_to_measure;
    }
    document.render.texts_to_measure.clear();
    // The shown texts, walked with an explicit stack: a document may nest deeper than the
    // native stack allows. A listed record is in the shown tree: its item was just made.
    std::vector<std::pair<std::uint64_t, std::string_view>> shown;
    for (e::ElementId root : roots) {
        if (root >= document.elements.size()) {
            continue;
        }
        std::vector<std::pair<e::ElementId, bool>> stack { { root, false } };
        while (!stack.empty()) {
            auto [id, hidden] = stack.back();
            stack.pop_back();
            if (id >= document.elements.size()) {
                continue;
            }
            auto const& record = document.elements[id];
            bool const hidden_here = hidden || record.computed_style->display == e::display_none;
            if ((record.kind == e::kind_text || record.kind == e::kind_text + 1) && !hidden_here
                && record.computed_style->font != 0) {
                shown.emplace_back(record.computed_style->font, e::text_to_measure(record));
            }
            for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
                stack.emplace_back(*child, hidden_here);
            }
        }
    }
    container.clear_pending_text_runs();
    if (!shown.empty()) {
        container.prefetch_texts(shown);
    }
    LayoutRunResult result;
    if (!state.limit_hit) {
        bool const within = brindle::layout::layout_document(document, context, width, height);
        state.limit_hit = !within;
        result.box_count = document.render.layout_calls;
    } else {
        result.box_count = document.render.layout_call_limit + 1;
    }
    container.clear_pending_text_runs();
    ++state.layout_count;
    result.limit_hit = state.limit_hit;
    return result;
}

}
