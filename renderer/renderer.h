#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animations/document_sync.h"
#include "base/memory_account.h"
#include "events/input_state.h"
#include "events/pointer_router.h"
#include "events/settle_steps.h"
#include "renderer/document_engine.h"
#include "renderer/font_metrics_provider.h"
#include "renderer/layout_queries.h"
#include "renderer/text_runs.h"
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

    // Gestures, pointer captures, clicks and the time of the last pointer or hover input.
    events::PointerRouter pointer;

    // The listened types, prevent-default keys, arbitration options, pressed pointers and
    // the script events waiting for the next frame.
    events::InputState input;
    events::FocusedControl focus;
    std::uint64_t focus_generation { 0 };
    // The focused control's text-control state, taken when it gained focus; none without
    // focus.
    std::optional<DocumentEngine::TextControlState> focus_record;
    // The laid-out text for the caret hit test, the selection highlight and the selection
    // text; the selection itself is the router's.
    TextRunTable text_runs;
    // Observed nodes and their last reported size.
    std::map<std::uint64_t, std::pair<float, float>> resize_observed;

    // Copied into the engine before every restyle.
    AnimationContext animation_context { nullptr };
    // Per outermost svg element, the batches that changed it (hot SVG roots).
    std::map<std::int64_t, std::uint32_t> svg_change_counts;
    // What the animation step keeps between synchronisations (style signature, stamp).
    animations::AnimationSyncState animation_sync;

    // The messenger, for the layout queries' fonts and pixels.
    std::shared_ptr<widget_sandbox::remote::RemoteClient> client;
    QueryFonts query_fonts;
    // Canvas fonts by CSS font text, and where its one exhaustion report leaves.
    std::shared_ptr<ReportLink> font_reports;
    std::shared_ptr<FontMetricsProvider> fonts;

    // The widget's memory account, which the canvases charge; it outlives the shadow
    // document, so that the canvases give their memory back to it.
    base::MemoryAccount memory_account;
    DocumentEngine engine;
    shadow::ShadowDocument shadow;
    std::unique_ptr<shadow::ShadowHost> host;
    std::shared_ptr<RendererLink> link;
};

}
