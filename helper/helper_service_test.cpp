/*
 * Tests the helper service from its shared defaults up to a whole connection. The first two tests
 * look at the interned names and at how renderers share the context that holds them; the last runs
 * the service on a stream with nothing in it, over a platform that gives fixed answers.
 */
#include <memory>

#include <gtest/gtest.h>

#include "document/testing/fake_messenger.h"
#include "helper/helper_service.h"
#include "helper/renderer_factory.h"
#include "helper/widget_renderer.h"
#include "widget-sandbox/stream/testing/memory_stream.h"

namespace {

class FixedPlatform final : public widget_sandbox::service_api::PlatformServices {
public:
    double thread_cpu_seconds() override { return 0; }
    int32_t time_zone_offset(int64_t) override { return 0; }
    // Leaves the buffer as it was, so results do not vary between runs.
    void random(std::span<uint8_t>) override { }
    double steady_seconds() override { return 1; }
};

}

TEST(HelperService, interns_the_layout_engines_names_with_their_fixed_ids)
{
    auto defaults = helper::make_layout_defaults();
    struct Case {
        std::string_view name;
        uint32_t id;
    };
    Case const cases[] = { { "a", 0 }, { "background-color", 147 }, { "hover", 145 }, { "", 381 }, { "*", 382 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t id = 0;
        // Must be an assert: `id` starts at 0, which is also the number expected for "a", so a
        // failed lookup would otherwise pass for that name.
        ASSERT_TRUE(defaults->names->find(c.name, id));
        EXPECT_EQ(id, c.id);
    }
    // Ids run from 0 to 382, so "*" is the last entry and the table holds 383.
    EXPECT_EQ(defaults->names->size(), 383u);
}

// The defaults are the layout engine's shared context: every renderer the builder makes over
// them shares their table, caches and options, and its cursor tracker builds on them; a
// builder given none shares one context of its own between its renderers.
TEST(HelperService, every_renderer_builds_on_the_layout_defaults_it_is_handed)
{
    auto const defaults = helper::make_layout_defaults();
    EXPECT_EQ(defaults->options, brindle::document::EngineOptions::defaults());
    ASSERT_NE(defaults->style_cache, nullptr);
    auto builder = helper::product_renderer_builder();
    // Builds a renderer, reads which context it uses and lets the renderer go. A renderer of
    // another type gives null, which fails the comparisons below.
    auto const shared_of = [&builder](std::shared_ptr<helper::LayoutDefaults const> const& given) {
        auto made = builder(given, { 200, 1, false }, document::testing::FakeMessenger::make().second);
        auto const* widget = dynamic_cast<helper::WidgetRenderer const*>(made.get());
        return widget ? widget->layout_defaults_for_testing() : nullptr;
    };
    EXPECT_EQ(shared_of(defaults), defaults);
    EXPECT_EQ(shared_of(defaults), defaults);
    // Holding this reference keeps the context alive, so the equality below cannot come from a new
    // one at the same address.
    auto const own = shared_of(nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, defaults);
    EXPECT_EQ(shared_of(nullptr), own);
}

TEST(HelperService, an_empty_pipe_ends_with_an_empty_text)
{
    auto pipe = std::make_shared<widget_sandbox::stream::testing::MemoryStream>();
    EXPECT_EQ(
        helper::start_helper_service(pipe, "7004007", nullptr, std::make_shared<FixedPlatform>(), std::nullopt), "");
    // With no input the service must also stay silent, not just end without an error.
    EXPECT_EQ(pipe->output(), "");
}
