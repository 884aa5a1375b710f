#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/input_state.h"
#include "events/settle_steps.h"
#include "renderer/document_engine.h"
#include "renderer/layout_queries.h"
#include "shadow/shadow_document.h"
#include "widget-sandbox/json/json_value.h"

namespace renderer {

using Messages = std::vector<widget_sandbox::json::JsonValue>;

// What the renderer shares with the renderer end: the first failure recorded for the
// widget's channel. Once one is recorded the renderer is inert.
class RendererLink {
public:
    // Keeps the first failure; later ones are ignored.
    void record_failure(std::string text);
    std::optional<std::string> failure() const;
    bool has_failed() const { return failure().has_value(); }

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_failure;
};

// Two 64-bit words naming a text position (node id, offset) of the text hit test.
using TextPosition = std::pair<std::uint64_t, std::uint64_t>;

// Everything the renderer side knows about one widget: gesture and pointer state, queued
// script events, the document engine and the shadow document. Belongs to one thread at a
// time (the renderer wrapper's lock).
struct Renderer {
    Renderer(std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
        std::shared_ptr<brindle::document::SharedEngineContext const> shared, std::string master_sheet,
        std::uint64_t hash_key);
    Renderer(Renderer const&) = delete;
    Renderer& operator=(Renderer const&) = delete;

    // The shadow host the batches and failures run against.
    shadow::ShadowHost& shadow_host() { return *host; }

    // The last single tap, for double-tap recognition.
    std::uint64_t tap_pending { 0 };
    double last_tap_ms { 0 };
    double last_tap_x { 0 };
    double last_tap_y { 0 };
    // The current primary press: time (ms) and position.
    double press_started_ms { 0 };
    double press_x { 0 };
    double press_y { 0 };
    // The recognised gesture (3 is a hold) and the action the messenger should take.
    std::uint8_t gesture_phase { 0 };
    std::uint8_t gesture_phase_detail { 0 };
    // 2 for a mouse-like press, which keeps the hold timer off.
    std::uint8_t press_mode { 0 };
    // Owner of the gesture: 0 undecided, 1 the widget, 2 the messenger.
    std::uint8_t hold_outcome { 0 };
    std::uint8_t wants_x { 0 };
    std::uint8_t wants_y { 0 };
    // The widget claims holds (a hold becomes "contextmenu").
    std::uint8_t hold_flag { 0 };
    std::uint8_t edge_press { 0 };
    std::uint8_t double_tap { 0 };
    // 2 when no gesture is tracked.
    std::uint8_t gesture_closed { 2 };
    // The pointer that owns the current gesture, -1 when none.
    std::int32_t primary_pointer_id { -1 };
    std::int32_t click_count { 1 };
    // Renderer clock seconds of the last pointer or hover input; never when none came.
    double last_input_s { -std::numeric_limits<double>::infinity() };
    TextPosition selection_anchor {};
    TextPosition selection_focus {};
    std::int32_t selection_pointer_id { -1 };

    // The listened types, prevent-default keys, arbitration options, pressed pointers and
    // the script events waiting for the next frame.
    events::InputState input;
    events::FocusedControl focus;
    std::uint64_t focus_generation { 0 };
    // Observed nodes and their last reported size.
    std::map<std::uint64_t, std::pair<float, float>> resize_observed;

    // Copied into the engine before every restyle.
    AnimationContext animation_context { nullptr };

    // The messenger, for the layout queries' fonts and pixels.
    std::shared_ptr<widget_sandbox::remote::RemoteClient> client;
    QueryFonts query_fonts;

    DocumentEngine engine;
    shadow::ShadowDocument shadow;
    std::unique_ptr<shadow::ShadowHost> host;
    std::shared_ptr<RendererLink> link;
};

}
