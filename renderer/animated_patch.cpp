/*
 * Brings the layout document up to date after animated style values changed, either in place or
 * through a full `sync_document`. It compares the new values with the stored ones, writes a new
 * inline style for each changed node and applies these texts as patches to the style holes of the
 * template. The new values are stored before either road is taken, so the full road can take over
 * at any later step. Counters and flags for an in-place update are set once nothing can fall back
 * any more.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "brindle/patch/attribute_patch.h"
#include "brindle/patch/detached_records.h"
#include "brindle/patch/hole_patch.h"
#include "renderer/document_engine.h"

namespace renderer {

// `map` is the complete new state, not a difference: a node missing from it loses its animated
// values.
void DocumentEngine::apply_patch(shadow::ShadowDocument& shadow, shadow::ShadowHost& host, AnimatedStyleMap map)
{
    if (map == animated_styles) {
        return;
    }
    // The nodes whose values changed or ended, in that order.
    std::vector<shadow::NodeId> changed;
    for (auto const& [node, values] : map) {
        auto found = animated_styles.find(node);
        if (found == animated_styles.end() || found->second != values) {
            changed.push_back(node);
        }
    }
    for (auto const& [node, values] : animated_styles) {
        if (!map.contains(node)) {
            changed.push_back(node);
        }
    }
    // Must follow both loops, which need the old values, and precede `set_inline_style`, which is
    // given the new ones.
    animated_styles = std::move(map);

    struct Text {
        brindle::element::ElementId element;
        std::string style;
    };
    std::vector<Text> texts;
    for (auto node : changed) {
        auto const slot = shadow.slot_of(node);
        // The sign is tested before the cast, which would turn -1 into a huge id.
        auto const element = node < 0 ? std::nullopt : element_of(static_cast<std::uint64_t>(node));
        // All texts are gathered before the first patch, so a node without a slot or element ends
        // the attempt with the document's holes unpatched.
        if (!slot || !element) {
            sync_document(shadow, host, false);
            return;
        }
        Text text { *element, {} };
        shadow.set_inline_style(*slot, { &animated_styles, focused_node }, text.style);
        texts.push_back(std::move(text));
    }

    double const start = now_ms();
    sync_canvas_sizes(shadow);
    bool patched = false;
    // Handles may grow by 4096 since the build: with 100 then, 4196 still allows a patch and 4197
    // does not.
    if (m_document && m_document->root && m_document->ensure_hole_index().holes_ready
        && m_container->font_handle_count() <= m_font_handles_at_build + 4096) {
        auto& document = *m_document;
        // Kept between calls. It stores positions in `template_holes`, so it holds true as long as
        // that list keeps its order.
        if (!m_style_holes) {
            // The first plain style hole of each element.
            m_style_holes.emplace();
            auto const& holes = document.ensure_hole_index().template_holes;
            for (std::size_t i = 0; i < holes.size(); ++i) {
                auto const& hole = holes[i];
                if (hole.element && hole.attribute_name == "style" && hole.is_text == 0 && hole.is_src == 0
                    && hole.is_class == 0 && hole.svg_attribute.empty()) {
                    // `emplace` leaves an existing entry alone, which is how the first hole wins.
                    m_style_holes->emplace(*hole.element, i);
                }
            }
        }
        std::vector<brindle::patch::HolePatch> patches;
        bool usable = true;
        for (auto const& text : texts) {
            auto found = m_style_holes->find(text.element);
            if (found == m_style_holes->end()) {
                usable = false;
                break;
            }
            auto const& hole = document.ensure_hole_index().template_holes[found->second];
            // A text with the hole's own quote or a `<` could not stand in the markup as it is, so
            // it goes the full road. A `quote` of 0 means there is none to clash with.
            if ((hole.quote != 0 && text.style.find(hole.quote) != std::string::npos)
                || text.style.find('<') != std::string::npos) {
                usable = false;
                break;
            }
            if (text.style == hole.span_text) {
                continue;
            }
            // Two nodes leading to the same hole would put two texts in one place.
            if (std::any_of(patches.begin(), patches.end(), [&](auto const& p) { return p.hole == found->second; })) {
                usable = false;
                break;
            }
            patches.push_back({ found->second, text.style });
        }
        bool ok = false;
        std::uint8_t touched = 0;
        if (usable) {
            std::sort(patches.begin(), patches.end(), [](auto const& a, auto const& b) { return a.hole < b.hole; });
            ok = brindle::patch::apply_hole_patch(document, *m_context, patches, touched)
                == brindle::patch::patch_applied;
        }
        // Runs after a failed patch as well as after an applied one.
        brindle::patch::release_detached_content(document);
        if (ok) {
            patched = true;
            recycle_detached_records();
            if (touched != 0 && document.patching.layout_kept == 0) {
                auto const result = run_layout(viewport_width);
                if (result.limit_hit) {
                    shadow.fail(document::layout_limit_detail(result.box_count), document::layout_limit_reason, host);
                }
            }
        }
    }
    flush_container_diagnostics(shadow);
    // A different height also gives up the in-place result: 30px of top padding on a 60px box
    // makes 90, and the document is synced in full.
    if (!patched || shadow.failed || current_widget_height() != content_height) {
        sync_document(shadow, host, false);
        return;
    }
    document_height = static_cast<double>(std::ceil(m_document->render.content_extent.second));
    build_ms = now_ms() - start;
    serialise_ms = 0;
    builds = 1;
    ++update_count;
    ++in_place_count;
    layers_dirty = true;
    tree_kept = true;
    m_html_stale = true;
    // Negative ids have left through the full road above, so the cast keeps the value.
    for (auto node : changed) {
        changed_nodes.insert(static_cast<std::uint64_t>(node));
    }
}

}
