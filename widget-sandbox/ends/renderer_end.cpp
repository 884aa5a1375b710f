/*
 * Turns a renderer's state and output into binary messages and sends them over the remote client.
 * The flush sets the order of a turn: platform events, pointer feedback, changed selection text,
 * then either a frame or a point answer and a changed header. A sender opens its own session,
 * checks sizes against the caps before it sends, and records a failure when one is exceeded, which
 * ends the flush. A frame is first encoded in full, and the session's previous frame may then let
 * a smaller incremental message go out in its place.
 */
#include "widget-sandbox/ends/renderer_end.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/remote/remote_texts.h"
#include "widget-sandbox/wire/byte_writer.h"
#include "widget-sandbox/wire/section_encoder.h"

namespace widget_sandbox::ends {

using wire::ByteWriter;
using wire::within_cap;

namespace {

constexpr double grace_ms = 500;

// Events with another type, a type that is not a string, or no object around it are left out by
// send_events without counting as a failure.
bool is_platform_event(json::JsonValue const& event)
{
    if (!event.is_object()) {
        return false;
    }
    auto const* type = event.get("type");
    if (!type || !type->is_string()) {
        return false;
    }
    auto const& t = type->as_string();
    return t == "size" || t == "limit" || t == "bubble" || t == "gesture" || t == "violation";
}

void write_header(ByteWriter& w, wire::FrameHeaderBytes const& header)
{
    w.bytes(std::string_view(reinterpret_cast<char const*>(header.data()), header.size()));
}

void write_claim(ByteWriter& w, ClaimRecord const& claims)
{
    for (auto b : claims) {
        w.u8(b);
    }
}

std::string start_message(uint8_t kind)
{
    std::string out;
    out.push_back(char(kind));
    out.push_back(char(remote::message_version));
    return out;
}

}

wire::FrameHeaderBytes compute_frame_header(Renderer& renderer)
{
    HeaderInputs const in = renderer.header_inputs();
    // Held, the grace deadline and now.
    bool const held
        = in.pending_count < 0 || in.suspended || in.run_state_first == 2 || in.run_state_second == 2 || in.run_stopped;
    double const deadline = in.grace_base_ms + grace_ms;
    double const now = renderer.now_ms();
    // Held blocks only the grace, while paused blocks continuous mode, queued frames and
    // animations as well as the wake timer; suspended sets both. Paused but not held, a renderer
    // can still want a frame once the grace is over, yet its delay is infinite.
    bool const paused = in.suspended || in.paused_first || in.paused_second;
    bool wants = false;
    double delay = 0;
    if (in.forced_frames != 0 || in.pending_work != 0) {
        // A forced frame or pending work: now.
        wants = true;
    } else {
        // Continuous mode, a queued frame or a running animation, else the grace.
        if (!paused) {
            wants = in.continuous || in.queued_frames != 0 || renderer.animations_any_running(now / 1000);
        }
        if (!wants && !held) {
            wants = now >= deadline;
        }
        // The wake delay.
        double const infinity = std::numeric_limits<double>::infinity();
        if (paused) {
            delay = infinity;
        } else {
            // In seconds, with the earlier of grace and timer winning: base 1000 and now 1200
            // leave 0.3 s of grace, and a timer at 1.25 s cuts that to 0.05. A timer left at
            // infinity changes nothing.
            delay = held ? infinity : std::max(0.0, (deadline - now) / 1000);
            double const timer = in.continuous ? in.continuous_time_s : in.timer_time_s;
            delay = std::min(delay, std::max(0.0, timer - now / 1000));
        }
    }
    std::string bytes;
    ByteWriter w(bytes);
    w.f64(in.size_value);
    w.u32(in.state_word);
    w.u8(in.state_flag);
    w.u8(wants ? 1 : 0);
    w.f64(delay);
    w.u8(in.state_byte);
    wire::FrameHeaderBytes header;
    // 8 + 4 + 1 + 1 + 8 + 1 is 23 bytes. The copy does not check the room in the array, so a field
    // added above needs FrameHeaderBytes to grow with it.
    std::copy(bytes.begin(), bytes.end(), header.begin());
    return header;
}

namespace {

struct Position {
    size_t run { 0 };
    uint64_t offset { 0 }; // within the run
};

// An offset on the border of two runs belongs to the later one: with runs of a node covering 0 to
// 5 and 5 to 9, offset 5 is run 1 at 0. The end of a run is used only when no run goes on from
// there, so 9 is run 1 at 4.
std::optional<Position> find_position(std::vector<TextRun> const& runs, SelectionAnchor anchor)
{
    std::optional<Position> ends_here;
    for (size_t i = 0; i < runs.size(); ++i) {
        auto const& run = runs[i];
        if (run.node_id != anchor.node_id || anchor.offset < run.start) {
            continue;
        }
        uint64_t const end = run.start + run.text.size();
        if (anchor.offset < end) {
            return Position { i, anchor.offset - run.start };
        }
        if (anchor.offset == end) {
            ends_here = Position { i, anchor.offset - run.start };
        }
    }
    return ends_here;
}

}

std::string selection_text(std::vector<TextRun> const& runs, SelectionAnchor first, SelectionAnchor second)
{
    // Equal anchors select nothing.
    if (first == second) {
        return {};
    }
    // Both anchors in runs.
    auto a = find_position(runs, first);
    auto b = find_position(runs, second);
    if (!a || !b) {
        return {};
    }
    // In order, then the pieces of every selectable run between them.
    if (b->run < a->run || (b->run == a->run && b->offset < a->offset)) {
        std::swap(a, b);
    }
    std::string text;
    TextRun const* previous = nullptr;
    for (size_t i = a->run; i <= b->run; ++i) {
        auto const& run = runs[i];
        if (!run.selectable) {
            continue;
        }
        // Only the first and last run are cut. From offset 3 of "hello" in run 0 to offset 2 in
        // run 2 gives "lo", all of run 1 and two bytes of run 2.
        uint64_t const from = i == a->run ? a->offset : 0;
        uint64_t const to = i == b->run ? b->offset : run.text.size();
        // Empty pieces must go here: piece.front() below needs a byte, and `previous` has to stay
        // at the last run that gave text.
        if (from >= to) {
            continue;
        }
        std::string_view const piece = std::string_view(run.text).substr(from, to - from);
        // A separator between pieces: a space on a later line of the same block (in
        // screen coordinates, at least half the previous run's height lower), a line feed
        // between blocks.
        if (previous && !text.empty() && text.back() != '\n' && !run.no_separator) {
            if (run.block_id == previous->block_id) {
                // A previous run at top 0 and 20 high puts the limit at 10: a run at 12 is on a
                // new line, one at 4 counts as the same line.
                bool const below = run.top >= previous->top + previous->height / 2;
                char const last = text.back();
                char const lead = piece.front();
                if (below && last != '\t' && last != ' ' && lead != '\t' && lead != '\n' && lead != ' ') {
                    text.push_back(' ');
                }
            } else {
                text.push_back('\n');
            }
        }
        text.append(piece);
        previous = &run;
    }
    return text;
}

std::optional<json::JsonValue> parse_host_message(std::string_view text)
{
    // Strict JSON whitespace is exactly space, tab, line feed and carriage return.
    return json::json_parse_text(text, 128, json::LoneSurrogates::Replace);
}

// Appends one frame message to `out` and reports through the references whether item offsets were
// recorded and where the item section lies, counted from the start of the message. On false the
// bytes written so far stay in `out`, so the caller has to discard it, as send_frame does.
bool encode_frame(std::string& out, wire::WireCaps const& caps, FrameContent const& frame,
    std::vector<uint64_t>& offsets, bool& offsets_recorded, size_t& section_at, size_t& section_length)
{
    size_t const start = out.size();
    ByteWriter w(out);
    // Kind, version, frame id, header and content byte.
    w.u8(message::frame);
    w.u8(remote::message_version);
    w.u64(frame.frame_id);
    write_header(w, frame.header);
    w.u8(frame.content ? 1 : 0);
    offsets_recorded = false;
    section_at = 0;
    section_length = 0;
    if (!frame.content) {
        // Nothing else may come with it.
        // NOTE: the message is 34 bytes (2 + 8 + 23 + 1).
        uint64_t const length = out.size() - start;
        return frame.items.empty() && !frame.clip && length <= caps.max_frame && length <= caps.max_message;
    }
    // The item section, with offsets when the budget can hold them, then the clip section.
    uint64_t const budget = std::min<uint64_t>(caps.offsets_budget, 0xFFFFFFFFull);
    // Testing for 6 first keeps the unsigned subtraction from wrapping, and dividing avoids an
    // overflowing product. A budget of 106 allows 100 / 5, so 20 items get offsets and 21 do not.
    bool const record = budget >= 6 && (budget - 6) / 5 >= frame.items.size();
    // The length is not known until the items are encoded, so four bytes are held open and patched
    // afterwards; the clip section does the same.
    size_t const items_length_at = w.reserve_u32();
    section_at = out.size() - start;
    if (!wire::encode_items(out, caps, frame.items, record ? &offsets : nullptr, budget)) {
        return false;
    }
    section_length = out.size() - start - section_at;
    if (!within_cap(section_length, 0xFFFFFFFFull)) {
        return false;
    }
    w.patch_u32(items_length_at, uint32_t(section_length));
    offsets_recorded = record && !offsets.empty();
    size_t const clip_length_at = w.reserve_u32();
    if (!wire::encode_clip_rects(out, caps.max_rects, frame.clip)) {
        return false;
    }
    uint64_t const clip_length = out.size() - clip_length_at - 4;
    if (!within_cap(clip_length, 0xFFFFFFFFull)) {
        return false;
    }
    w.patch_u32(clip_length_at, uint32_t(clip_length));
    uint64_t const length = out.size() - start;
    return length <= caps.max_frame && length <= caps.max_message;
}

// All or nothing: one text past a cap fails the whole message before any of it is sent. With no
// platform event in the list no session is opened and the result is true.
bool RendererEnd::send_events(EventList const& events)
{
    std::vector<std::string> texts;
    for (auto const& event : events) {
        if (is_platform_event(event)) {
            texts.push_back(json::json_to_string(event));
        }
    }
    if (texts.empty()) {
        return true;
    }
    remote::RemoteClient::Session session(*m_client);
    auto const& caps = session.caps();
    std::string out = start_message(message::events);
    ByteWriter w(out);
    bool ok = within_cap(texts.size(), caps.max_event_texts);
    if (ok) {
        w.u32(uint32_t(texts.size()));
    }
    for (size_t i = 0; ok && i < texts.size(); ++i) {
        // Checked before appending, with 4 for the text's own length field, so an oversized text
        // is never copied in.
        ok = within_cap(texts[i].size(), caps.max_request_text) && out.size() + 4 + texts[i].size() <= caps.max_message;
        if (ok) {
            w.u32(uint32_t(texts[i].size()));
            w.bytes(texts[i]);
        }
    }
    if (!ok) {
        session.record_failure(remote::texts::message_past_caps);
        return false;
    }
    session.send(out);
    return true;
}

bool RendererEnd::send_pointer_feedback(PointerFeedback const& feedback)
{
    remote::RemoteClient::Session session(*m_client);
    auto const& caps = session.caps();
    std::string out = start_message(message::pointer_feedback);
    ByteWriter w(out);
    bool const has_claim = feedback.claims[0] != 2;
    // Kind and version, text length, text, claim flag, and the claim if there is one: a 7-byte
    // text without a claim makes 2 + 4 + 7 + 1 = 14.
    uint64_t const length = out.size() + 4 + feedback.pointer_text.size() + 1 + (has_claim ? 3 : 0);
    if (!within_cap(feedback.pointer_text.size(), caps.max_request_text) || length > caps.max_message) {
        session.record_failure(remote::texts::message_past_caps);
        return false;
    }
    w.u32(uint32_t(feedback.pointer_text.size()));
    w.bytes(feedback.pointer_text);
    w.u8(has_claim ? 1 : 0);
    if (has_claim) {
        write_claim(w, feedback.claims);
    }
    session.send(out);
    return true;
}

bool RendererEnd::send_selection(std::string const& text)
{
    remote::RemoteClient::Session session(*m_client);
    auto const& caps = session.caps();
    if (!within_cap(text.size(), caps.max_request_text) || 2 + 4 + text.size() > caps.max_message) {
        session.record_failure(remote::texts::message_past_caps);
        return false;
    }
    std::string out = start_message(message::selection);
    ByteWriter w(out);
    w.u32(uint32_t(text.size()));
    w.bytes(text);
    session.send(out);
    return true;
}

bool RendererEnd::send_point_answer(PointAnswer const& point)
{
    remote::RemoteClient::Session session(*m_client);
    if (session.failed()) {
        return false;
    }
    if (2 + 8 + 3 > session.caps().max_message) {
        session.record_failure(remote::texts::message_past_caps);
        return false;
    }
    std::string out = start_message(message::point_answer);
    ByteWriter w(out);
    w.u64(point.query_id);
    write_claim(w, point.claims);
    session.send(out);
    return true;
}

bool RendererEnd::send_header(wire::FrameHeaderBytes const& header)
{
    remote::RemoteClient::Session session(*m_client);
    if (session.failed()) {
        return false;
    }
    if (2 + header.size() > session.caps().max_message) {
        session.record_failure(remote::texts::message_past_caps);
        return false;
    }
    std::string out = start_message(message::header);
    ByteWriter w(out);
    write_header(w, header);
    session.send(out);
    return true;
}

bool RendererEnd::send_frame(FrameContent const& frame)
{
    remote::RemoteClient::Session session(*m_client);
    if (session.failed()) {
        return false;
    }
    auto const& caps = session.caps();
    std::string out;
    std::vector<uint64_t> offsets;
    bool recorded = false;
    size_t section_at = 0;
    size_t section_length = 0;
    if (!encode_frame(out, caps, frame, offsets, recorded, section_at, section_length)) {
        session.record_failure(remote::texts::message_past_caps);
        return false;
    }
    // The session's previous frame stays as it is, so the next frame with content is still
    // compared with the last one that had content.
    if (!frame.content) {
        session.send(out);
        return true;
    }
    auto& previous = session.previous_frame();
    wire::FullFrame full;
    full.message = out;
    full.section_at = section_at;
    full.section_length = section_length;
    if (recorded) {
        full.offsets = std::span<uint64_t const>(offsets);
    }
    full.frame_id = frame.frame_id;
    full.header = frame.header;
    full.clip = &frame.clip;
    auto choice = wire::choose_frame_message(caps, previous ? &*previous : nullptr, full);
    session.send(choice.incremental.empty() ? std::string_view(out) : std::string_view(choice.incremental));
    // Stored whichever form went out, so the next frame has this state to build on.
    previous = std::move(choice.next_state);
    return true;
}

void RendererEnd::flush(Renderer& renderer, EventList const& events, std::optional<PointerFeedback> const& feedback,
    FrameContent* frame, std::optional<PointAnswer> const& point)
{
    // Nothing after a failure.
    if (m_client->failure()) {
        return;
    }
    // The platform's events.
    if (!send_events(events)) {
        return;
    }
    // Pointer feedback.
    if (feedback && !send_pointer_feedback(*feedback)) {
        return;
    }
    // The selection text, when it changed.
    if (m_client->failure()) {
        return;
    }
    std::string text = selection_text(renderer.text_runs(), renderer.selection_anchor(0), renderer.selection_anchor(1));
    // Remembered only after a successful send, so a failed text is not taken as delivered. A
    // cleared selection differs from the stored text and goes out as a text of length 0.
    if (text != m_last_selection) {
        if (!send_selection(text)) {
            return;
        }
        m_last_selection = std::move(text);
    }
    // The frame header.
    auto const header = compute_frame_header(renderer);
    // The frame, or the point answer and the header when it changed.
    if (frame) {
        frame->header = header;
        if (send_frame(*frame)) {
            // The frame carried this header, so an unchanged one is not sent again on its own
            // later.
            m_last_header = header;
        }
        return;
    }
    if (point && !send_point_answer(*point)) {
        return;
    }
    // An empty m_last_header counts as changed, so the first header goes out.
    if (!m_last_header || *m_last_header != header) {
        if (send_header(header)) {
            m_last_header = header;
        }
    }
}

}
