#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/testing/fake_messenger.h"
#include "renderer/canvas_text_host.h"
#include "renderer/font_metrics_provider.h"

namespace renderer {
namespace {

// Both callbacks write to the lists through this, so the object must stay where it is while they
// can run. link is declared before provider because members are initialized in order and the
// provider takes the link.
struct Messenger {
    std::vector<std::string> requests;
    std::vector<std::string> reports;
    std::shared_ptr<ReportLink> link = std::make_shared<ReportLink>();
    FontMetricsProvider provider { [this](std::string_view family, double size, std::int32_t weight, std::uint8_t style,
                                       canvas::FontMetrics& metrics) -> std::uint32_t {
                                      // Recorded before the check for a missing font, so a refused
                                      // request is counted too.
                                      requests.push_back(std::string(family) + " " + std::to_string(int(size)) + " "
                                          + std::to_string(weight) + " " + std::to_string(style));
                                      if (family == "missing") {
                                          return 0;
                                      }
                                      metrics.values[0] = 3;
                                      metrics.values[1] = 1;
                                      metrics.values[2] = 7;
                                      // The count serves as the id: the first request gives 1, so
                                      // a font that is found never has id 0.
                                      return static_cast<std::uint32_t>(requests.size());
                                  },
        link };
    Messenger()
    {
        link->sink = [this](std::string_view bytes) { reports.emplace_back(bytes); };
    }
    std::uint32_t measure(std::string_view font)
    {
        canvas::FontMetrics metrics;
        return provider.measure(font, metrics);
    }
};

TEST(FontMetricsProvider, CachesMeasuresOnceAndDerivesEmValues)
{
    Messenger m;
    canvas::FontMetrics metrics;
    EXPECT_EQ(m.provider.measure("italic bold 16px serif", metrics), 1u);
    EXPECT_EQ(metrics.values[5], 12) << "em ascent of ascent 3, descent 1 at 16 px";
    EXPECT_EQ(metrics.values[6], 4);
    EXPECT_EQ(metrics.values[2], 7) << "passed through";
    EXPECT_EQ(m.provider.measure("italic bold 16px serif", metrics), 1u);
    EXPECT_EQ(m.requests, (std::vector<std::string> { "serif 16 700 1" }));
    // No such font: 0 now and later, asked once, no report.
    EXPECT_EQ(m.measure("12px missing"), 0u);
    EXPECT_EQ(m.measure("12px missing"), 0u);
    EXPECT_EQ(m.requests.size(), 2u);
    EXPECT_TRUE(m.reports.empty());
}

TEST(FontMetricsProvider, LimitsAndTheOneReport)
{
    Messenger m;
    // The 5 bytes in front and 507 letters make exactly 512, the longest text accepted. It also
    // spends the first parse.
    std::string const longest = "10px " + std::string(507, 'a');
    EXPECT_NE(m.measure(longest), 0u) << "512 bytes are parsed";
    EXPECT_TRUE(m.reports.empty());
    // One byte more is refused and causes the report, so the budget that runs out later adds no
    // second one.
    EXPECT_EQ(m.measure(longest + "b"), 0u);
    EXPECT_EQ(m.reports, (std::vector<std::string> { std::string("\xFF\x45", 2) }));
    // The parse budget: 64 new texts in all; cached texts still answer after it is spent.
    for (int i = 1; i < 64; ++i) {
        // These 63 texts and the longest one make 64 parses, so the next new text finds the budget
        // spent.
        EXPECT_NE(m.measure(std::to_string(i) + "px f"), 0u) << i;
    }
    EXPECT_EQ(m.measure("99px f"), 0u);
    EXPECT_EQ(m.reports.size(), 1u) << "a provider reports once";
    EXPECT_NE(m.measure("63px f"), 0u);
    m.provider.refill();
    EXPECT_NE(m.measure("99px f"), 0u);
}

TEST(FontMetricsProvider, SixtyFifthTextEmptiesTheCache)
{
    Messenger m;
    for (int i = 1; i <= 64; ++i) {
        m.measure(std::to_string(i) + "px f");
    }
    // The 64 texts used up the budgets. A refill restores them without touching the cached
    // entries.
    m.provider.refill();
    m.measure("1px f");
    EXPECT_EQ(m.requests.size(), 64u) << "64 texts stay cached";
    // This text finds the cache full, empties it and makes request 65. Asking for 1px f again is
    // then request 66.
    m.measure("65px f");
    m.provider.refill();
    m.measure("1px f");
    EXPECT_EQ(m.requests.size(), 66u) << "the 65th emptied the cache";
}

TEST(CanvasTextHost, FontsAndWidthsFromTheMessenger)
{
    auto [messenger, client] = document::testing::FakeMessenger::make();
    auto provider = std::make_shared<FontMetricsProvider>(remote_font_request(client), std::make_shared<ReportLink>());
    CanvasTextHost host(client, provider);
    canvas::FontMetrics metrics;
    std::uint32_t const font = host.create_font("bold 20px Ahem", metrics);
    ASSERT_NE(font, 0u);
    EXPECT_EQ(metrics.ascent(), 16);
    EXPECT_EQ(metrics.descent(), 4);
    // textBaseline top, middle and bottom shift by the line ascent and descent.
    EXPECT_EQ(metrics.line_ascent(), 16);
    EXPECT_EQ(metrics.line_descent(), 4);
    // Ahem letters are one em wide, so three of them at 20px make 60.
    EXPECT_EQ(host.measure_text(font, "abc"), 60);
    EXPECT_EQ(host.create_font("bold 20px Ahem", metrics), font);
    EXPECT_EQ(messenger->font_requests, 1u);
    // 0 is the id a failed create_font gives, and text measured with it has no width.
    EXPECT_EQ(host.measure_text(0, "abc"), 0);
    messenger->refuse_fonts = true;
    // Needs a text not seen before: the cached one would be answered without asking the messenger.
    EXPECT_EQ(host.create_font("9px Other", metrics), 0u);
    EXPECT_EQ(metrics.ascent(), 0);
}

TEST(CanvasTextHost, FontTrimReleasesOnlyUnheldFontsAndEmptiesThePaintCache)
{
    auto [messenger, client] = document::testing::FakeMessenger::make();
    auto provider = std::make_shared<FontMetricsProvider>(remote_font_request(client), std::make_shared<ReportLink>());
    int trims = 0;
    CanvasTextHost host(client, provider, [&trims] { ++trims; });
    canvas::FontMetrics metrics;
    for (int i = 1; i <= 64; ++i) {
        host.create_font(std::to_string(i) + "px Ahem", metrics);
    }
    // The cache is full but has not been emptied, so no font is waiting for release.
    host.flush_backlog();
    EXPECT_TRUE(messenger->released_fonts.empty()) << "64 fonts survive a trim";
    EXPECT_EQ(trims, 0);
    // Without this refill the 65th text would find no parse budget, get 0 and never empty the
    // cache.
    provider->refill();
    std::uint32_t const kept = host.create_font("65px Ahem", metrics);
    host.flush_backlog();
    EXPECT_EQ(messenger->released_fonts.size(), 64u);
    EXPECT_EQ(std::count(messenger->released_fonts.begin(), messenger->released_fonts.end(), kept), 0)
        << "the font the cache still holds stays";
    EXPECT_EQ(trims, 1);
    // The kept font still measures after the trim: two letters of 65 make 130.
    EXPECT_EQ(host.measure_text(kept, "ab"), 130);
    // The flush before took the dropped ids out of the cache, so this one finds none.
    host.flush_backlog();
    EXPECT_EQ(messenger->released_fonts.size(), 64u) << "nothing is released twice";
}

}
}
