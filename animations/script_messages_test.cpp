/*
 * Drives apply_animation_message with JSON text and inspects the AnimationStore it leaves behind.
 * entry builds the text of one animation, apply_entries wraps such texts into an "anim" message,
 * and parse turns that into the JsonValue the store receives. Script animations land in
 * script_animations under their id, while entries with a "css" member land in playback_overrides
 * under target and key. Several tests keep one store over many messages, so their steps depend on
 * the state the earlier ones left. The last test calls get_time_member and number_to_id directly.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "animations/script_messages.h"
#include "widget-sandbox/json/json_reader.h"

namespace animations {
namespace {

using widget_sandbox::json::JsonValue;

// Bad JSON records a non-fatal failure and yields a default JsonValue, so the test runs on and the
// printed text shows which literal was malformed.
JsonValue parse(std::string_view text)
{
    auto value = widget_sandbox::json::json_parse_text(text, 64, widget_sandbox::json::LoneSurrogates::Replace);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : JsonValue {};
}

// `entries` is the inside of a JSON array: one object, or several joined by commas. The text is
// pasted in unescaped, so a stray comma shows up as a parse failure.
void apply_entries(AnimationStore& store, std::string const& entries, double offset = 0)
{
    apply_animation_message(store, parse(R"({"type":"anim","anims":[)" + entries + "]}"), offset);
}

// An animation entry of id 7 with `timing` members, `extra` entry members and `keyframes`.
std::string entry(std::string_view timing, std::string_view extra = R"("startTime":0)",
    std::string_view keyframes = R"([{"offset":0,"values":{"opacity":"0"}},{"offset":1,"values":{"opacity":"1"}}])")
{
    // An `extra` argument replaces the default startTime, so callers must name a startTime or
    // holdTime again where the entry needs one. It must not be empty, as the commas on both sides
    // of it would then meet and break the JSON.
    return std::string(R"({"id":7,"target":3,"timing":{)") + std::string(timing) + "}," + std::string(extra)
        + R"(,"keyframes":)" + std::string(keyframes) + "}";
}

// An invalid entry does more than get ignored: it removes the animation already stored under its
// id.
TEST(ScriptMessages, AnimationEntriesValidOrRemoved)
{
    struct Case {
        std::string entry;
        bool stored;
    };
    // Limits are tried on both sides, such as a duration of 86400000 kept and 86400001 refused. A
    // wrong JSON type is not treated alike everywhere: a number for fill, easing or composite and
    // a string for iterationStart still give a stored animation, while a string for iterations or
    // endDelay does not. A string with an unknown word, such as "sideways", is refused.
    Case const cases[] = {
        { entry(R"("duration":1000)"), true },
        { entry(R"("duration":86400000)"), true },
        { entry(R"("duration":86400001)"), false },
        { entry(R"("duration":null,"delay":-500)"), true },
        { entry(R"("duration":-1)"), false },
        { entry(R"("endDelay":"1s")"), false },
        { entry(R"("iterations":null)"), true },
        { entry(R"("iterations":"2")"), false },
        { entry(R"("iterations":-1)"), false },
        { entry(R"("iterations":1000000001)"), false },
        { entry(R"("iterationStart":"x")"), true },
        { entry(R"("iterationStart":-1)"), false },
        { entry(R"("fill":"auto")"), true },
        { entry(R"("fill":3)"), true },
        { entry(R"("fill":"sideways")"), false },
        { entry(R"("direction":"Normal")"), false },
        { entry(R"j("easing":"cubic-bezier(1.2, 0, 0, 1)")j"), false },
        { entry(R"j("easing":"steps(1, jump-none)")j"), false },
        { entry(R"j("easing":"steps(2, jump-none)")j"), true },
        { entry(R"("easing":5)"), true },
        { entry(R"("easing":"")"), false },
        { entry(R"("easing":"bounce")"), false },
        { entry("", R"("startTime":0)", R"([{"offset":0},{"offset":0.5},{"offset":0.5},{"offset":1}])"), true },
        { entry("", R"("startTime":0)", R"([{"offset":0.5},{"offset":0.25}])"), false },
        { entry("", R"("startTime":0)", R"([{"values":{}}])"), false },
        { entry("", R"("startTime":0)", R"([{"offset":1.5}])"), false },
        { entry("", R"("startTime":0)", R"([{"offset":-0.1}])"), false },
        { entry("", R"("startTime":0)", R"([{"offset":0,"composite":"blend"}])"), false },
        { entry("", R"("startTime":0)", R"([{"offset":0,"composite":3}])"), true },
        { entry("", R"("startTime":0)", R"([5])"), false },
        { entry("", R"("startTime":0)", "{}"), false },
        { entry(""), true },
        { entry("", R"("holdTime":5)"), true },
        { entry("", R"("holdTime":1e13)"), false },
        { entry("", R"("playbackRate":0)"), false },
        { entry("", R"("startTime":0,"playbackRate":-1000)"), true },
        { entry("", R"("startTime":0,"playbackRate":1001)"), false },
        { entry("", R"("startTime":0,"composite":"add","iterationComposite":"accumulate")"), true },
        { entry("", R"("startTime":0,"iterationComposite":"add")"), false },
        { R"({"id":7,"remove":false,"keyframes":[],"startTime":0})", false },
    };
    // Each case starts from a store that already holds a valid id 7, so an expected false proves a
    // removal and not merely that nothing was added.
    for (auto const& c : cases) {
        AnimationStore store;
        apply_entries(store, entry(""));
        ASSERT_TRUE(store.script_animations.contains(7));
        apply_entries(store, c.entry);
        EXPECT_EQ(store.script_animations.contains(7), c.stored) << c.entry;
    }
}

// The first half follows one entry with every kind of conversion in it; the second half varies
// only the keyframes to see how they are classified.
TEST(ScriptMessages, FieldsOfAnAnimation)
{
    AnimationStore store;
    apply_entries(store,
        entry(
            R"("duration":1000,"delay":-500,"iterations":null,"fill":"auto","direction":"alternate","easing":"EASE-IN")",
            R"("startTime":100,"holdTime":50,"playbackRate":2)",
            R"j([{"offset":0,"values":{"b":"1","a":"2","n":3}},{"offset":1,"easing":"steps(2)","values":{"c":"3","a":"4"}}])j"),
        900);
    auto const& animation = store.script_animations.at(7);
    EXPECT_EQ(animation.target, 3);
    // The message offset is added to the start time: 100 + 900 = 1000. The hold time below stays
    // 50, as it is a position within the animation and not a moment on the clock.
    EXPECT_EQ(animation.start, 1000);
    EXPECT_EQ(animation.hold, 50);
    EXPECT_EQ(animation.delay, -500);
    // A null iteration count means endless, which JSON has no number for.
    EXPECT_TRUE(std::isinf(animation.iterations));
    // The stored fill is already resolved: "auto" becomes "none".
    EXPECT_EQ(animation.fill, "none");
    // The easing parser lowercases its text, so "EASE-IN" is stored in lower case.
    EXPECT_EQ(animation.easing.text, "ease-in");
    // The names are the union over both keyframes, sorted and without repeats: "a" occurs in both
    // but is listed once. "n" is missing because its value is a number, not a string.
    EXPECT_EQ(animation.properties, (std::vector<std::string> { "a", "b", "c" }));
    ASSERT_EQ(animation.keyframes.size(), 2u);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Values are sorted by property name, so "a" comes first although the message gave "b" first.
    EXPECT_EQ(animation.keyframes[0].values, (Pairs { { "a", "2" }, { "b", "1" } }));
    EXPECT_EQ(animation.keyframes[1].easing.kind, TimingFunctionKind::Steps);
    EXPECT_EQ(animation.paint_class, 2);

    struct Paint {
        std::string_view keyframes;
        uint8_t paint_class;
        bool backdrop;
    };
    // Class 2 for boxShadow takes keyframes at both 0 and 1 and shadows without a third length. A
    // last keyframe at 0.5, a lone one at 0.5, or a 3px third length each give class 1. In the
    // last row "offset" is an ordinary property name, since it stands inside "values".
    Paint const paints[] = {
        { R"([{"offset":0,"values":{"opacity":"0"}}])", 1, false },
        { R"j([{"offset":0,"values":{"backdropFilter":"blur(1px)"}}])j", 1, true },
        { R"([{"offset":0,"values":{"boxShadow":"1px 1px red"}},{"offset":1,"values":{"boxShadow":"2px 2px red"}}])", 2,
            false },
        { R"([{"offset":0,"values":{"boxShadow":"1px 1px red"}},{"offset":0.5,"values":{"boxShadow":"2px 2px red"}}])",
            1, false },
        { R"([{"offset":0.5,"values":{"boxShadow":"1px 1px red"}}])", 1, false },
        { R"([{"offset":0,"values":{"boxShadow":"1px 1px 3px red"}},{"offset":1,"values":{"boxShadow":"2px 2px red"}}])",
            1, false },
        { R"([{"offset":0,"values":{"color":"red","offset":"1"}}])", 2, false },
    };
    for (auto const& p : paints) {
        AnimationStore classified;
        apply_entries(classified, entry("", R"("startTime":0)", p.keyframes));
        ASSERT_TRUE(classified.script_animations.contains(7)) << p.keyframes;
        EXPECT_EQ(classified.script_animations.at(7).paint_class, p.paint_class) << p.keyframes;
        EXPECT_EQ(classified.script_animations.at(7).paints_backdrop, p.backdrop) << p.keyframes;
    }
}

TEST(ScriptMessages, RemovalAndLimits)
{
    // This store is carried through the first half: it must be empty again before the 1100 entries
    // arrive, or the expected count would include leftovers.
    AnimationStore store;
    apply_entries(store, entry(""));
    apply_entries(store, R"({"id":7,"remove":true})");
    EXPECT_TRUE(store.script_animations.empty());
    apply_entries(store, entry(""));
    apply_entries(store, R"({"id":7,"remove":false})");
    EXPECT_TRUE(store.script_animations.empty()) << "no target: invalid, so removed";

    std::string many;
    // Ids run from 0 to 1099, so 0 to 1023 fill the store and 1024 is the first one turned away.
    for (int i = 0; i < 1100; ++i) {
        many += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i)
            + R"(,"target":1,"startTime":0,"keyframes":[]})";
    }
    apply_entries(store, many);
    EXPECT_EQ(store.script_animations.size(), 1024u);
    EXPECT_FALSE(store.script_animations.contains(1024));
    apply_entries(store, R"({"id":5,"target":9,"startTime":0,"keyframes":[]})");
    EXPECT_EQ(store.script_animations.at(5).target, 9) << "an existing id is still replaced";

    // Only the first 4096 entries count; ids saturate.
    AnimationStore entries;
    std::string skipped;
    // These entries store nothing but still use up the entry limit, so the valid entry after them
    // is number 4097 and is never applied. Each text ends in a comma so that the last entry can
    // follow directly.
    for (int i = 0; i < 4096; ++i) {
        skipped += R"({"id":"x"},)";
    }
    apply_entries(entries, skipped + R"({"id":1,"target":1,"startTime":0,"keyframes":[]})");
    EXPECT_TRUE(entries.script_animations.empty());
    // An id of 1e20 saturates at 2147483647 and a target of -1e20 at -2147483648, while -3.9 is
    // cut towards zero to -3.
    apply_entries(entries,
        R"({"id":1e20,"target":-1e20,"startTime":0,"keyframes":[]},{"id":-3.9,"target":1,"holdTime":0,"keyframes":[]})");
    EXPECT_EQ(entries.script_animations.at(2147483647).target, -2147483648LL);
    EXPECT_TRUE(entries.script_animations.contains(-3));

    // Keyframe and value counts.
    std::string keyframes = "[";
    // Repeated offsets are allowed, so 65 keyframes all at 1 can only be refused for their number.
    for (int i = 0; i < 65; ++i) {
        keyframes += (i ? "," : "") + std::string(R"({"offset":1})");
    }
    AnimationStore counted;
    apply_entries(counted, entry("", R"("startTime":0)", keyframes + "]"));
    EXPECT_TRUE(counted.script_animations.empty());
    std::string values = R"([{"offset":0,"values":{)";
    // The names p0 to p64 are distinct, so the 65 values cannot shrink by merging repeats.
    for (int i = 0; i < 65; ++i) {
        values += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\":\"1\"";
    }
    apply_entries(counted, entry("", R"("startTime":0)", values + "}}]"));
    EXPECT_TRUE(counted.script_animations.empty());
}

// A control is stored under its target node and a key made of kind, colon and name, such as
// "animation:spin".
TEST(ScriptMessages, ControlEntries)
{
    AnimationStore store;
    // The comma is added only when `extra` has text, so an entry without further members stays
    // valid JSON.
    auto const control = [](std::string_view css, std::string_view extra) {
        return std::string(R"({"id":0,"target":3,"css":)") + std::string(css) + (extra.empty() ? "" : ",")
            + std::string(extra) + "}";
    };
    std::string const spin = R"({"kind":"animation","name":"spin","origin":1500})";
    apply_entries(store, control(spin, R"("playbackRate":2)"));
    EXPECT_TRUE(store.playback_overrides.empty()) << "a rate alone does nothing";
    apply_entries(store, control(spin, R"("startTime":500,"playbackRate":2)"), 1500);
    // This reference points into the store and dies when the "spin" control is removed further
    // down, so it may only be used before that.
    auto const& stored = store.playback_overrides.at(3).at("animation:spin");
    EXPECT_TRUE(stored.has_start);
    // Controls keep thousandths of the message values, unlike script animations: (500 + 1500) /
    // 1000 = 2. The origin is scaled but not shifted by the offset: 1500 / 1000 = 1.5.
    EXPECT_EQ(stored.start, 2);
    EXPECT_EQ(stored.origin, 1.5);
    EXPECT_EQ(stored.playback_rate, 2);
    // Cancelling is enough to store a control, even with neither a start nor a hold time.
    apply_entries(store, control(R"({"kind":"transition","name":"opacity","origin":0})", R"("cancelled":true)"));
    EXPECT_TRUE(store.playback_overrides.at(3).at("transition:opacity").cancelled);
    EXPECT_FALSE(store.playback_overrides.at(3).at("transition:opacity").has_start);
    // Four refusals follow: a kind in the wrong case, a missing origin, a playback rate out of
    // range and an empty css object. Node 3 must still hold just its two earlier controls
    // afterwards.
    apply_entries(store, control(R"({"kind":"Animation","name":"x","origin":0})", R"("holdTime":1)"));
    apply_entries(store, control(R"({"kind":"animation","name":"x"})", R"("holdTime":1)"));
    apply_entries(
        store, control(R"({"kind":"animation","name":"x","origin":0})", R"("holdTime":1,"playbackRate":1e4)"));
    apply_entries(store, control("{}", R"("holdTime":1)"));
    EXPECT_EQ(store.playback_overrides.at(3).size(), 2u);
    // Removal finds the control by the same css object. Once the second and last control goes, the
    // node itself must go too, as an empty map per node would count towards the node limit.
    apply_entries(store, control(spin, R"("remove":true)"));
    apply_entries(store, control(R"({"kind":"transition","name":"opacity","origin":0})", R"("remove":true)"));
    EXPECT_TRUE(store.playback_overrides.empty());

    std::string nodes;
    // Each entry names a new node, so this meets the limit on nodes: 1030 are sent and 1024 kept.
    for (int i = 0; i < 1030; ++i) {
        nodes += (i ? "," : "") + std::string(R"({"id":0,"target":)") + std::to_string(i) + R"(,"css":)" + spin
            + R"(,"holdTime":1})";
    }
    apply_entries(store, nodes);
    EXPECT_EQ(store.playback_overrides.size(), 1024u);
}

TEST(ScriptMessages, TimeMembersAndIds)
{
    struct Case {
        std::string_view object;
        bool ok;
        double value;
    };
    // A missing member, a null and a root that is no object all read as a valid 0, whereas a wrong
    // type or a value past 86400000 either way fails with 0. Of two members with the same name the
    // first one counts.
    Case const cases[] = {
        { R"({})", true, 0 },
        { R"({"t":null})", true, 0 },
        { R"({"t":-86400000})", true, -86400000 },
        { R"({"t":86400000.5})", false, 0 },
        { R"({"t":true})", false, 0 },
        { R"({"t":"1"})", false, 0 },
        { R"({"t":[]})", false, 0 },
        { R"({"t":1,"t":2})", true, 1 },
        { R"([1])", true, 0 },
    };
    for (auto const& c : cases) {
        auto const time = get_time_member(parse(c.object), "t");
        EXPECT_EQ(time.ok, c.ok) << c.object;
        EXPECT_EQ(time.value, c.value) << c.object;
    }
    // NaN has no integer value and maps to 0. Fractions are cut towards zero, so 2147483646.9
    // stays one below the upper limit instead of rounding up to it.
    EXPECT_EQ(number_to_id(std::nan("")), 0);
    EXPECT_EQ(number_to_id(-2.5), -2);
    EXPECT_EQ(number_to_id(2147483646.9), 2147483646);
    EXPECT_EQ(number_to_id(-1e300), -2147483648LL);
}

}
}
