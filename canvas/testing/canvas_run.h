/*
 * Gives canvas tests a bench that feeds JSON command streams to the executor and hands back the
 * draw records. The helpers after it turn a record's raw payload back into floats and verbs for
 * comparison.
 */
#pragma once

#include <bit>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "canvas/canvas_execute.h"
#include "canvas/testing/canvas_environment_double.h"
#include "widget-sandbox/json/json_reader.h"

namespace canvas::testing {

inline JsonValue parse_json(std::string_view text)
{
    auto value = widget_sandbox::json::json_parse_text(text, 64, widget_sandbox::json::LoneSurrogates::Replace);
    if (!value) {
        // The first 200 bytes go to stderr before the check below, so a mistyped stream in a test
        // can be recognised.
        std::fprintf(stderr, "not JSON: %.200s\n", std::string(text).c_str());
    }
    BASE_CHECK(value.has_value());
    return std::move(*value);
}

// One canvas and its environment; `run` executes a stream given as JSON text.
struct CanvasBench {
    EnvironmentDouble env;
    // The context and the environment outlive a run, so state left by one stream is seen by the
    // next; only the record list starts empty.
    CanvasContext context { canvas_context_new(7, 100, 100, max_canvas_pixels) };
    uint64_t max_message_bytes { 33554432 };

    std::vector<CanvasDrawRecord> run(std::string_view stream)
    {
        std::vector<CanvasDrawRecord> out;
        canvas_execute(context, env, parse_json(stream), out, max_message_bytes);
        return out;
    }
    std::vector<CanvasDrawRecord> run(JsonValue const& stream)
    {
        std::vector<CanvasDrawRecord> out;
        canvas_execute(context, env, stream, out, max_message_bytes);
        return out;
    }
};

inline float float_of(uint32_t bits) { return std::bit_cast<float>(bits); }

inline std::vector<float> coords_of(CanvasDrawRecord const& r)
{
    std::vector<float> out;
    // Coordinates travel as the bit patterns of 32-bit floats, so 0x3f800000 reads back as 1.
    for (uint32_t v : r.payload0.list) {
        out.push_back(float_of(v));
    }
    return out;
}

inline std::vector<uint8_t> verbs_of(CanvasDrawRecord const& r)
{
    return { r.payload0.text.begin(), r.payload0.text.end() };
}

}
