/*
 * Stands in for a renderer in tests: a test sets the public fields, runs the code that uses the
 * renderer interface, then reads the fields and the call log. Nothing is laid out or drawn, and
 * results do not follow from one another unless the test arranges it; a new width, for example,
 * leaves the runs and items as they were. Not every operation is logged, so a test must check the
 * matching field for those that just store or return a value.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "widget-sandbox/ends/renderer.h"

namespace widget_sandbox::ends::testing {

// A renderer that keeps its state in public fields, records each operation by name in
// `calls`, and answers from its fields (event lists are handed out once, then empty).
class RendererDouble : public Renderer {
public:
    double inner_width() const override { return width; }
    void set_inner_width(double w) override
    {
        calls.push_back("set_inner_width");
        width = w;
    }
    double device_pixel_ratio() const override { return ratio; }
    void sync_viewport() override { calls.push_back("sync_viewport"); }
    double max_height() const override { return maximum_height; }
    void set_max_height(double h) override
    {
        calls.push_back("set_max_height");
        maximum_height = h;
    }

    // `which` is used as an index without a check, so it must be 0 or 1.
    SelectionAnchor selection_anchor(int which) const override { return anchors[which]; }
    void set_selection(SelectionAnchor first, SelectionAnchor second, int32_t pointer) override
    {
        anchors[0] = first;
        anchors[1] = second;
        selecting_pointer = pointer;
    }
    void set_repaint() override { repaint = true; }
    bool repaint_wanted() const override { return repaint; }
    // Reading the request also clears it: after one request the first call returns true and the
    // next returns false, until something asks again.
    bool take_frame_request() override
    {
        bool const was = frame_requested;
        frame_requested = false;
        return was;
    }
    void request_frame() override { frame_requested = true; }
    wire::WireClipList clip_rects() const override { return clip; }
    uint32_t document_version() const override { return version; }
    // Equals the document version while `second_counter` is 0. The subtraction is unsigned, so a
    // counter larger than the version wraps round to a huge number.
    uint32_t press_version() const override { return version - second_counter; }

    HeaderInputs header_inputs() const override { return header; }
    double now_ms() override { return now; }
    // The time passed in is ignored; the answer changes when the test changes `animating`.
    bool animations_any_running(double) override { return animating; }
    std::vector<TextRun> const& text_runs() override { return runs; }

    void after_commands() override { calls.push_back("after_commands"); }
    EventList drive_frame() override
    {
        calls.push_back("drive_frame");
        // Imitates a frame that asks for another one. The flag is not reset here, so every driven
        // frame raises a new request until the test turns it off.
        if (raise_frame_request) {
            frame_requested = true;
        }
        return take(frame_events);
    }
    std::vector<wire::WireItem> compose() override
    {
        calls.push_back("compose");
        // Returns a copy, so unlike the event lists the items are there again for the next
        // compose.
        return items;
    }
    EventList resize() override
    {
        calls.push_back("resize");
        return take(resize_events);
    }
    EventList pointer_input(remote::PointerInput const& input) override
    {
        calls.push_back("pointer_input");
        last_pointer = input;
        return take(pointer_events);
    }
    EventList hover_input(uint32_t, double, double, uint32_t) override
    {
        calls.push_back("hover_input");
        return take(hover_events);
    }
    ClaimRecord gesture_claims(double, double) override { return gesture; }
    EventList handle_host_message(json::JsonValue const& message) override
    {
        // Stored before the callback runs, so the callback already finds the message in the list.
        // It also receives this object and can change its fields, as a real renderer's state would
        // change while handling a message.
        host_messages.push_back(message);
        if (on_host_message) {
            return on_host_message(*this, message);
        }
        return {};
    }

    // Returns whether the scheme differs from the one held. As `dark` starts out false, a first
    // call asking for light is logged but returns false.
    bool set_colour_scheme(bool is_dark) override
    {
        calls.push_back(is_dark ? "scheme dark" : "scheme light");
        bool const changed = is_dark != dark;
        dark = is_dark;
        return changed;
    }
    void apply_form_control_sheet() override { calls.push_back("form_control_sheet"); }
    std::string cursor_text_at_pointer() override { return cursor_text; }
    void release_fonts() override { calls.push_back("release_fonts"); }
    void set_text_measure_hook(TextMeasureHook hook) override
    {
        calls.push_back("text_measure_hook");
        measure_hook = std::move(hook);
    }

    int compute_cursor(int64_t element, std::optional<int64_t>, std::optional<int64_t>) override
    {
        calls.push_back("compute_cursor");
        // The version moves before the cursor is chosen, so a caller can be tested against a
        // document that changes during the cursor computation.
        if (cursor_bumps_version) {
            ++version;
        }
        // A per-element function, when set, takes precedence over the fixed `cursor_kind`.
        return cursor_for ? cursor_for(element) : cursor_kind;
    }
    void reset_cursor_tracker() override { calls.push_back("reset_cursor_tracker"); }
    void set_memory_account(base::MemoryAccount given) override { account = std::move(given); }

    static EventList take(EventList& list)
    {
        EventList out = std::move(list);
        // A moved-from list is valid but not certain to be empty; clearing it is what ensures that
        // the same events are not handed out twice.
        list.clear();
        return out;
    }

    std::vector<std::string> calls;
    base::MemoryAccount account;
    double width { 0 };
    double ratio { 1 };
    double maximum_height { 600 };
    SelectionAnchor anchors[2] {};
    int32_t selecting_pointer { -1 };
    bool repaint { false };
    bool frame_requested { false };
    bool raise_frame_request { false };
    wire::WireClipList clip;
    uint32_t version { 0 };
    uint32_t second_counter { 0 };
    HeaderInputs header;
    double now { 0 };
    bool animating { false };
    std::vector<TextRun> runs;
    EventList frame_events, resize_events, pointer_events, hover_events;
    std::vector<wire::WireItem> items;
    remote::PointerInput last_pointer;
    ClaimRecord gesture { 0, 0, 0 };
    std::vector<json::JsonValue> host_messages;
    std::function<EventList(RendererDouble&, json::JsonValue const&)> on_host_message;
    bool dark { false };
    std::string cursor_text { "auto" };
    TextMeasureHook measure_hook;
    int cursor_kind { 0 };
    std::function<int(int64_t)> cursor_for;
    bool cursor_bumps_version { false };
};

}
