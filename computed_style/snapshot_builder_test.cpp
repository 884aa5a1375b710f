/*
 * Builds small HTML documents with the test engine, snapshots elements by id at depth 0, and
 * checks both the raw snapshot fields and the text that `serialize_computed_style` makes from
 * them. One test covers lengths, z-index, paints, inheritance and pseudo-elements; the other
 * covers a text node.
 */
#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "computed_style/serialize.h"
#include "computed_style/snapshot_builder.h"

namespace computed_style {
namespace {

using brindle::document::testing::Engine;

// Keeps the engine and the document it built alive together. `engine` must be declared first,
// because the constructor uses it to initialise `document`.
struct Built {
    Engine engine;
    std::unique_ptr<brindle::document::Document> document;

    explicit Built(std::string_view html)
        : document(engine.build(html))
    {
    }
    // The result refers into this object, so it must not outlive the `Built` it came from.
    SnapshotSource source() { return { *document, *engine.context.names, &engine.container }; }
    StyleSnapshot snapshot(std::string_view id)
    {
        return build_style_snapshot(source(), engine.by_id(*document, id), 0);
    }
};

TEST(ComputedStyleSnapshot, CopiesComputedAndDeclaredValues)
{
    Built built(R"html(<style>#p::before{content:'x'} #p::after{content:"y"}</style>
        <div id=a style="width: calc(10px + 5px); height: calc(50% + 10px); z-index: 0; position: relative;
            fill: none; stroke: currentcolor; color: #010203; touch-action:  pan-y ;
            transform: rotate(90deg); pointer-events: none; min-width: calc(2em + 1px)">
          <span id=b style="pointer-events: inherit; width: auto">t</span>
        </div>
        <p id=p>q</p><i id=z style="z-index: 3000000000; position: absolute">z</i>)html");
    auto const a = built.snapshot("a");
    EXPECT_TRUE(a.is_element);
    // calc() reaches the snapshot in pixels, font units resolved with the element's font;
    // a percentage left inside it counts as 0.
    EXPECT_EQ(a.width.value, 15);
    EXPECT_EQ(a.height.value, 10);
    // 2em at a font size of 16 is 32, plus 1px.
    EXPECT_EQ(a.min_width.value, 33);
    ASSERT_TRUE(a.z_index.has_value());
    // An explicit 0 must be present as a value, unlike the auto case checked on `b`.
    EXPECT_EQ(*a.z_index, 0);
    EXPECT_EQ(a.fill.kind, 2);
    EXPECT_EQ(a.stroke.kind, 0);
    // The stroke is currentcolor, so its channels come from the element's color, #010203.
    EXPECT_EQ(a.stroke.red, 1);
    EXPECT_EQ(a.stroke.blue, 3);
    // Position 0 shows that the spaces before the declared value are gone.
    EXPECT_EQ(a.declared[size_t(DeclaredProperty::TouchAction)].find("pan-y"), 0u);
    EXPECT_FALSE(a.declared[size_t(DeclaredProperty::Transform)].empty());
    EXPECT_TRUE(a.declared[size_t(DeclaredProperty::Filter)].empty());
    EXPECT_FALSE(a.before);

    auto const b = built.snapshot("b");
    EXPECT_TRUE(b.width.is_keyword);
    EXPECT_EQ(b.width.value, 0);
    EXPECT_FALSE(b.z_index.has_value());
    ASSERT_GE(b.ancestors.size(), 3u);
    // fill and stroke inherit.
    EXPECT_EQ(b.fill.kind, 2);
    EXPECT_EQ(b.stroke.red, 1);
    auto const answer = serialize_computed_style(b, "", {});
    // `b` declares inherit, so the answer has to come from the next ancestor entry, where `a`
    // declares none.
    EXPECT_EQ(answer.get("pointer-events")->as_string(), "none");
    EXPECT_EQ(answer.get("z-index")->as_string(), "auto");

    auto const relative = serialize_computed_style(a, "", {});
    EXPECT_EQ(relative.get("z-index")->as_string(), "0");
    EXPECT_EQ(relative.get("touch-action")->as_string(), "pan-y");
    EXPECT_EQ(relative.get("fill")->as_string(), "none");
    EXPECT_EQ(relative.get("width")->as_string(), "15px");

    auto const z = built.snapshot("z");
    // 3000000000 does not fit in 32 signed bits and stops at the largest value.
    EXPECT_EQ(z.z_index, 2147483647);
    // Nothing declares a paint here, so these are the defaults: opaque fill, no stroke.
    EXPECT_EQ(z.fill.kind, 0);
    EXPECT_EQ(z.fill.alpha, 255);
    EXPECT_EQ(z.stroke.kind, 2);

    auto const p = built.snapshot("p");
    ASSERT_TRUE(p.before);
    ASSERT_TRUE(p.after);
    // The pseudo-element was built at depth 1, where no further pseudo-elements are looked for.
    EXPECT_FALSE(p.before->before);
    EXPECT_FALSE(p.before->after);
    // The single-quoted 'x' comes back in double quotes; the next check uses the one-colon
    // spelling.
    EXPECT_EQ(serialize_computed_style(p, "::before", {}).get("content")->as_string(), "\"x\"");
    EXPECT_EQ(serialize_computed_style(p, ":after", {}).get("content")->as_string(), "\"y\"");
}

TEST(ComputedStyleSnapshot, TextNodesAreNoElements)
{
    Built built("<div id=a style='quotes: \"a\" \"b\"'>text</div>");
    auto const& elements = built.document->elements;
    auto const div = built.engine.by_id(*built.document, "a");
    ASSERT_FALSE(elements[div].children.empty());
    auto const text = elements[div].children.front();
    auto const s = build_style_snapshot(built.source(), text, 0);
    EXPECT_FALSE(s.is_element);
    EXPECT_FALSE(s.before);
    ASSERT_GE(s.ancestors.size(), 2u);
    // Entry 0 is the text node itself, entry 1 the div.
    EXPECT_FALSE(s.ancestors[0].is_element);
    EXPECT_TRUE(s.ancestors[0].quotes.empty());
    EXPECT_TRUE(s.ancestors[1].is_element);
    for (auto const& declared : s.declared) {
        EXPECT_TRUE(declared.empty());
    }
    auto const answer = serialize_computed_style(s, "", {});
    // A text node still gets the full set of properties, so this count changes whenever the
    // serializer gains or loses one.
    EXPECT_EQ(answer.as_object().size(), 122u);
    // The text node has no quotes of its own; the value is found on the div above it.
    EXPECT_EQ(answer.get("quotes")->as_string(), "\"a\" \"b\"");
}

}
}
