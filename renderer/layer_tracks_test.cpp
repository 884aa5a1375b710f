/*
 * Checks track building from single property names up to whole baked tracks. StoreDouble takes
 * @keyframes text and attaches animations to node numbers, and the tests hand its store to the
 * samplers and compare the keyframes that come out. Linear motion is compared with values worked
 * out by hand, while curved transforms and fades go through worst_midpoint_error, which repeats
 * the subdivider's midpoint measurement on the finished track.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "animations/keyframes.h"
#include "animations/node_sampling.h"
#include "renderer/layer_tracks.h"
#include "renderer/testing/animation_store_double.h"

namespace renderer {
namespace {

using testing::StoreDouble;

TEST(LayerTracks, CompositorPropertyNames)
{
    for (std::string_view name : { "transform", "translate", "rotate", "scale", "opacity" }) {
        EXPECT_TRUE(is_layer_property(name)) << name;
    }
    // Names are compared exactly, so another case, a prefix, a longer name and an empty one are
    // refused.
    for (std::string_view name : { "Transform", "-webkit-transform", "transform-origin", "filter", "" }) {
        EXPECT_FALSE(is_layer_property(name)) << name;
    }
}

// The distance of a keyframe's corner from the straight line between its neighbours, as
// the sampler would see it at the midpoint of the two.
double worst_midpoint_error(
    TransformTrackSampler const& sampler, std::vector<LayerKeyframe> const& track, Rect box, double& opacity_error)
{
    double worst = 0;
    // The output is reset here, so a caller can pass the same variable to several calls.
    opacity_error = 0;
    float const corners[4][2] = { { box.x, box.y }, { box.x + box.width, box.y }, { box.x, box.y + box.height },
        { box.x + box.width, box.y + box.height } };
    for (std::size_t i = 1; i < track.size(); ++i) {
        auto const& a = track[i - 1];
        auto const& b = track[i];
        auto const m = sampler.sample((static_cast<double>(a.offset) + b.offset) * 0.5);
        EXPECT_TRUE(m.has_value());
        for (auto const& p : corners) {
            double const mx = m->a * p[0] + m->c * p[1] + m->e;
            double const my = m->b * p[0] + m->d * p[1] + m->f;
            // Both matrices are summed and halved, which gives the point where the straight line
            // would put the corner halfway.
            double const lx = ((a.a + b.a) * p[0] + (a.c + b.c) * p[1] + a.e + b.e) * 0.5;
            double const ly = ((a.b + b.b) * p[0] + (a.d + b.d) * p[1] + a.f + b.f) * 0.5;
            worst = std::max(worst, std::hypot(mx - lx, my - ly));
        }
        opacity_error = std::max(opacity_error, std::fabs(m->opacity - (a.opacity + b.opacity) * 0.5));
    }
    return worst;
}

TEST(LayerTracks, TransformTracksFollowTheCurveWithinTolerance)
{
    StoreDouble store("@keyframes slide { from { translate: 0px } to { translate: 100px } }"
                      "@keyframes spin { from { rotate: 0deg } to { rotate: 720deg } }"
                      "@keyframes fade { from { opacity: 0 } to { opacity: 1 } }");
    store.animate(1, "slide 1s linear forwards");
    store.animate(2, "spin 1s linear forwards");
    store.animate(3, "fade 1s ease forwards");
    // `centre` is the middle of the 200 px square, so the corners turn at a radius of about 141.4
    // px, which decides how finely the spin is divided.
    Rect const box { 10, 20, 200, 200 };
    std::array<float, 2> const centre { 110, 120 };

    // A straight line is exact: every eighth keeps only its end sample.
    TransformTrackSampler slide(store.store, 1, { 0, 1, false }, box, centre);
    auto const straight = slide.build_track();
    ASSERT_TRUE(straight.has_value());
    ASSERT_EQ(straight->size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ((*straight)[i].offset, static_cast<float>(i) * 0.125f);
        // 100 px over eight spans is 12.5 px a step.
        EXPECT_NEAR((*straight)[i].e, static_cast<float>(i) * 12.5f, 1e-3);
        EXPECT_FLOAT_EQ((*straight)[i].a, 1);
    }

    // A quarter turn an eighth is subdivided until every corner is within 0.05 px.
    TransformTrackSampler spin(store.store, 2, { 0, 1, false }, box, centre);
    auto const turning = spin.build_track();
    ASSERT_TRUE(turning.has_value());
    // Halving a 90-degree eighth five times leaves 2.8 degrees, where a corner is about 0.043 px
    // off the line; four halvings would leave 0.17 px. That makes 8 times 32 spans, so 257
    // keyframes, between the two bounds.
    EXPECT_GT(turning->size(), 9u * 8);
    EXPECT_LT(turning->size(), 1024u);
    double opacity_error = 0;
    EXPECT_LE(worst_midpoint_error(spin, *turning, box, opacity_error), 0.05 + 1e-3);

    // An eased fade gains midpoints where it bends by more than 0.002.
    TransformTrackSampler fade(store.store, 3, { 0, 1, false }, box, centre);
    auto const fading = fade.build_track();
    ASSERT_TRUE(fading.has_value());
    // Nine keyframes would mean that no eighth was split.
    EXPECT_GT(fading->size(), 9u);
    // The returned corner error is dropped; the call is made for its opacity output.
    worst_midpoint_error(fade, *fading, box, opacity_error);
    EXPECT_LE(opacity_error, 0.002 + 1e-5);
    EXPECT_NEAR(fading->front().opacity, 0, 1e-6);
    EXPECT_NEAR(fading->back().opacity, 1, 1e-6);
}

TEST(LayerTracks, RepeatingEndsJustBeforeTheWrapAndOpacityMustRead)
{
    StoreDouble store("@keyframes slide { from { translate: 0px } to { translate: 100px } }");
    store.animate(1, "slide 1s linear infinite");
    Rect const box { 0, 0, 10, 10 };
    TransformTrackSampler repeating(store.store, 1, { 0, 1, true }, box, { 5, 5 });
    auto const end = repeating.sample(1.0);
    ASSERT_TRUE(end.has_value());
    // The sample is taken at 0.999999 of the second, and that share of 100 px is 99.9999. The
    // sampler below, with repeats off, reads the same animation at exactly one second.
    EXPECT_NEAR(end->e, 99.9999, 1e-3);
    TransformTrackSampler once(store.store, 1, { 0, 1, false }, box, { 5, 5 });
    EXPECT_NEAR(once.sample(1.0)->e, 0, 1e-3) << "one second in, the next iteration starts";

    // An opacity with no text at all does not read, so the node has no track.
    store.store.base_values[1]["opacity"] = "";
    EXPECT_FALSE(repeating.sample(0.5).has_value());
    EXPECT_FALSE(repeating.build_track().has_value());
}

TEST(LayerTracks, TransformOriginTurnsAboutTheGivenPoint)
{
    StoreDouble store("");
    store.store.base_values[4]["rotate"] = "90deg";
    // Nothing animates node 4, so the rotation comes from the base values, the path sample() takes
    // for a property without an entry. The origin is the middle of the 100 by 50 box.
    TransformTrackSampler sampler(store.store, 4, { 0, 0, false }, { 0, 0, 100, 50 }, { 50, 25 });
    auto const k = sampler.sample(0);
    ASSERT_TRUE(k.has_value());
    // The top-left corner (0, 0) turns about (50, 25) to (75, -25).
    EXPECT_NEAR(k->a * 0 + k->c * 0 + k->e, 75, 1e-4);
    EXPECT_NEAR(k->b * 0 + k->d * 0 + k->f, -25, 1e-4);
}

TEST(LayerTracks, MergingKeepsTheEndsOfEachRun)
{
    // Default keyframes have equal values, so the nine form a single run and differ in offset
    // alone.
    std::vector<LayerKeyframe> nine(9);
    for (int i = 0; i < 9; ++i) {
        nine[i].offset = static_cast<float>(i) * 0.125f;
    }
    auto const merged = merge_keyframe_runs(nine);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].offset, 0);
    EXPECT_EQ(merged[1].offset, 0.875f);
    EXPECT_EQ(merged[2].offset, 1);

    auto moving = nine;
    // One different keyframe at 0.5 splits the run: 0 to 0.375 keeps its two ends, 0.5 stands
    // alone, and the rest keeps 0.625, 0.875 and the final 1, which is not absorbed.
    moving[4].e = 1;
    auto const kept = merge_keyframe_runs(moving);
    std::vector<float> offsets;
    for (auto const& k : kept) {
        offsets.push_back(k.offset);
    }
    EXPECT_EQ(offsets, (std::vector<float> { 0, 0.375f, 0.5f, 0.625f, 0.875f, 1 }));
}

TEST(LayerTracks, BackgroundPositionComponentsAndTexts)
{
    struct Component {
        std::string_view text;
        std::optional<float> offset;
    };
    // The room is 40 for all of them: 12.5% of it is 5, while -20px is taken as it stands, without
    // clamping. The last text is cut at its NUL before the number is read; its length of 9 is
    // passed because a view made from the bare literal would end at the NUL.
    Component const components[] = {
        { "left", 0.0f },
        { "top", 0.0f },
        { "right", 40.0f },
        { "bottom", 40.0f },
        { "center", 20.0f },
        { "12.5%", 5.0f },
        { "-20px", -20.0f },
        { "0", 0.0f },
        { "5", std::nullopt },
        { "2em", std::nullopt },
        { "Left", std::nullopt },
        { "px", std::nullopt },
        { std::string_view("10px\0junk", 9), 10.0f },
    };
    for (auto const& c : components) {
        EXPECT_EQ(resolve_background_position_component(c.text, 40), c.offset) << c.text;
    }
    EXPECT_EQ(resolve_background_position_component("center", 0), 0.0f);

    // The horizontal room is 200 - 100 = 100, so 50% gives 100 + 50 = 150 and right gives 200. The
    // vertical room is 0, so a percentage leaves y at 50, where the image was painted.
    Rect const area { 100, 50, 200, 80 };
    Rect const box { 100, 50, 100, 80 };
    struct Text {
        std::string_view text;
        std::optional<float> x;
    };
    // 10px would lower the image by 10 px and is refused, while 0.5px is exactly the tolerance and
    // passes. Repeated spaces are skipped, but a tab does not separate components, so the last
    // text is one component with an unknown unit.
    Text const texts[] = {
        { "50%", 150.0f },
        { "  50%   0%  ", 150.0f },
        { "50% 10px", std::nullopt },
        { "50% 0.5px", 150.0f },
        { "right top", 200.0f },
        { "", std::nullopt },
        { "0 0 0", std::nullopt },
        { "50%\t0%", std::nullopt },
    };
    for (auto const& t : texts) {
        EXPECT_EQ(resolve_background_position_x(t.text, area, box), t.x) << t.text;
    }
}

TEST(LayerTracks, BackgroundPositionTracksBake)
{
    StoreDouble store("@keyframes slide { from { background-position: 0% 0% } to { background-position: 100% 0% } }"
                      "@keyframes rise { from { background-position: 0% 0% } to { background-position: 0% 100% } }"
                      "@keyframes eased { from { background-position: 0% 0% } to { background-position: 100% 0% } }");
    store.animate(1, "slide 1s linear forwards");
    store.animate(2, "rise 1s linear");
    store.animate(3, "eased 1s ease-in-out forwards");
    // The room is 300 - 100 = 200 px across and 40 - 20 = 20 px down.
    Rect const area { 0, 0, 300, 40 };
    Rect const box { 0, 0, 100, 20 };
    std::vector<LayerKeyframe> track;
    ASSERT_TRUE(bake_background_position_track(store.store, 1, { 0, 1, false }, area, box, "", track));
    ASSERT_EQ(track.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(track[i].offset, static_cast<float>(i) * 0.125f);
        // 200 px over eight spans is 25 px a step.
        EXPECT_NEAR(track[i].e, static_cast<float>(i) * 25.0f, 1e-3);
        EXPECT_EQ(track[i].f, 0);
        EXPECT_EQ(track[i].opacity, 1);
    }
    // At progress 0.125 the image would sit 12.5% of 20 = 2.5 px lower, beyond the half pixel, so
    // the second sample ends the bake. The keyframe left in `track` is cleared by the next call.
    EXPECT_FALSE(bake_background_position_track(store.store, 2, { 0, 1, false }, area, box, "", track))
        << "a vertical slide cannot be shown";
    ASSERT_TRUE(bake_background_position_track(store.store, 3, { 0, 1, false }, area, box, "", track));
    // The range is that of the first animation, but easing bends the motion by more than 0.05 px
    // within an eighth, so spans are split.
    EXPECT_GT(track.size(), 9u);
    // A node with nothing animated holds its fallback: nine equal samples merge to three.
    ASSERT_TRUE(bake_background_position_track(store.store, 9, { 0, 1, false }, area, box, "", track));
    EXPECT_EQ(track.size(), 3u);
    // The component parser knows % and px but not em, so the first sample already fails.
    EXPECT_FALSE(bake_background_position_track(store.store, 9, { 0, 1, false }, area, box, "1em", track));
}

}
}
