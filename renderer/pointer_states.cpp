// The layout document's interaction states (:hover, :active) under pointer input, and the
// element look-ups of pointer routing.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "base/checked_math.h"
#include "brindle/hit/element_queries.h"
#include "brindle/hit/hit_test.h"
#include "brindle/hit/interaction_states.h"
#include "brindle/hit/layer_geometry.h"
#include "brindle/layout/layout.h"
#include "renderer/document_engine.h"
#include "renderer/element_geometry.h"
#include "renderer/layer_update.h"

namespace renderer {

namespace {

using brindle::element::ElementId;

// Strips the white space that CSS knows from both ends. Blank text gives an empty string, which
// touch_action reads as auto.
std::string trimmed(std::string_view text)
{
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}

void DocumentEngine::step_pointer_generation()
{
    // The counter skips 0 when it wraps round, so a step always leaves it at a nonzero value.
    if (++pointer_generation == 0) {
        pointer_generation = 1;
    }
}

// Returns whether any style changed. When it returns true the boxes were rebuilt, so callers must
// not carry render item handles or positions across this call.
bool DocumentEngine::refresh_after_states()
{
    if (!m_document || !m_document->root) {
        return false;
    }
    bool const restyled = m_document->refresh_styles(*m_context, *m_document->root, [](auto const&) {});
    if (restyled) {
        // A state rule may change sizes: the boxes are built and laid out again.
        m_document->build_render_tree(*m_context);
        // The tester was made for the old boxes; hit_tester() builds a new one at the next
        // look-up.
        m_hit_tester.reset();
        run_layout(viewport_width);
    }
    return restyled;
}

// Built at first use and kept until the boxes change. Callers must have a document, and the
// reference holds only until the next reset.
brindle::hit::HitTester& DocumentEngine::hit_tester()
{
    if (!m_hit_tester) {
        // Elements whose pointer-events is none are looked through.
        m_hit_tester = std::make_unique<brindle::hit::HitTester>(*m_document,
            [this](brindle::document::Document const& document, brindle::render_item::RenderItemHandle handle) {
                ElementId const id = document.render.items.item(handle).element;
                return brindle::hit::pointer_events(document, *m_context->names, id) != "none";
            });
    }
    return *m_hit_tester;
}

// Finds the node under a point among the composited layers by mapping the point back through each
// layer's current transform. Returns 0 when no layer takes it, and node_at then tries the document
// as laid out.
std::uint64_t DocumentEngine::node_in_layers(float x, float y)
{
    if (layer_map.empty() || !m_document) {
        return 0;
    }
    // Topmost first: painted later, then the larger node id.
    std::vector<std::pair<std::uint64_t, std::int64_t>> order;
    order.reserve(layer_map.size());
    for (auto const& [node, layer] : layer_map) {
        order.emplace_back(layer.paint_position, node);
    }
    // Pairs compare by paint position, then by node: (3, 7), (5, 2), (5, 9) are tried as (5, 9),
    // (5, 2), (3, 7).
    std::sort(order.begin(), order.end(), std::greater<> {});
    // Read once, so that all layers are judged at the same moment of their animations.
    double const now = clock_s();
    auto const& items = m_document->render.items;
    for (auto const& [position, node] : order) {
        Layer const& layer = layer_map.at(node);
        if (layer.clipped) {
            // The clip is tested with the untransformed point, as it does not move with the layer.
            // The far edges are outside: a clip at 10 with width 20 takes 10 but not 30.
            auto const& c = layer.clip_rect;
            if (!(c[0] <= double(x) && double(x) < double(c[0]) + c[2] && c[1] <= double(y)
                    && double(y) < double(c[1]) + c[3])) {
                continue;
            }
        }
        // What the compositor shows the layer with now: a faded or flattened layer is not
        // there for the pointer.
        auto const shown = layer_transform_at(layer_map, node, now);
        // Written as a negated comparison so that a NaN opacity also drops the layer.
        if (!shown || !(shown->opacity > 0)) {
            continue;
        }
        // A zero determinant means the layer is squashed to a line or a point, for instance by a
        // scale of 0, and has no inverse to map the point with.
        float const det = shown->a * shown->d - shown->b * shown->c;
        if (det == 0 || !std::isfinite(det)) {
            continue;
        }
        // Solves x = a*lx + c*ly + e and y = b*lx + d*ly + f for the layer's own coordinates. With
        // a = d = 2, b = c = 0, e = 10 and f = 0, the point (30, 8) gives a determinant of 4 and
        // maps to (10, 4).
        float const lx = (shown->d * (x - shown->e) - shown->c * (y - shown->f)) / det;
        float const ly = (shown->a * (y - shown->f) - shown->b * (x - shown->e)) / det;
        auto const& box = layer.box;
        if (!(box[0] <= lx && lx < box[0] + box[2] && box[1] <= ly && ly < box[1] + box[3])) {
            continue;
        }
        auto const element = element_of(static_cast<std::uint64_t>(node));
        auto const handle = element ? brindle::hit::live_render_item(*m_document, *element) : std::nullopt;
        // The node may have lost its element or its box since the layer was recorded; the layers
        // below still get their turn.
        if (!handle) {
            continue;
        }
        // The layer's subtree is hit-tested from its parent's content-box origin.
        auto const& record = items.item(*handle);
        auto const place = brindle::layout::document_position(*m_document, *handle, { 0.0f, 0.0f });
        auto const sticky = brindle::layout::sticky_offset(*m_document, *handle);
        // Taking the item's own offset and sticky shift from its document position leaves the
        // parent's origin. With place.x 50, content_x 8 and no sticky shift that origin is 42, so
        // lx 60 becomes 18. The second pair stays in document coordinates.
        brindle::hit::HitPoint const point { lx - (place.x - record.content_x - sticky.dx),
            ly - (place.y - record.content_y - sticky.dy), lx, ly };
        auto const hit = hit_tester().test_root(*handle, point);
        // A layer whose box holds the point may still have nothing there to hit, such as content
        // with pointer-events none, so the search goes on below it.
        if (std::uint64_t const found = brindle::hit::nearest_node_id(*m_document, hit)) {
            return found;
        }
    }
    return 0;
}

DocumentEngine::NodeAtPoint DocumentEngine::node_at(float x, float y)
{
    if (!m_document) {
        return {};
    }
    // The layers as the compositor shows them.
    std::uint64_t node = node_in_layers(x, y);
    // Else the document as laid out.
    if (node == 0 && m_document->render.root_item) {
        node = brindle::hit::nearest_node_id(*m_document, hit_tester().element_at(x, y));
    }
    if (node == 0) {
        return {};
    }
    auto const [ox, oy] = node_origin(static_cast<std::int64_t>(node));
    return { static_cast<std::int64_t>(node), ox, oy };
}

// Gives (0, 0) for a node without an element or a box, which callers cannot tell from a box that
// really sits at the corner.
std::pair<float, float> DocumentEngine::node_origin(std::int64_t node)
{
    auto const element = element_of(static_cast<std::uint64_t>(node));
    if (!element || !m_document) {
        return { 0, 0 };
    }
    // The top left corner of its border box, through its and its ancestors' transforms.
    auto const item = first_live_item(*m_document, *element);
    if (!item) {
        return { 0, 0 };
    }
    Box const box = border_box_in_document(*m_document, *item);
    // Only this one corner is mapped. For a rotated element the result is where that corner lands,
    // not the left and top of the rotated outline.
    return map_point(*m_document, *element, box.x, box.y);
}

// Returns true only when styles changed, not whenever the hovered element did: moving between
// elements that no :hover rule touches gives false.
bool DocumentEngine::hover_hit_test(float x, float y)
{
    if (!m_document || !m_document->render.root_item) {
        return false;
    }
    NodeAtPoint const hit = node_at(x, y);
    // A point over nothing gives no element, so the code below takes hover away from the old one.
    auto const found = hit.node != 0 ? element_of(static_cast<std::uint64_t>(hit.node)) : std::nullopt;
    if (found == hovered_element) {
        return false;
    }
    bool changed = false;
    // The old chain is cleared before the new one is set. Two siblings share their ancestors, and
    // the other order would strip :hover from the parents the new element needs.
    if (hovered_element) {
        changed |= brindle::hit::remove_state_chain(*m_document, *hovered_element, brindle::hit::hover_state());
    }
    hovered_element = found;
    // The node id is kept beside the element so that restore_pointer_states can find the element
    // again.
    m_hovered_node = hit.node;
    if (found) {
        changed |= brindle::hit::add_state_chain(*m_document, *found, brindle::hit::hover_state());
    }
    return changed && refresh_after_states();
}

// Mode 0 is a press, 1 a move, 2 a release and any other value a cancel; keep_hover matters only
// for a release. Returns whether a restyle happened.
bool DocumentEngine::pointer_state(int mode, float x, float y, bool keep_hover)
{
    if (!m_document) {
        return false;
    }
    bool const laid_out = m_document->root && m_document->render.root_item;
    if (mode == 1) {
        return hover_hit_test(x, y);
    }
    if (mode == 0) {
        // Hover by hit test, which also moves hover to the pressed element.
        bool changed = hover_hit_test(x, y);
        step_pointer_generation();
        if (!laid_out) {
            return changed;
        }
        // Looked up again because the hover restyle may have laid the boxes out anew, leaving
        // another element under the point.
        NodeAtPoint const hit = node_at(x, y);
        pressed_element = hit.node != 0 ? element_of(static_cast<std::uint64_t>(hit.node)) : std::nullopt;
        m_pressed_node = hit.node;
        bool states = false;
        // Hover follows the second look-up, so that from here on the hovered and the pressed
        // element are the same.
        if (hovered_element != pressed_element) {
            if (hovered_element) {
                states |= brindle::hit::remove_state_chain(*m_document, *hovered_element, brindle::hit::hover_state());
            }
            hovered_element = pressed_element;
            m_hovered_node = hit.node;
            if (hovered_element) {
                states |= brindle::hit::add_state_chain(*m_document, *hovered_element, brindle::hit::hover_state());
            }
        }
        if (hovered_element) {
            states |= brindle::hit::add_state_chain(*m_document, *hovered_element, brindle::hit::active_state());
            m_active = true;
        }
        // The refresh stands first on purpose: with `changed` in front, a true value would skip it
        // and the :active rules would not be applied.
        return (states && refresh_after_states()) || changed;
    }
    bool changed = false;
    if (mode == 2) {
        // The active chain goes wherever the pointer is now.
        step_pointer_generation();
        // pressed_element stays set after a release; this flag is what keeps
        // restore_pointer_states from making it active again.
        m_active = false;
        bool states = false;
        if (laid_out && hovered_element) {
            states |= brindle::hit::remove_state_chain(*m_document, *hovered_element, brindle::hit::active_state());
        }
        // After a drag the pointer may be over another element than the one pressed, so both
        // chains have to give up :active.
        if (pressed_element && pressed_element != hovered_element) {
            states |= brindle::hit::remove_state_chain(*m_document, *pressed_element, brindle::hit::active_state());
        }
        // A touch lifts its hover too.
        if (!keep_hover) {
            step_pointer_generation();
            if (laid_out && hovered_element) {
                states |= brindle::hit::remove_state_chain(*m_document, *hovered_element, brindle::hit::hover_state());
                hovered_element.reset();
                m_hovered_node = 0;
            }
        }
        return states && refresh_after_states();
    }
    // Cancel.
    step_pointer_generation();
    bool states = false;
    if (pressed_element) {
        states |= brindle::hit::remove_state_chain(*m_document, *pressed_element, brindle::hit::active_state());
    }
    // A cancel forgets the press entirely, unlike a release, and below it drops the hover whatever
    // keep_hover says.
    pressed_element.reset();
    m_pressed_node = 0;
    m_active = false;
    step_pointer_generation();
    if (laid_out && hovered_element) {
        states |= brindle::hit::remove_state_chain(*m_document, *hovered_element, brindle::hit::active_state());
        states |= brindle::hit::remove_state_chain(*m_document, *hovered_element, brindle::hit::hover_state());
        hovered_element.reset();
        m_hovered_node = 0;
    }
    changed = states && refresh_after_states();
    return changed;
}

bool DocumentEngine::clear_hover()
{
    step_pointer_generation();
    // Forgotten before the early return, so that a later restore does not bring the hover back
    // even when there is no tree to restyle now.
    m_hovered_node = 0;
    if (!m_document || !m_document->root || !m_document->render.root_item || !hovered_element) {
        hovered_element.reset();
        return false;
    }
    ElementId const element = *hovered_element;
    hovered_element.reset();
    // Styles are refreshed only if the chain really lost the state.
    return brindle::hit::remove_state_chain(*m_document, element, brindle::hit::hover_state())
        && refresh_after_states();
}

// Puts the pointer and focus states back on the document's elements. The node ids are the lasting
// record; the element ids are looked up from them again, and a node that is gone simply gets no
// state.
void DocumentEngine::restore_pointer_states()
{
    if (!m_document || !m_document->root) {
        return;
    }
    bool states = false;
    if (m_hovered_node != 0) {
        hovered_element = element_of(static_cast<std::uint64_t>(m_hovered_node));
        if (hovered_element) {
            states |= brindle::hit::add_state_chain(*m_document, *hovered_element, brindle::hit::hover_state());
        }
    }
    if (m_pressed_node != 0) {
        pressed_element = element_of(static_cast<std::uint64_t>(m_pressed_node));
        if (pressed_element && m_active) {
            states |= brindle::hit::add_state_chain(*m_document, *pressed_element, brindle::hit::active_state());
        }
    }
    states |= apply_focus_state();
    if (states) {
        // Only styles are refreshed here: unlike refresh_after_states, this neither rebuilds nor
        // lays out the boxes.
        m_document->refresh_styles(*m_context, *m_document->root, [](auto const&) {});
    }
}

// Moves :focus to the element of focused_node and :focus-within to its chain, and returns whether
// any record changed. It only edits the records; restyling is left to the caller, as in
// sync_focus_state.
bool DocumentEngine::apply_focus_state()
{
    if (!m_document || !m_document->root) {
        return false;
    }
    if (!m_focus_id) {
        m_focus_id = m_context->names->intern("focus");
    }
    std::uint32_t const focus = *m_focus_id;
    auto& records = m_document->elements;
    auto const holds_focus = [&](ElementId id) {
        // The id may come from an earlier, larger document, so its range is checked before the
        // record is read.
        return id < records.size()
            && std::ranges::find(records[id].element_fields().pseudo_classes, focus)
            != records[id].element_fields().pseudo_classes.end();
    };
    std::optional<ElementId> const wanted
        = focused_node != 0 ? element_of(static_cast<std::uint64_t>(focused_node)) : std::nullopt;
    // An equal id is not enough. After a rebuild the same id can name a fresh record without the
    // class, and stopping there would leave the control unstyled.
    if (wanted == focused_element && (!wanted || holds_focus(*wanted))) {
        return false;
    }
    if (!m_focus_within_id) {
        m_focus_within_id = m_context->names->intern("focus-within");
    }
    std::uint32_t const within = *m_focus_within_id;
    bool changed = false;
    if (focused_element && *focused_element < records.size()) {
        changed |= brindle::element::erase_pseudo_class(
                       records[*focused_element].edit_element_fields().pseudo_classes, focus)
            != 0;
    }
    // A removed control's record may have lost its parent: every record lets go of
    // :focus-within, once a focus change.
    for (auto& record : records) {
        changed |= brindle::element::erase_pseudo_class(record.edit_element_fields().pseudo_classes, within) != 0;
    }
    // With no wanted element this just ends the focus; the classes were already taken off above.
    focused_element = wanted;
    if (wanted && brindle::element::is_html_kind(records[*wanted].kind)) {
        records[*wanted].edit_element_fields().pseudo_classes.push_back(focus);
        changed = true;
        changed |= brindle::hit::add_state_chain(*m_document, *wanted, within);
    }
    return changed;
}

void DocumentEngine::sync_focus_state()
{
    if (!apply_focus_state()) {
        return;
    }
    // Cached answers were worked out with the old styles.
    query_cache.entries.clear();
    refresh_after_states();
    // Read after the refresh, which may have changed the layout, and rounded up to whole pixels:
    // 120.25 becomes 121.
    document_height = static_cast<double>(std::ceil(m_document->render.content_extent.second));
}

// No value means there is no such node, while a node that declares nothing, or is not an HTML
// element, answers "auto".
std::optional<std::string> DocumentEngine::touch_action(std::int64_t node)
{
    auto const element = element_of(static_cast<std::uint64_t>(node));
    if (!element || !m_document) {
        return std::nullopt;
    }
    if (!brindle::element::is_html_kind(m_document->element(*element).kind)) {
        return "auto";
    }
    std::string const text
        = trimmed(m_document->raw_property_text(*m_context, *element, m_context->names->intern("touch-action")));
    return text.empty() ? std::string("auto") : text;
}

bool DocumentEngine::starts_selection(std::int64_t node)
{
    auto element = element_of(static_cast<std::uint64_t>(node));
    if (!element || !m_document) {
        return false;
    }
    // 0 auto, 1 text, 2 none: auto defers to the parent.
    for (std::optional<ElementId> at = element; at; at = m_document->element(*at).parent) {
        auto const& style = m_document->element(*at).computed_style;
        std::uint32_t const value = style->user_select;
        if (value == 1) {
            return true;
        }
        if (value != 0) {
            return false;
        }
    }
    return false;
}

namespace {

// A computed length in px: a keyword is 0, calc() and percentages resolve against `base`.
float computed_px(brindle::css_length::CssLength const& length, float base)
{
    if (length.predefined) {
        return 0;
    }
    if (length.unit == brindle::css_length::unit_calc) {
        return length.calc ? brindle::css_length::CssLength::to_px(*length.calc, base, nullptr) : 0;
    }
    if (length.unit == brindle::css_length::unit_percentage) {
        // 25% of a base of 200 gives 50.
        return length.value * base / 100;
    }
    // The other units are returned as they stand, so the style must already hold them in px.
    return length.value;
}

}

// Collects what is needed to draw a text control outside the layout. There is no state for a node
// without an element, without a live box or with display none.
std::optional<DocumentEngine::TextControlState> DocumentEngine::text_control_state(
    std::int64_t node, brindle::render_item::BoxRect clip)
{
    auto const element = element_of(static_cast<std::uint64_t>(node));
    if (!element || !m_document || !brindle::hit::live_render_item(*m_document, *element)) {
        return std::nullopt;
    }
    auto const& record = m_document->element(*element);
    auto const& style = *record.computed_style;
    if (style.display == brindle::element::display_none) {
        return std::nullopt;
    }
    TextControlState state;
    state.text = record.text;
    state.box = brindle::hit::element_bounding_box(*m_document, *element);
    state.clip = clip;
    // The rectangle is the caller's, but whether the control is clipped comes from its layer.
    state.clipped = brindle::hit::layer_clip(*m_document, *element).clipped;
    // Padding percentages are of the containing block's width: the parent's content box.
    float const base = record.parent ? brindle::hit::element_bounding_box(*m_document, *record.parent).width : 0;
    float const padding = computed_px(style.padding_left, base);
    // A calc() may give infinity or NaN, which must not reach the reported state.
    state.padding_left = std::isfinite(padding) ? padding : 0;
    // Saturated because a huge font size would not fit the integer. A percentage resolves against
    // 0 here and gives 0.
    state.font_size = base::saturated_i32(computed_px(style.font_size, 0));
    state.ascent = style.font != 0 ? m_container->font_ascent(style.font) : 0;
    state.italic = style.font_style == 1;
    // The state numbers alignments differently from the style: 1 and 2 change places and other
    // values pass through.
    state.text_align = style.text_align == 1 ? 2 : style.text_align == 2 ? 1 : style.text_align;
    return state;
}

// Walks the tree with its own stack, so that deep nesting does not use up the call stack, and
// stops at the first element whose user-select is text.
bool DocumentEngine::has_selectable_text()
{
    if (!m_document || !m_document->root) {
        return false;
    }
    std::vector<ElementId> stack { *m_document->root };
    while (!stack.empty()) {
        ElementId const id = stack.back();
        stack.pop_back();
        auto const& record = m_document->element(id);
        if (record.kind == brindle::element::kind_text || record.kind == brindle::element::kind_space) {
            continue;
        }
        // Leaves out the whole subtree, as its children are never pushed.
        if (record.computed_style->display == brindle::element::display_none) {
            continue;
        }
        // A user-select of none does not end the walk, because a descendant may set text again.
        if (record.computed_style->user_select == 1) {
            return true;
        }
        // Pushed in reverse so that they are popped in document order: children A, B, C go on as
        // C, B, A and A is visited first.
        for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
            stack.push_back(*child);
        }
    }
    return false;
}

}
