#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "computed_style/element_style.h"

namespace computed_style {
namespace {

// A recording container that reports a 400 by 300 screen.
class ScreenContainer : public brindle::document::testing::RecordingContainer {
public:
    void get_media_features(brindle::media_query::MediaFeatures& features) override
    {
        features.width = 400;
        features.height = 300;
    }
};

struct LaidOut {
    ScreenContainer container;
    std::shared_ptr<brindle::document::SharedEngineContext const> shared {
        brindle::document::make_shared_engine_context()
    };
    brindle::document::EngineContext context { *shared, container };
    brindle::layout::testing::FixedMetricContainer metrics;
    std::unique_ptr<brindle::document::Document> document;

    explicit LaidOut(std::string_view html)
        : document(brindle::document::Document::from_html(html, "html, body, div, p { display: block }", context))
    {
        brindle::layout::LayoutContext layout { metrics };
        brindle::layout::layout_document(*document, layout, 400, 300);
    }
    uint32_t by_id(std::string_view id)
    {
        for (uint32_t i = 0; i < document->elements.size(); ++i) {
            auto const& attributes = document->elements[i].element_fields().attributes;
            auto found = attributes.find("id");
            if (found != attributes.end() && found->second == id) {
                return i;
            }
        }
        ADD_FAILURE() << "no element " << id;
        return 0;
    }
    std::string cs(std::string_view id, std::string_view member, std::string_view pseudo = {})
    {
        SnapshotSource const source { *document, *context.names, &container };
        auto const answer = element_computed_style(source, by_id(id), pseudo, {});
        auto const* value = answer.get(member);
        return value ? value->as_string() : "<missing " + std::string(member) + ">";
    }
};

TEST(ElementComputedStyle, UsedValuesOfTheLayoutBox)
{
    LaidOut page(R"html(<body style="margin:0; font-size:20px">
        <div id=content style="width:100px; padding:0 10px; border:1px solid; margin:0 auto">x</div>
        <div id=border style="width:100px; padding:0 10px; border:1px solid; box-sizing:border-box">x</div>
        <div id=auto style="padding:2px 3px">x</div>
        <div id=vw style="margin-left:10vw; margin-top:2rem; transform-origin:50% 50%; width:200px; height:100px"></div>
        <span id=inline style="width:50px">x</span>
        <p id=p style="display:none">q</p>
        <div id=pseudo><style>#pseudo::before{content:"ab"; display:block; width:30px; padding-left:4px}</style></div>
        </body>)html");
    struct Case {
        char const* id;
        char const* member;
        char const* expected;
    };
    Case const cases[] = {
        // Content-box: the content width; margin auto reports the used margin.
        { "content", "width", "100px" },
        { "content", "margin", "0px 139px" },
        { "content", "padding", "0px 10px" },
        { "content", "height", "20px" },
        // Border-box: padding and border added once to the content box.
        { "border", "width", "100px" },
        { "border", "height", "22px" },
        { "auto", "width", "394px" },
        { "auto", "padding", "2px 3px" },
        // Viewport and root units in pixels against the reported screen and the root font.
        { "vw", "margin-left", "40px" },
        { "vw", "margin-top", "32px" },
        { "vw", "transform-origin", "100px 50px" },
        { "inline", "width", "auto" },
        { "inline", "height", "auto" },
        // No layout box: the computed values.
        { "p", "width", "auto" },
        { "p", "margin-top", "0px" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(page.cs(c.id, c.member), c.expected) << c.id << " " << c.member;
    }
    EXPECT_EQ(page.cs("pseudo", "width", "::before"), "30px");
    EXPECT_EQ(page.cs("pseudo", "padding-left", "::before"), "4px");
    EXPECT_EQ(page.cs("pseudo", "content", "::before"), "\"ab\"");
    EXPECT_EQ(page.cs("pseudo", "content", "::after"), "none");
}

// Insets of positioned boxes read their used values; alignment, gaps and flex-basis left
// undeclared read their CSS initial values whatever the layout engine lays out with;
// min-width and min-height "auto" read 0px outside flex and grid items.
TEST(ElementComputedStyle, ResolvedInsetsInitialValuesAndMinimumSizes)
{
    LaidOut page(R"html(<body style="margin:0">
        <div id=frame style="position:relative; top:5px; height:200px; border:2px solid; padding:3px">
          <div id=abs style="position:absolute; left:10px; top:20px; width:50px; height:30px; margin:1px 4px"></div>
          <div id=half style="position:absolute; right:10%; bottom:0; width:40px; height:10px"></div>
        </div>
        <div id=fixed style="position:fixed; left:7px; width:100px; height:50px"></div>
        <div id=sticky style="position:sticky; top:1px"></div>
        <div id=flex style="display:flex; justify-content:center; gap:0px; align-items:flex-start">
          <div id=item style="flex:1 1 20px"></div><div id=plain></div>
        </div>
        <div id=block></div>
        </body>)html");
    struct Case {
        char const* id;
        char const* member;
        char const* expected;
    };
    Case const cases[] = {
        // Relative: an auto inset is its opposite's negation, or 0.
        { "frame", "top", "5px" },
        { "frame", "bottom", "-5px" },
        { "frame", "left", "0px" },
        { "frame", "right", "0px" },
        // Absolute: distances of the margin box from the frame's padding box (396 by 206;
        // margin box 58 by 32 at 10, 20).
        { "abs", "left", "10px" },
        { "abs", "top", "20px" },
        { "abs", "right", "328px" },
        { "abs", "bottom", "154px" },
        // A declared percentage stays as declared.
        { "half", "right", "10%" },
        { "half", "left", "316.4px" },
        // Fixed: against the 400 by 300 viewport, from its static place below the frame.
        { "fixed", "right", "293px" },
        { "fixed", "top", "210px" },
        { "fixed", "bottom", "40px" },
        // Sticky insets stay as declared.
        { "sticky", "top", "1px" },
        { "sticky", "bottom", "auto" },
        // Declared values stay; undeclared ones read their initial values.
        { "flex", "justify-content", "center" },
        { "flex", "align-items", "flex-start" },
        { "flex", "row-gap", "0px" },
        { "block", "justify-content", "normal" },
        { "block", "align-items", "normal" },
        { "block", "row-gap", "normal" },
        { "block", "gap", "normal" },
        { "block", "flex-basis", "auto" },
        { "item", "flex-basis", "20px" },
        { "plain", "flex-basis", "auto" },
        // Minimum sizes: "auto" on flex items, 0px elsewhere (the flex container included).
        { "item", "min-width", "auto" },
        { "plain", "min-height", "auto" },
        { "flex", "min-width", "0px" },
        { "block", "min-height", "0px" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(page.cs(c.id, c.member), c.expected) << c.id << " " << c.member;
    }
}

}
}
