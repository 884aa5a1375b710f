/*
 * These tests drive the dependency queries over small documents, each built from one style sheet
 * and a little markup. The mask query reads the selectors once and leaves the name sets and its
 * answer in the document's patching state, which later checks read directly. Since that state is
 * kept per document, each table row gets a fresh engine and document. The locality test then asks
 * whether an attribute change meets those names, and the last test links selector nodes by hand to
 * reach depths that no sheet here has.
 */
#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/patch/dependency_sets.h"

namespace brindle::patch {
namespace {

using document::testing::Engine;

// The texts of a name set, sorted.
std::set<std::string> texts(Engine& engine, document::Document& document, std::set<std::uint32_t> const& ids)
{
    std::set<std::string> out;
    for (auto id : ids) {
        // The sets hold interned numbers, so they are turned back into text through the same
        // document's names; the dereference needs every id to be known there.
        out.insert(*document.document_names(engine.context).name_of(id));
    }
    return out;
}

TEST(DependencySets, MasksAndNameSets)
{
    // The mask is a sum of bits: 1 siblings, 2 structure, 4 contents. So `a + b` expects 1 + 2 =
    // 3, and `p:empty` expects 1 + 4 = 5.
    struct Case {
        std::string_view sheet;
        std::int32_t mask;
        std::set<std::string> classes;
        std::set<std::string> ids;
        std::set<std::string> attributes;
    };
    // A subject compound normally adds no names: `.a .b` gives only `a`. Declaring the custom
    // property `--x` brings in the subject too, giving `a` and `b`. Argument lists follow their
    // own position: `:is(.q .r)` as subject gives only `q`, while `:is(.u .v) .w` gives both `u`
    // and `v`, because that compound is not the subject. State pseudo-classes add the attributes
    // behind them, so `:checked` left of `+` gives `checked` and `selected`.
    Case const cases[] = {
        { ".a .b { color: red }", 0, { "a" }, {}, {} },
        { ".a .b { --x: 1 }", 0, { "a", "b" }, {}, {} },
        { "li:first-child { color: red }", 2, {}, {}, {} },
        { "a + b { color: red }", 3, {}, {}, {} },
        { "a ~ b { color: red }", 3, {}, {}, {} },
        { "p:empty { color: red }", 5, {}, {}, {} },
        { "li:nth-child(2 of .x) { color: red }", 3, {}, {}, {} },
        { "#main > .c[data-k] span { color: red }", 0, { "c" }, { "main" }, { "data-k" } },
        { "input:checked + label { color: red }", 3, {}, {}, { "checked", "selected" } },
        { "div:disabled:hover { color: red }", 0, {}, {}, {} },
        { "div:disabled:hover p { color: red }", 0, {}, {}, { "disabled" } },
        { ":is(.q .r) { color: red }", 0, { "q" }, {}, {} },
        { ".s :is(.t) { color: red }", 0, { "s" }, {}, {} },
        { ":is(.u .v) .w { color: red }", 0, { "u", "v" }, {}, {} },
        { "ol { counter-reset: n }", 4, {}, {}, {} },
    };
    for (auto const& c : cases) {
        Engine engine;
        auto document = engine.build("<style>" + std::string(c.sheet) + "</style><div id=x></div>");
        // This call has to come before the sets are read, because it is what fills them.
        EXPECT_EQ(selector_dependency_mask(*document, engine.context), c.mask) << c.sheet;
        auto const& state = document->patching;
        EXPECT_EQ(texts(engine, *document, state.dependency_classes), c.classes) << c.sheet;
        EXPECT_EQ(texts(engine, *document, state.dependency_ids), c.ids) << c.sheet;
        EXPECT_EQ(texts(engine, *document, state.dependency_attributes), c.attributes) << c.sheet;
        // Computed once: later calls answer the stored mask.
        document->patching.dependency_classes.clear();
        EXPECT_EQ(selector_dependency_mask(*document, engine.context), c.mask);
        // For a sheet with class names, a second computation would have refilled the cleared set.
        EXPECT_TRUE(document->patching.dependency_classes.empty());
    }
    Engine engine;
    // The rule comes through the second argument of `build` instead of a style element, and still
    // raises the contents bit.
    auto document = engine.build("<div></div>", "ol { counter-increment: n }");
    EXPECT_EQ(selector_dependency_mask(*document, engine.context), 4);
}

TEST(DependencySets, StyleAttributeSelectors)
{
    struct Case {
        std::string_view sheet;
        bool expected;
    };
    // The attribute name must match whole but in either case, so `[STYLE]` counts and `[styles]`
    // does not. Its place is irrelevant: subject, ancestor or inside `:not()`.
    Case const cases[] = {
        { "[STYLE] { color: red }", true },
        { "div[style*=x] p { color: red }", true },
        { ":not([style]) { color: red }", true },
        { "[styles] { color: red }", false },
        { "div { color: red }", false },
    };
    for (auto const& c : cases) {
        Engine engine;
        auto document = engine.build("<style>" + std::string(c.sheet) + "</style><div></div>");
        EXPECT_EQ(document_tests_style_attribute(*document, engine.context), c.expected) << c.sheet;
        EXPECT_EQ(document->patching.style_attr_selectors, c.expected ? 1 : 0);
    }
}

// A container that refuses every attribute patch.
class RefusingContainer : public document::testing::RecordingContainer {
public:
    bool accept_attribute_patch(std::string_view, std::uint8_t, brindle::element::AttributeMap&) override
    {
        return false;
    }
};

TEST(DependencySets, LocalAttributeSets)
{
    using Map = brindle::element::AttributeMap;
    struct Case {
        std::string_view doctype;
        std::string_view element;
        std::string_view tag;
        Map attributes;
        bool refuse;
        bool expected;
    };
    // Adding `dep` and removing it both answer false, since either can change what `.dep .x`
    // matches. `DEP` is a different class under the doctype, but without one quirks mode
    // lowercases it to `dep`, so the answer turns false. A style value with `var()` is refused
    // where a plain colour is accepted. The `input`, `img` and `a` rows keep their attributes
    // unchanged and are still refused.
    Case const cases[] = {
        { "<!doctype html>", "<div id=t class=a>", "div", { { "id", "t" }, { "class", "a b" } }, false, true },
        { "<!doctype html>", "<div id=t class=a>", "DIV", { { "id", "t" }, { "class", "a" }, { "title", "x" } }, false,
            true },
        { "<!doctype html>", "<div id=t class=a>", "div", { { "id", "t" }, { "class", "a b" } }, true, false },
        { "<!doctype html>", "<div id=t class=a>", "p", { { "id", "t" }, { "class", "a" } }, false, false },
        { "<!doctype html>", "<div id=t class=a>", "div", { { "id", "t" }, { "class", "a dep" } }, false, false },
        { "<!doctype html>", "<div id=t class='a dep'>", "div", { { "id", "t" }, { "class", "a" } }, false, false },
        { "<!doctype html>", "<div id=t class=a>", "div", { { "id", "t" }, { "class", "a DEP" } }, false, true },
        { "", "<div id=t class=a>", "div", { { "id", "t" }, { "class", "a DEP" } }, false, false },
        { "<!doctype html>", "<div id=t>", "div", { { "id", "root" } }, false, false },
        { "<!doctype html>", "<div id=t>", "div", { { "id", "t" }, { "data-k", "1" } }, false, false },
        { "<!doctype html>", "<div id=t style='color:red'>", "div", { { "id", "t" }, { "style", "color:var(--a)" } },
            false, false },
        { "<!doctype html>", "<div id=t style='color:red'>", "div", { { "id", "t" }, { "style", "color:blue" } }, false,
            true },
        { "<!doctype html>", "<input id=t>", "input", { { "id", "t" } }, false, false },
        { "<!doctype html>", "<img id=t>", "img", { { "id", "t" } }, false, false },
        { "<!doctype html>", "<a id=t>", "a", { { "id", "t" } }, false, false },
        { "<!doctype html>", "<table><tr><td id=t></table>", "td", { { "id", "t" }, { "class", "z" } }, false, true },
    };
    // `dep`, `root` and `data-k` each stand left of a combinator, so a change to one of them can
    // restyle a different element.
    std::string_view const sheet = "<style>.dep .x {color:red} #root p {color:red} [data-k] + p {color:red}</style>";
    for (auto const& c : cases) {
        Engine engine;
        auto document = engine.build(std::string(c.doctype) + std::string(sheet) + std::string(c.element));
        // The result is dropped; the call is made to fill the name sets from the sheet.
        selector_dependency_mask(*document, engine.context);
        auto id = engine.by_id(*document, "t");
        EXPECT_EQ(attribute_set_is_local(*document, engine.context, id, c.tag, 0, c.attributes, c.refuse), c.expected)
            << c.doctype << c.element << " " << c.tag;
    }
    // The container's refusal.
    auto shared = document::make_shared_engine_context();
    RefusingContainer refusing;
    document::EngineContext context(*shared, refusing);
    auto document = document::Document::from_html("<div id=t></div>", {}, context);
    Engine lookup;
    // Tag and attributes equal what the element already has, so the container's refusal alone
    // decides the answer.
    EXPECT_FALSE(
        attribute_set_is_local(*document, context, lookup.by_id(*document, "t"), "div", 0, { { "id", "t" } }, false));
}

TEST(DependencySets, ValuesForMatching)
{
    EXPECT_EQ(value_for_matching(true, "AbC"), "abc");
    EXPECT_EQ(value_for_matching(false, "AbC"), "AbC");
    // An absent attribute compares like an empty one here, whereas `style_attribute_of` below
    // keeps absence apart as `nullopt`.
    EXPECT_EQ(value_for_matching(true, std::nullopt), "");
    EXPECT_EQ(style_attribute_of({ { "style", "x" } }), "x");
    EXPECT_EQ(style_attribute_of({ { "class", "x" } }), std::nullopt);
}

}
}

namespace brindle::patch {
namespace {

// Chains and argument nests a million deep: every walk keeps its own stack.
TEST(DependencySets, MillionDeepChainsAndNests)
{
    // At this depth, a walk that recursed once per node would be likely to exhaust the call stack.
    constexpr std::size_t depth = 1000000;
    Engine engine;
    auto& names = engine.names_of_selectors;
    auto class_id = names.intern("k");
    auto style_id = names.intern("style");
    struct Shape {
        bool nest;
        bool sibling;
    };
    for (auto shape : { Shape { false, true }, Shape { true, false } }) {
        // All four vectors get their full size up front because the nodes store pointers into
        // them; growing one later would leave those pointers dangling.
        std::vector<css::Selector> nodes(depth);
        std::vector<css::SimpleSelector> conditions(depth);
        std::vector<css::SimpleSelectorDetails> details(depth);
        std::vector<css::Selector*> arguments(depth);
        for (std::size_t i = 0; i < depth; ++i) {
            auto& simple = conditions[i];
            bool last = i + 1 == depth;
            if (shape.nest && !last) {
                simple.kind = css::SimpleSelectorKind::PseudoClass;
                simple.name = string_id::builtin_id("is");
                arguments[i] = &nodes[i + 1];
                details[i].arguments_data = &arguments[i];
                details[i].argument_count = 1;
                simple.details = &details[i];
            } else if (last) {
                // Only the last node tests `style`, so a walk that stops early misses it.
                simple.kind = css::SimpleSelectorKind::Attribute;
                simple.name = style_id;
            } else {
                simple.kind = css::SimpleSelectorKind::Class;
                simple.name = class_id;
            }
            nodes[i].compound.conditions = css::ConditionList(&simple, 1);
            // `nodes[0]` is the subject, and each `left` link leads one compound further from it.
            if (!shape.nest && !last) {
                nodes[i].left = &nodes[i + 1];
                nodes[i].combinator = css::Combinator::SubsequentSibling;
            }
        }
        StructureFlags flags;
        selector_structure_flags(nodes[0], flags);
        EXPECT_EQ(flags.sibling, shape.sibling);
        std::set<std::uint32_t> classes;
        std::set<std::uint32_t> ids;
        std::set<std::uint32_t> attributes;
        collect_selector_names(names, nodes[0], true, { classes, ids, attributes });
        // In the chain only `nodes[0]` is skipped, so the rest give one class, `k`, and one
        // attribute, `style`. In the nest each argument is a lone subject of its own list, so
        // nothing is recorded.
        EXPECT_EQ(classes.size(), shape.nest ? 0u : 1u);
        EXPECT_EQ(attributes.size(), shape.nest ? 0u : 1u);
        collect_selector_names(names, nodes[0], false, { classes, ids, attributes });
        // The sets carry over from the first call. The nest now records its innermost `style`,
        // while the chain had it already, so both end at one.
        EXPECT_EQ(attributes.size(), 1u);
        EXPECT_TRUE(selector_mentions_style_attribute(names, nodes[0]));
    }
}

}
}
