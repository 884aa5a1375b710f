/*
 * Turns animations into tracks of keyframes that follow them by straight lines. A sampler gives
 * the keyframe at a progress from 0 to 1; TrackSubdivider calls it, splits the spans where a line
 * is too far off and appends to the caller's vector, and merge_keyframe_runs thins the result.
 * Transforms and opacity go through TransformTrackSampler, background positions through
 * bake_background_position_track, which expresses them as a sideways shift. One sample that cannot
 * be read gives up the whole track.
 */
#include "renderer/layer_tracks.h"

#include <algorithm>
#include <cmath>

#include "animations/node_sampling.h"
#include "css/lengths.h"
#include "css/transform.h"
#include "cstd/number_conversions.h"

namespace renderer {

namespace {

// An eighth halved nine times is a span of 1/4096; at that depth the end keyframe is taken
// whatever the error.
constexpr std::uint32_t max_depth = 9;
// A curve that does not settle runs into this limit: two eighths split to full depth make 1 + 512
// + 512 = 1025 keyframes, one too many.
constexpr std::size_t max_keyframes = 1024;
constexpr double corner_tolerance = 0.05;
constexpr double opacity_tolerance = 0.002;
// The end of a repeating track is sampled just before it wraps to the next iteration.
constexpr double repeating_end = 0.999999;

LayerKeyframe from_affine(css::CssAffine const& m) { return { m.a, m.b, m.c, m.d, m.e, m.f, 0, 1 }; }

std::array<float, 2> map_point(LayerKeyframe const& k, std::array<float, 2> p)
{
    return { k.a * p[0] + k.c * p[1] + k.e, k.b * p[0] + k.d * p[1] + k.f };
}

// Offsets are left out of the comparison, since the keyframes of a run differ in them.
bool same_values(LayerKeyframe const& x, LayerKeyframe const& y)
{
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e && x.f == y.f && x.opacity == y.opacity;
}

double track_time(TrackTiming const& timing, double progress)
{
    // At its exact end a repeating animation already shows the start of the next iteration, which
    // would make the track jump back. For 0 to 100 px in one second the last sample is 99.9999 px
    // and not 0.
    if (timing.repeats && progress >= 1.0) {
        progress = repeating_end;
    }
    return progress * timing.duration + timing.start;
}

}

bool is_layer_property(std::string_view name)
{
    return name == "transform" || name == "translate" || name == "rotate" || name == "scale" || name == "opacity";
}

LayerKeyframe multiply(LayerKeyframe const& p, LayerKeyframe const& q)
{
    LayerKeyframe r = p;
    r.a = p.a * q.a + p.c * q.b;
    r.b = p.b * q.a + p.d * q.b;
    r.c = p.a * q.c + p.c * q.d;
    r.d = p.b * q.c + p.d * q.d;
    // Q's translation passes through P's matrix, so order matters: scale by 2 times translation by
    // 10 gives e = 20, the reverse gives e = 10.
    r.e = p.a * q.e + p.c * q.f + p.e;
    r.f = p.b * q.e + p.d * q.f + p.f;
    return r;
}

LayerKeyframe translation(float x, float y)
{
    LayerKeyframe k;
    k.e = x;
    k.f = y;
    return k;
}

// Four corners are enough for the error test: the difference of two affine maps is affine, so its
// length over the box is greatest at a corner. The track is held by reference and has to outlive
// the subdivider.
TrackSubdivider::TrackSubdivider(Sampler sampler, Rect box, std::vector<LayerKeyframe>& track)
    : m_sampler(std::move(sampler))
    , m_corners { { { box.x, box.y }, { box.x + box.width, box.y }, { box.x, box.y + box.height },
          { box.x + box.width, box.y + box.height } } }
    , m_track(track)
{
}

// On false the vector still holds the keyframes appended so far, so a caller has to discard it.
bool TrackSubdivider::run()
{
    m_track.clear();
    m_stop = false;
    auto first = m_sampler(0.0);
    if (!first) {
        return false;
    }
    first->offset = 0;
    // The first keyframe goes in here because subdivide() appends the end of a span and takes its
    // start as already present.
    m_track.push_back(*first);
    LayerKeyframe previous = *first;
    for (int i = 1; i <= 8; ++i) {
        double const p = i * 0.125;
        auto next = m_sampler(p);
        if (!next) {
            return false;
        }
        // Samplers leave the offset to the subdivider. Multiples of 0.125 and their halves down to
        // the depth limit are exact in a float, so the last keyframe lies at exactly 1.
        next->offset = static_cast<float>(p);
        subdivide((i - 1) * 0.125, previous, p, *next, 0);
        previous = *next;
        if (m_stop) {
            return false;
        }
    }
    return true;
}

void TrackSubdivider::append(LayerKeyframe const& keyframe)
{
    // The 1024th keyframe still fits; the 1025th is pushed too, but sets the flag that makes run()
    // fail.
    bool const full = m_track.size() >= max_keyframes;
    m_track.push_back(keyframe);
    if (full) {
        m_stop = true;
    }
}

void TrackSubdivider::subdivide(
    double a, LayerKeyframe const& ka, double b, LayerKeyframe const& kb, std::uint32_t depth)
{
    if (m_stop) {
        return;
    }
    double const m = (a + b) * 0.5;
    auto mid = m_sampler(m);
    if (!mid) {
        m_stop = true;
        return;
    }
    mid->offset = static_cast<float>(m);
    // The depth is looked at after the midpoint was sampled, so an unreadable value ends the track
    // even at the deepest level.
    if (depth >= max_depth) {
        append(kb);
        return;
    }
    double corner_error = 0;
    for (auto const& corner : m_corners) {
        auto const pm = map_point(*mid, corner);
        auto const pa = map_point(ka, corner);
        auto const pb = map_point(kb, corner);
        // The line's value at the midpoint is the mean of its ends. A corner moving from x = 0 to
        // 10 and sampled at 5.04 is 0.04 off and passes; at 5.06 the span is split.
        double const dx = static_cast<double>(pm[0]) - (static_cast<double>(pa[0]) + pb[0]) * 0.5;
        double const dy = static_cast<double>(pm[1]) - (static_cast<double>(pa[1]) + pb[1]) * 0.5;
        double const distance = std::hypot(dx, dy);
        // A NaN distance makes the error NaN, which no tolerance accepts.
        corner_error = std::isnan(distance) || std::isnan(corner_error) ? NAN : std::max(corner_error, distance);
    }
    double const opacity_error
        = std::fabs(static_cast<double>(mid->opacity) - (static_cast<double>(ka.opacity) + kb.opacity) * 0.5);
    if (corner_error <= corner_tolerance && opacity_error <= opacity_tolerance) {
        append(kb);
        return;
    }
    LayerKeyframe const middle = *mid;
    // The left half goes first to keep the offsets rising, and it ends by appending `middle`,
    // which the right half expects in the track.
    subdivide(a, ka, m, middle, depth + 1);
    subdivide(m, middle, b, kb, depth + 1);
}

std::vector<LayerKeyframe> merge_keyframe_runs(std::vector<LayerKeyframe> const& track)
{
    std::vector<LayerKeyframe> merged;
    merged.reserve(track.size());
    for (std::size_t i = 0; i < track.size(); ++i) {
        auto const& keyframe = track[i];
        bool const last = i + 1 == track.size();
        // A keyframe is absorbed when the two before it equal it. Nine equal ones in steps of
        // 0.125 become 0, 0.875 and 1: the second moves on from 0.125 to 0.875, and the last is
        // added regardless.
        if (!last && merged.size() >= 2 && same_values(merged.back(), keyframe)
            && same_values(merged[merged.size() - 2], keyframe)) {
            merged.back().offset = keyframe.offset;
            continue;
        }
        merged.push_back(keyframe);
    }
    return merged;
}

TransformTrackSampler::TransformTrackSampler(
    animations::AnimationStore& store, std::int64_t node, TrackTiming timing, Rect box, std::array<float, 2> origin)
    : m_store(store)
    , m_node(node)
    , m_timing(timing)
    , m_box(box)
    , m_origin(origin)
{
}

std::optional<LayerKeyframe> TransformTrackSampler::sample(double progress) const
{
    auto const values = animations::sample_node_animations(m_store, m_node, track_time(m_timing, progress));
    std::string texts[5];
    static constexpr std::string_view names[5] = { "translate", "rotate", "scale", "transform", "opacity" };
    for (int i = 0; i < 5; ++i) {
        // Searching from the back lets the last entry of a name win.
        auto const found = std::find_if(
            values.rbegin(), values.rend(), [&](animations::AnimatedProperty const& p) { return p.name == names[i]; });
        if (found != values.rend()) {
            texts[i] = found->value;
        } else {
            texts[i] = animations::animated_value_owned(m_store, m_node, names[i]);
        }
    }
    auto const t = css::css_parse_translate(texts[0], m_box.width, m_box.height);
    auto const r = css::css_parse_rotate(texts[1]);
    auto const s = css::css_parse_scale(texts[2]);
    auto const m = css::css_parse_transform(texts[3], m_box.width, m_box.height);
    auto const opacity = css::css_parse_opacity(texts[4]);
    if (!t.ok || !r.ok || !s.ok || !m.ok || !opacity) {
        return std::nullopt;
    }
    // CSS fixes this order of translate, rotate, scale and transform; the rightmost matrix reaches
    // a point first.
    auto const l = multiply(multiply(multiply(from_affine(t), from_affine(r)), from_affine(s)), from_affine(m));
    // The origin is moved to zero and back around the transform. Turning 90 degrees about (50, 25)
    // takes (0, 0) to (-50, -25), then (25, -50), then (75, -25).
    auto result = multiply(multiply(translation(m_origin[0], m_origin[1]), l), translation(-m_origin[0], -m_origin[1]));
    result.offset = 0;
    // multiply() passes on the translation's opacity of 1, so the node's own is put in last.
    result.opacity = *opacity;
    return result;
}

std::optional<std::vector<LayerKeyframe>> TransformTrackSampler::build_track() const
{
    std::vector<LayerKeyframe> track;
    TrackSubdivider subdivider([this](double p) { return sample(p); }, m_box, track);
    if (!subdivider.run()) {
        return std::nullopt;
    }
    return merge_keyframe_runs(track);
}

std::optional<float> resolve_background_position_component(std::string_view component, float room)
{
    if (component == "top" || component == "left") {
        return 0.0f;
    }
    if (component == "right" || component == "bottom") {
        // The room is negative for an image larger than its area: 300 in 200 gives -100, which
        // still lines up the right edges.
        return room;
    }
    if (component == "center") {
        return room * 0.5f;
    }
    if (auto const nul = component.find('\0'); nul != std::string_view::npos) {
        component = component.substr(0, nul);
    }
    auto const number = cstd::cstd_atof(component);
    if (number.consumed == 0) {
        return std::nullopt;
    }
    auto const unit = component.substr(number.consumed);
    if (unit == "%") {
        return room * number.value / 100.0f;
    }
    if (unit == "px") {
        return number.value;
    }
    // Zero is the one number that may stand without a unit; a bare 5 is refused.
    if (unit.empty() && number.value == 0) {
        return 0.0f;
    }
    return std::nullopt;
}

std::optional<float> resolve_background_position_x(std::string_view text, Rect area, Rect box)
{
    std::vector<std::string_view> components;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        auto const end = std::min(text.find(' ', i), text.size());
        components.push_back(text.substr(i, end - i));
        i = end;
    }
    if (components.empty() || components.size() > 2) {
        return std::nullopt;
    }
    auto const x = resolve_background_position_component(components[0], area.width - box.width);
    if (!x) {
        return std::nullopt;
    }
    if (components.size() == 2) {
        auto const y = resolve_background_position_component(components[1], area.height - box.height);
        // The track slides sideways, so a vertical component must leave the image where it was
        // painted, to within half a pixel. The negated test refuses NaN too.
        if (!y || !(std::fabs(area.y + *y - box.y) <= 0.5f)) {
            return std::nullopt;
        }
    }
    return area.x + *x;
}

bool bake_background_position_track(animations::AnimationStore& store, std::int64_t node, TrackTiming timing, Rect area,
    Rect box, std::string const& fallback, std::vector<LayerKeyframe>& track)
{
    auto sampler = [&](double progress) -> std::optional<LayerKeyframe> {
        auto const values = animations::sample_node_animations(store, node, track_time(timing, progress));
        auto const found = std::find_if(values.rbegin(), values.rend(), [](animations::AnimatedProperty const& p) {
            return p.name == "background-position" || p.name == "background-position-x";
        });
        std::string_view text = fallback.empty() ? std::string_view("0% 0%") : std::string_view(fallback);
        if (found != values.rend()) {
            // The view refers to `values`, which lives until the sampler returns.
            text = found->value;
        }
        auto const x = resolve_background_position_x(text, area, box);
        if (!x) {
            return std::nullopt;
        }
        // The image is already painted at box.x, so the keyframe holds the distance from there:
        // wanted at 150 and painted at 100 gives 50.
        return translation(*x - box.x, 0);
    };
    TrackSubdivider subdivider(sampler, box, track);
    if (!subdivider.run()) {
        return false;
    }
    track = merge_keyframe_runs(track);
    return true;
}

}
