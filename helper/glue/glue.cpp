/*
 * Runs the renderer's side of a widget as serial jobs: it decodes control messages, creates the
 * renderer on the Open, passes host messages to it and sends its events back. run_job is the
 * executor, and the handlers expect to run inside it, where the slot lock guards GlueState. The
 * channel's own lock guards the queue and the closed, frozen and failed flags, and is held only
 * briefly, never across a job or a host callback. Failures recorded by the client are picked up by
 * adopt_failure and end in fail, which reports once. Events made before the ready notice are
 * dropped, except the last size.
 */
#include "helper/glue/glue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "helper/glue/glue_texts.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/wire/byte_writer.h"

namespace helper::glue {

using widget_sandbox::json::JsonValue;
using widget_sandbox::wire::ByteWriter;
namespace ends = widget_sandbox::ends;
namespace remote = widget_sandbox::remote;

namespace {

constexpr size_t fatal_text_limit = 4096;

// The upper range holds codes the glue sends, such as first_ops and fatal; handle_control refuses
// them when they come in.
bool is_known_control(uint8_t code) { return (code >= 1 && code <= 7) || (code >= 64 && code <= 70); }

std::string control_bytes(uint8_t code) { return std::string { char(control::prefix), char(code) }; }

// Null unless the value is an object with a string "type". The pointer leads into `value` and must
// not outlive it.
std::string const* type_of(JsonValue const& value)
{
    if (!value.is_object()) {
        return nullptr;
    }
    auto const* type = value.get("type");
    return type && type->is_string() ? &type->as_string() : nullptr;
}

bool has_type(JsonValue const& value, std::string_view type)
{
    auto const* t = type_of(value);
    return t && *t == type;
}

}

// After the two control bytes come 8 bytes of counter, 4 of length and the text, so "pointer"
// makes 2 + 8 + 4 + 7 = 21 bytes.
std::string encode_cursor_control(uint64_t input_counter, std::string_view text)
{
    std::string out = control_bytes(control::cursor);
    ByteWriter w(out);
    w.u64(input_counter);
    w.u32(uint32_t(text.size()));
    w.bytes(text);
    return out;
}

// A menu event has the type "event" and an inner "ev" of type "contextmenu" with the given
// pointerType. Whatever misses one of these goes to the second list, so splitting for "mouse"
// leaves a touch menu there.
std::pair<EventList, EventList> split_menu_events(EventList events, std::string_view pointer_type)
{
    std::pair<EventList, EventList> out;
    for (auto& event : events) {
        bool menu = false;
        if (has_type(event, "event")) {
            auto const* ev = event.get("ev");
            if (ev && has_type(*ev, "contextmenu")) {
                auto const* pointer = ev->get("pointerType");
                menu = pointer && pointer->is_string() && pointer->as_string() == pointer_type;
            }
        }
        (menu ? out.first : out.second).push_back(std::move(event));
    }
    return out;
}

Glue::Glue(std::shared_ptr<RendererChannel> channel, ends::RendererMaker maker, std::function<double()> milliseconds,
    std::string_view scheme, double inner_width)
    : m_channel(std::move(channel))
    , m_maker(std::move(maker))
    , m_milliseconds(std::move(milliseconds))
    , m_initial_width(inner_width)
{
    // Any scheme other than "dark" counts as light.
    m_state.dark = scheme == "dark";
}

// A job posted from inside a running job, for example by a host callback, is queued and returns at
// once; waiting for the slot lock there would deadlock. The thread that becomes the runner also
// runs what others post meanwhile.
void Glue::run_job(GlueJob job)
{
    // Queue behind the running job, or become the runner.
    {
        std::lock_guard guard(m_channel->lock);
        if (m_channel->running) {
            m_channel->queue.push_back(std::move(job));
            return;
        }
        m_channel->running = true;
    }
    // The job, under the slot lock.
    std::lock_guard slot(m_slot_lock);
    job(*this, m_state);
    // The queued jobs in order. Running is cleared in the same lock hold that
    // finds the queue empty, so a job posted after that finds the channel idle and runs
    // itself; queued jobs are dropped only when the channel closed.
    bool closed = false;
    for (;;) {
        // Taken under the channel lock but run without it, since jobs take that lock themselves.
        GlueJob next;
        {
            std::lock_guard guard(m_channel->lock);
            // Checked before the queue, because a close during a job leaves both the queue and the
            // renderer to this loop.
            if (m_channel->closed) {
                m_channel->queue.clear();
                m_channel->running = false;
                closed = true;
                break;
            }
            if (m_channel->queue.empty()) {
                m_channel->running = false;
                break;
            }
            next = std::move(m_channel->queue.front());
            m_channel->queue.pop_front();
        }
        next(*this, m_state);
    }
    if (closed) {
        drop_renderer(m_state);
    }
}

// Works from inside a job too: with a runner active it only sets the flag and drops the host, and
// never waits for the slot lock that the runner holds. A second call does nothing.
void Glue::close()
{
    bool drop_now = false;
    {
        std::lock_guard guard(m_channel->lock);
        if (m_channel->closed) {
            return;
        }
        m_channel->closed = true;
        m_channel->host.reset();
        if (!m_channel->running) {
            m_channel->queue.clear();
            drop_now = true;
        }
    }
    // A running job's executor drops the renderer when it finishes.
    if (drop_now) {
        // The last runner clears `running` while it still holds the slot lock, so this may wait
        // for it to leave.
        std::lock_guard slot(m_slot_lock);
        drop_renderer(m_state);
    }
}

// Can run more than once: a job posted after a close still runs, and the runner then comes here
// again with nothing left to drop.
void Glue::drop_renderer(GlueState& state)
{
    if (state.renderer) {
        state.renderer->reset_cursor_tracker();
    }
    state.end.reset();
    state.renderer.reset();
}

// Bypassing the client lets fail report even when the client is what failed.
void Glue::send_control(std::string const& bytes)
{
    // Controls go to the sink directly, past the client's lock and caps.
    m_channel->sink().send(bytes);
}

void Glue::handle_message(GlueState& state, std::string const& bytes)
{
    // A failed or closed glue drops everything.
    if (!m_channel->is_live()) {
        return;
    }
    // Controls.
    if (!bytes.empty() && uint8_t(bytes[0]) == control::prefix) {
        handle_control(state, bytes);
        return;
    }
    // Platform input needs the renderer.
    if (!state.renderer) {
        fail(state, texts::message_before_open);
        return;
    }
    // Platform input.
    handle_platform_input(state, bytes);
}

void Glue::handle_control(GlueState& state, std::string const& bytes)
{
    // The code, when known and taken.
    uint8_t const code = bytes.size() >= 2 ? uint8_t(bytes[1]) : 0;
    if (!is_known_control(code) || code == control::start_recording || code == control::start_timed_recording
        || code >= 64) {
        fail(state, texts::control_not_taken);
        return;
    }
    switch (code) {
    case control::open: {
        // The Open: a second one fails first, whatever its bytes.
        if (state.renderer) {
            fail(state, texts::second_open);
            return;
        }
        double ratio = 0;
        if (bytes.size() == 10) {
            std::memcpy(&ratio, bytes.data() + 2, 8);
        }
        // Infinities and NaN are refused here; the clamp in open would let a NaN through.
        if (bytes.size() != 10 || !std::isfinite(ratio)) {
            fail(state, texts::open_did_not_decode);
            return;
        }
        open(state, ratio);
        return;
    }
    case control::canvas_refill: {
        // Canvas refill.
        if (bytes.size() != 2) {
            fail(state, texts::refill_did_not_decode);
            return;
        }
        // Needs no renderer, so a refill may come before the Open.
        m_channel->fonts->refill();
        return;
    }
    default:
        break;
    }
    // Press controls 2 to 4.
    if (!state.renderer) {
        fail(state, texts::press_before_open);
        return;
    }
    if (bytes.size() != 10) {
        fail(state, texts::press_did_not_decode);
        return;
    }
    uint64_t id;
    std::memcpy(&id, bytes.data() + 2, 8);
    if (code == control::mouse_menu) {
        // The held menu goes out only if the same secondary press is still down. A control for
        // press 7 that arrives during press 8 is ignored. The exchange empties the list, so a
        // repeated control delivers nothing twice.
        if (state.mouse.pressed && state.mouse.secondary && state.mouse.id == id) {
            deliver_events(state, std::exchange(state.mouse_menu, {}));
        }
        return;
    }
    // Controls 3 and 4 both release the held touch menu; only 3 also records that the hold fired.
    if (state.touch.pending && state.touch.id == id) {
        if (code == control::touch_hold) {
            state.touch.hold_fired = true;
        }
        deliver_events(state, std::exchange(state.touch_menu, {}));
    }
}

void Glue::open(GlueState& state, double ratio)
{
    // The renderer with its end and its remote client.
    auto client = std::make_shared<remote::RemoteClient>(m_channel, m_caps);
    ends::RendererStart start;
    // A NaN width is caught first because clamp would return it unchanged. A width of -5 becomes 0
    // and 2000000 becomes 1048576; below, a ratio of 0.1 becomes 0.25.
    start.inner_width = std::isnan(m_initial_width) ? 0 : std::clamp(m_initial_width, 0.0, 1048576.0);
    start.device_pixel_ratio = std::clamp(ratio, 0.25, 64.0);
    start.dark = state.dark;
    // An empty maker and one that returns null end the same way, with the failure text and no
    // renderer stored.
    auto renderer = m_maker ? m_maker(start, client) : nullptr;
    if (!renderer) {
        fail(state, texts::renderer_not_built_in);
        return;
    }
    auto end = std::make_unique<ends::RendererEnd>(client);
    if (state.memory_account) {
        renderer->set_memory_account(state.memory_account);
    }
    renderer->apply_form_control_sheet();
    renderer->after_commands();
    end->flush(*renderer, {}, std::nullopt, nullptr, std::nullopt);
    // The glue's renderer from now on.
    state.renderer = std::move(renderer);
    state.end = std::move(end);
    // What the first flush recorded.
    adopt_failure(state);
    // Fonts, the measuring hook, the colour scheme and the ready notice.
    if (!m_channel->is_live()) {
        return;
    }
    state.renderer->release_fonts();
    // The hook: the channel's canvas fonts, and control 69 when a budget runs out while
    // the channel is live.
    std::weak_ptr<RendererChannel> weak_channel = m_channel;
    // The hook holds the channel weakly, so the callback doesn't keep it alive and does nothing
    // once it is gone.
    state.renderer->set_text_measure_hook({ m_channel->fonts, [weak_channel] {
                                               auto channel = weak_channel.lock();
                                               if (channel && channel->is_live()) {
                                                   channel->sink().send(control_bytes(control::measured));
                                               }
                                           } });
    // Runs before the ready notice: a size event from the resize is kept in pending_size, and
    // send_ready sends it right after "ready".
    apply_colour_scheme(state);
    send_ready(state);
}

// The first text wins; later calls return at the flag. The renderer is kept, but held menus and a
// pending size are discarded so they can't be delivered later. The channel lock is released before
// the control is sent.
void Glue::fail(GlueState& state, std::string_view text)
{
    // Once.
    {
        std::lock_guard guard(m_channel->lock);
        if (m_channel->link_closed) {
            return;
        }
        m_channel->link_closed = true;
    }
    // What waits for the host or the messenger goes.
    state.pending_size.clear();
    if (state.renderer) {
        state.renderer->reset_cursor_tracker();
    }
    state.mouse_menu.clear();
    state.touch_menu.clear();
    // Control 66 with the text, cut to 4096 bytes.
    size_t const n = std::min(text.size(), fatal_text_limit);
    std::string out = control_bytes(control::fatal);
    ByteWriter w(out);
    w.u32(uint32_t(n));
    w.bytes(text.substr(0, n));
    send_control(out);
}

// Can follow any step that may have failed the client, since fail acts only once and a missing end
// is skipped.
void Glue::adopt_failure(GlueState& state)
{
    if (!state.end) {
        return;
    }
    if (auto failure = state.end->client().failure()) {
        fail(state, *failure);
    }
}

bool Glue::client_failed(GlueState& state) { return state.end && state.end->client().failure().has_value(); }

// Needs both the renderer and its end, so callers check for the renderer first.
void Glue::flush(GlueState& state, EventList const& events, std::optional<ends::PointerFeedback> feedback,
    ends::FrameContent* frame, std::optional<ends::PointAnswer> point)
{
    state.end->flush(*state.renderer, events, feedback, frame, point);
}

void Glue::apply_colour_scheme(GlueState& state)
{
    adopt_failure(state);
    if (!m_channel->is_live() || !state.renderer) {
        return;
    }
    EventList events;
    // Only a real change of scheme reapplies the sheet and resizes; otherwise the flush below
    // carries no events.
    if (state.renderer->set_colour_scheme(state.dark)) {
        state.renderer->apply_form_control_sheet();
        state.renderer->after_commands();
        events = state.renderer->resize();
    }
    flush(state, events, std::nullopt, nullptr, std::nullopt);
    adopt_failure(state);
    if (!m_channel->is_live()) {
        return;
    }
    // The events reach the host only after the flush has taken them and the channel is still live.
    deliver_events(state, std::move(events));
    refresh_cursor(state);
}

void Glue::send_ready(GlueState& state)
{
    if (state.ready_sent || !state.ready_wanted || !state.renderer || !m_channel->is_live()) {
        return;
    }
    state.ready_sent = true;
    std::string const size = std::exchange(state.pending_size, {});
    send_to_host("{\"type\":\"ready\"}");
    // The host may have closed the glue from within the ready callback, so this is checked again
    // before the size goes out.
    if (!size.empty() && m_channel->is_live()) {
        send_to_host(size);
    }
}

void Glue::send_to_host(std::string const& text)
{
    std::function<void(std::string)> callback;
    {
        std::lock_guard guard(m_channel->lock);
        if (m_channel->closed || !m_channel->host) {
            return;
        }
        // Copied under the lock and called without it, so the callback may call run_job or close,
        // which take the same lock.
        callback = m_channel->host->on_message;
    }
    if (callback) {
        callback(text);
    }
}

// Each event checks the flags anew, so a close from the host's callback stops the rest of the
// list.
void Glue::deliver_events(GlueState& state, EventList events)
{
    for (auto const& event : events) {
        deliver_event(state, event);
    }
}

void Glue::deliver_event(GlueState& state, JsonValue const& event)
{
    // Not when frozen, closed or failed.
    {
        // The lock covers only the flags and must be released before send_to_host, which takes it
        // again.
        std::lock_guard guard(m_channel->lock);
        if (m_channel->frozen || m_channel->closed || m_channel->link_closed) {
            return;
        }
    }
    // After the ready notice, to the host.
    if (state.ready_sent) {
        send_to_host(widget_sandbox::json::json_to_string(event));
        return;
    }
    // Before it, only the last size event is kept.
    if (has_type(event, "size")) {
        state.pending_size = widget_sandbox::json::json_to_string(event);
    }
}

// Handles the freeze and frame requests itself and passes the rest to the renderer, then tracks
// the load. The load is complete when both a non-empty ops batch and the query with qid -1 have
// come, in either order.
void Glue::host_message_job(GlueState& state, JsonValue const& message)
{
    // Not after a close or the freeze.
    {
        std::lock_guard guard(m_channel->lock);
        if (m_channel->closed || m_channel->frozen) {
            return;
        }
        // The freeze is final and drops the queued renderer work.
        if (has_type(message, "frozen")) {
            m_channel->frozen = true;
            // Cleared in the same lock hold that sets the flag, so no job queued before the freeze
            // runs after it.
            m_channel->queue.clear();
            return;
        }
    }
    // Nothing to talk to before the Open.
    if (!state.renderer) {
        return;
    }
    // A frame asked for by the host.
    if (has_type(message, "requestFrame")) {
        if (!client_failed(state)) {
            state.renderer->request_frame();
            flush(state, {}, std::nullopt, nullptr, std::nullopt);
        }
        adopt_failure(state);
        return;
    }
    // Everything else is the renderer's.
    EventList events = state.renderer->handle_host_message(message);
    adopt_failure(state);
    // The document's load marks.
    {
        std::lock_guard guard(m_channel->lock);
        if (m_channel->closed) {
            return;
        }
    }
    bool const is_ops = has_type(message, "ops");
    // Taken before the flags change, so each load control goes out only on the message that
    // completes its condition.
    bool const had_first_ops = state.first_ops;
    bool const had_both = state.first_ops && state.loaded_query;
    if (is_ops) {
        auto const* ops = message.get("ops");
        // An empty ops batch doesn't count as the first one.
        if (ops && ops->is_array() && !ops->as_array().empty()) {
            state.first_ops = true;
        }
    } else if (has_type(message, "query")) {
        auto const* qid = message.get("qid");
        if (qid && qid->is_number() && qid->as_number() == -1) {
            state.loaded_query = true;
            // Kept as a copy, because the message may have to be handled again when the ops come
            // later.
            state.loaded_query_message = message;
        }
    }
    if (state.first_ops && !had_first_ops) {
        send_control(control_bytes(control::first_ops));
    }
    if (state.first_ops && state.loaded_query && !had_both) {
        send_control(control_bytes(control::loaded));
        // When the query came before the ops, it is handled a second time now that the ops are in,
        // and its events follow theirs. When the ops came first, this message is the query,
        // already handled above, and nothing is repeated.
        if (is_ops && state.loaded_query_message && state.renderer) {
            for (auto& event : state.renderer->handle_host_message(*state.loaded_query_message)) {
                events.push_back(std::move(event));
            }
            if (!m_channel->is_live()) {
                return;
            }
        }
    }
    // The renderer's events to the host.
    deliver_events(state, std::move(events));
}

}
