#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "document/testing/fake_messenger.h"
#include "renderer/renderer.h"
#include "widget-sandbox/json/json_reader.h"

namespace renderer::testing {

// A host message or an expected value from its JSON text; a test fails on a text that does
// not parse.
inline widget_sandbox::json::JsonValue parse(std::string_view text)
{
    auto value = widget_sandbox::json::json_parse_text(text, 128, widget_sandbox::json::LoneSurrogates::Replace);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : widget_sandbox::json::JsonValue();
}

// A widget's renderer over the fake messenger, 200 px wide and at most 400 px high, styled
// on `master`, on a clock the test moves.
struct TestWidget {
    explicit TestWidget(std::string_view master)
        : messenger_link(document::testing::FakeMessenger::make())
        , messenger(*messenger_link.first)
        , renderer(messenger_link.second, brindle::document::make_shared_engine_context(), std::string(master), 9)
    {
        renderer.engine.clock_override = [this] { return now_ms; };
        renderer.engine.viewport_width = 200;
        renderer.engine.maximum_height = 400;
        renderer.engine.container().set_platform_width(200, 1);
    }
    TestWidget(TestWidget const&) = delete;
    TestWidget& operator=(TestWidget const&) = delete;

    double now_ms { 10000 };
    std::pair<std::shared_ptr<document::testing::FakeMessenger>, std::shared_ptr<widget_sandbox::remote::RemoteClient>>
        messenger_link;
    // What the widget's messenger answers and was asked.
    document::testing::FakeMessenger& messenger;
    Renderer renderer;
};

}
