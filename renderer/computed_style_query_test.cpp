/*
 * Checks the computed-style query on a body with one padded div, built through shadow operations.
 * It asks once before sync_document, when there is no document to answer from, and again after it.
 */
#include <string>

#include <gtest/gtest.h>

#include "document/testing/fake_messenger.h"
#include "renderer/computed_style_query.h"
#include "renderer/document_engine.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace renderer {
namespace {

TEST(ComputedStyleQuery, AnswersForShadowNodes)
{
    auto [messenger, client] = document::testing::FakeMessenger::make();
    DocumentEngine engine(client, brindle::document::make_shared_engine_context(),
        "html, body, div { display: block } body { margin: 0 }");
    engine.viewport_width = 200;
    engine.container().set_platform_width(200, 1);
    shadow::ShadowDocument shadow(5);
    shadow::testing::RecordingHost host;
    // No document yet: nothing to answer.
    EXPECT_TRUE(element_computed_style(engine, 7, "", {}).as_object().empty());
    shadow::testing::apply(shadow, host,
        R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":7,"tag":"div","attrs":[["style","padding:0 5px"]]},)"
        R"({"op":"ins","id":7,"parent":1}])");
    engine.sync_document(shadow, host, true);

    // The 200 px viewport less 5 px padding on each side leaves a width of 190px. The filter comes
    // from the animated values alone, as no style here declares one.
    auto const answer = element_computed_style(engine, 7, "", { { "filter", "blur(2px)" } });
    ASSERT_EQ(answer.as_object().size(), 122u);
    EXPECT_EQ(answer.get("width")->as_string(), "190px");
    EXPECT_EQ(answer.get("filter")->as_string(), "blur(2px)");
    EXPECT_EQ(element_computed_style(engine, 7, "::marker", {}).as_object().size(), 2u);
    // Node 8 was never created, and -7 must not reach node 7 by losing its sign.
    for (std::int64_t node : { std::int64_t(8), std::int64_t(-7), std::int64_t(0) }) {
        EXPECT_TRUE(element_computed_style(engine, node, "", {}).as_object().empty()) << node;
    }
}

}
}
