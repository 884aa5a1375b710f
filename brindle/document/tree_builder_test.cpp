#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::document {
namespace {

using namespace element;
using testing::Engine;

std::string repeat(std::string_view text, std::size_t count)
{
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// The most element ancestors any record of the tree has.
std::size_t deepest(Document const& document)
{
    std::size_t most = 0;
    for (ElementId id = 0; id < document.elements.size(); ++id) {
        if (!is_html_kind(document.elements[id].kind)) {
            continue;
        }
        std::size_t depth = 0;
        for (auto up = document.elements[id].parent; up; up = document.elements[*up].parent) {
            ++depth;
        }
        most = std::max(most, depth);
    }
    return most;
}

TEST(TreeBuilder, limits_cut_deep_chains_and_wide_sibling_lists)
{
    {
        // html, body and 200 nested divs: nothing with 128 or more element ancestors.
        Engine engine;
        auto document = engine.build("<!doctype html><html><body>" + repeat("<div>", 200));
        EXPECT_EQ(deepest(*document), 127u);
        EXPECT_EQ(engine.container.reports, std::vector<std::string> { "depth" });
        EXPECT_EQ(document->limit_reached, 1);
    }
    {
        // 25000 siblings: the first 20000 elements in document order (html, head and body
        // among them) are built, and every further element node reached is refused.
        Engine engine;
        auto document = engine.build("<!doctype html><html><body>" + repeat("<p></p>", 25000));
        std::size_t made = std::count_if(document->elements.begin(), document->elements.end(),
            [](ElementRecord const& record) { return is_html_kind(record.kind); });
        EXPECT_EQ(made, 20000u);
        EXPECT_EQ(engine.container.reports.size(), 25003u - 20000u);
        EXPECT_EQ(engine.container.reports.front(), "elements");
        EXPECT_EQ(document->built_elements, 20000);
    }
    {
        // A million-deep nest: the parser stops at its own limit, the tree at 128 levels, and
        // every later pass (sheets, hints, refresh, the dump) walks it without trouble.
        Engine engine;
        std::string html
            = "<style>div { color: red } div:hover::before { content: 'x' }</style>" + repeat("<div>", 1000000);
        auto document = engine.build(html, "div { display: block }");
        EXPECT_EQ(document->limit_reached, 1);
        EXPECT_LE(deepest(*document), 127u);
        ASSERT_FALSE(engine.container.reports.empty());
        EXPECT_EQ(engine.container.reports.front(), "elements");
        EXPECT_FALSE(engine.dump(*document).empty());
        EXPECT_FALSE(document->refresh_styles(engine.context, *document->root, [](RedrawBox const&) {}));
    }
}

TEST(TreeBuilder, records_follow_the_parser_nodes)
{
    Engine engine;
    auto document = engine.build("<!doctype html><html><head><script>a < b && c</script></head>"
                                 "<body><template><p>never</p></template><MyTag Data-X=1>two words</MyTag>"
                                 "<!--note--><p>x</p></body></html>");
    auto& names = *engine.context.names;
    std::size_t templates = 0;
    ElementId script = 0;
    ElementId generic = 0;
    for (ElementId id = 0; id < document->elements.size(); ++id) {
        auto const& record = document->elements[id];
        if (record.kind == kind_script) {
            script = id;
        }
        if (record.kind == kind_generic && record.tag == names.intern("mytag")) {
            generic = id;
        }
        if (is_html_kind(record.kind) && record.tag == string_id::builtin_id("template")) {
            ++templates;
        }
    }
    // A script keeps its text whole; the text record stays in the arena unattached.
    EXPECT_EQ(document->elements[script].text, "a < b && c");
    EXPECT_EQ(templates, 0u);
    // An unknown tag takes its lower-cased name from the source, without its attribute.
    ASSERT_NE(generic, 0u);
    EXPECT_EQ(document->elements[generic].element_fields().attributes.at("data-x"), "1");
    std::vector<std::pair<std::uint8_t, std::string>> pieces;
    for (ElementId child : document->elements[generic].children) {
        pieces.emplace_back(document->elements[child].kind, document->elements[child].text);
    }
    std::vector<std::pair<std::uint8_t, std::string>> expected { { kind_text, "two" }, { kind_space, " " },
        { kind_text, "words" } };
    EXPECT_EQ(pieces, expected);
    // Comments are records of their own; white space between elements becomes one space
    // record per byte.
    EXPECT_NE(engine.dump(*document).find("comment \"note\""), std::string::npos);
    auto space = engine.build("<!doctype html><html><head></head>   <body></body></html>");
    std::size_t spaces = std::count_if(space->elements.begin(), space->elements.end(),
        [](ElementRecord const& record) { return record.kind == kind_space; });
    EXPECT_EQ(spaces, 3u);
}

TEST(TreeBuilder, the_hole_index_maps_attribute_values_and_text_runs)
{
    struct Case {
        std::string html;
        bool ready;
        std::vector<std::string> holes;
    };
    std::vector<Case> cases {
        { "<!doctype html><html><body><img src=\"a.png\"><p>x</p></body></html>", true, { "a.png", "x" } },
        // An unquoted src cannot be mapped: the whole index is off.
        { "<!doctype html><html><body><img src=a.png><p>x</p></body></html>", false, {} },
        // An unquoted class only loses its own hole.
        { "<!doctype html><html><body><p class=a style='color:red'>x</p></body></html>", true, { "color:red", "x" } },
        // An SVG attribute named in an attribute selector is no hole.
        { "<!doctype html><html><head><style>[width] {}</style></head><body><svg><rect width='5' x='1'/></svg>"
          "</body></html>",
            true, { "1" } },
        // A text run at the end of the source has no "<" after it.
        { "<!doctype html><html><body><p>x</p>tail", false, {} },
    };
    for (Case const& c : cases) {
        Engine engine;
        auto document = engine.build(c.html);
        EXPECT_EQ(document->holes_ready, c.ready ? 1 : 0) << c.html;
        if (!c.ready) {
            continue;
        }
        std::vector<std::string> holes;
        for (TemplateHole const& hole : document->template_holes) {
            holes.push_back(hole.span_text);
        }
        EXPECT_EQ(holes, c.holes) << c.html;
        ASSERT_EQ(document->literal_pieces.size(), document->template_holes.size() + 1);
        // Pieces and holes put together give the source back.
        std::string joined = document->literal_pieces[0];
        for (std::size_t i = 0; i < document->template_holes.size(); ++i) {
            joined += document->template_holes[i].span_text + document->literal_pieces[i + 1];
        }
        EXPECT_EQ(joined, c.html);
    }
    Engine engine;
    auto document = engine.build("<!doctype html><html><body><img src=\"a.png\"></body></html>");
    ASSERT_EQ(document->template_holes.size(), 1u);
    TemplateHole const& hole = document->template_holes[0];
    EXPECT_EQ(hole.is_src, 1);
    EXPECT_EQ(hole.quote, '"');
    ASSERT_TRUE(hole.element);
    EXPECT_EQ(document->elements[*hole.element].kind, kind_image);
    EXPECT_EQ(document->node_holes.size(), 1u);
}

}
}
