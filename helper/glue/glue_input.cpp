/*
 * Takes one platform input message through three stages: bookkeeping that numbers presses and
 * drops held menus, a renderer step chosen by the message kind, and an after-input step that
 * updates pointer and cursor, reports clicks, holds context menus and hands the remaining events
 * to the host. InputOutcome carries the events and the frame request from the second stage to the
 * third, while press records live in GlueState across messages. Failures are recorded on the
 * client during the work and adopted between steps, after which the channel is tested again, since
 * it may no longer be live.
 */
#include <algorithm>
#include <cmath>

#include "base/failure_text_builder.h"
#include "helper/glue/glue.h"
#include "helper/glue/glue_texts.h"
#include "widget-sandbox/wire/byte_writer.h"

namespace helper::glue {

using widget_sandbox::json::JsonValue;
namespace ends = widget_sandbox::ends;
namespace remote = widget_sandbox::remote;

namespace {

// How far a pressed mouse may travel from its down point before the press counts as moved, in the
// pointer's own coordinates.
constexpr double slop = 10;

bool has_type(JsonValue const& value, std::string_view type)
{
    // A value that is no object, or whose type is missing or not a string, matches nothing.
    auto const* t = value.is_object() ? value.get("type") : nullptr;
    return t && t->is_string() && t->as_string() == type;
}

// Looks for the nested form, an "event" whose "ev" has the type "click"; a click at the top level
// does not count.
bool has_click(EventList const& events)
{
    for (auto const& event : events) {
        if (has_type(event, "event")) {
            auto const* ev = event.get("ev");
            if (ev && has_type(*ev, "click")) {
                return true;
            }
        }
    }
    return false;
}

// NaN has to be caught first: comparisons with NaN are false, so std::clamp would hand it straight
// back.
double clamp_or(double value, double low, double high, double for_nan)
{
    return std::isnan(value) ? for_nan : std::clamp(value, low, high);
}

// What one input message leaves for the after-input step.
struct InputOutcome {
    EventList events;
    bool frame_requested { false };
};

}

void Glue::handle_platform_input(GlueState& state, std::string const& bytes)
{
    uint64_t const max = m_caps.max_message;
    // Tick, pointer and hover are decoded up front because the stages before and after the
    // renderer step read them too; the other kinds are decoded in their own case.
    auto const tick = remote::decode_kind1(bytes, max);
    auto const pointer = remote::decode_kind5(bytes, max);
    auto const hover = remote::decode_kind6(bytes, max);
    std::optional<uint64_t> click_candidate;

    // Input bookkeeping.
    if (tick && !tick->advance && tick->paint_level >= 1) {
        // A tick that may paint but does not advance gets its viewport events to the host before
        // the frame is composed. Advance 0 with level 2 comes here, advance 1 with level 2 does
        // not.
        EventList viewport = query_viewport(state);
        adopt_failure(state);
        if (!channel().is_live()) {
            return;
        }
        deliver_events(state, std::move(viewport));
        if (!channel().is_live()) {
            return;
        }
    }
    if (pointer && pointer->mouse) {
        if (pointer->phase == 0) {
            // Mouse and touch share one counter, so an id names a single press whichever of them
            // made it. The first press gets 1.
            ++state.press_counter;
            state.mouse_menu.clear();
            state.mouse = MousePress {};
            state.mouse.id = state.press_counter;
            state.mouse.pressed = true;
            state.mouse.secondary = pointer->button == 2;
        } else if (pointer->phase == 2) {
            if (state.mouse.pressed && !state.mouse.secondary) {
                // Only a candidate: whether this up was a click is known once the renderer has
                // answered with its events. The id is kept apart until then.
                click_candidate = state.mouse.id;
            }
            state.mouse_menu.clear();
        } else if (pointer->phase == 3) {
            state.mouse_menu.clear();
        }
    } else if (pointer) {
        if (pointer->phase == 0) {
            ++state.press_counter;
            state.touch_menu.clear();
            state.touch = TouchPress { state.press_counter, true, false };
        } else if (pointer->phase == 2 || pointer->phase == 3) {
            state.touch_menu.clear();
            state.touch = TouchPress {};
        }
    }

    // Input step.
    InputOutcome outcome;
    auto& renderer = state.renderer;
    // Without a renderer, or after a client failure, the outcome stays empty, yet the after-input
    // step still runs.
    if (renderer && !client_failed(state)) {
        uint8_t const kind = remote::message_kind(bytes);
        auto& client = state.end->client();
        bool decoded = true;
        if (kind == 0) {
            // The failure is only recorded here; adopt_failure picks it up after the input step.
            client.record_failure(texts::no_known_kind);
            decoded = false;
        } else if (kind > 8) {
            client.record_failure(base::fill_text(texts::kind_not_input, unsigned(kind)));
            decoded = false;
        }
        EventList events;
        if (decoded) {
            switch (kind) {
            case 1:
                if (!tick) {
                    decoded = false;
                    break;
                } else {
                    // Driving comes before repaint_wanted is read, so a repaint that the drive
                    // asks for can be painted in this same tick.
                    if (tick->advance) {
                        events = renderer->drive_frame();
                        outcome.frame_requested = renderer->take_frame_request();
                    }
                    ends::FrameContent frame;
                    frame.frame_id = tick->frame_id;
                    // Level 2 composes regardless, level 1 only on a wanted repaint, level 0 not
                    // at all. The flush below carries the frame id in each case, with or without
                    // content.
                    if (tick->paint_level == 2 || (tick->paint_level == 1 && renderer->repaint_wanted())) {
                        frame.items = renderer->compose();
                        frame.clip = renderer->clip_rects();
                        frame.content = true;
                    }
                    flush(state, events, std::nullopt, &frame, std::nullopt);
                }
                break;
            case 2: {
                auto const width = remote::decode_kind2(bytes, max);
                if (!width) {
                    decoded = false;
                    break;
                }
                double const w = clamp_or(*width, 0, 1048576, 0);
                // Compared after clamping, so a width of -3 against a current 0 changes nothing.
                // Against 400, a value of 400.005 is ignored and 400.02 lays out again.
                if (std::fabs(w - renderer->inner_width()) >= 0.01) {
                    renderer->set_inner_width(w);
                    renderer->sync_viewport();
                    renderer->after_commands();
                    events = renderer->resize();
                }
                // Flushed even when the width stayed the same, so the message still gets its
                // flush.
                flush(state, events, std::nullopt, nullptr, std::nullopt);
                break;
            }
            case 3: {
                auto const height = remote::decode_kind3(bytes, max);
                if (!height) {
                    decoded = false;
                    break;
                }
                // NaN becomes the lower bound 50. Unlike the width, the height has no tolerance:
                // any difference left after clamping resizes.
                double const h = clamp_or(*height, 50, 16384, 50);
                if (h != renderer->max_height()) {
                    renderer->set_max_height(h);
                    renderer->after_commands();
                    events = renderer->resize();
                }
                flush(state, events, std::nullopt, nullptr, std::nullopt);
                break;
            }
            case 4: {
                auto const dark = remote::decode_kind4(bytes, max);
                if (!dark) {
                    decoded = false;
                    break;
                }
                if (renderer->set_colour_scheme(*dark)) {
                    renderer->apply_form_control_sheet();
                    renderer->after_commands();
                    events = renderer->resize();
                }
                flush(state, events, std::nullopt, nullptr, std::nullopt);
                break;
            }
            case 5:
                if (!pointer) {
                    decoded = false;
                    break;
                }
                events = renderer->pointer_input(*pointer);
                report_input_events(state, events);
                break;
            case 6:
                if (!hover) {
                    decoded = false;
                    break;
                }
                events = renderer->hover_input(hover->state, hover->x, hover->y, hover->value);
                report_input_events(state, events);
                break;
            case 7:
                if (!remote::decode_kind7(bytes, max)) {
                    decoded = false;
                    break;
                }
                // The anchors must be compared before set_selection resets them. Equal anchors ask
                // for no repaint.
                if (renderer->selection_anchor(0) != renderer->selection_anchor(1)) {
                    renderer->set_repaint();
                }
                renderer->set_selection({}, {}, -1);
                flush(state, {}, std::nullopt, nullptr, std::nullopt);
                break;
            case 8: {
                auto const query = remote::decode_kind8(bytes, max);
                if (!query) {
                    decoded = false;
                    break;
                }
                // The query's id goes back with the claims, so an answer can be matched to its
                // question.
                ends::PointAnswer answer { query->query_id, renderer->gesture_claims(query->x, query->y) };
                flush(state, {}, std::nullopt, nullptr, answer);
                break;
            }
            default:
                break;
            }
            // One place records the failure for all kinds whose body did not decode; the cases
            // only clear the flag.
            if (!decoded) {
                client.record_failure(texts::input_did_not_decode);
            }
        }
        // Events survive only a clean flush.
        if (decoded && !client_failed(state)) {
            outcome.events = std::move(events);
        } else {
            // A tick sets this before its flush, so a flush that fails must take the request back.
            outcome.frame_requested = false;
        }
    }

    // After-input step.
    // What the input recorded.
    adopt_failure(state);
    if (!channel().is_live()) {
        return;
    }
    // Pointer and hover: the counter, the pointer, the press and the cursor.
    if (pointer || hover) {
        // Counts pointer and hover inputs but not ticks or size changes; the cursor control
        // carries this number.
        ++state.input_counter;
        if (hover) {
            // State 0 is a pointer over the widget. Any other state makes it unknown, which also
            // resets the tracker below.
            state.pointer_known = hover->state == 0;
            state.pointer_x = hover->x;
            state.pointer_y = hover->y;
            if (hover->state != 0 && renderer) {
                renderer->reset_cursor_tracker();
            }
        } else if (pointer->mouse) {
            // Mouse input with another button leaves the last known position as it was.
            if (pointer->button == 0) {
                state.pointer_known = true;
                state.pointer_x = pointer->x;
                state.pointer_y = pointer->y;
            }
            auto& press = state.mouse;
            if (press.pressed) {
                if (pointer->phase == 0) {
                    press.down_x = pointer->x;
                    press.down_y = pointer->y;
                    // Other outputs of the query join outcome.events and reach the host with the
                    // rest. A point without an element is stored as 0.
                    press.element = element_from_point(state, pointer->x, pointer->y, outcome.events).value_or(0);
                    press.press_version = renderer ? renderer->press_version() : 0;
                    press.still_tap = !press.secondary;
                } else if (pointer->phase == 1) {
                    if (!press.moved) {
                        // Once set, moved stays set even if the pointer comes back. From a down at
                        // 0,0 a move to 6,8 is exactly 10 and still no move, while 7,8 is one.
                        press.moved = std::hypot(pointer->x - press.down_x, pointer->y - press.down_y) > slop;
                    }
                    // Past the slop, the press stays a tap only while the press version is
                    // unchanged and the same element lies under the pointer. After the first
                    // mismatch no further query is made for this press.
                    if (press.moved && press.still_tap) {
                        uint32_t const version = renderer ? renderer->press_version() : 0;
                        auto const under = element_from_point(state, pointer->x, pointer->y, outcome.events);
                        press.still_tap = version == press.press_version && under && *under == press.element;
                    }
                }
            }
            // The element queries above go through the renderer and may have recorded a failure of
            // their own.
            adopt_failure(state);
            if (!channel().is_live()) {
                return;
            }
        }
        // The kind last reported stays what control 68 last sent: taking it afresh from
        // the CSS cursor text would send 68 again after every input where the tracker and
        // the text disagree, though the messenger's cursor has not changed.
        update_cursor(state, outcome.events);
        if (!channel().is_live()) {
            return;
        }
    }
    // The click report.
    if (click_candidate && has_click(outcome.events)) {
        // This must come before the splits and the delivery below, which move the events out. The
        // control is the prefix, the click code and the press id as a u64.
        std::string out { char(control::prefix), char(control::click) };
        widget_sandbox::wire::ByteWriter(out).u64(*click_candidate);
        channel().sink().send(out);
    }
    // Context menus held for the messenger's decision.
    if (tick && tick->advance && state.touch.pending) {
        // A fired hold lets this tick's menus pass to the host and is used up, whether or not the
        // tick raised one. Otherwise touch menus are taken out and added to those already waiting.
        if (state.touch.hold_fired) {
            state.touch.hold_fired = false;
        } else {
            auto [menus, others] = split_menu_events(std::move(outcome.events), "touch");
            for (auto& menu : menus) {
                state.touch_menu.push_back(std::move(menu));
            }
            outcome.events = std::move(others);
        }
    }
    if (pointer && pointer->mouse && pointer->phase == 0 && pointer->button == 2) {
        auto [menus, others] = split_menu_events(std::move(outcome.events), "mouse");
        // Replaced rather than appended, as the down has already dropped older menus.
        state.mouse_menu = std::move(menus);
        outcome.events = std::move(others);
    }
    // The renderer's events to the host.
    deliver_events(state, std::move(outcome.events));
    // The frame-time event.
    if (outcome.frame_requested) {
        auto frame = JsonValue::object();
        frame.set_str("type", "frame");
        // Without a clock the time is 0.
        frame.set_f64("time", m_milliseconds ? m_milliseconds() : 0);
        deliver_event(state, frame);
    }
    // The cursor after what the input changed.
    refresh_cursor(state);
}

}
