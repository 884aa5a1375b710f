#include <memory>

#include <gtest/gtest.h>

#include "helper/helper_service.h"
#include "widget-sandbox/stream/testing/memory_stream.h"

namespace {

class FixedPlatform final : public widget_sandbox::service_api::PlatformServices {
public:
    double thread_cpu_seconds() override { return 0; }
    int32_t time_zone_offset(int64_t) override { return 0; }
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
        ASSERT_TRUE(defaults->names->find(c.name, id));
        EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(defaults->names->size(), 383u);
}

TEST(HelperService, an_empty_pipe_ends_with_an_empty_text)
{
    auto pipe = std::make_shared<widget_sandbox::stream::testing::MemoryStream>();
    EXPECT_EQ(
        helper::start_helper_service(pipe, "7004007", nullptr, std::make_shared<FixedPlatform>(), std::nullopt), "");
    EXPECT_EQ(pipe->output(), "");
}
