/*
 * Decides whether a batch of style commands can be applied by rewriting layer tracks alone, and
 * applies it when it can. Each command is first read into a node id and an eligibility flag; the
 * batch then passes only if all its commands are eligible and name nodes with static layers. The
 * resulting node list goes to the apply step, which computes and checks every new transform before
 * it writes anything, so a refusal leaves the layer map, the composited list and the counters as
 * they were. Layers, generation and track sequences draw their numbers from one shared update
 * counter.
 */
#include "renderer/style_fast_path.h"

#include <algorithm>
#include <cmath>

#include "css/value_text.h"

namespace renderer {

namespace {

using widget_sandbox::json::JsonValue;

// Reads a node id, with 0 for a missing value, a non-number or a number outside the 32-bit signed
// range. Fractions are cut toward zero, so 1.9 gives 1.
std::int64_t node_id_of(JsonValue const* value)
{
    if (!value || !value->is_number()) {
        return 0;
    }
    double const number = value->as_number();
    // Written as a negated range test so that NaN, which fails both comparisons, also ends at 0
    // and never reaches the integer cast.
    if (!(number > -2147483649.0 && number < 2147483648.0)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::trunc(number));
}

}

std::optional<CompositorRestyle> compositor_restyle(JsonValue const& command)
{
    auto const* op = command.get("op");
    auto const* name = command.get("name");
    if (!op || !op->is_string() || op->as_string() != "style" || !name || !name->is_string()
        || !is_layer_property(css::ascii_lowercase_copy(name->as_string()))) {
        return std::nullopt;
    }
    // The node is filled in even when the command turns out not to be eligible, because
    // track_hot_style_nodes counts every compositor restyle and ignores the flag.
    CompositorRestyle restyle { node_id_of(command.get("id")), false };
    auto const* important = command.get("important");
    auto const* value = command.get("value");
    // Only a boolean true counts as important; a number 1 in that field leaves the command
    // eligible.
    restyle.eligible = !(important && important->is_bool() && important->as_bool()) && value && value->is_string()
        && !value->as_string().empty() && value->as_string().size() <= 256;
    return restyle;
}

std::optional<std::vector<std::int64_t>> style_fast_path_nodes(
    std::vector<JsonValue> const& commands, LayerMap const& layers, bool document_stopped)
{
    if (commands.empty() || document_stopped || layers.empty()) {
        return std::nullopt;
    }
    std::vector<std::int64_t> nodes;
    for (auto const& command : commands) {
        auto const restyle = compositor_restyle(command);
        if (!restyle || !restyle->eligible) {
            // One unsuitable command refuses the whole batch, since the fast path has no way to
            // apply part of it.
            return std::nullopt;
        }
        auto const layer = layers.find(restyle->node);
        if (layer == layers.end() || layer->second.is_static != 1) {
            return std::nullopt;
        }
        if (std::find(nodes.begin(), nodes.end(), restyle->node) == nodes.end()) {
            nodes.push_back(restyle->node);
        }
    }
    return nodes;
}

bool apply_style_fast_path(
    LayerUpdateInputs const& in, FastPathFields& fields, std::vector<std::int64_t> const& nodes, double now)
{
    // New keyframes are held here until all nodes have passed, which keeps a late refusal from
    // leaving earlier layers rewritten.
    std::vector<std::pair<std::int64_t, LayerKeyframe>> entries;
    for (std::int64_t node : nodes) {
        auto const layer = fields.layer_map.find(node);
        if (layer == fields.layer_map.end()) {
            return false;
        }
        auto const t = node_transform(in, node, layer->second);
        if (!t) {
            return false;
        }
        Layer const& l = layer->second;
        // The root of the determinant is the geometric mean scale of the transform. With a raster
        // scale of 1, a scale of 1.0009 passes and 1.002 is refused.
        if (std::sqrt(std::fabs(t->a * t->d - t->b * t->c)) > l.raster_scale + 0.001f) {
            return false;
        }
        float low[2] = { 1e30f, 1e30f };
        float high[2] = { -1e30f, -1e30f };
        // All four corners are mapped because a rotation or skew can make any of them the extreme
        // one.
        for (float y : { l.box[1], l.box[1] + l.box[3] }) {
            for (float x : { l.box[0], l.box[0] + l.box[2] }) {
                float const px = t->a * x + t->c * y + t->e;
                float const py = t->b * x + t->d * y + t->f;
                low[0] = std::min(low[0], px);
                low[1] = std::min(low[1], py);
                high[0] = std::max(high[0], px);
                high[1] = std::max(high[1], py);
            }
        }
        LayerRect r { low[0], low[1], high[0] - low[0], high[1] - low[1] };
        if (l.clipped) {
            float const x0 = std::max(l.clip_rect[0], r[0]);
            float const y0 = std::max(l.clip_rect[1], r[1]);
            float const x1 = std::min(l.clip_rect[0] + l.clip_rect[2], r[0] + r[2]);
            float const y1 = std::min(l.clip_rect[1] + l.clip_rect[3], r[1] + r[3]);
            // Clamping at 0 turns a box wholly outside its clip into an empty rectangle, which the
            // bounds test below then lets through.
            r = { x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f) };
        }
        auto const& b = l.bounds;
        if (r[2] > 0 && r[3] > 0
            && !(r[0] >= b[0] - 0.01f && r[1] >= b[1] - 0.01f && r[0] + r[2] <= b[0] + b[2] + 0.01f
                && r[1] + r[3] <= b[1] + b[3] + 0.01f)) {
            return false;
        }
        entries.emplace_back(node, *t);
    }
    bool changed = false;
    for (auto const& [node, keyframe] : entries) {
        auto& layer = fields.layer_map.at(node);
        if (layer.track.size() == 1) {
            auto const& k = layer.track[0];
            if (k.a == keyframe.a && k.b == keyframe.b && k.c == keyframe.c && k.d == keyframe.d && k.e == keyframe.e
                && k.f == keyframe.f && k.opacity == keyframe.opacity) {
                // An identical keyframe keeps its start time and sequence, so repeating a style
                // does not cause a composition.
                continue;
            }
        }
        layer.track_start = now;
        layer.track_duration = 0;
        layer.track_repeats = 0;
        layer.track = { keyframe };
        layer.track_sequence = fields.update_sequence++;
        changed = true;
        // The composited list holds its own copy of the track, so it gets the same values and
        // sequence as the layer map.
        for (auto& composited : fields.composited_layers) {
            if (composited.node == static_cast<std::uint64_t>(node)) {
                composited.track = layer.track;
                composited.track_start = now;
                composited.track_duration = 0;
                composited.track_repeats = 0;
                composited.track_sequence = layer.track_sequence;
            }
        }
    }
    if (changed) {
        // Drawn after the layers' numbers: from a counter at 10, one changed layer takes 10, the
        // generation takes 11 and the counter ends at 12.
        fields.composited_generation = fields.update_sequence++;
        // A composition already due for other reasons stays a full one.
        if (!(fields.needs_compose && !fields.tracks_only_changed)) {
            fields.tracks_only_changed = 1;
        }
        // Must be set after the test above, which needs to know whether a composition was already
        // due before this call.
        fields.needs_compose = 1;
    }
    return true;
}

}
