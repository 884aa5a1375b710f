// Command streams over two canvases of one document, with queries between them. The input
// is JSON text, an array of steps: [0 or 1 (the canvas), stream] runs a stream on that
// canvas, [2, canvas, query name, arguments] asks a query. Every record is finite, the
// budgets and object limits hold, and every execution's records encode for one message
// that the stand-in's reader reads back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "canvas/canvas_execute.h"
#include "canvas/canvas_query.h"
#include "canvas/testing/canvas_environment_double.h"
#include "tools/standin/renderer_reader.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/wire/section_encoder.h"
#include "widget-sandbox/wire/wire_caps.h"

namespace {

using namespace canvas;

// Some record fields carry a float as its raw 32-bit word. The bits are reinterpreted, because a
// numeric conversion would turn any word into a finite value and hide a NaN.
bool finite_bits(uint32_t v) { return std::isfinite(std::bit_cast<float>(v)); }

// The fields are tested whatever the record's kind, so a field that a kind does not use must hold
// a finite value too.
void check_record(CanvasDrawRecord const& r)
{
    for (float f : { r.matrix.a, r.matrix.b, r.matrix.c, r.matrix.d, r.matrix.e, r.matrix.f, r.float4, r.float7,
             r.float10, r.float21, r.float28, r.float29 }) {
        BASE_CHECK(std::isfinite(f));
    }
    for (uint32_t v : r.payload0.list) {
        BASE_CHECK(finite_bits(v));
    }
    for (uint32_t v : r.list8) {
        BASE_CHECK(finite_bits(v));
    }
    for (uint32_t v : { r.value9, r.values12_15[1], r.values12_15[2], r.values12_15[3], r.values19_20[0],
             r.values19_20[1], r.value22, r.values30_33[0], r.values30_33[1], r.values30_33[2], r.values30_33[3] }) {
        BASE_CHECK(finite_bits(v));
    }
    // Pixels is the highest kind accepted; a kind added after it needs this bound moved.
    BASE_CHECK(r.kind <= uint8_t(DrawKind::Pixels));
}

// Checked after each execution, because these limits must hold between command streams and not
// just at the end of the input.
void check_context(CanvasContext const& c)
{
    BASE_CHECK(c.width <= max_canvas_side && c.height <= max_canvas_side);
    BASE_CHECK(c.saved_states.size() <= max_saved_states);
    BASE_CHECK(c.gradients.size() <= max_gradients);
    BASE_CHECK(c.path_objects.size() <= max_path_objects);
    BASE_CHECK(c.colour_cache.size() <= colour_cache_entries);
    BASE_CHECK(c.draw_budget_used <= draw_budget);
    BASE_CHECK(c.path.coords.size() <= max_path_coords);
    // The context keeps a running total of the floats in its path objects. Recounting them here
    // catches a total that drifted when an object was added, changed or dropped.
    uint64_t floats = 0;
    for (auto const& [id, path] : c.path_objects) {
        floats += path.coords.size();
    }
    BASE_CHECK(floats == c.path_object_floats);
    for (auto const& [id, g] : c.gradients) {
        BASE_CHECK(g.stops.size() <= max_gradient_stops);
    }
    for (double v : c.state.transform) {
        BASE_CHECK(std::isfinite(v));
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto input = widget_sandbox::json::json_parse_text(
        std::string_view(reinterpret_cast<char const*>(data), size), 64, widget_sandbox::json::LoneSurrogates::Replace);
    if (!input || !input->is_array()) {
        return 0;
    }
    testing::EnvironmentDouble env[2];
    // The first canvas takes 40 * 30 = 1200 pixels, so the second is created with the budget that
    // leaves.
    CanvasContext canvases[2]
        = { canvas_context_new(1, 40, 30, max_canvas_pixels), canvas_context_new(2, 20, 20, max_canvas_pixels - 1200) };
    // Entries 2 and 1 carry the node id and starting size of the opposite canvas, so each canvas
    // has the other as an image source. Entry 3 is a 16 x 8 source that matches neither canvas.
    env[0].sources[2] = CanvasImageSource { 0, 2, 20, 20 };
    env[0].sources[3] = CanvasImageSource { 0, 0, 16, 8 };
    env[1].sources[1] = CanvasImageSource { 0, 1, 40, 30 };
    for (auto const& step : input->as_array()) {
        // A malformed step is skipped rather than ending the run, so the steps after it still
        // execute.
        if (!step.is_array() || step.as_array().size() < 2 || !step.as_array()[0].is_number()) {
            continue;
        }
        auto const& items = step.as_array();
        double const which = items[0].as_number();
        // The number is compared as a double and converted only when it is exactly 0 or 1, so a
        // huge or fractional value never reaches the cast or the array index.
        if (which == 0 || which == 1) {
            int const i = int(which);
            auto& self = canvases[i];
            auto const& other = canvases[1 - i];
            // Both allowances are worked out again before each execution, since an earlier step
            // may have resized the other canvas or changed its paths. With the other canvas at 20
            // x 20, 16777216 - 400 = 16776816 pixels are left.
            env[i].area_left = max_canvas_pixels - int64_t(other.width) * other.height;
            env[i].floats_elsewhere = canvas_path_floats(other);
            std::vector<CanvasDrawRecord> out;
            canvas_execute(self, env[i], items[1], out);
            BASE_CHECK(out.size() <= max_records_per_execution);
            for (auto const& r : out) {
                check_record(r);
            }
            check_context(self);
            // The two canvases together may pass path_budget by no more than max_path_coords
            // floats.
            BASE_CHECK(canvas_path_floats(self) + canvas_path_floats(other) <= path_budget + max_path_coords);
            // The pixel cap covers both canvases together, which is why area_left must be current
            // when the stream runs.
            BASE_CHECK(int64_t(self.width) * self.height + int64_t(other.width) * other.height <= max_canvas_pixels);
            std::string encoded;
            BASE_CHECK(widget_sandbox::wire::encode_canvas_records(encoded, widget_sandbox::wire::glue_caps, out));
            auto read = standin::renderer::dump_canvas_section(encoded);
            BASE_CHECK(!read.is_error());
            // The dump opens with the record count, which ties what was read back to what was
            // encoded.
            BASE_CHECK(read.value().starts_with("records " + std::to_string(out.size())));
        } else if (which == 2 && items.size() >= 4 && items[1].is_number() && items[2].is_string()) {
            // Any canvas number other than 1 selects the first canvas, so the index stays in
            // range.
            auto const& self = canvases[items[1].as_number() == 1 ? 1 : 0];
            JsonValue answer;
            canvas_query(answer, self, items[2].as_string(), items[3]);
            // Only array answers are inspected, and each of their elements must be a finite
            // number.
            if (answer.is_array()) {
                for (auto const& v : answer.as_array()) {
                    BASE_CHECK(v.is_number() && std::isfinite(v.as_number()));
                }
            }
        }
    }
    return 0;
}
