/*
 * Decides which nodes of a document are drawn as compositor layers of their own, and with which
 * track of transforms and opacity. update_layers drives an update: it sorts the animated nodes
 * into kinds, lets the build and promote functions fill Update::next_layers, has
 * assign_layer_order set paint positions and parents, and ends in finish_layer_update, which drops
 * layers that are covered or too costly. Until that last step LayerFields::layer_map still holds
 * the previous update's layers, so a builder can take over an unchanged track along with its
 * sequence number. The sequence number is what later tells a kept track from a new one.
 * layer_transform_at reads the finished map and gives a node's transform at a moment in time.
 */
#include "renderer/layer_update.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

#include "animations/node_sampling.h"
#include "base/check.h"
#include "brindle/hit/layer_geometry.h"
#include "css/lengths.h"
#include "css/transform.h"
#include "renderer/layer_windows.h"
#include "shadow/layer_tracking.h"

namespace renderer {

namespace {

using shadow::ShadowNode;

constexpr double infinity = std::numeric_limits<double>::infinity();
// Start value for the running minimum and maximum of a bounding box. It works as long as mapped
// coordinates stay below it in magnitude, since the first corner then replaces it.
constexpr float far_away = 1e30f;
// A box grows by this much in each dimension before its texture is costed.
constexpr float texture_growth = 96;
// These four keys are xored into the node id to form the content key of a static layer. A node
// promoted as another kind than last time thus gets a different content key, and
// refresh_layer_transform will not take over the track it had as the other kind.
constexpr std::uint64_t hot_style_key = 0x5C819;
constexpr std::uint64_t hot_svg_key = 0x5F6;
constexpr std::uint64_t hot_canvas_key = 0xCA9;
constexpr std::uint64_t occluder_key = 0x57A71C;

Rect rect_of(LayerRect const& r) { return { r[0], r[1], r[2], r[3] }; }
LayerRect layer_rect(Rect const& r) { return { r.x, r.y, r.width, r.height }; }

// Compares the stored bytes, so 0.0 and -0.0 count as different while identical NaNs count as
// equal. The type must have no padding, or equal values could compare as different.
template<typename T> bool same_bits(T const& a, T const& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Leaves the keyframe's offset out of the comparison. A NaN in either operand makes the result
// false, so the caller then starts a new track instead of keeping the old one.
bool same_values(LayerKeyframe const& x, LayerKeyframe const& y)
{
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e && x.f == y.f && x.opacity == y.opacity;
}

// The bounds of the four corners of `box` under a matrix, grown into `low` and `high`.
void grow_mapped(LayerKeyframe const& k, LayerRect const& box, float (&low)[2], float (&high)[2])
{
    float const xs[2] = { box[0], box[0] + box[2] };
    float const ys[2] = { box[1], box[1] + box[3] };
    for (float y : ys) {
        for (float x : xs) {
            float const px = k.a * x + k.c * y + k.e;
            float const py = k.b * x + k.d * y + k.f;
            low[0] = std::min(low[0], px);
            low[1] = std::min(low[1], py);
            high[0] = std::max(high[0], px);
            high[1] = std::max(high[1], py);
        }
    }
}

// Starts from an inverted box, so the first corner sets both limits. For a box of 0, 0, 100, 50
// under a plain shift of e = 10 the corners give low 10, 0 and high 110, 50, hence the result 10,
// 0, 100, 50.
LayerRect mapped_box(LayerKeyframe const& k, LayerRect const& box)
{
    float low[2] = { far_away, far_away };
    float high[2] = { -far_away, -far_away };
    grow_mapped(k, box, low, high);
    return { low[0], low[1], high[0] - low[0], high[1] - low[1] };
}

// Rectangles that do not meet give a size of zero, not a negative one. With a at x 0 to 10 and the
// clip at x 20 to 30, x0 is 20 and x1 is 10, so the width becomes 0. finish_layer_update drops
// layers with such empty bounds.
LayerRect intersect(LayerRect const& a, LayerRect const& clip)
{
    float const x0 = std::max(clip[0], a[0]);
    float const y0 = std::max(clip[1], a[1]);
    float const x1 = std::min(clip[0] + clip[2], a[0] + a[2]);
    float const y1 = std::min(clip[1] + clip[3], a[1] + a[3]);
    return { x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f) };
}

// Whether `r` lies within the clip rectangle shrunk by `inset` on every side, with `slack`.
bool inside_clip(LayerRect const& r, LayerRect const& clip, float inset, float slack)
{
    return r[0] >= clip[0] + inset - slack && r[1] >= clip[1] + inset - slack
        && r[0] + r[2] <= clip[0] + clip[2] - inset + slack && r[1] + r[3] <= clip[1] + clip[3] - inset + slack;
}

float largest(LayerRadii const& radii) { return *std::max_element(radii.begin(), radii.end()); }

// The shadow document's node lookups.
struct Nodes {
    shadow::ShadowDocument const& shadow;

    // Returns null for an id without a slot. Ids can outlive their nodes in the hot sets, so
    // callers check the result.
    ShadowNode const* find(std::int64_t id) const
    {
        auto const slot = shadow.slot_of(id);
        return slot ? &shadow::live_node_at(shadow.slots, *slot) : nullptr;
    }
    // Null at the top of the tree, which is what ends the upward walks in this code. Those walks
    // also pass over id 0, because 0 stands for "no parent" in a layer.
    ShadowNode const* parent(ShadowNode const& node) const
    {
        return node.parent ? &shadow::live_node_at(shadow.slots, *node.parent) : nullptr;
    }
    bool is_ancestor(std::int64_t ancestor, std::int64_t node) const { return shadow.live_node(ancestor, node); }
};

// Working state of one update.
struct Update {
    LayerUpdateInputs const& in;
    LayerFields& fields;
    double now;
    Nodes nodes;
    // The nodes returned by animation_candidates, whether or not they end up with a layer.
    std::unordered_set<std::int64_t> animated_nodes;
    // Nodes whose animated properties are all layer properties and that are not svg. A layer takes
    // the nearest ancestor in this set as its parent.
    std::unordered_set<std::int64_t> composited_animations;
    // Ancestors of the animated nodes that are not in composited_animations. Something below these
    // nodes changes by repainting, so they are kept out of most kinds of layer.
    std::unordered_set<std::int64_t> repaint_ancestors;
    RepaintCache repaint_cache;
    // The layers under construction. finish_layer_update moves them into the fields at the very
    // end.
    LayerMap next_layers;

    bool needs_repaint(std::int64_t node)
    {
        return needs_repaint_animation(in.layout, in.store, animated_nodes, repaint_cache, node);
    }
    // Without the callback nothing counts as overlapping. With it, zero means that nothing outside
    // `layered` is in the way, and promote_occluders takes a negative result as a reason to give
    // up on the layer.
    int overlaps(std::int64_t node, LayerRect const& rect, ElementSet const& layered, std::vector<std::int64_t>* out,
        std::size_t limit) const
    {
        if (!in.overlaps) {
            return 0;
        }
        return in.overlaps(in.layout.element(node), rect_of(rect), layered, out, limit);
    }
    // A copy of the ids, so that a caller can add layers to the map while it walks the list.
    std::vector<std::int64_t> keys(LayerMap const& map) const
    {
        std::vector<std::int64_t> ids;
        ids.reserve(map.size());
        for (auto const& [id, layer] : map) {
            ids.push_back(id);
        }
        return ids;
    }
};

// Both members have to be emptied together, because layered_nodes mirrors the keys of layer_map.
// Asking for a new composition is left to the caller.
void drop_all_layers(LayerFields& fields)
{
    fields.layer_map.clear();
    fields.layered_nodes.clear();
}

// A node that passed the tests in update_layers, together with the time window its track has to
// cover. This is a different type from shadow::LayerCandidate, which prune_interleaved uses.
struct LayerCandidate {
    Rect box;
    std::int64_t node { 0 };
    std::uint64_t state_key { 0 };
    double window_start { 0 };
    double window_length { 0 };
    double next_event { 0 };
    std::uint8_t has_window { 0 };
    std::uint8_t repeats { 0 };
};

// Transform and opacity animations on a track of their own.
void build_animated_layers(Update& u, std::vector<LayerCandidate> const& candidates)
{
    for (auto const& candidate : candidates) {
        Layer layer;
        layer.box = layer_rect(candidate.box);
        layer.content_key = candidate.state_key;
        auto const element = u.in.layout.element(candidate.node);
        if (!element) {
            continue;
        }
        auto const clip = brindle::hit::layer_clip(*u.in.layout.document, *element);
        if (!clip.usable) {
            continue;
        }
        // `clipped` may be cleared further down, when the clip turns out to have no effect.
        // inherits_clip and clip_snapshot keep what was found here, and assign_layer_order needs
        // them to tell whether a child and its parent share one clip.
        layer.clipped = layer.inherits_clip = clip.clipped & 1;
        if (layer.clipped) {
            layer.clip_rect = { clip.rect.x, clip.rect.y, clip.rect.width, clip.rect.height };
            layer.clip_radii = clip.radii;
        }
        layer.clip_snapshot = layer.clip_rect;
        bool reused = false;
        if (auto const it = u.fields.layer_map.find(candidate.node); it != u.fields.layer_map.end()) {
            auto const& previous = it->second;
            // A repeating track matches by its length alone. A track that runs once matches by its
            // end, so a window that merely starts later still fits the old track: start 10 with
            // length 2 and start 10.5 with length 1.5 both end at 12.
            bool const timing = candidate.repeats
                ? previous.track_repeats == 1 && std::fabs(previous.track_duration - candidate.window_length) < 0.000001
                : previous.track_repeats == 0
                    && std::fabs((previous.track_start + previous.track_duration)
                           - (candidate.window_start + candidate.window_length))
                        < 0.001;
            // The state key and the box must match as well, since the keyframes were computed from
            // both. Taking over track_sequence is what lets finish_layer_update see the layer as
            // unchanged.
            if (timing && previous.content_key == candidate.state_key && same_bits(previous.box, layer.box)) {
                layer.track = previous.track;
                layer.track_start = previous.track_start;
                layer.track_duration = previous.track_duration;
                layer.track_repeats = candidate.repeats;
                layer.track_sequence = previous.track_sequence;
                reused = true;
            }
        }
        // Sampling a new track is needed only when the old one does not fit. A transform origin
        // that cannot be parsed, or a track that cannot be built, leaves the node without a layer.
        if (!reused) {
            auto const& box = candidate.box;
            auto const origin_text = animations::animated_value_owned(u.in.store, candidate.node, "transform-origin");
            auto const origin = css::css_parse_transform_origin(origin_text, box.width, box.height);
            if (!origin.ok) {
                continue;
            }
            // The origin is parsed relative to the box, while the sampler is given the point in
            // the coordinates of the box itself, hence the added box.x and box.y.
            TransformTrackSampler sampler(u.in.store, candidate.node,
                { candidate.window_start, candidate.window_length, candidate.repeats == 1 }, box,
                { box.x + origin.x, box.y + origin.y });
            auto track = sampler.build_track();
            if (!track) {
                continue;
            }
            layer.track = std::move(*track);
            layer.track_start = candidate.window_start;
            layer.track_duration = candidate.window_length;
            layer.track_repeats = candidate.repeats;
            // A fresh number marks the track as new. finish_layer_update compares it with the old
            // layer's number and does not look at the keyframes.
            layer.track_sequence = u.fields.update_sequence++;
        }
        // The bounds enclose the box at every keyframe. As layer_transform_at interpolates the
        // matrix entries linearly, a corner moves on a straight line between two keyframes, so the
        // moments in between are covered too.
        float low[2] = { far_away, far_away };
        float high[2] = { -far_away, -far_away };
        float scale = 1;
        for (auto const& k : layer.track) {
            grow_mapped(k, layer.box, low, high);
            // The square root of the determinant is the mean scale of the matrix. A plain rotation
            // gives 1 and scale(2) gives 2. The largest value along the track counts, never less
            // than 1, and it is capped at 3 below to bound the texture size.
            scale = std::max(scale, std::sqrt(std::fabs(k.a * k.d - k.b * k.c)));
        }
        layer.raster_scale = scale > 3 ? 3.0f : scale;
        layer.bounds = { low[0], low[1], high[0] - low[0], high[1] - low[1] };
        if (layer.clipped) {
            if (inside_clip(layer.bounds, layer.clip_rect, largest(layer.clip_radii), 0)) {
                layer.clipped = 0; // The layer never reaches its clip.
            } else {
                layer.bounds = intersect(layer.bounds, layer.clip_rect);
            }
        }
        u.next_layers.insert_or_assign(candidate.node, std::move(layer));
    }
}

// Whether a node may be layered apart from the members of `set` and the nodes above it.
bool independent(Update& u, std::int64_t node, std::vector<std::int64_t> const& set)
{
    for (std::int64_t k : set) {
        if (k != node && (u.nodes.is_ancestor(k, node) || u.nodes.is_ancestor(node, k))) {
            return false;
        }
    }
    auto const* at = u.nodes.find(node);
    for (auto const* up = at ? u.nodes.parent(*at) : nullptr; up; up = u.nodes.parent(*up)) {
        if (up->id != 0 && u.needs_repaint(up->id)) {
            return false;
        }
    }
    return true;
}

// Looks at the base values only. The text must be exactly "none" or empty to count as no
// animation; anything else, such as a list of names, counts as declared.
bool declares_animation(animations::AnimationStore const& store, std::int64_t node)
{
    auto const it = store.base_values.find(node);
    if (it == store.base_values.end()) {
        return false;
    }
    for (std::string_view name : { "animation", "animation-name", "transition", "transition-property" }) {
        if (auto const value = it->second.find(name); value != it->second.end()) {
            if (!value->second.empty() && value->second != "none") {
                return true;
            }
        }
    }
    return false;
}

// Gives nothing both for a node without an element and for a clip that a layer cannot reproduce.
// In either case the caller leaves the node unlayered. An unclipped node still yields a value,
// with `clipped` unset.
std::optional<brindle::hit::LayerClip> clip_for(Update& u, std::int64_t node)
{
    auto const element = u.in.layout.element(node);
    if (!element) {
        return std::nullopt;
    }
    auto clip = brindle::hit::layer_clip(*u.in.layout.document, *element);
    if (!clip.usable) {
        return std::nullopt;
    }
    return clip;
}

// Leaves clip_rect and clip_radii as they were when there is no clip, so they may be read only
// while `clipped` is set.
void take_clip(Layer& layer, brindle::hit::LayerClip const& clip)
{
    layer.clipped = clip.clipped;
    if (clip.clipped) {
        layer.clip_rect = { clip.rect.x, clip.rect.y, clip.rect.width, clip.rect.height };
        layer.clip_radii = clip.radii;
    }
}

// Works in two passes. The first picks all eligible nodes and adds their elements to `working`;
// the second makes the layers and tests their bounds against that full set. In a single pass an
// early node would count a later one as an obstacle, although both are about to become layers.
void promote_hot_style_nodes(Update& u)
{
    std::vector<std::int64_t> const layered_keys = u.keys(u.next_layers);
    ElementSet working = layered_element_set(u.in.layout, layered_keys);
    std::vector<std::int64_t> const hot(u.fields.hot_style_nodes.begin(), u.fields.hot_style_nodes.end());
    // The hot nodes are part of the list, so a hot node and a hot descendant of it rule each other
    // out, whichever comes first.
    std::vector<std::int64_t> others = layered_keys;
    others.insert(others.end(), hot.begin(), hot.end());
    std::vector<std::int64_t> promoted;
    for (std::int64_t id : hot) {
        auto const* node = u.nodes.find(id);
        if (u.next_layers.contains(id) || u.animated_nodes.contains(id) || u.repaint_ancestors.contains(id)
            || declares_animation(u.in.store, id) || !node || node->svg || node->name == "svg"
            || !independent(u, id, others)) {
            continue;
        }
        auto const element = u.in.layout.element(id);
        if (!element) {
            continue;
        }
        working.insert(*element);
        promoted.push_back(id);
    }
    for (std::int64_t id : promoted) {
        Layer layer;
        auto const box = layer_candidate_box(u.in.layout, id, nullptr);
        // The area is computed in double, and a box that just reaches the maximum is already
        // refused. A node dropped in this pass stays in `working`, but finish_layer_update builds
        // its own set from the layers that really exist.
        if (!box || static_cast<double>(box->width) * box->height >= max_layer_area) {
            continue;
        }
        layer.box = layer_rect(*box);
        auto const clip = clip_for(u, id);
        if (!clip) {
            continue;
        }
        take_clip(layer, *clip);
        layer.is_static = 1;
        // Has to be filled before node_transform, which reads property values from it.
        layer.property_snapshot = transform_property_snapshot(u.in, id);
        auto const t = node_transform(u.in, id, layer);
        if (!t) {
            continue;
        }
        // A pure shift needs no extra resolution. Otherwise rotation or skew asks for at least 2,
        // and any scaling for 1.25 times its mean factor, with 3 as the cap. So scale(1.5) gives
        // 1.875, a 45 degree rotation gives 2 because 1.25 is smaller, and scale(4) gives 3.
        if (t->a == 1 && t->b == 0 && t->c == 0 && t->d == 1) {
            layer.raster_scale = 1;
        } else {
            float const q = std::fabs(t->b) > 0.0001f || std::fabs(t->c) > 0.0001f ? 2 : 1;
            float const s = 1.25f * std::sqrt(std::fabs(t->a * t->d - t->b * t->c));
            float const scale = std::max(q, s);
            layer.raster_scale = scale >= 3 ? 3.0f : scale;
        }
        layer.content_key = static_cast<std::uint64_t>(id) ^ hot_style_key;
        auto const previous = u.fields.layer_map.find(id);
        // An unchanged transform and box keep the old track with its start and sequence, so that
        // an idle hot node does not trigger a new composition in each update.
        if (previous != u.fields.layer_map.end() && previous->second.is_static == 1
            && previous->second.track.size() == 1 && same_values(previous->second.track[0], *t)
            && same_bits(previous->second.box, layer.box)) {
            layer.track = previous->second.track;
            layer.track_start = previous->second.track_start;
            layer.track_duration = previous->second.track_duration;
            layer.track_repeats = previous->second.track_repeats;
            layer.track_sequence = previous->second.track_sequence;
        } else {
            layer.track = { *t };
            layer.track_start = u.now;
            layer.track_sequence = u.fields.update_sequence++;
        }
        LayerRect const transformed = mapped_box(*t, layer.box);
        LayerRect margined {};
        // Tries the widest margin first and stops at the first one whose bounds overlap nothing
        // unlayered. A box of 200 by 100 starts with a margin of 100, half its longer side, and
        // one of 40 by 20 starts with 48. If even the margin of 2 overlaps something, those bounds
        // stay, and the layer survives only if promote_occluders clears the way.
        for (float margin : { std::max(48.0f, std::max(layer.box[2], layer.box[3]) * 0.5f), 16.0f, 2.0f }) {
            margined = { transformed[0] - margin, transformed[1] - margin, transformed[2] + 2 * margin,
                transformed[3] + 2 * margin };
            layer.bounds = layer.clipped ? intersect(margined, layer.clip_rect) : margined;
            if (u.overlaps(id, layer.bounds, working, nullptr, 0) == 0) {
                break;
            }
        }
        // Uses the margin chosen above, so the clip is dropped only if the box and its margin both
        // stay clear of the clip's edges and corners.
        if (layer.clipped && inside_clip(margined, layer.clip_rect, largest(layer.clip_radii), 0.01f)) {
            layer.clipped = 0;
        }
        u.next_layers.insert_or_assign(id, std::move(layer));
    }
}

// The previous update's track of a baked layer, when it still slides the same box the
// same way.
std::optional<ReusedTrack> reuse_background_track(
    Layer const& previous, TrackTiming const& timing, LayerRect const& box, std::uint64_t content_key)
{
    // Only a baked track can be taken over, since the tracks of other layers hold transforms of
    // the whole element.
    if (previous.baked != 1) {
        return std::nullopt;
    }
    if (timing.repeats) {
        // Written as a negated "less than", so a NaN in either duration prevents reuse. As with
        // the other animated layers, a repeating track is matched by length and a single run by
        // its end.
        if (previous.track_repeats == 0 || !(std::fabs(previous.track_duration - timing.duration) < 1e-6)) {
            return std::nullopt;
        }
    } else if (previous.track_repeats != 0
        || !(std::fabs((previous.track_start + previous.track_duration) - (timing.start + timing.duration)) < 0.001)) {
        return std::nullopt;
    }
    if (previous.content_key != content_key || !same_bits(previous.box, box)) {
        return std::nullopt;
    }
    return ReusedTrack { previous.track, previous.track_start, previous.track_duration, previous.track_repeats != 0,
        previous.track_sequence };
}

// Nodes that animate only their background position: the gradient painted once into a
// layer that the compositor slides.
void build_background_layers(
    Update& u, std::vector<NodeAnimationSummary> const& summaries, std::vector<std::size_t> const& entries)
{
    if (!u.in.paint_background || !u.in.layout.document) {
        return;
    }
    for (std::size_t i : entries) {
        auto const& summary = summaries[i];
        std::int64_t const id = summary.node;
        auto const* node = u.nodes.find(id);
        // Limited to nodes without children, because the layer holds the painted background and
        // nothing else.
        if (!node || !node->children.empty() || u.next_layers.contains(id) || u.repaint_ancestors.contains(id)) {
            continue;
        }
        // Nothing above it repaints, composited or not.
        bool repainted = false;
        for (auto const* up = u.nodes.parent(*node); up && !repainted; up = u.nodes.parent(*up)) {
            repainted = up->id != 0 && u.needs_repaint(up->id);
        }
        auto const element = u.in.layout.element(id);
        if (repainted || !element) {
            continue;
        }
        auto painted = u.in.paint_background(*element);
        if (!painted) {
            continue;
        }
        // A clip may not cut into the painting area.
        auto const clip = brindle::hit::layer_clip(*u.in.layout.document, *element);
        if (!clip.usable) {
            continue;
        }
        // The layer's single clip is taken up by the painting area, so an outer clip cannot be
        // applied on top. The node qualifies only if the painting area lies inside the outer clip,
        // inset by the largest radius. With a clip from x 0 to 100 and a radius of 10, the area
        // has to lie between 10 and 90, give or take 0.01.
        if (clip.clipped) {
            float const r = *std::max_element(clip.radii.begin(), clip.radii.end());
            auto const& a = painted->clip_rect;
            auto const& c = clip.rect;
            if (!(a[0] >= c.x + r - 0.01f && a[1] >= c.y + r - 0.01f && a[0] + a[2] <= c.x + c.width - r + 0.01f
                    && a[1] + a[3] <= c.y + c.height - r + 0.01f)) {
                continue;
            }
        }
        Layer layer;
        layer.own_items = std::move(painted->items);
        layer.box = layer_rect(painted->box);
        // The clip stays in place while the box slides beneath it. That is why `clipped` is set
        // unconditionally here and why the bounds further down are simply the clip rectangle.
        layer.clip_rect = painted->clip_rect;
        layer.clip_radii = painted->clip_radii;
        layer.clipped = 1;
        layer.baked = 1;
        layer.content_key = summary.state_key;
        layer.content_hash = painted->content_hash;
        TrackTiming const timing { summary.window_start, summary.window_length, summary.repeats != 0 };
        auto const previous = u.fields.layer_map.find(id);
        std::optional<ReusedTrack> reused;
        if (previous != u.fields.layer_map.end()) {
            reused = reuse_background_track(previous->second, timing, layer.box, layer.content_key);
        }
        if (reused) {
            layer.track = std::move(reused->track);
            layer.track_start = reused->start;
            layer.track_duration = reused->duration;
            layer.track_repeats = reused->repeats ? 1 : 0;
            layer.track_sequence = reused->sequence;
        } else {
            std::string const fallback = animations::animated_value_owned(u.in.store, id, "background-position");
            layer.track_start = timing.start;
            layer.track_duration = timing.duration;
            layer.track_repeats = timing.repeats ? 1 : 0;
            // Writes the keyframes straight into the layer's track. On failure the layer is
            // abandoned before it enters next_layers and before a sequence number is used.
            if (!bake_background_position_track(
                    u.in.store, id, timing, painted->area, painted->box, fallback, layer.track)) {
                continue;
            }
            layer.track_sequence = u.fields.update_sequence++;
        }
        layer.bounds = layer.clip_rect;
        u.next_layers.insert_or_assign(id, std::move(layer));
    }
}

// Hot svg roots and canvases: a static layer of the node's current transform.
void promote_hot_nodes(Update& u, std::set<std::int64_t> const& ids, bool canvases)
{
    for (std::int64_t id : ids) {
        auto const* node = u.nodes.find(id);
        if (!node || (canvases && node->name != "canvas")) {
            continue;
        }
        if (u.next_layers.contains(id) || u.animated_nodes.contains(id)
            || (!canvases && u.repaint_ancestors.contains(id))) {
            continue;
        }
        // The keys are collected anew for each node, because a layer added earlier in this loop
        // may be an ancestor or descendant of the next one.
        if (!independent(u, id, u.keys(u.next_layers)) || !u.in.layout.element(id)) {
            continue;
        }
        Layer layer;
        auto const box = layer_candidate_box(u.in.layout, id, nullptr);
        if (!box) {
            continue;
        }
        layer.box = layer_rect(*box);
        auto const clip = canvases ? node_layer_properties(u.in.layout, id) : clip_for(u, id);
        if (!clip) {
            continue;
        }
        take_clip(layer, *clip);
        if (canvases) {
            layer.is_canvas = 1;
            layer.content_key = static_cast<std::uint64_t>(id) ^ hot_canvas_key;
        } else {
            layer.is_svg_root = 1;
            layer.content_key = static_cast<std::uint64_t>(id) ^ hot_svg_key;
        }
        // Box, clip and content key have to be set by now: the call compares the box and key with
        // the previous layer and cuts the bounds by the clip. If the transform cannot be worked
        // out, the node gets no layer.
        if (refresh_layer_transform(u.in, u.fields, id, layer, u.now)) {
            u.next_layers.insert_or_assign(id, std::move(layer));
        }
    }
}

// Promotes the few unlayered elements painted over a layer, so that the layer survives.
void promote_occluders(Update& u)
{
    if (!u.in.overlaps) {
        return;
    }
    // The room left under the layer limit, held at zero when the builders have already reached it,
    // since the subtraction would otherwise wrap around.
    std::size_t budget = u.next_layers.size() >= layer_limit ? 0 : layer_limit - u.next_layers.size();
    ElementSet working = layered_element_set(u.in.layout, u.keys(u.next_layers));
    // Walks a copy of the ids taken before the loop. Occluders promoted here are therefore not
    // examined for occluders of their own.
    for (std::int64_t key : u.keys(u.next_layers)) {
        if (budget == 0) {
            break;
        }
        // Copied, not referenced, as the map is changed further down. Layers with empty bounds or
        // with nothing over them need no help.
        LayerRect const bounds = u.next_layers.at(key).bounds;
        if (!(bounds[2] > 0) || !(bounds[3] > 0) || u.overlaps(key, bounds, working, nullptr, 0) == 0) {
            continue;
        }
        std::vector<std::int64_t> occluders;
        // The second query fetches the elements themselves, with a limit of 3. The layer is given
        // up if the query fails, lists nothing, or lists more elements than the budget can take.
        if (u.overlaps(key, bounds, working, &occluders, 3) < 0 || occluders.empty() || occluders.size() > budget) {
            continue;
        }
        // The occluders are collected first and added only if all of them qualify. One that stayed
        // unlayered would still cover the layer, and the others would have used up budget for
        // nothing.
        std::vector<std::pair<std::int64_t, Layer>> group;
        bool failed = false;
        for (std::int64_t o : occluders) {
            auto const* node = u.nodes.find(o);
            auto const element = u.in.layout.element(o);
            // Refuses a node that is already a layer, is animated, or is an inner part of an svg.
            // An ancestor or descendant of the covered layer is refused as well, because the two
            // could not be drawn apart.
            if (u.next_layers.contains(o) || !node || u.animated_nodes.contains(o) || (node->svg && node->name != "svg")
                || u.nodes.is_ancestor(o, key) || !element || u.nodes.is_ancestor(key, o)) {
                failed = true;
                break;
            }
            Layer layer;
            auto const box = layer_candidate_box(u.in.layout, o, nullptr);
            auto const clip = clip_for(u, o);
            if (!box || !clip) {
                failed = true;
                break;
            }
            layer.box = layer_rect(*box);
            take_clip(layer, *clip);
            layer.content_key = static_cast<std::uint64_t>(o) ^ occluder_key;
            if (!refresh_layer_transform(u.in, u.fields, o, layer, u.now)) {
                failed = true;
                break;
            }
            group.emplace_back(o, std::move(layer));
        }
        if (failed) {
            continue;
        }
        for (auto& [o, layer] : group) {
            // Adding the element to `working` keeps later layers from counting it as an obstacle.
            // The budget cannot drop below zero, since the group is no larger than the budget
            // checked above.
            working.insert(*u.in.layout.element(o));
            u.next_layers.insert_or_assign(o, std::move(layer));
            --budget;
        }
    }
}

// Paint positions, the animated parents layers ride on, and bounds that cover the
// parents' motion.
void assign_layer_order(Update& u)
{
    auto const* order = u.in.paint_order;
    std::uint64_t const length = order ? order->size() : 0;
    for (auto& [id, layer] : u.next_layers) {
        // Stands for "not in the paint order". A failed search below gives the same value, as the
        // end of the list is `length` items from its start. layer_budget_order treats such layers
        // as topmost.
        layer.paint_position = length;
        auto const element = u.in.layout.element(id);
        if (!element || !order) {
            continue;
        }
        auto const handle = brindle::hit::live_render_item(*u.in.layout.document, *element);
        if (!handle) {
            continue;
        }
        auto const found = std::find(order->begin(), order->end(), *handle);
        layer.paint_position = static_cast<std::uint64_t>(found - order->begin());
    }
    for (auto& [id, layer] : u.next_layers) {
        layer.parent = 0;
        auto const* node = u.nodes.find(id);
        for (auto const* up = node ? u.nodes.parent(*node) : nullptr; up; up = u.nodes.parent(*up)) {
            // The nearest animated ancestor is recorded even if it did not get a layer in the end.
            // The pruning in finish_layer_update deals with children whose parent is absent from
            // the map.
            if (up->id != 0 && u.composited_animations.contains(up->id)) {
                layer.parent = static_cast<std::uint64_t>(up->id);
                break;
            }
        }
    }
    std::vector<std::pair<std::int32_t, std::int64_t>> depths;
    depths.reserve(u.next_layers.size());
    for (auto const& [id, layer] : u.next_layers) {
        std::int32_t depth = 0;
        std::uint64_t p = layer.parent;
        // Counts the steps up the chain of parents: a layer without a parent has depth 0, its
        // child 1, its grandchild 2. The limit of 64 ends the walk should the links form a loop.
        while (p != 0 && depth < 64) {
            auto const it = u.next_layers.find(static_cast<std::int64_t>(p));
            if (it == u.next_layers.end()) {
                break;
            }
            ++depth;
            p = it->second.parent;
        }
        depths.emplace_back(depth, id);
    }
    // Parents come before their children, so a child sees the parent's `clipped` flag as this loop
    // has left it.
    std::sort(depths.begin(), depths.end());
    for (auto const& [depth, id] : depths) {
        auto& child = u.next_layers.at(id);
        if (child.parent == 0) {
            continue;
        }
        auto const parent = u.next_layers.find(static_cast<std::int64_t>(child.parent));
        if (parent == u.next_layers.end()) {
            continue;
        }
        Layer const& p = parent->second;
        // True if the child and its parent were found under the same clip rectangle, bit for bit.
        // The child then gives up its own clip flag, but only after its bounds have been computed.
        bool const same = child.clipped == 1 && p.inherits_clip == 1 && same_bits(child.clip_snapshot, p.clip_snapshot);
        LayerRect united {};
        // Carries the child's bounds through each keyframe of the parent, so the overlap test
        // covers where the parent takes it. A parent with an empty track leaves a rectangle of
        // zero size, which finish_layer_update drops.
        if (!p.track.empty()) {
            float low[2] = { far_away, far_away };
            float high[2] = { -far_away, -far_away };
            for (auto const& k : p.track) {
                grow_mapped(k, child.bounds, low, high);
            }
            united = { low[0], low[1], high[0] - low[0], high[1] - low[1] };
        }
        if (p.clipped == 1) {
            united = intersect(united, p.clip_rect);
        }
        child.bounds = united;
        if (same) {
            child.clipped = 0;
        }
    }
}

// Removes every layer whose parent is not a layer, or that an unrelated layer is painted
// between its parent and itself.
void prune_interleaved(shadow::ShadowDocument const& shadow, LayerMap& layers)
{
    std::map<shadow::NodeId, shadow::LayerCandidate> records;
    bool nested = false;
    for (auto const& [id, layer] : layers) {
        records.emplace(id, shadow::LayerCandidate { layer.paint_position, static_cast<shadow::NodeId>(layer.parent) });
        nested = nested || layer.parent != 0;
    }
    // With no parent links there is nothing to prune, so the walk through the shadow document is
    // saved.
    if (!nested) {
        return;
    }
    shadow::prune_layer_candidates(shadow, records);
    // The call above removes the rejected ids from `records`, and this carries the removal over to
    // the layers.
    std::erase_if(layers, [&](auto const& entry) { return !records.contains(entry.first); });
}

// Repeats the tests until a round removes nothing. A dropped layer goes back to being ordinary
// painted content and may now cover a layer that was clear before, so a single pass is not enough.
// A round that does not end the loop has shrunk the map, hence the limit of one round more than
// there were layers.
void finish_layer_update(Update& u)
{
    prune_interleaved(u.in.shadow, u.next_layers);
    std::size_t const starting = u.next_layers.size();
    for (std::size_t round = 0; round < starting + 1 && !u.next_layers.empty(); ++round) {
        std::size_t const at_start = u.next_layers.size();
        ElementSet const layered = layered_element_set(u.in.layout, u.keys(u.next_layers));
        std::vector<std::pair<std::int64_t, double>> candidates;
        double sum = 0;
        for (auto const& [id, layer] : u.next_layers) {
            // The negated comparisons also drop bounds that are NaN.
            if (!(layer.bounds[2] > 0) || !(layer.bounds[3] > 0)
                || u.overlaps(id, layer.bounds, layered, nullptr, 0) != 0) {
                continue;
            }
            double const s = static_cast<double>(layer.raster_scale) * u.in.device_pixel_ratio;
            float const w = layer.box[2] + texture_growth;
            float const h = layer.box[3] + texture_growth;
            // The cost is the number of device pixels in the grown box. A box of 104 by 54 grows
            // to 200 by 150; at raster scale 1 and a device pixel ratio of 2 this makes 200 * 150
            // * 4 = 120000.
            double const cost = static_cast<double>(w) * static_cast<double>(h) * s * s;
            candidates.emplace_back(id, cost);
            sum += cost;
        }
        std::vector<std::int64_t> kept;
        if (candidates.size() <= layer_limit && sum <= texture_budget) {
            for (auto const& [id, cost] : candidates) {
                kept.push_back(id);
            }
        } else {
            // Over the limit, the layers painted last are kept first. The loop stops at the first
            // layer that does not fit and does not look for a smaller one further on.
            std::stable_sort(candidates.begin(), candidates.end(),
                [&](auto const& a, auto const& b) { return layer_budget_order(u.next_layers, a.first, b.first); });
            double total = 0;
            for (auto const& [id, cost] : candidates) {
                total += cost;
                if (kept.size() >= layer_limit || total > texture_budget) {
                    break;
                }
                kept.push_back(id);
            }
        }
        LayerMap next;
        for (std::int64_t id : kept) {
            // Moves the map node itself, so tracks and painted items are not copied from round to
            // round.
            auto node = u.next_layers.extract(id);
            next.insert(std::move(node));
        }
        // Overlap or budget may just have removed a parent, so its children have to be checked
        // again.
        prune_interleaved(u.in.shadow, next);
        u.next_layers = std::move(next);
        if (u.next_layers.size() == at_start) {
            break;
        }
    }
    auto& current = u.fields.layer_map;
    // With equal sizes, finding every new id among the old layers proves that the two sets of ids
    // are the same. The remaining comparisons cover placement, clip, resolution and the track's
    // sequence number.
    bool changed = current.size() != u.next_layers.size();
    for (auto it = u.next_layers.begin(); !changed && it != u.next_layers.end(); ++it) {
        auto const old = current.find(it->first);
        changed = old == current.end() || old->second.track_sequence != it->second.track_sequence
            || old->second.paint_position != it->second.paint_position || old->second.parent != it->second.parent
            || !same_bits(old->second.box, it->second.box) || !same_bits(old->second.bounds, it->second.bounds)
            || old->second.clipped != it->second.clipped || !same_bits(old->second.clip_rect, it->second.clip_rect)
            || !same_bits(old->second.clip_radii, it->second.clip_radii)
            || !same_bits(old->second.raster_scale, it->second.raster_scale);
    }
    // Replaces the previous layers, so the comparison above has to be finished by now.
    current = std::move(u.next_layers);
    std::set<std::int64_t> layered;
    for (auto const& [id, layer] : current) {
        layered.insert(layered.end(), id);
    }
    u.fields.layered_nodes = std::move(layered);
    if (changed) {
        u.fields.tracks_only_changed = 0;
        u.fields.needs_compose = 1;
    }
}

// True for an empty list as well, so a node without any animated names is treated as a layer
// animation.
bool all_layer_properties(std::vector<std::string> const& names)
{
    return std::all_of(names.begin(), names.end(), [](std::string const& n) { return is_layer_property(n); });
}

}

// Leaves out properties with empty text, so that node_transform can fall through to the animation
// store for them. The result is empty without an element or a property reader, and for element
// kinds beyond kind_after.
std::map<std::string, std::string> transform_property_snapshot(LayerUpdateInputs const& in, std::int64_t node)
{
    std::map<std::string, std::string> snapshot;
    auto const element = in.layout.element(node);
    if (!element || !in.raw_property || in.layout.document->element(*element).kind > brindle::element::kind_after) {
        return snapshot;
    }
    for (std::string_view name : { "transform", "translate", "rotate", "scale", "opacity", "transform-origin" }) {
        if (auto text = in.raw_property(*element, name); !text.empty()) {
            snapshot.emplace(std::string(name), std::move(text));
        }
    }
    return snapshot;
}

// Folds the separate transform properties of a node into one keyframe in the coordinates of
// layer.box. Needs the box and the property snapshot to be set. A single value that fails to parse
// gives no result, and the callers then leave the node unlayered.
std::optional<LayerKeyframe> node_transform(LayerUpdateInputs const& in, std::int64_t node, Layer const& layer)
{
    Nodes const nodes { in.shadow };
    auto const* shadow_node = nodes.find(node);
    if (!shadow_node) {
        return std::nullopt;
    }
    // Looks in the node's own declarations first, then in the snapshot, then in the animation
    // store. The first declaration with the name wins, even if its value is empty.
    auto const text_of = [&](std::string_view name) -> std::string {
        for (auto const& declaration : shadow_node->declarations) {
            if (declaration.property == name) {
                std::string_view value = declaration.value;
                if (value.ends_with(" !important")) {
                    // The suffix with its leading space is 11 characters long, so "scale(2)
                    // !important" becomes "scale(2)".
                    value.remove_suffix(11);
                }
                return std::string(value);
            }
        }
        if (auto const it = layer.property_snapshot.find(std::string(name)); it != layer.property_snapshot.end()) {
            return it->second;
        }
        return animations::animated_value_owned(in.store, node, name);
    };
    float const w = layer.box[2];
    float const h = layer.box[3];
    auto const origin = css::css_parse_transform_origin(text_of("transform-origin"), w, h);
    auto const t = css::css_parse_translate(text_of("translate"), w, h);
    auto const r = css::css_parse_rotate(text_of("rotate"));
    auto const s = css::css_parse_scale(text_of("scale"));
    auto const m = css::css_parse_transform(text_of("transform"), w, h);
    auto const opacity = css::css_parse_opacity(text_of("opacity"));
    if (!origin.ok || !t.ok || !r.ok || !s.ok || !m.ok || !opacity) {
        return std::nullopt;
    }
    auto const keyframe = [](css::CssAffine const& a) { return LayerKeyframe { a.a, a.b, a.c, a.d, a.e, a.f, 0, 1 }; };
    float const u = layer.box[0] + origin.x;
    float const v = layer.box[1] + origin.y;
    // Multiplied in the order CSS prescribes: translate, rotate, scale, then transform. The
    // rightmost matrix acts on a point first.
    auto const l = multiply(multiply(multiply(keyframe(t), keyframe(r)), keyframe(s)), keyframe(m));
    // Shifts the origin to zero, applies the transform and shifts back. For a box at x 100 with a
    // width of 50 and a centred origin, u is 125, so under scale(2) the left edge moves to 125 + 2
    // * (100 - 125) = 75.
    auto result = multiply(multiply(translation(u, v), l), translation(-u, -v));
    result.offset = 0;
    result.opacity = *opacity;
    return result;
}

// Expects box, content key and clip to be set, and fills in the snapshot, the track of one
// keyframe and the bounds. On false the track and bounds are untouched and the layer is not to be
// used.
bool refresh_layer_transform(
    LayerUpdateInputs const& in, LayerFields& fields, std::int64_t node, Layer& layer, double now)
{
    layer.property_snapshot = transform_property_snapshot(in, node);
    auto const t = node_transform(in, node, layer);
    if (!t) {
        return false;
    }
    auto const previous = fields.layer_map.find(node);
    // Keeps the old track only if key, box and transform all match. A previous layer with several
    // keyframes was animated and is not taken over.
    if (previous != fields.layer_map.end() && previous->second.content_key == layer.content_key
        && same_bits(previous->second.box, layer.box) && previous->second.track.size() == 1
        && same_values(previous->second.track[0], *t)) {
        layer.track = { previous->second.track[0] };
        layer.track_start = previous->second.track_start;
        layer.track_duration = previous->second.track_duration;
        layer.track_repeats = previous->second.track_repeats;
        layer.track_sequence = previous->second.track_sequence;
    } else {
        layer.track = { *t };
        layer.track_start = now;
        layer.track_duration = 0;
        layer.track_repeats = 0;
        layer.track_sequence = fields.update_sequence++;
    }
    layer.bounds = mapped_box(*t, layer.box);
    if (layer.clipped) {
        layer.bounds = intersect(layer.bounds, layer.clip_rect);
    }
    return true;
}

// Samples the node's own track and then those of its parents, up to a layer without a parent.
// Gives nothing if a layer on the way is absent or has an empty track.
std::optional<LayerKeyframe> layer_transform_at(LayerMap const& layers, std::int64_t node, double t)
{
    auto sample = [t](Layer const& layer) -> std::optional<LayerKeyframe> {
        auto const& k = layer.track;
        std::size_t const n = k.size();
        if (n == 0) {
            return std::nullopt;
        }
        double const d = t - layer.track_start;
        // Before the start, with no duration, or with a single keyframe, the first keyframe holds.
        // This is the path static layers take.
        if (layer.track_duration <= 0 || d <= 0 || n < 2) {
            return k[0];
        }
        // Progress through the track, from 0 to 1. With start 10, duration 2 and t = 15, a
        // repeating track is at fmod(5, 2) / 2 = 0.5, while a single run is at 2.5 and so rests on
        // its last keyframe.
        double const m = layer.track_repeats == 1 ? std::fmod(d, layer.track_duration) / layer.track_duration
                                                  : d / layer.track_duration;
        if (m >= 1) {
            return k[n - 1];
        }
        std::size_t j = 0;
        // Finds the first segment whose end is not before m, stopping at the last segment. With
        // offsets 0, 0.25 and 1 and m = 0.5, j becomes 1 and u is 0.25 / 0.75, a third of the way.
        while (j < n - 2 && !(m <= k[j + 1].offset)) {
            ++j;
        }
        float u = 0;
        // Two keyframes with the same offset would divide by zero. In that case u stays 0 and the
        // earlier one is used.
        if (k[j + 1].offset > k[j].offset) {
            u = static_cast<float>(std::clamp((m - k[j].offset) / (k[j + 1].offset - k[j].offset), 0.0, 1.0));
        }
        auto lerp = [u](float a, float b) { return a + u * (b - a); };
        auto const& a = k[j];
        auto const& b = k[j + 1];
        return LayerKeyframe { lerp(a.a, b.a), lerp(a.b, b.b), lerp(a.c, b.c), lerp(a.d, b.d), lerp(a.e, b.e),
            lerp(a.f, b.f), 0, lerp(a.opacity, b.opacity) };
    };
    LayerKeyframe result;
    auto it = layers.find(node);
    if (it == layers.end()) {
        return std::nullopt;
    }
    // A cycle of parents cannot outlast this many steps.
    for (std::size_t steps = 0; steps <= layers.size(); ++steps) {
        auto const s = sample(it->second);
        if (!s) {
            return std::nullopt;
        }
        // Computed before the multiplication, which overwrites `result`. Opacities multiply along
        // the chain of parents.
        float const opacity = result.opacity * s->opacity;
        // The parent's matrix stands on the left, so it acts after the child's.
        result = multiply(*s, result);
        result.opacity = opacity;
        if (it->second.parent == 0) {
            result.offset = 0;
            return result;
        }
        it = layers.find(static_cast<std::int64_t>(it->second.parent));
        if (it == layers.end()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Puts the layer painted last first and breaks ties by the larger id, which gives distinct ids a
// definite order. Both ids must be in the map.
bool layer_budget_order(LayerMap const& layers, std::int64_t a, std::int64_t b)
{
    auto const la = layers.find(a);
    auto const lb = layers.find(b);
    if (la == layers.end() || lb == layers.end()) [[unlikely]] {
        base::check_failed("no entry found for key");
    }
    if (la->second.paint_position != lb->second.paint_position) {
        return la->second.paint_position > lb->second.paint_position;
    }
    return a > b;
}

void update_layers(LayerUpdateInputs const& in, LayerFields& fields, double now)
{
    // Reset ahead of the early return, so a document without layers is left with no sample due.
    // animation_windows receives the field further down.
    fields.next_sample_at_s = infinity;
    if (!in.layers_enabled || in.document_stopped) {
        if (!fields.layer_map.empty()) {
            drop_all_layers(fields);
            // A key of zero is excluded from the shortcut below, so the next update with layers
            // enabled does the full work.
            fields.layer_frame_key = 0;
            fields.needs_compose = 1;
        }
        return;
    }
    auto const candidates = animation_candidates(in.store, now);
    auto const seed = frame_key_seed(in.viewport_width, in.layout_generation);
    auto const windows
        = animation_windows(in.store, candidates, now, in.iteration_listened, seed, fields.next_sample_at_s);
    // The same key as last time means the windows still stand, and the previous layers are kept as
    // they are.
    if (windows.frame_key == fields.layer_frame_key && windows.frame_key != 0) {
        return;
    }
    fields.layer_frame_key = windows.frame_key;

    Update u { in, fields, now, Nodes { in.shadow }, {}, {}, {}, {}, {} };
    u.animated_nodes.insert(candidates.begin(), candidates.end());
    ElementSet animated_elements(in.layout.document ? in.layout.document->elements.size() : 0);
    std::vector<std::vector<std::string>> names;
    names.reserve(windows.summaries.size());
    // `names` runs parallel to the summaries and is read by the same index later. This loop has to
    // finish before the sorting below, which asks whether a node's ancestors are composited, and
    // those may come later in the list.
    for (auto const& summary : windows.summaries) {
        names.push_back(animations::animated_property_names(in.store, summary.node));
        auto const* node = u.nodes.find(summary.node);
        if (node && !node->svg && node->name != "svg" && all_layer_properties(names.back())) {
            u.composited_animations.insert(summary.node);
            if (auto const element = in.layout.element(summary.node)) {
                animated_elements.insert(*element);
            }
        }
    }
    for (std::int64_t id : candidates) {
        if (u.composited_animations.contains(id)) {
            continue;
        }
        auto const* node = u.nodes.find(id);
        for (auto const* up = node ? u.nodes.parent(*node) : nullptr; up; up = u.nodes.parent(*up)) {
            // An ancestor that is already marked has had everything above it marked by an earlier
            // walk, so this one can stop.
            if (up->id != 0 && !u.repaint_ancestors.insert(up->id).second) {
                break;
            }
        }
    }
    std::vector<LayerCandidate> layer_candidates;
    std::vector<std::size_t> background_entries;
    for (std::size_t i = 0; i < windows.summaries.size(); ++i) {
        auto const& summary = windows.summaries[i];
        // Sorts the animated nodes. Those with only layer properties go to build_animated_layers,
        // those with only a background position to build_background_layers. A node whose names
        // pass neither test as a whole gets no animated layer.
        if (all_layer_properties(names[i])) {
            auto const* node = u.nodes.find(summary.node);
            if (!node || node->svg || node->name == "svg" || u.repaint_ancestors.contains(summary.node)) {
                continue;
            }
            bool rejected = false;
            for (auto const* up = u.nodes.parent(*node); up && !rejected; up = u.nodes.parent(*up)) {
                // An ancestor that repaints is accepted only if it is composited itself, because
                // the layer can then ride on it as its parent.
                rejected = up->id != 0 && !u.composited_animations.contains(up->id) && u.needs_repaint(up->id);
            }
            if (rejected || !in.layout.element(summary.node)) {
                continue;
            }
            auto const box = layer_candidate_box(in.layout, summary.node, &animated_elements);
            if (!box) {
                continue;
            }
            layer_candidates.push_back({ *box, summary.node, summary.state_key, summary.window_start,
                summary.window_length, summary.next_event, summary.has_window, summary.repeats });
        } else if (std::all_of(names[i].begin(), names[i].end(), [](std::string const& n) {
                       return n == "background-position" || n == "background-position-x";
                   })) {
            background_entries.push_back(i);
        }
    }
    // Forgets hot nodes that have left the document, so that they do not keep the update below
    // from ending early.
    std::erase_if(fields.hot_style_nodes, [&](std::int64_t id) { return !u.nodes.find(id); });
    std::erase_if(fields.hot_svg_roots, [&](std::int64_t id) { return !u.nodes.find(id); });
    if (layer_candidates.empty() && background_entries.empty() && fields.hot_style_nodes.empty()
        && fields.hot_svg_roots.empty() && fields.hot_canvases.empty()) {
        if (!fields.layer_map.empty()) {
            drop_all_layers(fields);
            fields.tracks_only_changed = 0;
            fields.needs_compose = 1;
        }
        return;
    }
    // The order matters. Animated layers come first, and the later steps leave nodes that are
    // already taken alone. Occluders are sought once the other layers are known, and
    // finish_layer_update needs the positions, parents and bounds that assign_layer_order sets.
    build_animated_layers(u, layer_candidates);
    build_background_layers(u, windows.summaries, background_entries);
    // The overlap tests from here on see the document as it is painted now.
    if (in.refresh_paint_order) {
        in.refresh_paint_order();
    }
    promote_hot_style_nodes(u);
    promote_hot_nodes(u, fields.hot_svg_roots, false);
    promote_hot_nodes(u, fields.hot_canvases, true);
    promote_occluders(u);
    assign_layer_order(u);
    finish_layer_update(u);
}

}
