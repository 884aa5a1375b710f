#include <string>

#include <gtest/gtest.h>

#include "brindle/document/document.h"
#include "document/layout_run.h"
#include "document/testing/fake_messenger.h"
#include "document/widget_container.h"

namespace document {
namespace {

using testing::FakeMessenger;

constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline }";

struct Page {
    explicit Page(std::string_view html)
        : shared(brindle::document::make_shared_engine_context())
    {
        auto [m, c] = FakeMessenger::make();
        messenger = m;
        container = std::make_unique<WidgetContainer>(c);
        container->set_platform_width(200, 1);
        container->viewport_height = 300;
        context = std::make_unique<brindle::document::EngineContext>(*shared, *container);
        built = brindle::document::Document::from_html(html, master, *context);
        layout_context
            = std::make_unique<brindle::layout::LayoutContext>(brindle::layout::LayoutContext { *container });
    }
    LayoutRunResult run(float width = 200)
    {
        return layout_run(*built, *container, *layout_context, state, width, 300);
    }

    std::shared_ptr<FakeMessenger> messenger;
    std::unique_ptr<WidgetContainer> container;
    std::shared_ptr<brindle::document::SharedEngineContext const> shared;
    std::unique_ptr<brindle::document::EngineContext> context;
    std::unique_ptr<brindle::document::Document> built;
    std::unique_ptr<brindle::layout::LayoutContext> layout_context;
    LayoutRunState state;
};

TEST(LayoutRun, ShownTextsAreMeasuredInOneBatch)
{
    Page page("<body style='margin:0;font:10px serif'><p>one two three</p><p style='display:none'>hidden words"
              "</p><p>one more</p></body>");
    auto result = page.run();
    EXPECT_FALSE(result.limit_hit);
    EXPECT_EQ(page.messenger->batch_requests, 1u);
    // one, two, three, more and the space: the hidden words are not asked.
    EXPECT_EQ(page.messenger->batched_texts, 5u);
    EXPECT_EQ(page.messenger->width_requests, 0u);
    // A second layout at another width finds every width cached.
    page.built->render.layout_epoch += 1;
    page.run(30);
    EXPECT_EQ(page.messenger->batch_requests, 1u);
    EXPECT_EQ(page.messenger->width_requests, 0u);
    EXPECT_EQ(page.state.layout_count, 2u);
}

// A family list of ten thousand names is one font description: it asks the messenger for as
// many platform fonts as a list of one name does.
TEST(LayoutRun, TenThousandFamiliesInOneListAreOneFont)
{
    std::string list;
    for (int i = 0; i < 10000; ++i) {
        list += (i ? ",f" : "f") + std::to_string(i);
    }
    std::size_t fonts[2] {};
    for (int i = 0; i < 2; ++i) {
        Page page("<body style='margin:0;font:10px serif'><p style='font-family:" + (i ? list : "f0")
            + "'>x</p><p>y</p></body>");
        auto const result = page.run();
        EXPECT_FALSE(result.limit_hit);
        fonts[i] = page.messenger->font_requests;
        EXPECT_EQ(page.container->font_state_for_testing().font_registry.size(), fonts[i]);
    }
    EXPECT_EQ(fonts[1], fonts[0]);
    EXPECT_LE(fonts[1], max_registered_fonts);
}

TEST(LayoutRun, BoxLimitStopsTheLayoutAndStays)
{
    // Nested flex boxes measure their content at every level: the layout calls double per
    // level and pass 100000 + 50 per element long before the 24th.
    std::string html = "<body>";
    for (int i = 0; i < 24; ++i) {
        html += "<div style='display:flex'><div style='flex:1'>";
    }
    html += "x";
    Page page(html);
    auto result = page.run();
    ASSERT_TRUE(result.limit_hit);
    std::uint64_t const limit = 100000 + 50 * page.built->elements.size();
    EXPECT_EQ(result.box_count, limit + 1);
    EXPECT_EQ(layout_limit_detail(result.box_count),
        "layout limit: more than " + std::to_string(limit) + " boxes in one layout");
    // The document stays marked: later runs lay nothing out.
    auto again = page.run();
    EXPECT_TRUE(again.limit_hit);
}

}
}
