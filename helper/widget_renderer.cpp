/*
 * Puts one renderer record, with its engine, shadow document and pointer state, behind the
 * interface that the renderer end calls. Input, host messages and settings are converted and
 * passed on to that record, and changes the end must learn of go back as event lists, flags and
 * header values. Composing yields the wire items and, as a side effect, stores the clip list for
 * that same composition, so the clip is read after it. Text runs and the cursor's own document are
 * kept between calls and are refreshed or made only when asked for.
 */
#include "helper/widget_renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "animations/census.h"
#include "brindle/document/document.h"
#include "compositor/composition.h"
#include "compositor/damage.h"
#include "paint/wire_items.h"
#include "renderer/frame_driver.h"
#include "renderer/frame_hooks.h"
#include "renderer/host_messages.h"
#include "renderer/pointer_input.h"
#include "widget-sandbox/remote/remote_client.h"

namespace helper {

namespace ends = widget_sandbox::ends;

namespace {

// A device pixel count of a CSS length, rounded up and held within what a clip rectangle
// carries.
std::int32_t device_extent(double css, double ratio)
{
    double const value = std::ceil(css * ratio);
    // Written as a negated comparison so that NaN also gives 0, since converting NaN to an integer
    // is undefined. A width of 150.25 at ratio 2 is 300.5 and becomes 301.
    if (!(value > 0)) {
        return 0;
    }
    // The limit is checked on the double, before the cast, because a cast out of range is
    // undefined.
    return value >= double(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(value);
}

}

// A clip smaller than what changed would leave stale pixels on the messenger's screen, so
// every doubt gives the whole surface. Device pixels because the messenger's surface is in
// them; rounding outward keeps a partly covered pixel inside. An empty list (nothing
// changed) also goes out as the whole surface: the frame is repainted rather than trusted.
widget_sandbox::wire::WireClipList device_clip(
    std::span<std::array<float, 4> const> damage, bool valid, double ratio, std::array<std::int32_t, 2> surface)
{
    // The negated comparison refuses a NaN ratio along with zero and negative ones; infinity
    // passes it and needs the separate test. The surface must have a positive size on both axes,
    // which also keeps the bounds of the clamps below in order.
    if (!valid || damage.empty() || damage.size() > compositor::max_damage_rects || !(ratio > 0)
        || !std::isfinite(ratio) || surface[0] <= 0 || surface[1] <= 0) {
        return std::nullopt;
    }
    std::vector<widget_sandbox::wire::WireRect> out;
    for (auto const& rect : damage) {
        double const x = rect[0], y = rect[1], width = rect[2], height = rect[3];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) || width < 0
            || height < 0) {
            // One bad rectangle discards the whole list, including those already collected: the
            // area it stood for is unknown, so the rest can't be shown to cover the change.
            return std::nullopt;
        }
        // The far edges are scaled and rounded themselves, not derived from a rounded width. With
        // x 10.5 and width 30 at ratio 1, left is 10 and right is 41, so 31 pixels; rounding the
        // width alone would give 30 and lose the last column. Clamping happens while the values
        // are still doubles, so huge inputs end at the surface's edge.
        double const left = std::clamp(std::floor(x * ratio), 0.0, double(surface[0]));
        double const top = std::clamp(std::floor(y * ratio), 0.0, double(surface[1]));
        double const right = std::clamp(std::ceil((x + width) * ratio), 0.0, double(surface[0]));
        double const bottom = std::clamp(std::ceil((y + height) * ratio), 0.0, double(surface[1]));
        // Wholly off the surface: nothing of it shows.
        if (right > left && bottom > top) {
            // The edges are whole numbers between 0 and the surface size by now, so these casts
            // are exact.
            out.push_back({ static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top) });
        }
    }
    // Nothing visible was left, either off the surface or of zero size. The list is then absent,
    // never present but empty.
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

// The shared context is copied into m_shared and then moved into the record. This relies on
// m_shared being declared before m_renderer, since members are initialised in declaration order;
// swapped, m_shared would copy a pointer already moved from.
WidgetRenderer::WidgetRenderer(ends::RendererStart const& start,
    std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
    std::shared_ptr<brindle::document::SharedEngineContext const> shared, std::string master_sheet,
    std::uint64_t hash_key)
    : m_shared(shared)
    , m_renderer(std::move(client), std::move(shared), std::move(master_sheet), hash_key)
{
    auto& engine = m_renderer.engine;
    // The record keeps a pointer to itself here, so this object has to stay at the address where
    // it was built.
    m_renderer.animation_context = &m_renderer;
    engine.viewport_width = start.inner_width;
    engine.device_pixel_ratio = start.device_pixel_ratio;
    engine.container().set_platform_width(start.inner_width, start.device_pixel_ratio);
    m_renderer.shadow.set_system_dark(start.dark);
    engine.install_user_agent_sheet(m_renderer.shadow.theme_vars);
    // The first frame shows the empty document.
    m_renderer.shadow.relayout_pending = true;
    // The header's grace counts from construction, not from the field's default of 0.
    m_activity_ms = engine.clock_ms();
    // The canvas fonts' one exhaustion report goes to the messenger as its control.
    std::weak_ptr<widget_sandbox::remote::RemoteClient> weak_client = m_renderer.client;
    std::lock_guard guard(m_renderer.font_reports->lock);
    // The client is held weakly, so the sink never keeps it alive; a report that comes after the
    // client has gone, or on a failed session, is dropped.
    m_renderer.font_reports->sink = [weak_client](std::string_view bytes) {
        if (auto client = weak_client.lock()) {
            widget_sandbox::remote::RemoteClient::Session session(*client);
            if (!session.failed()) {
                session.send(bytes);
            }
        }
    };
}

void WidgetRenderer::note_activity() { m_activity_ms = m_renderer.engine.clock_ms(); }

double WidgetRenderer::inner_width() const { return m_renderer.engine.viewport_width; }
// Only the engine's width changes here. The container keeps the old one until sync_viewport passes
// it on.
void WidgetRenderer::set_inner_width(double width) { m_renderer.engine.viewport_width = width; }
double WidgetRenderer::device_pixel_ratio() const { return m_renderer.engine.device_pixel_ratio; }

void WidgetRenderer::sync_viewport()
{
    auto& engine = m_renderer.engine;
    engine.container().set_platform_width(engine.viewport_width, engine.device_pixel_ratio);
    note_activity();
}

double WidgetRenderer::max_height() const { return m_renderer.engine.maximum_height; }
void WidgetRenderer::set_max_height(double height) { m_renderer.engine.maximum_height = height; }

// The selection is the pointer router's: presses start it, drags move its focus.
ends::SelectionAnchor WidgetRenderer::selection_anchor(int which) const
{
    // 0 asks for the anchor; any other value gives the focus.
    auto const& at = which == 0 ? m_renderer.pointer.selection_anchor : m_renderer.pointer.selection_focus;
    return { at.node, at.offset };
}

void WidgetRenderer::set_selection(ends::SelectionAnchor first, ends::SelectionAnchor second, int32_t selecting_pointer)
{
    auto& pointer = m_renderer.pointer;
    // The comparison comes before the new ends are stored, so setting the same selection again
    // causes no repaint. A change of the selecting pointer alone is stored without one too.
    if (pointer.selection_anchor != events::TextPosition { first.node_id, first.offset }
        || pointer.selection_focus != events::TextPosition { second.node_id, second.offset }) {
        // The highlight goes with it.
        m_renderer.engine.needs_compose = 1;
        m_renderer.engine.repaint_all = 1;
    }
    pointer.selection_anchor = { first.node_id, first.offset };
    pointer.selection_focus = { second.node_id, second.offset };
    pointer.selection_pointer_id = selecting_pointer;
}

void WidgetRenderer::set_repaint() { m_repaint = true; }
bool WidgetRenderer::repaint_wanted() const { return m_repaint || m_renderer.engine.needs_compose; }

// Reading clears the request, so several requests before one take count as one. header_inputs
// looks at the same flag without clearing it and reports it only until it is taken.
bool WidgetRenderer::take_frame_request()
{
    bool const was = m_frame_requested;
    m_frame_requested = false;
    return was;
}

void WidgetRenderer::request_frame() { m_frame_requested = true; }

widget_sandbox::wire::WireClipList WidgetRenderer::clip_rects() const { return m_clip; }

uint32_t WidgetRenderer::document_version() const { return m_renderer.engine.update_count; }
// Presses counted by pointer_input are taken off the update count: 12 updates and 3 presses give
// 9. A press that raises the count by exactly one therefore leaves this value unchanged. The
// subtraction is unsigned and wraps modulo 2^32.
uint32_t WidgetRenderer::press_version() const { return m_renderer.engine.update_count - m_press_counter; }

ends::HeaderInputs WidgetRenderer::header_inputs() const
{
    auto const& r = m_renderer;
    ends::HeaderInputs in;
    in.size_value = r.engine.viewport_width;
    in.suspended = renderer::is_paint_limited(r.shadow);
    in.run_stopped = r.shadow.fatal;
    in.grace_base_ms = m_activity_ms;
    in.forced_frames = m_frame_requested ? 1 : 0;
    // The conditional applies to the whole chain of alternatives: one outstanding layout, queued
    // event, composition or repaint is enough for 1.
    in.pending_work
        = r.shadow.relayout_pending || !r.input.coalesced_events.empty() || r.engine.needs_compose || m_repaint ? 1 : 0;
    in.timer_time_s = r.engine.next_sample_at_s;
    return in;
}

double WidgetRenderer::now_ms() { return m_renderer.engine.clock_ms(); }

bool WidgetRenderer::animations_any_running(double seconds)
{
    return animations::animations_any_running(
        m_renderer.engine.animation_store, seconds, m_renderer.engine.layered_nodes);
}

std::vector<ends::TextRun> const& WidgetRenderer::text_runs()
{
    // OPTIMIZATION: every flush asks, and without a selection its text reads no run; a
    // layout that changes every frame then costs no walk over the text.
    if (m_renderer.pointer.selection_anchor == m_renderer.pointer.selection_focus) {
        // This may be an old copy or still empty, so the runs are current only while the
        // selection's two ends differ.
        return m_text_runs;
    }
    auto& table = m_renderer.text_runs;
    // The table is brought up to date before its key is compared. Our own key has no value at
    // first, so the first comparison fails and the copy is made.
    renderer::rebuild_text_runs(table, m_renderer.engine);
    // The copy is made again only when the runs changed.
    if (m_text_runs_key == table.key) {
        return m_text_runs;
    }
    m_text_runs_key = table.key;
    m_text_runs.clear();
    m_text_runs.reserve(table.runs.size());
    for (auto const& run : table.runs) {
        ends::TextRun out;
        out.node_id = run.node;
        out.start = run.offset;
        out.text = run.text;
        out.top = run.y;
        out.height = run.height;
        out.block_id = run.block;
        out.selectable = run.selectable;
        m_text_runs.push_back(std::move(out));
    }
    // The reference is to the member, and a later call that copies the runs again replaces what it
    // shows.
    return m_text_runs;
}

void WidgetRenderer::after_commands()
{
    renderer::after_commands(m_renderer, true);
    note_activity();
}

ends::EventList WidgetRenderer::drive_frame() { return renderer::drive_frame(m_renderer); }

std::vector<widget_sandbox::wire::WireItem> WidgetRenderer::compose()
{
    // Cleared before composing, so a repaint asked for during the composition stays set for the
    // next frame.
    m_repaint = false;
    auto const items = compositor::compose(m_renderer);
    auto& engine = m_renderer.engine;
    double const ratio = engine.device_pixel_ratio;
    std::array<std::int32_t, 2> const surface { device_extent(engine.viewport_width, ratio),
        device_extent(renderer::widget_height_of(
                          engine.layout_document() != nullptr, engine.content_height, engine.maximum_height),
            ratio) };
    // The damage is the base list's only: layers move and canvases redraw at the
    // messenger without any, and a surface of a new size is painted whole.
    bool const trusted = engine.damage_valid && engine.composited_layers.empty() && m_surface == surface;
    // m_surface has no value before the first composition, so that one goes out whole. Going from
    // width 200 to 150 at ratio 2 changes the surface from 400 to 300 pixels across, and the
    // mismatch gives the whole surface once more.
    m_clip = device_clip(engine.damage, trusted, ratio, surface);
    // Stored only after the comparison above; earlier, a change of size would never be noticed.
    m_surface = surface;
    return paint::to_wire_items(items);
}

ends::EventList WidgetRenderer::resize()
{
    ends::EventList out;
    renderer::resize(m_renderer.engine, &out);
    return out;
}

ends::EventList WidgetRenderer::pointer_input(widget_sandbox::remote::PointerInput const& input)
{
    note_activity();
    // Phase 0 is counted as a press, before routing, for press_version.
    if (input.phase == 0) {
        ++m_press_counter;
    }
    events::PointerMessage message;
    message.phase = static_cast<std::int32_t>(input.phase);
    message.x = input.x;
    message.y = input.y;
    message.pointer_id = static_cast<std::int32_t>(input.pointer_id);
    message.primary = input.flag != 0;
    message.mouse = input.mouse != 0;
    message.modifiers = static_cast<std::int32_t>(input.value);
    message.button = static_cast<std::int32_t>(input.button);
    return renderer::route_pointer(m_renderer, message);
}

ends::EventList WidgetRenderer::hover_input(uint32_t state, double x, double y, uint32_t value)
{
    note_activity();
    return renderer::route_hover(
        m_renderer, { static_cast<std::int32_t>(state), x, y, static_cast<std::int32_t>(value) });
}

// A query: unlike the input methods around it, it does not restart the header's grace.
ends::ClaimRecord WidgetRenderer::gesture_claims(double x, double y)
{
    auto const claim = renderer::gesture_claims(m_renderer, x, y);
    return { static_cast<std::uint8_t>(claim.x), static_cast<std::uint8_t>(claim.y),
        static_cast<std::uint8_t>(claim.hold) };
}

ends::EventList WidgetRenderer::handle_host_message(widget_sandbox::json::JsonValue const& message)
{
    note_activity();
    return renderer::handle_host_message(m_renderer, message);
}

// Only a real change of scheme restarts the grace. The user agent sheet is not reinstalled here;
// apply_form_control_sheet does that from the current theme_vars.
bool WidgetRenderer::set_colour_scheme(bool dark)
{
    bool const changed = m_renderer.shadow.set_system_dark(dark);
    if (changed) {
        note_activity();
    }
    return changed;
}

void WidgetRenderer::apply_form_control_sheet()
{
    m_renderer.engine.install_user_agent_sheet(m_renderer.shadow.theme_vars);
}

std::string WidgetRenderer::cursor_text_at_pointer() { return m_renderer.engine.container().cursor_text(); }

void WidgetRenderer::release_fonts() { m_renderer.engine.container().release_all_font_handles(); }

void WidgetRenderer::set_text_measure_hook(ends::TextMeasureHook hook)
{
    // Without canvas fonts or a cache the hook is dropped whole, and the sink set by the
    // constructor stays in place.
    if (!m_renderer.fonts || !hook.cache) {
        return;
    }
    // The canvas fonts measure into the channel's cache from now on; its one report is the
    // channel's control.
    {
        std::lock_guard guard(m_renderer.font_reports->lock);
        // This replaces the constructor's sink, so the report no longer goes through the client,
        // and its bytes are ignored in favour of the hook's own callback. The lock's scope ends
        // before bind is called.
        m_renderer.font_reports->sink = [report = std::move(hook.report)](std::string_view) {
            if (report) {
                report();
            }
        };
    }
    m_renderer.fonts->bind(std::move(hook.cache), m_renderer.font_reports);
}

int WidgetRenderer::compute_cursor(int64_t element, std::optional<int64_t> reference, std::optional<int64_t> pressed)
{
    if (!m_cursor) {
        m_cursor = std::make_unique<CursorDocument>(m_shared);
    }
    auto& engine = m_renderer.engine;
    // Passed on uncalled, so the document and style texts are produced only if the cursor document
    // asks for them.
    auto read = [&] {
        // Changes still pending are settled first.
        if (m_renderer.shadow.layout_dirty) {
            renderer::after_commands(m_renderer, true);
            // Layout has to be settled before the texts and content height are read, or they would
            // describe different states. The null list means that this resize hands out no events.
            renderer::resize(engine, nullptr);
        }
        return CursorSource { engine.document_text(m_renderer.shadow), engine.style_text(), engine.viewport_width,
            engine.content_height, engine.device_pixel_ratio };
    };
    // An absent reference or pressed element is passed as 0.
    return m_cursor->cursor_is_pointer(engine.update_count, read, element, reference.value_or(0), pressed.value_or(0))
        ? 1
        : 0;
}

// Only the pointer states go; the cursor document itself is kept for the next question. If none
// was asked yet, there is nothing to clear.
void WidgetRenderer::reset_cursor_tracker()
{
    if (m_cursor) {
        m_cursor->clear_pointer_states();
    }
}

}
