#include <string>

#include <gtest/gtest.h>

#include "animations/document_sync.h"
#include "animations/script_messages.h"
#include "css/value_text.h"
#include "widget-sandbox/json/json_reader.h"

namespace animations {
namespace {

std::optional<double> seconds_only(std::string_view text)
{
    auto const t = css::css_trim_view(text);
    return t.ends_with('s') ? css::css_parse_number(t.substr(0, t.size() - 1)) : std::nullopt;
}

// A document of a few nodes, recording what the synchronisation asks and gives.
class DocumentDouble : public AnimationDocument {
public:
    bool suspended { false };
    bool frozen { false };
    bool dark { false };
    std::vector<std::string> styles;
    std::set<int64_t> nodes { 1, 2 };
    NodeDeclarations declared;
    uint64_t stamp { 1 };
    CompositorModes modes;
    std::set<std::string, std::less<>> listened;
    std::vector<widget_sandbox::json::JsonValue> outgoing;
    std::vector<AnimationPatch> patches;
    int rewrites { 0 };
    int layer_updates { 0 };
    int paint_checks { 0 };
    std::vector<std::vector<std::string>> queries;
    std::function<void()> on_patch;

    bool is_suspended() const override { return suspended; }
    bool is_frozen() const override { return frozen; }
    bool is_dark() const override { return dark; }
    std::vector<std::string> style_texts() const override { return styles; }
    std::string rewrite_media_queries(std::string_view text, bool) const override
    {
        ++const_cast<DocumentDouble*>(this)->rewrites;
        return std::string(text);
    }
    bool has_node(int64_t node) const override { return nodes.contains(node); }
    Declarations collect_node_declarations(std::vector<std::string_view> const& properties,
        std::vector<std::string_view> const& triggers, std::vector<int64_t> const& only) override
    {
        queries.emplace_back(properties.begin(), properties.end());
        if (triggers.empty()) {
            NodeDeclarations restricted;
            for (auto const node : only) {
                if (auto const it = declared.find(node); it != declared.end()) {
                    for (auto const property : properties) {
                        if (auto const value = it->second.find(property); value != it->second.end()) {
                            restricted[node].emplace(value->first, value->second);
                        }
                    }
                }
            }
            return { restricted, stamp + 100 };
        }
        return { declared, stamp };
    }
    CompositorModes update_layers(double) override
    {
        ++layer_updates;
        return modes;
    }
    std::set<std::string, std::less<>> const& listened_events() const override { return listened; }
    std::vector<widget_sandbox::json::JsonValue>& outgoing_messages() override { return outgoing; }
    void apply_patch(AnimationPatch patch) override
    {
        patches.push_back(std::move(patch));
        if (on_patch) {
            on_patch();
        }
    }
    void check_paint_limits() override { ++paint_checks; }
};

TEST(DocumentSync, KeyframesFollowTheStyleSignature)
{
    AnimationStore store(seconds_only);
    AnimationSyncState state;
    double clock = 0;
    state.time_source = [&] { return clock; };
    DocumentDouble document;
    sync_node_animations(store, state, document);
    EXPECT_EQ(state.style_signature, "l");
    EXPECT_EQ(document.patches.size(), 1u);
    EXPECT_EQ(document.paint_checks, 1);

    document.styles
        = { "@keyframes a { to { opacity: 0 } }", "@keyframes a { to { opacity: light-dark(0.25, 0.75) } }" };
    sync_node_animations(store, state, document);
    EXPECT_EQ(document.rewrites, 2);
    EXPECT_EQ(store.keyframes.at("a").value_at(store.keyframes.at("a").by_property.at("opacity")[0]), "0.25");
    sync_node_animations(store, state, document);
    EXPECT_EQ(document.rewrites, 2) << "same signature: no rebuild";
    store.paint_class_cache["a"] = 1;
    document.dark = true;
    sync_node_animations(store, state, document);
    EXPECT_EQ(document.rewrites, 4);
    EXPECT_EQ(store.keyframes.at("a").value_at(store.keyframes.at("a").by_property.at("opacity")[0]), "0.75");
    EXPECT_TRUE(store.paint_class_cache.empty());
    EXPECT_EQ(state.style_signature, "d" + document.styles[0] + '\x01' + document.styles[1] + '\x01');

    document.suspended = true;
    sync_node_animations(store, state, document);
    EXPECT_EQ(document.patches.size(), 4u) << "a suspended document is not synchronised";
}

TEST(DocumentSync, DeclarationsAnimateAndPatch)
{
    AnimationStore store(seconds_only);
    AnimationSyncState state;
    double clock = 1000;
    state.time_source = [&] { return clock; };
    DocumentDouble document;
    document.styles = { "@keyframes fade { from { opacity: 0 } to { opacity: 1 } }" };
    document.declared[1] = { { "animation", "fade 2s linear" } };
    sync_node_animations(store, state, document);
    ASSERT_EQ(store.css_animations.at(1).size(), 1u);
    EXPECT_EQ(store.css_animations.at(1)[0].start, 1);
    ASSERT_EQ(document.outgoing.size(), 1u);
    EXPECT_EQ(document.outgoing[0].get("ev")->get("type")->as_string(), "animationstart");
    EXPECT_EQ(document.patches.back().at(1).at(0).value, "0");

    clock = 2000;
    store.css_animations.at(1)[0].paused_total = 0.5;
    sync_node_animations(store, state, document);
    EXPECT_EQ(store.css_animations.at(1)[0].paused_total, 0.5) << "same stamp: the update step is skipped";
    EXPECT_EQ(document.patches.back().at(1).at(0).value, "0.25");

    // A frozen document's events are dropped.
    document.frozen = true;
    document.stamp = 2;
    document.declared[2] = { { "animation", "fade 1s" } };
    sync_node_animations(store, state, document);
    EXPECT_EQ(document.outgoing.size(), 1u);
    EXPECT_TRUE(store.pending_events.empty());
}

TEST(DocumentSync, ScriptAnimationsAndNesting)
{
    AnimationStore store(seconds_only);
    AnimationSyncState state;
    double clock = 0;
    state.time_source = [&] { return clock; };
    DocumentDouble document;
    document.declared[1] = { { "transition", "all 1s" } };
    document.declared[2] = { { "width", "5px" }, { "animation-name", "x" } };
    auto message = widget_sandbox::json::json_parse_text(
        R"({"anims":[{"id":1,"target":2,"startTime":0,"timing":{"duration":1000},"keyframes":[{"offset":0,"composite":"add","values":{"width":"1px"}},{"offset":1,"values":{"width":"3px"}}]},{"id":2,"target":9,"startTime":0,"keyframes":[]}]})",
        64, widget_sandbox::json::LoneSurrogates::Replace);
    apply_animation_message(store, *message, 0);
    ASSERT_EQ(store.script_animations.size(), 2u);

    // A nested synchronisation from within the patch step returns at once.
    int nested_patches = 0;
    document.on_patch = [&] {
        ++nested_patches;
        sync_node_animations(store, state, document);
    };
    sync_node_animations(store, state, document);
    EXPECT_EQ(nested_patches, 1);
    EXPECT_FALSE(state.syncing);
    EXPECT_FALSE(store.script_animations.contains(2)) << "its node is gone";
    EXPECT_EQ(state.declarations_stamp, 0u);
    ASSERT_EQ(document.queries.size(), 2u);
    EXPECT_EQ(document.queries[1], (std::vector<std::string> { "width" }));
    EXPECT_EQ(store.script_base_values.at(2).at("width"), "5px");
    EXPECT_EQ(store.base_values.at(2).at("width"), "5px");
    EXPECT_EQ(document.patches.back().at(2).at(0).value, "6px") << "underlying 5px, added 1px";
    EXPECT_EQ(synced_properties().size(), 42u);
}

}
}
