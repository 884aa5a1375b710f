/*
 * Keeps a laid-out document in line with a shadow document by the cheapest road that works.
 * sync_document first tries to write recorded attribute and text changes into the existing
 * document. Failing that, it serialises the shadow document and hands the text to load_html, which
 * patches the document to that text or builds it afresh. Both roads end in run_layout, whose
 * content height gives a new widget height, and a page that depends on that height is loaded
 * again. The sizes, counts and handle totals noted at the last build and layout decide later
 * whether patching may go on, so a new road has to keep them up to date.
 */
#include "renderer/document_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "brindle/hit/hit_test.h"
#include "brindle/patch/detached_records.h"
#include "brindle/patch/patch_entry.h"
#include "brindle/patch/property_patch.h"
#include "css/value_text.h"
#include "document/document_support.h"
#include "shadow/shadow_document.h"

namespace renderer {

// The lower bound is applied after the upper one, so a maximum below 50 still gives 50. Rounding
// comes last: with a maximum of 10000, a content height of 120.2 gives 121, and with a maximum of
// 100.5 a tall page gives 101.
std::int32_t widget_height_of(bool has_document, double content_height, double maximum)
{
    if (!has_document || std::isnan(content_height)) {
        return 50;
    }
    double height = content_height;
    if (height > maximum) {
        height = maximum;
    }
    // Written as a negation so that a NaN would also end up as 50.
    if (!(height >= 50)) {
        height = 50;
    }
    height = std::ceil(height);
    if (!(height >= -2147483648.0 && height <= 2147483647.0)) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(height);
}

// A textual scan, not a CSS parse: a match in plain text or in a script counts too, and then costs
// an extra load at most per height change. In "50dvh" the scan stops at "d" because "0" stands
// before it, steps over the "d", and finds "v" followed by "h". "10vw" does not match.
bool html_uses_viewport_height(std::string_view html)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Starts at 1 because the character before the unit is read, and it must be a digit or a
    // point.
    for (std::size_t at = 1; at + 1 < html.size(); ++at) {
        if (!(html[at - 1] >= '0' && html[at - 1] <= '9') && html[at - 1] != '.') {
            continue;
        }
        std::size_t unit = at;
        if (lower(html[unit]) == 's' || lower(html[unit]) == 'l' || lower(html[unit]) == 'd') {
            ++unit;
        }
        if (unit + 1 < html.size() + 1 && unit < html.size() && lower(html[unit]) == 'v') {
            // One "m" covers both vmin and vmax, which depend on the viewport height as well as
            // its width.
            if (unit + 1 < html.size() && (lower(html[unit + 1]) == 'h' || lower(html[unit + 1]) == 'm')) {
                return true;
            }
        }
    }
    return false;
}

bool html_has_height_media_query(std::string_view html)
{
    for (std::size_t at = html.find("@media"); at != std::string_view::npos; at = html.find("@media", at + 1)) {
        std::string_view window = html.substr(at);
        // Without a "{" after it, the window runs to the end of the text, since find then gives
        // npos and substr takes all that is left.
        window = window.substr(0, window.find('{'));
        if (window.find("height") != std::string_view::npos || window.find("aspect") != std::string_view::npos
            || window.find("orientation") != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Members are initialised in the order the class declares them, not the order written here.
// m_shared and m_container must stay declared before m_context and m_layout_context, which are
// built from them; the reverse order of destruction then also ends the contexts before the
// container.
DocumentEngine::DocumentEngine(std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
    std::shared_ptr<brindle::document::SharedEngineContext const> shared, std::string master_sheet)
    : m_shared(std::move(shared))
    , m_container(std::make_unique<document::WidgetContainer>(std::move(client)))
    , m_context(std::make_unique<brindle::document::EngineContext>(*m_shared, *m_container))
    , m_layout_context(new brindle::layout::LayoutContext { *m_container })
    , m_master_sheet(std::move(master_sheet))
{
    // Texts replaced word by word in place are measured as layout measures them.
    m_context->measure_text
        = [container = m_container.get()](std::string_view text, std::uint64_t font,
              brindle::css_length::FontMetrics const& metrics) { return container->text_width(text, font, metrics); };
}

DocumentEngine::~DocumentEngine() { discard_document(); }

double DocumentEngine::now_ms() const { return clock_ms(); }

// Everything that names elements goes before the document does, as element ids mean nothing in the
// next one. The font handles are released after the document that used them is gone. The hovered
// and pressed shadow nodes are left alone, so that the states can be put back after a rebuild.
void DocumentEngine::discard_document()
{
    m_node_map.clear();
    m_node_ids.clear();
    m_mapped_elements.clear();
    pressed_element.reset();
    hovered_element.reset();
    focused_element.reset();
    m_hit_tester.reset();
    if (m_document) {
        m_document.reset();
        m_container->release_all_font_handles();
    }
    m_layout_state = {};
}

std::string DocumentEngine::current_cursor(bool fallback) const
{
    return document::cursor_keyword(m_container->cursor_text(), fallback);
}

// The reference is to m_last_html, so its text changes with the next serialisation; copy it to
// keep it longer.
std::string const& DocumentEngine::document_text(shadow::ShadowDocument const& shadow)
{
    if (m_html_stale) {
        m_last_html = shadow::serialize_shadow_html(shadow, { &animated_styles, focused_node });
        m_html_stale = false;
    }
    return m_last_html;
}

std::optional<brindle::element::ElementId> DocumentEngine::element_of(std::uint64_t node) const
{
    auto found = m_node_map.find(node);
    if (found == m_node_map.end()) {
        return std::nullopt;
    }
    return found->second;
}

void DocumentEngine::sync_canvas_sizes(shadow::ShadowDocument const& shadow)
{
    std::vector<document::CanvasSize> sizes;
    for (auto const& [node, canvas] : shadow.canvases) {
        sizes.push_back({ static_cast<std::int32_t>(canvas.canvas_id), static_cast<std::int32_t>(canvas.width),
            static_cast<std::int32_t>(canvas.height) });
    }
    m_container->set_canvas_sizes(std::move(sizes));
}

void DocumentEngine::flush_container_diagnostics(shadow::ShadowDocument& shadow)
{
    // The texts are taken out of the container and moved on, so a second flush does not report
    // them again.
    for (auto& text : m_container->take_violations()) {
        shadow.pending_violations.push_back(std::move(text));
    }
}

void DocumentEngine::map_nodes()
{
    m_node_map.clear();
    m_node_ids.clear();
    m_mapped_elements.clear();
    if (!m_document) {
        return;
    }
    // Only elements in the tree: a patch leaves the records it cut off in the arena.
    m_node_ids = brindle::patch::index_node_ids(*m_document);
    m_mapped_elements.reserve(m_node_ids.size());
    for (auto const& [node, element] : m_node_ids) {
        // Non-negative ids arrive in ascending order, so the hint at the end makes insertion
        // cheap. A negative id becomes a large unsigned key; the hints after it are then wrong,
        // which costs time but not correctness.
        m_node_map.emplace_hint(m_node_map.end(), static_cast<std::uint64_t>(node), element);
        m_mapped_elements.push_back(element);
    }
}

void DocumentEngine::recycle_detached_records()
{
    if (!m_document) {
        return;
    }
    // OPTIMIZATION: only creations grow the arena, so the walk waits until records were made
    // since the last one; records cut off meanwhile hold no more than was live before.
    std::size_t const in_use = m_document->elements.size() - m_document->free_ids.size();
    if (in_use <= m_records_in_use) {
        return;
    }
    // Both node maps name the elements of `m_mapped_elements`.
    std::vector<brindle::element::ElementId> held;
    held.reserve(m_mapped_elements.size() + 3);
    held = m_mapped_elements;
    // The pointer and focus states may name elements that the maps do not, and a recycled id could
    // later stand for a different element.
    for (auto const& element : { hovered_element, pressed_element, focused_element }) {
        if (element) {
            held.push_back(*element);
        }
    }
    brindle::patch::recycle_detached_records(*m_document, held);
    m_records_in_use = m_document->elements.size() - m_document->free_ids.size();
}

// A true answer makes the callers lay the page out again at a new widget height, while false lets
// them store the height alone. The tests run from the text scans to the walk over mapped elements,
// and the first hit ends them.
bool DocumentEngine::height_sensitive() const
{
    if (!m_document || !m_document->root) {
        return false;
    }
    // Viewport-height units, and media queries on the height.
    if (html_uses_viewport_height(m_last_html) || html_has_height_media_query(m_last_html)) {
        return true;
    }
    // Fixed boxes the last layout placed against the viewport.
    if (!m_document->render.fixed_extents.empty()) {
        return true;
    }
    // A percentage height or min-height on the root or on a body child of it.
    auto percentage = [](brindle::css_length::CssLength const& length) {
        return length.unit == brindle::css_length::unit_percentage && length.predefined == 0;
    };
    auto const& root = m_document->element(*m_document->root);
    auto percent_high = [&](brindle::element::ElementRecord const& record) {
        return percentage(record.computed_style->height) || percentage(record.computed_style->min_height);
    };
    if (percent_high(root)) {
        return true;
    }
    for (auto child : root.children) {
        auto const& record = m_document->element(child);
        if (brindle::element::is_html_kind(record.kind) && record.kind == brindle::element::kind_body
            && percent_high(record)) {
            return true;
        }
    }
    // A mapped element positioned absolutely against the viewport: no positioned ancestor.
    for (auto id : m_mapped_elements) {
        if (m_document->element(id).computed_style->position != brindle::element::position_absolute) {
            continue;
        }
        bool against_viewport = true;
        // Climbs until an ancestor is not static. An absolute box inside a relative one is
        // therefore not counted, while one whose ancestors are static up to the root is.
        for (auto up = m_document->element(id).parent; up && against_viewport; up = m_document->element(*up).parent) {
            against_viewport = m_document->element(*up).computed_style->position == brindle::element::position_static;
        }
        if (against_viewport) {
            return true;
        }
    }
    return false;
}

std::int32_t DocumentEngine::current_widget_height() const
{
    return widget_height_of(
        m_document != nullptr, m_document ? m_document->render.content_extent.second : 0, maximum_height);
}

// False means that load_html goes on to discard the document and build a new one. A layout past
// its box limit is not such a failure: it returns true and is told through patch_within_limit.
bool DocumentEngine::patch_html(std::string const& html)
{
    if (!m_document || !m_document->root
        || static_cast<float>(m_last_layout_width) != static_cast<float>(viewport_width)
        || m_container->font_handle_count() > m_font_handles_at_build + 4096) {
        return false;
    }
    // Sizes fixed while the values were parsed, and media lists read at the build, hold only
    // at the height the document was built for.
    if (content_height != m_built_height && (m_document->holds_viewport_units || !m_document->media_lists.empty())) {
        return false;
    }
    // Records cut off by patches are recycled after each patch, so the arena follows the
    // live tree; a tree that grew past twice the last build's is built afresh.
    if (m_document->elements.size() > 2 * m_elements_at_build + 4096) {
        return false;
    }
    std::uint8_t changed = 0;
    brindle::patch::PatchRoad road = brindle::patch::PatchRoad::none;
    m_container->viewport_height = content_height;
    if (!brindle::patch::patch_from_html(*m_document, *m_context, html, changed, &road)) {
        return false;
    }
    last_road = road == brindle::patch::PatchRoad::literal ? "literal" : "re-parse";
    layout_kept = m_document->patching.layout_kept != 0;
    // The cached answers, style holes, hit tester and painting were made from the old content, so
    // a change drops them all, even when the layout holds.
    if (changed != 0) {
        query_cache.entries.clear();
        m_style_holes.reset();
        m_hit_tester.reset();
        m_container->clear_paint_cache();
    }
    // The maps are renewed before the pointer states, so that node look-ups already give the
    // current elements.
    if (!layout_kept) {
        map_nodes();
        restore_pointer_states();
    }
    if (!layout_kept || content_height != m_laid_out_height) {
        patch_within_limit = !run_layout(viewport_width).limit_hit;
    } else {
        patch_within_limit = true;
    }
    // Runs after map_nodes, so that the records held back are those the new maps name.
    recycle_detached_records();
    return true;
}

// Needs a document. It does not note the width; load_html does that, and patch_in_place passes the
// noted width back in.
document::LayoutRunResult DocumentEngine::run_layout(double width)
{
    double const start = now_ms();
    auto const result = document::layout_run(*m_document, *m_container, *m_layout_context, m_layout_state,
        static_cast<float>(width), static_cast<float>(content_height));
    m_last_box_count = result.box_count;
    m_laid_out_height = content_height;
    layout_ms = now_ms() - start;
    return result;
}

bool DocumentEngine::load_html(std::string const& html)
{
    if (patch_html(html)) {
        return patch_within_limit;
    }
    last_road = "rebuild";
    layout_kept = false;
    discard_document();
    query_cache.entries.clear();
    m_style_holes.reset();
    m_container->clear_paint_cache();
    // Set before parsing, because viewport-based sizes can be fixed while the values are parsed.
    m_container->viewport_height = content_height;
    ++m_document_serial;
    m_document = brindle::document::Document::from_html(
        html, user_agent_sheet.empty() ? m_master_sheet : user_agent_sheet, *m_context);
    map_nodes();
    restore_pointer_states();
    auto const result = run_layout(viewport_width);
    // The baseline that patch_html, sync_document and recycle_detached_records measure later
    // growth and size changes against. Leaving one stale would let patching run on too long or
    // stop it too early.
    m_last_layout_width = viewport_width;
    m_font_handles_at_build = m_container->font_handle_count();
    m_built_height = content_height;
    m_elements_at_build = m_document->elements.size();
    m_records_in_use = m_elements_at_build - m_document->free_ids.size();
    return !result.limit_hit;
}

bool DocumentEngine::patch_in_place(
    shadow::ShadowDocument& shadow, shadow::ShadowHost& host, shadow::ChangeRecord const& record)
{
    if (!m_document || !m_document->root || !m_document->ensure_hole_index().holes_ready) {
        return false;
    }
    double const start = now_ms();
    auto changes = shadow::serialized_changes(shadow, record, { &animated_styles, focused_node });
    if (!changes) {
        return false;
    }
    std::vector<brindle::patch::PropertyRecord> patches;
    patches.reserve(changes->size());
    for (auto& change : *changes) {
        // All nodes are checked before the first write, so an unmapped node sends the update down
        // the full road with the document untouched.
        if (!element_of(static_cast<std::uint64_t>(change.node))) {
            return false;
        }
        patches.push_back({ std::move(change.name), std::move(change.value), change.node, change.is_text });
    }
    std::uint8_t touched = 0;
    bool const applied = brindle::patch::patch_properties(*m_document, *m_context, m_node_ids, patches, touched);
    if (applied && ((touched != 0 && m_document->patching.layout_kept == 0) || content_height != m_laid_out_height)) {
        auto const result = run_layout(m_last_layout_width);
        if (result.limit_hit) {
            // The method carries on after this. sync_document tests shadow.failed again once it
            // returns, and then takes the full road to show the failed form.
            shadow.fail(document::layout_limit_detail(result.box_count), document::layout_limit_reason, host);
        }
    }
    // Flushed before the result is tested, so that violations from an attempt that did not apply
    // are reported too.
    flush_container_diagnostics(shadow);
    if (!applied) {
        return false;
    }
    recycle_detached_records();
    std::int32_t const height = current_widget_height();
    if (height != content_height) {
        if (height_sensitive()) {
            // The changes are already written at this point, and content_height still has its old
            // value. The full road serialises the shadow document anew, meets the same height
            // difference and settles it in its loop.
            return false;
        }
        // No layout follows here, so m_laid_out_height now differs from content_height and the
        // next update lays the document out again.
        content_height = height;
        m_container->viewport_height = height;
    }
    document_height = static_cast<double>(std::ceil(m_document->render.content_extent.second));
    build_ms = now_ms() - start;
    serialise_ms = 0;
    builds = 1;
    for (auto const& [node, changed] : record.changed_attributes) {
        changed_nodes.insert(static_cast<std::uint64_t>(node));
    }
    for (auto const& [node, slot] : record.changed_texts) {
        changed_nodes.insert(static_cast<std::uint64_t>(node));
    }
    ++update_count;
    ++in_place_count;
    ++node_patch_count;
    last_road = "properties";
    layout_kept = m_document->patching.layout_kept != 0;
    layers_dirty = true;
    tree_kept = true;
    m_html_stale = true;
    return true;
}

// The canvas sizes go to the container before either road can lay out. The change record is taken
// whichever road follows, since a full serialisation covers those changes as well.
void DocumentEngine::sync_document(shadow::ShadowDocument& shadow, shadow::ShadowHost& host, bool in_place_allowed)
{
    sync_canvas_sizes(shadow);
    auto record = shadow.take_change_record();
    // Attribute and text changes written into the document's holes.
    if (in_place_allowed && in_place && !shadow.failed && record.patchable
        && !(record.changed_attributes.empty() && record.changed_texts.empty())
        && static_cast<float>(m_last_layout_width) == static_cast<float>(viewport_width)
        && m_container->font_handle_count() <= m_font_handles_at_build + 4096 && patch_in_place(shadow, host, record)
        && !shadow.failed) {
        sync_focus_state();
        return;
    }
    // The full road.
    double start = now_ms();
    m_last_html = shadow::serialize_shadow_html(shadow, { &animated_styles, focused_node });
    m_html_stale = false;
    tree_kept = false;
    serialise_ms = now_ms() - start;
    html_length = m_last_html.size();
    build_ms = 0;
    builds = 0;
    bool within = true;
    // At most four builds while the widget height moves and the page follows it.
    for (int pass = 0; pass <= 3; ++pass) {
        double const noted = now_ms();
        within = load_html(m_last_html);
        flush_container_diagnostics(shadow);
        if (!within) {
            shadow.fail(document::layout_limit_detail(m_last_box_count), document::layout_limit_reason, host);
        }
        if (shadow.failed && !within) {
            break;
        }
        build_ms += now_ms() - noted;
        ++builds;
        std::int32_t const height = current_widget_height();
        if (height == content_height) {
            break;
        }
        bool const again = height_sensitive();
        content_height = height;
        m_container->viewport_height = height;
        if (!again) {
            break;
        }
    }
    // A layout over its limit: the failed form, built from scratch.
    if (!within) {
        // Without a document patch_html gives up at once, which forces the fresh build. The text
        // is serialised again because the shadow document has failed since the last one.
        discard_document();
        m_last_html = shadow::serialize_shadow_html(shadow, { &animated_styles, focused_node });
        load_html(m_last_html);
        flush_container_diagnostics(shadow);
        content_height = current_widget_height();
        m_container->viewport_height = content_height;
    }
    // Comes before the document height is read, because a focus change can restyle the page and
    // lay it out again.
    sync_focus_state();
    document_height = m_document ? static_cast<double>(std::ceil(m_document->render.content_extent.second)) : 0;
    ++update_count;
    layers_dirty = true;
    tree_rebuilt = true;
}

}
