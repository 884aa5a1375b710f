#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "canvas/canvas_context.h"
#include "widget-sandbox/json/json_value.h"

namespace shadow {
struct ShadowDocument;
}

namespace widget_sandbox::remote {
class RemoteClient;
}

namespace renderer {

class DocumentEngine;

// The fonts that "measureText" opened on the messenger: by CSS font text, and every id to
// release.
struct QueryFonts {
    static constexpr std::size_t max_fonts = 64;
    std::unordered_map<std::string, std::pair<std::uint32_t, canvas::FontMetrics>> cache;
    std::vector<std::uint32_t> handles;
};

// What one layout query reads and leaves behind.
struct QueryContext {
    DocumentEngine& engine;
    shadow::ShadowDocument const& shadow;
    // None: fonts measure nothing.
    widget_sandbox::remote::RemoteClient* client { nullptr };
    QueryFonts& fonts;
    // The base64 pixels of the last "imageData" answer.
    std::string& pending_base64;
    double inner_height { 0 };
    double device_pixel_ratio { 1 };
};

// The script's layout query: the result, or {"error": text} ("no such element", "unknown
// query", "unsupported", "too large", "no canvas").
widget_sandbox::json::JsonValue answer_query(QueryContext context, widget_sandbox::json::JsonValue const& query);

// {"x","y","width","height","top","left","right","bottom"} of a rectangle.
widget_sandbox::json::JsonValue rect_to_json(float x, float y, float width, float height);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

}
