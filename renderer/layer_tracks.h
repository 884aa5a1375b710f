#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "animations/animation_store.h"
#include "renderer/layers.h"

namespace renderer {

// The compositor properties: the ones a layer track can carry.
bool is_layer_property(std::string_view name);

// The matrix P·Q (Q applied first) of two keyframes; offset and opacity are P's.
LayerKeyframe multiply(LayerKeyframe const& p, LayerKeyframe const& q);
LayerKeyframe translation(float x, float y);

// The span of time a track covers.
struct TrackTiming {
    double start { 0 }; // seconds
    double duration { 0 }; // seconds
    bool repeats { false };
};

struct Rect {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };

    bool operator==(Rect const&) const = default;
};

// Samples a track at nine evenly spaced points and subdivides each eighth at its midpoint
// while a straight line between two keyframes puts a box corner more than 0.05 px or the
// opacity more than 0.002 away from the sample, down to depth 9 and 1024 keyframes.
class TrackSubdivider {
public:
    using Sampler = std::function<std::optional<LayerKeyframe>(double progress)>;

    TrackSubdivider(Sampler sampler, Rect box, std::vector<LayerKeyframe>& track);

    // Fills the track from progress 0 to 1; false when a sample failed or the track
    // reached its keyframe limit.
    bool run();
    void subdivide(double a, LayerKeyframe const& ka, double b, LayerKeyframe const& kb, std::uint32_t depth);
    bool stopped() const { return m_stop; }

private:
    void append(LayerKeyframe const& keyframe);

    Sampler m_sampler;
    std::array<std::array<float, 2>, 4> m_corners {};
    std::vector<LayerKeyframe>& m_track;
    bool m_stop { false };
};

// Leaves out the inner keyframes of every run of equal keyframes (matrix and opacity,
// exactly), the run's last keyframe taking the offset of the one left out.
std::vector<LayerKeyframe> merge_keyframe_runs(std::vector<LayerKeyframe> const& track);

// The transform and opacity of a node at a point of its animation window, as one keyframe.
class TransformTrackSampler {
public:
    // `origin` is the layer box's top-left corner plus the node's transform origin.
    TransformTrackSampler(animations::AnimationStore& store, std::int64_t node, TrackTiming timing, Rect box,
        std::array<float, 2> origin);

    std::optional<LayerKeyframe> sample(double progress) const;
    // The sampled, subdivided and merged track; none when a sample failed or the limit
    // was reached.
    std::optional<std::vector<LayerKeyframe>> build_track() const;

private:
    animations::AnimationStore& m_store;
    std::int64_t m_node;
    TrackTiming m_timing;
    Rect m_box;
    std::array<float, 2> m_origin;
};

// The image's left edge (document coordinates) that a background-position text puts it at,
// or none when the text cannot be shown as a horizontal slide of the painted image.
std::optional<float> resolve_background_position_x(std::string_view text, Rect area, Rect box);
// One position component as an offset within `room`.
std::optional<float> resolve_background_position_component(std::string_view component, float room);

// Bakes a background-position animation into a horizontal track of the painted image
// `box` within the positioning area; false when it cannot be baked.
bool bake_background_position_track(animations::AnimationStore& store, std::int64_t node, TrackTiming timing, Rect area,
    Rect box, std::string const& fallback, std::vector<LayerKeyframe>& track);

// The previous track of a node, when it still describes the same animation of the same box.
struct ReusedTrack {
    std::vector<LayerKeyframe> track;
    double start { 0 };
    double duration { 0 };
    bool repeats { false };
    std::uint64_t sequence { 0 };
};

}
