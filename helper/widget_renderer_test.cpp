#include <string>

#include <gtest/gtest.h>

#include "brindle/document/document.h"
#include "document/testing/fake_messenger.h"
#include "helper/widget_renderer.h"

namespace helper {
namespace {

// The canvas fonts' exhaustion report leaves for the messenger once, and the messenger's
// refill gives the budgets back.
TEST(WidgetRenderer, TheCanvasFontReportReachesTheMessengerAndARefillEndsIt)
{
    auto [messenger, client] = document::testing::FakeMessenger::make();
    WidgetRenderer widget(
        { 200, 1, false }, client, brindle::document::make_shared_engine_context(), "html, body { display: block }", 3);
    auto& provider = *widget.renderer_for_testing().fonts;
    auto const& sent = messenger->sent;
    auto const reports = [&sent] { return std::count(sent.begin(), sent.end(), std::string("\xFF\x45", 2)); };
    canvas::FontMetrics metrics;
    for (int i = 1; i <= 64; ++i) {
        EXPECT_NE(provider.measure(std::to_string(i) + "px Ahem", metrics), 0u) << i;
    }
    EXPECT_EQ(reports(), 0);
    EXPECT_EQ(provider.measure("65px Ahem", metrics), 0u);
    EXPECT_EQ(provider.measure("66px Ahem", metrics), 0u);
    EXPECT_EQ(reports(), 1);
    widget.refill_fonts();
    EXPECT_NE(provider.measure("65px Ahem", metrics), 0u);
    EXPECT_EQ(reports(), 1);
}

}
}
