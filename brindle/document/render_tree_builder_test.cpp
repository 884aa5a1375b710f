#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/render_item/render_item.h"

namespace brindle::document {
namespace {

namespace ri = render_item;
using testing::Engine;

// Displays by tag, as a master sheet would give them, since these tests do not cascade.
void set_displays(Document& document, Engine& engine)
{
    static std::map<std::string, std::uint32_t> const displays {
        { "html", 1 },
        { "body", 1 },
        { "div", 1 },
        { "p", 1 },
        { "ol", 1 },
        { "ul", 1 },
        { "li", 5 },
        { "table", 6 },
        { "tbody", 14 },
        { "tr", 13 },
        { "td", 8 },
        { "caption", 7 },
        { "head", 0 },
        { "script", 0 },
        { "style", 0 },
        { "title", 0 },
        { "section", 16 },
        { "details", 1 },
        { "summary", 1 },
    };
    for (auto& record : document.elements) {
        if (!element::is_html_kind(record.kind)) {
            continue;
        }
        std::string const tag = *engine.context.names->name_of(record.tag);
        auto found = displays.find(tag);
        record.computed_style.edit().display = found == displays.end() ? element::display_inline : found->second;
        if (auto pre = record.element_fields().attributes.find("class");
            pre != record.element_fields().attributes.end() && pre->second == "pre") {
            record.computed_style.edit().white_space = 2;
        }
        if (auto flt = record.element_fields().attributes.find("class");
            flt != record.element_fields().attributes.end() && flt->second == "left") {
            record.computed_style.edit().float_ = 1;
        }
        if (auto type = record.element_fields().attributes.find("type");
            type != record.element_fields().attributes.end() && type->second == "1") {
            record.computed_style.edit().list_style_type = 8;
        }
    }
    // White-space records take their parent's white-space, as the text style does.
    for (auto& record : document.elements) {
        if (record.kind == element::kind_space && record.parent) {
            record.computed_style.edit().white_space = document.elements[*record.parent].computed_style->white_space;
        }
    }
}

struct Built {
    std::unique_ptr<Document> document;
    Engine* engine;

    ri::RenderItem const& item(RenderItemHandle handle) const { return document->render.items.item(handle); }
    ri::RenderItem const& root() const { return item(*document->render.root_item); }
    RenderItemHandle child(RenderItemHandle handle, std::size_t k) const { return item(handle).children.at(k); }
    // One letter per kind and the tag or text, children in brackets.
    std::string shape(RenderItemHandle handle) const
    {
        ri::RenderItem const& record = item(handle);
        auto const& element = document->element(record.element);
        std::string out = std::to_string(record.kind);
        if (element::is_text_kind(element.kind)) {
            out += element.kind == element::kind_space ? "_" : element.text;
        } else {
            out += *engine->context.names->name_of(element.tag);
        }
        if (!record.children.empty()) {
            out += "(";
            for (std::size_t k = 0; k < record.children.size(); ++k) {
                out += (k ? " " : "") + shape(record.children[k]);
            }
            out += ")";
        }
        return out;
    }
    // The shape of the body's item.
    std::string body() const { return shape(root().children.back()); }
};

Built build(Engine& engine, std::string_view html)
{
    Built built { engine.build(html), &engine };
    set_displays(*built.document, engine);
    built.document->build_render_tree(engine.context);
    return built;
}

TEST(RenderTreeBuilder, BlockContainersAroundTheirContent)
{
    Engine engine;
    struct Case {
        char const* html;
        char const* shape;
    };
    Case const cases[] = {
        // Text, a paragraph and text: anonymous blocks around the two runs of text.
        { "<body>one<p>two</p>three", "2body(3(5one) 3p(5two) 3(5three))" },
        // Collapsible white space around a paragraph is dropped.
        { "<body> <p>x</p> ", "2body(3p(5x))" },
        // Preserved white space stays, each run in an anonymous block of its own.
        { "<body class=pre> <p>x</p> ", "2body(3(5_) 3p(5x) 3(5_))" },
        // An empty block and a block holding only a float have inline content.
        { "<body><div></div><div><span class=left>f</span></div>", "2body(3div 3div(4span(5f)))" },
        // A span split around the block inside it.
        { "<body><span>a<div>b</div>c</span>", "2body(3(4span(5a)) 3div(5b) 3(4span(5c)))" },
        // A closed details element shows only its summary.
        { "<body><details><summary>s</summary>hidden</details>", "2body(2details(3summary(5s)))" },
        // Flex children: white space dropped, text runs and inline children in anonymous blocks.
        { "<body><section> a <span>b</span> c </section>", "2body(10section(3(5a) 3(4span(5b)) 3(5c)))" },
        // Wrapped runs that hold inlines with children, a split's parts among them, and a
        // float: the runs are not scanned again, and nothing in them splits or is block-level.
        { "<body><div>a <span>b<em>c</em></span><div>d</div><span>e<div>f</div>g<b>h</b></span> i</div>",
            "2body(2div(3(5a 5_ 4span(5b 4em(5c))) 3div(5d) 3(4span(5e)) 3div(5f) 3(4span(5g 4b(5h)) 5_ 5i)))" },
        { "<body><div>x<span>a<em>b<div>c</div>d</em>e</span><span class=left>y</span></div>",
            "2body(2div(3(5x 4span(5a 4em(5b))) 3div(5c) 3(4span(4em(5d) 5e) 4span(5y))))" },
        // Runs that start with collapsible spaces, runs of spaces alone, and a split that
        // moves the children after it: content is read from the first word on.
        { "<body><div> <span>x<div>y</div></span>  z <div>w</div>   <b>v</b><div>u</div> <img> </div>",
            "2body(2div(3(5_ 4span(5x)) 3div(5y) 3(4span 5_ 5_ 5z 5_) 3div(5w) 3(5_ 5_ 5_ 4b(5v)) 3div(5u) 3(5_ 6img "
            "5_)))" },
        { "<body class=pre><div> <div>a</div>  <i>b</i></div>", "2body(2div(3div(5a) 3(5_ 5_ 4i(5b))))" },
        // Wrappers on two levels. A block after the outer list's last wrapper holds one at
        // the place of the block after it, which holds a span to split: that block must be
        // read as any block is, not taken for a wrapper.
        { "<body>x<div><div>z</div><div>y</div>w</div><div><span>a<div>b</div>c</span></div>",
            "2body(3(5x) 2div(3div(5z) 3div(5y) 3(5w)) 2div(3(4span(5a)) 3div(5b) 3(4span(5c))))" },
        { "<body>x<div>p<div>z</div>q<div>y</div>w</div><div><span>a<div>b</div>c</span></div>v<div>u</div>t",
            "2body(3(5x) 2div(3(5p) 3div(5z) 3(5q) 3div(5y) 3(5w)) 2div(3(4span(5a)) 3div(5b) 3(4span(5c))) 3(5v) "
            "3div(5u) 3(5t))" },
        // Blocks alone, the list kept as it is: beside floated blocks, list items, tables, a
        // block holding a float alone, nested; then beside one inline-level child (a comment,
        // an image), white space or a split's parts, where it is rebuilt.
        { "<body><div><div>a</div><p class=left>f</p><ul><li>b</li></ul></div>",
            "2body(2div(3div(5a) 3p(5f) 2ul(3li(5b))))" },
        { "<body><div><table><tr><td>a</td></tr></table><div>b</div></div>",
            "2body(2div(7table(8tbody(9tr(3td(5a)))) 3div(5b)))" },
        { "<body><div><div><span class=left>f</span></div><div><div><p>a</p></div></div></div>",
            "2body(2div(3div(4span(5f)) 2div(2div(3p(5a)))))" },
        { "<body><div><table><tr><td>a</td></tr></table><div>b</div><!-- c --><script>d</script></div>",
            "2body(2div(7table(8tbody(9tr(3td(5a)))) 3div(5b) 3(4)))" },
        { "<body><div><div>a</div><img><div>b</div></div><div><p>c</p> <p>d</p></div>",
            "2body(2div(3div(5a) 3(6img) 3div(5b)) 2div(3p(5c) 3p(5d)))" },
        { "<body><div><span><div>a</div></span><div>b</div></div>",
            "2body(2div(3(4span) 3div(5a) 3(4span) 3div(5b)))" },
    };
    for (Case const& c : cases) {
        Built built = build(engine, c.html);
        EXPECT_EQ(built.body(), c.shape) << c.html;
    }
}

TEST(RenderTreeBuilder, EveryItemIsHeldOnceByEachListNamingIt)
{
    // Runs of inline content between blocks, wrapped or (collapsible white space alone)
    // dropped: each item is referenced by the lists that hold it and by nothing else, and
    // a dropped item is freed.
    char const* const cases[] = {
        "<body> <p>x</p> ",
        "<body>one<p>two</p>three",
        "<body class=pre> <p>x</p> ",
        "<body><p>a <em>b</em> c<div>d</div> <!-- x --> <div>e</div>f g <div></div> </p>",
        "<body><span>a<div>b</div>c</span> <div></div> <span> </span>",
        "<body><p> <div>a</div> <div>b</div> </p><p>c <em>d</em></p>",
        "<body><p>a <em>b <b>c</b> d</em> e <img> f</p><div>g<span>h</span></div>",
        // Wrapped runs whose members' parents are set only as the wrapper is initialised.
        "<body><div>a <span>b<em>c</em></span><div>d</div><span>e<div>f</div>g<b>h</b></span> i</div>",
        "<body><div>x<span>a<em>b<div>c</div>d</em>e</span><span class=left>y</span> <img> z</div>",
        "<body><div> <span>x<div>y</div></span>  z <div>w</div>   <b>v</b><div>u</div> <img> </div>",
        // Blocks alone, whose list is kept: beside floats and list items, nested, and beside
        // a split's parts.
        "<body><div><div>a</div><p class=left>f</p><ul><li>b</li><li>c</li></ul></div>",
        "<body><div><div>b</div></div><div><div><p>c</p><p>d</p></div></div>",
        "<body><div><span><div>a</div></span><div>b</div></div>",
    };
    for (char const* html : cases) {
        SCOPED_TRACE(html);
        Engine engine;
        Built built = build(engine, html);
        // A rebuild wraps no run as it is made: every block's children are read by its
        // initialisation.
        for (int rebuilt = 0; rebuilt < 2; ++rebuilt) {
            SCOPED_TRACE(rebuilt ? "rebuilt" : "built");
            if (rebuilt) {
                built.document->build_render_tree(engine.context);
            }
            auto const& items = built.document->render.items;
            std::map<std::uint32_t, std::uint32_t> held;
            for (std::uint32_t index = 0; index < items.items.size(); ++index) {
                ri::RenderItem const& record = items.items[index];
                if (record.live) {
                    for (RenderItemHandle child : record.children) {
                        ++held[child.index];
                        // Each child names the item whose list holds it.
                        EXPECT_EQ(built.item(child).parent, (RenderItemHandle { index, record.generation }))
                            << built.shape(child);
                    }
                }
            }
            std::size_t live = 0;
            for (std::uint32_t index = 0; index < items.items.size(); ++index) {
                ri::RenderItem const& record = items.items[index];
                if (!record.live || index == built.document->render.root_item->index) {
                    continue;
                }
                ++live;
                EXPECT_EQ(record.ref_count, held[index]) << built.shape({ index, record.generation });
                EXPECT_GT(held[index], 0u) << built.shape({ index, record.generation });
            }
            EXPECT_EQ(live, held.size());
        }
    }
}

// Positions by class (abs, fixed, rel, sticky), a list image by class (listimg), and for
// text records by their text: "L" a list item's display with a list image, "A" absolute,
// "F" fixed, "R" relative, so that the words of one parent differ in style record.
void set_cache_blocking_styles(Document& document)
{
    for (auto& record : document.elements) {
        if (element::is_text_kind(record.kind)) {
            if (record.text == "L") {
                record.computed_style.edit().display = element::display_list_item;
                record.computed_style.edit().list_style_image = "l.png";
            } else if (record.text == "A" || record.text == "F") {
                record.computed_style.edit().position
                    = record.text == "A" ? element::position_absolute : element::position_fixed;
            } else if (record.text == "R") {
                record.computed_style.edit().position = element::position_relative;
            }
            continue;
        }
        if (!element::is_html_kind(record.kind)) {
            continue;
        }
        auto const& attributes = record.element_fields().attributes;
        auto found = attributes.find("class");
        if (found == attributes.end()) {
            continue;
        }
        if (found->second == "abs" || found->second == "fixed") {
            record.computed_style.edit().position
                = found->second == "abs" ? element::position_absolute : element::position_fixed;
        } else if (found->second == "listimg") {
            record.computed_style.edit().list_style_image = "l.png";
        } else if (found->second == "rel" || found->second == "sticky") {
            record.computed_style.edit().position
                = found->second == "rel" ? element::position_relative : element::position_sticky;
        }
    }
}

// Checks every item of the shown tree against a walk of the finished tree: an item keeps no
// layout cache when its element is an image or a list item with a list image, or any child
// keeps none or is absolutely or fixed positioned; it has a positioned item below it when
// any child is not static or has one below it. Also checks that each item is registered
// once in its element's list. Returns how many items keep none.
std::size_t expect_flags_and_registrations_of_a_walk(Built const& built)
{
    Document const& document = *built.document;
    std::size_t kept_none = 0;
    struct Flags {
        bool blocked;
        bool positioned;
    };
    std::function<Flags(RenderItemHandle)> expected = [&](RenderItemHandle handle) {
        ri::RenderItem const& record = built.item(handle);
        bool blocked = element::blocks_layout_cache(document.element(record.element));
        bool positioned = false;
        for (RenderItemHandle child : record.children) {
            auto const& style = *document.element(built.item(child).element).computed_style;
            Flags const below = expected(child);
            blocked = below.blocked || blocked || style.position == element::position_absolute
                || style.position == element::position_fixed;
            positioned = below.positioned || positioned || style.position != element::position_static;
        }
        EXPECT_EQ(record.no_layout_cache, blocked ? 1 : 0) << built.shape(handle);
        EXPECT_EQ(record.positioned_below, positioned ? 1 : 0) << built.shape(handle);
        auto const& handles = document.element(record.element).render_items;
        EXPECT_EQ(std::count(handles.begin(), handles.end(), handle), 1) << built.shape(handle);
        kept_none += blocked ? 1 : 0;
        return Flags { blocked, positioned };
    };
    expected(*document.render.root_item);
    return kept_none;
}

TEST(RenderTreeBuilder, ItemsAboveImagesAndOutOfFlowBoxesKeepNoLayoutCache)
{
    // Leaves (words, empty boxes, images) and boxes with children alike, in inline content,
    // block containers, split inlines, flex containers and tables; words of one parent
    // whose style records differ.
    char const* const cases[] = {
        "<body><div><p>a b <img> c</p></div><div><p>d</p></div>",
        "<body><div><div><span class=abs>e</span> f</div></div><p>g <span>h</span></p>",
        "<body><div><div class=abs></div></div><div><div class=fixed></div>i</div><p>j</p>",
        "<body><p>k <span class=abs></span></p><p>l <img></p>",
        "<body><p>m <canvas></canvas> n</p><ul><li class=listimg>o</li><li>p</li></ul>",
        "<body><p>q A r</p><p>s L t</p><p>u F v</p><p>w x</p>",
        "<body><span>a <img> b<div>c <span class=fixed>d</span></div>e</span><p>f</p>",
        "<body><section> a <span class=abs>b</span> c </section><section><div>d</div> <img></section>",
        "<body><table><tr><td>a <img></td><td>b</td></tr><tr><td class=abs>c</td></tr></table><p>d</p>",
        "<body><ol><li class=listimg><p>a</p></li><li><span>b L</span></li></ol>",
        "<body><p><span>q A r</span> <em>s F</em></p><p><b><i>t L</i> u</b></p>",
        "<body><div><p>a R b</p></div><div><div class=rel>c</div></div><p>d <img></p>",
        "<body><table><tr><td><span class=sticky>a</span> <img></td></tr></table><div><p>b</p></div>",
        "<body><section><span class=rel>a</span> b</section><section><i>c R <img></i></section><p>d</p>",
    };
    for (char const* html : cases) {
        SCOPED_TRACE(html);
        Engine engine;
        Built built { engine.build(html), &engine };
        set_displays(*built.document, engine);
        set_cache_blocking_styles(*built.document);
        built.document->build_render_tree(engine.context);
        EXPECT_GE(expect_flags_and_registrations_of_a_walk(built), 3u);
        // Nothing changed since the build: its bytes stand for a collection's.
        EXPECT_EQ(built.document->render.settled_at, built.document->settling_stamp());
        // Built again over the old tree, after an image is taken away and a box is taken
        // out of the flow: every flag follows.
        for (auto& record : built.document->elements) {
            if (record.kind == element::kind_image) {
                record.kind = element::kind_generic;
                record.computed_style.edit().display = element::display_inline;
                break;
            }
        }
        for (auto& record : built.document->elements) {
            if (element::is_html_kind(record.kind) && record.computed_style->position == element::position_absolute) {
                record.computed_style.edit().position = element::position_static;
                break;
            }
        }
        built.document->build_render_tree(engine.context);
        expect_flags_and_registrations_of_a_walk(built);
    }
}

TEST(RenderTreeBuilder, BlockChildrenMadeInPlaceKeepTheFlagsOfABuild)
{
    // A hidden paragraph shown: its items are made under the kept block container, and
    // the container and its ancestors take the flags a whole build would give them.
    char const* const cases[] = {
        "<body><div id=h><p>a</p><p id=n>b <img> c</p><p>d</p></div><p>e</p>",
        "<body><div id=h><p>a <img></p><p id=n>b c</p></div><p>e</p>",
        "<body><div><div id=h><p id=n>b <span><canvas></canvas></span></p><p>a</p></div></div>",
    };
    for (char const* html : cases) {
        SCOPED_TRACE(html);
        Engine engine;
        Built built { engine.build(html), &engine };
        Document& document = *built.document;
        set_displays(document, engine);
        ElementId const shown = engine.by_id(document, "n");
        document.element(shown).computed_style.edit().display = element::display_none;
        document.build_render_tree(engine.context);
        expect_flags_and_registrations_of_a_walk(built);
        document.element(shown).computed_style.edit().display = element::display_block;
        ElementId const parent = engine.by_id(document, "h");
        std::optional<RenderItemHandle> const holder = document.block_children_holder(parent);
        ASSERT_TRUE(holder.has_value());
        document.replace_block_children(engine.context, *holder, parent);
        EXPECT_GE(expect_flags_and_registrations_of_a_walk(built), 3u);
        // The tree changed since the whole build: a collection walks every item again.
        EXPECT_NE(document.render.settled_at, document.settling_stamp());
        // The items made in place are the items a whole build makes.
        std::string const spliced = built.body();
        document.build_render_tree(engine.context);
        EXPECT_EQ(built.body(), spliced);
    }
}

TEST(RenderTreeBuilder, SplitInlineHasAnItemPerPart)
{
    Engine engine;
    Built built = build(engine, "<body><span id=s>a<div>b</div>c</span>");
    auto const& handles = built.document->element(engine.by_id(*built.document, "s")).render_items;
    std::size_t live = 0;
    for (RenderItemHandle handle : handles) {
        live += built.document->render.items.is_live(handle) ? 1 : 0;
    }
    EXPECT_EQ(live, 2u);
}

// A block whose inlines split around blocks ends with more children than it listed: the
// scan notes where each part stands, past the list's first length too.
TEST(RenderTreeBuilder, SplitsThatLengthenTheListKeepEveryPart)
{
    Engine engine;
    Built built
        = build(engine, "<body><div><span>a<p>b</p>c</span><span>d<p>e</p>f</span><span>g<p>h</p>i</span></div>");
    EXPECT_EQ(built.body(),
        "2body(2div(3(4span(5a)) 3p(5b) 3(4span(5c) 4span(5d)) 3p(5e) 3(4span(5f) 4span(5g)) 3p(5h) 3(4span(5i))))");
}

TEST(RenderTreeBuilder, AnonymousTableBoxes)
{
    Engine engine;
    struct Case {
        char const* html;
        char const* shape;
    };
    Case const cases[] = {
        // Rows get an anonymous row group.
        { "<body><div style=t><table><caption>c</caption><tr><td>x</td></tr></table>",
            "2body(2div(7table(3caption(5c) 8tbody(9tr(3td(5x))))))" },
    };
    for (Case const& c : cases) {
        Built built = build(engine, c.html);
        EXPECT_EQ(built.body(), c.shape) << c.html;
    }
    // A cell straight inside a div gets a row, a row group and a table around it.
    Built cell = build(engine, "<body><div><span id=c>x</span></div>");
    Document& document = *cell.document;
    document.element(engine.by_id(document, "c")).computed_style.edit().display = element::display_table_cell;
    document.build_render_tree(engine.context);
    EXPECT_EQ(cell.body(), "2body(2div(7(8(9(3span(5x))))))");
    // A row group's text: its cell is made inside the anonymous row and listed under it;
    // rebuilds release the old boxes, and their lists go with them rather
    // than piling up.
    Built row = build(engine, "<body><div><span id=r>x</span></div>");
    Document& rows = *row.document;
    rows.element(engine.by_id(rows, "r")).computed_style.edit().display = 14;
    rows.build_render_tree(engine.context);
    auto const listed = rows.render.anonymous_children;
    EXPECT_EQ(listed.size(), 1u);
    for (int build = 0; build < 50; ++build) {
        rows.build_render_tree(engine.context);
    }
    EXPECT_EQ(rows.render.anonymous_children.size(), listed.size());
    for (auto const& [parent, children] : rows.render.anonymous_children) {
        EXPECT_EQ(rows.element(parent).refcounted, 1);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(rows.element(children.front()).parent, parent);
    }
}

TEST(RenderTreeBuilder, ListNumbers)
{
    Engine engine;
    Built built = build(engine,
        "<body><ol start=5><li type=1 id=a>x<li type=1 id=b>y<li id=c>z</ol>"
        "<ol start=x><li type=1 id=d>q</ol><ol start=2147483647><li type=1>r<li type=1 id=e>s</ol>");
    Document& document = *built.document;
    auto index = [&](char const* id) {
        return element::Element::get_attribute(document.elements, engine.by_id(document, id), "list_index");
    };
    EXPECT_EQ(index("a"), "5");
    EXPECT_EQ(index("b"), "6");
    EXPECT_FALSE(index("c").has_value());
    EXPECT_EQ(index("d"), "0");
    EXPECT_EQ(index("e"), "2147483647");
}

TEST(RenderTreeBuilder, RebuildMakesNewHandlesAndFreesTheOldTree)
{
    Engine engine;
    Built built = build(engine, "<body>one<p>two</p>three");
    Document& document = *built.document;
    RenderItemHandle const old = *document.render.root_item;
    std::uint32_t const builds = document.render.builds;
    std::uint32_t const counter = document.render.change_counter;
    std::size_t const free_before = document.free_ids.size();
    document.build_render_tree(engine.context);
    EXPECT_FALSE(document.render.items.is_live(old));
    EXPECT_EQ(document.render.builds, builds + 1);
    EXPECT_EQ(document.render.change_counter, counter + 1);
    EXPECT_TRUE(document.render.items.is_live(*document.render.root_item));
    // The anonymous elements of the old tree were released and are reused.
    EXPECT_EQ(document.free_ids.size(), free_before);
}

// The master sheet of the tests that cascade: the displays the anonymous boxes meet.
constexpr std::string_view cascading_master = R"(
html, body, div, p, section, ul, li { display: block }
head, style, script, title { display: none }
li { display: list-item }
table { display: table }
tbody { display: table-row-group }
tr { display: table-row }
td { display: table-cell }
section { display: flex }
)";

// What the render tree of `document` shows of each item and, for an anonymous box, of its
// record: kinds, labels, edges, the declared values and the computed fields that the
// parent's style and the display decide. `styles` collects the anonymous style records.
std::string anonymous_listing(Document const& document, Engine& engine, RenderItemHandle handle, int depth,
    std::vector<element::ComputedStyle const*>& styles)
{
    ri::RenderItem const& item = document.render.items.item(handle);
    ElementRecord const& record = document.element(item.element);
    std::string out(static_cast<std::size_t>(depth) * 2, ' ');
    out += std::to_string(item.kind) + " ";
    if (element::is_text_kind(record.kind)) {
        out += "'" + record.text + "'";
    } else if (record.refcounted) {
        element::ComputedStyle const& style = *record.computed_style;
        styles.push_back(&style);
        out += "anonymous of " + *engine.context.names->name_of(document.element(*record.parent).tag);
        for (auto const& [property, declaration] : record.element_fields().style->properties) {
            out += " " + std::to_string(property) + "=" + property_value_text(declaration.value);
        }
        out += " hints " + std::to_string(record.element_fields().presentational_hints.size()) + "/"
            + std::to_string(record.element_fields().applied_hint_count);
        out += " display " + std::to_string(style.display) + " position " + std::to_string(style.position) + " float "
            + std::to_string(style.float_) + " overflow " + std::to_string(style.overflow_x) + " width "
            + std::to_string(style.width.value) + "/" + std::to_string(style.width.unit) + "/"
            + std::to_string(style.width.predefined) + " color " + std::to_string(style.color.color.red) + ","
            + std::to_string(style.color.color.green) + " font " + std::to_string(style.font_size.value);
    } else {
        out += *engine.context.names->name_of(record.tag);
    }
    for (auto const* edges : { &item.margins, &item.paddings, &item.borders }) {
        for (float edge : *edges) {
            out += " " + std::to_string(edge);
        }
    }
    out += " cache " + std::to_string(item.no_layout_cache) + " refs " + std::to_string(item.ref_count) + "\n";
    for (RenderItemHandle child : item.children) {
        out += anonymous_listing(document, engine, child, depth + 1, styles);
    }
    return out;
}

TEST(RenderTreeBuilder, SharedAnonymousRecordsChangeNothingButSpeed)
{
    // Anonymous boxes of every kind under parents whose styles repeat, differ by one
    // inherited value, or are alike but for the parent's tag or the box's display: with
    // the records shared and without, the same tree, the same declared values and the
    // same inherited and box fields of every anonymous style.
    struct Case {
        char const* html;
        // Whether some anonymous boxes take one style record.
        bool shares;
    };
    Case const cases[] = {
        // Text runs beside blocks, under parents alike, and under one with another colour.
        { "<style>.red { color: red } .big { font-size: 30px }</style><body>"
          "<div>a<p>b</p>c</div><div>d<p>e</p>f</div><div class=red>g<p>h</p>i</div>"
          "<div class=big>j<p>k</p>l</div><div>m<p>n</p></div>",
            true },
        // Inline and block siblings mixed, a split inline, white space alone, comments.
        { "<body><div>a <em>b</em> <div>c</div> <!-- x --> d<span>e<div>f</div>g</span></div>"
          "<div> <div>h</div> </div><div>i<div>j</div>k</div>",
            true },
        // Tables: anonymous row groups, rows, cells and tables around misplaced parts.
        { "<style>.r { display: table-row } .c { display: table-cell } .g { display: table-row-group }</style>"
          "<body><table><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table>"
          "<div><span class=c>x</span><span class=c>y</span></div><div><span class=c>z</span></div>"
          "<div><span class=r>r</span></div><table><span class=c>w</span></table><div><span class=g>q</span></div>",
            true },
        // List items, generated children, contents and none, floats, positioned children.
        { "<style>li::before { content: 'x' } p::after { content: 'y'; display: block }"
          " .contents { display: contents } .none { display: none } .left { float: left }"
          " .abs { position: absolute } .rel { position: relative }</style>"
          "<body><ul><li>a<p>b</p>c</li><li>d<p>e</p>f</li></ul>"
          "<div>g<p>h</p><span class=contents>i<p>j</p></span><span class=none>k<p>l</p></span>m</div>"
          "<div>n<span class=left>o</span><p class=abs>p</p>q<p class=rel>r</p>s</div>",
            true },
        // Flex items: text runs and inline children in anonymous blocks.
        { "<style>.blue { color: blue }</style><body><section> a <span>b</span> c <p>d</p></section>"
          "<section class=blue>e<span>f</span></section><section>g<span>h</span></section>",
            true },
        // Alike declarations under other tags, and one parent making two displays: no
        // record to share (a div would share its block with the first's).
        { "<style>.t { display: block } .cell { display: table-cell }</style><body>"
          "<div class=t>a<p>b</p></div><ul class=t>c<div>d</div></ul><li class=t>e<div>f</div></li>"
          "<section>g<span class=cell>h</span><p>i</p></section>",
            false },
        // Wrappers of other displays in turn under one parent, and under parents that
        // alternate: each takes the record of its own display and parent style.
        { "<style>.c { display: table-cell } .red { color: red }</style><body>"
          "<div><span class=c>a</span>b<div>c</div><span class=c>d</span>e<div>f</div><span class=c>g</span></div>"
          "<div>h<p>i</p></div><div class=red>j<p>k</p></div><div>l<p>m</p></div><div class=red>n<p>o</p></div>",
            true },
        // Preserved white space alone between blocks.
        { "<style>div { white-space: pre }</style><body><div> <p>a</p> </div><div> <p>b</p> </div>", true },
        // Parents of style records of their own, alike in what they pass down: margins, a
        // background, a relative position; then displays that differ (flex, grid, inline
        // block) and inherited values that differ, which stay apart.
        { "<style>.m { margin: 3px } .bg { background: red } .rel { position: relative; left: 2px }"
          " .flex { display: flex } .grid { display: grid } .ib { display: inline-block }"
          " .c { color: green } .lh { line-height: 30px } .u { text-decoration: underline }"
          " .ls { letter-spacing: 2px } .ti { text-indent: 5px }</style><body>"
          "<div>a<p>b</p></div><div class=m>c<p>d</p></div><div class=bg>e<p>f</p></div>"
          "<div class=rel>g<p>h</p></div><div class=flex>i<p>j</p>k</div><div class=grid>l<p>m</p></div>"
          "<div class='flex m'>n<p>o</p></div><span class=ib>p<p>q</p></span><div class=c>r<p>s</p></div>"
          "<div class='c bg'>t<p>u</p></div><div class=lh>v<p>w</p></div><div class='u m'>x<p>y</p></div>"
          "<div class=u>z<p>0</p></div><div class=ls>1<p>2</p></div><div class='ls m'>3<p>4</p></div>"
          "<div class=ti>5<p>6</p></div>",
            true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.html);
        std::string listings[2];
        std::vector<element::ComputedStyle const*> styles[2];
        std::vector<std::unique_ptr<Document>> documents;
        for (int shared = 0; shared < 2; ++shared) {
            Engine engine;
            engine.context.share_anonymous_records = static_cast<std::uint8_t>(shared);
            documents.push_back(engine.build(c.html, cascading_master));
            Document const& document = *documents.back();
            ASSERT_TRUE(document.render.root_item.has_value());
            listings[shared] = anonymous_listing(document, engine, *document.render.root_item, 0, styles[shared]);
            if (shared == 1) {
                EXPECT_EQ(listings[0], listings[1]);
            }
        }
        ASSERT_EQ(styles[0].size(), styles[1].size());
        ASSERT_FALSE(styles[0].empty());
        for (std::size_t k = 0; k < styles[0].size(); ++k) {
            EXPECT_TRUE(element::ComputedStyle::same_inherited(*styles[0][k], *styles[1][k])) << k;
        }
        std::set<element::ComputedStyle const*> const distinct[2]
            = { { styles[0].begin(), styles[0].end() }, { styles[1].begin(), styles[1].end() } };
        EXPECT_EQ(distinct[0].size(), styles[0].size());
        EXPECT_EQ(distinct[1].size() < styles[1].size(), c.shares);
    }
}

TEST(RenderTreeBuilder, SharedAnonymousRecordsStayApart)
{
    // Alike wrapped runs take copies of one kept record: a change to one copy's declared
    // style leaves the others' declarations as built, and the copies' fields go back to
    // the document's arena with each rebuild, which makes them again.
    std::string html = "<body>";
    for (int k = 0; k < 6; ++k) {
        html += "<div>a<p>b</p>c</div>";
    }
    Engine engine;
    std::unique_ptr<Document> document = engine.build(html, cascading_master);
    auto anonymous_ids = [&] {
        std::vector<ElementId> ids;
        for (ElementId id = 0; id < document->elements.size(); ++id) {
            if (document->elements[id].refcounted && document->elements[id].fields) {
                ids.push_back(id);
            }
        }
        return ids;
    };
    auto declared = [&](ElementId id) {
        std::string out;
        for (auto const& [property, declaration] : document->elements[id].element_fields().style->properties) {
            out += std::to_string(property) + "=" + property_value_text(declaration.value) + ";";
        }
        return out;
    };
    std::vector<ElementId> const ids = anonymous_ids();
    // Two runs a div: one kept record made, the others copied from it.
    ASSERT_EQ(ids.size(), 12U);
    std::string const built = declared(ids[0]);
    ASSERT_FALSE(built.empty());
    for (ElementId id : ids) {
        EXPECT_EQ(declared(id), built) << id;
    }
    document->elements[ids[3]].edit_element_fields().style.edit().properties.clear();
    EXPECT_EQ(declared(ids[3]), "");
    for (ElementId id : ids) {
        if (id != ids[3]) {
            EXPECT_EQ(declared(id), built) << id;
        }
    }
    std::size_t const live = document->element_fields_arena.live();
    for (int round = 0; round < 3; ++round) {
        document->rebuild_render_tree(engine.context);
        EXPECT_EQ(anonymous_ids().size(), 12U);
        EXPECT_EQ(document->element_fields_arena.live(), live) << round;
    }
}

// Every record's registered items, then every live item with what initialisation gives
// it: parent, flags, references and children.
std::string registrations_and_items(Document const& document)
{
    std::string out;
    for (ElementId id = 0; id < document.elements.size(); ++id) {
        auto const& handles = document.elements[id].render_items;
        out += std::to_string(id) + ":";
        for (RenderItemHandle handle : handles) {
            out += " " + std::to_string(handle.index) + "." + std::to_string(handle.generation);
        }
        out += "\n";
    }
    auto const& items = document.render.items.items;
    for (std::uint32_t index = 0; index < items.size(); ++index) {
        ri::RenderItem const& item = items[index];
        if (item.live == 0) {
            continue;
        }
        out += "item " + std::to_string(index) + "." + std::to_string(item.generation) + " kind "
            + std::to_string(item.kind) + " element " + std::to_string(item.element) + " parent "
            + (item.parent ? std::to_string(item.parent->index) + "." + std::to_string(item.parent->generation) : "-")
            + " flags " + std::to_string(item.no_layout_cache) + std::to_string(item.positioned_below) + " held "
            + std::to_string(item.ref_count) + " children";
        for (RenderItemHandle child : item.children) {
            out += " " + std::to_string(child.index);
        }
        out += "\n";
    }
    return out;
}

TEST(RenderTreeBuilder, WordsRegisteredWhenMadeAsWhenInitialised)
{
    // Words registered with their records (and their flags given) as their items are made,
    // and as they are initialised: the same registrations and the same items. White space
    // dropped between blocks, alone or around wrapped runs, in a flex container at the
    // ends of its runs or as a whole run; words split off, moved by the table fix-ups,
    // generated; words whose styles block the cache or are positioned (a first build over
    // lists emptied), and a build over the old tree; a rebuild whose first stretch takes the
    // slots freed by the last build and fresh ones after them, and whose later stretches
    // take fresh slots only; a first build over emptied lists that keep room of their own.
    char const* const cases[] = {
        "<body> <p>x</p> ",
        "<body><div> a <p>b</p> c <p>d</p>  </div><div>  <div>e</div>  </div>",
        "<body><div style='white-space: pre'> <p>a</p> </div><div style='white-space: pre-line'> <p>b</p> </div>",
        "<body><section> a <span>b</span> c </section><section>   </section><section> <p>x</p> y  z </section>",
        "<body><span>a <div>b</div> c</span><p>d <em>e <b>f</b> g</em> h</p>",
        "<body><table> x <tr> <td>a</td> y </tr> </table><div><span style='display: table-cell'>c</span> d</div>",
        "<style>p::before { content: 'x y' } p::after { content: ' z'; display: block }</style><body><p>a</p> b",
        "<body><ul><li>a<p>b</p> </li><li> c </li></ul>",
        "<body><p>q A r</p><div>s L t<p>u</p> F v</div><section> R w <span>A</span> </section><p> x </p>",
        "<body><div>a <span>b<em>c</em></span><div>d</div><span>e<div>f</div>g<b>h</b></span> i</div>",
        "<body><p>a b c d e f g h</p><div> <p>x</p> <p>y</p> <p>z</p> </div><p>k <b>l</b> m n</p> o",
        // Runs of one, two and many words ending the lists of inline boxes, headings and list
        // items, beside runs that do not end them; spaces alone; words in positioned boxes,
        // inline blocks and floats; a generated word.
        "<style>h2::after { content: 'g' }</style><body><h2>a</h2><h2>b c</h2><h2>d e f g</h2>"
        "<p><a>h</a> <em>i j</em> <b>k l m</b></p><ul><li>n</li><li>o p</li><li> </li></ul>"
        "<p><span> </span><span>q</span>r<span style='position: relative'>s</span></p>"
        "<div>t<p>u</p>v</div><p><i style='display: inline-block'>w</i><i style='float: left'>x</i></p>",
        // Children of each display among blocks and among inline-level boxes: inline tables,
        // flex and grid boxes; floated flex boxes, list items and tables; blocks beside floats
        // alone, an image made a block, list items; a block whose block-level children all float.
        "<body><div>a<span style='display: inline-table'>b</span><p>c</p><span style='display: inline-flex'>d</span>"
        "<span style='display: inline-grid'>e</span><div style='display: grid'>f</div>"
        "<div style='float: left; display: flex'>g</div><li style='float: right'>h</li>"
        "<table style='float: left'><tr><td>i</td></tr></table></div>"
        "<div><div style='float: left'>j</div><span style='display: inline-block'>k</span>"
        "<div style='display: list-item'>l</div></div><div><img style='display: block'><p style='float: "
        "left'>m</p></div>"
        "<div><p style='float: left'>n</p><ul style='float: right'><li>o</li></ul> p</div>",
    };
    for (char const* html : cases) {
        SCOPED_TRACE(html);
        std::string listings[2][4];
        for (int when_made = 0; when_made < 2; ++when_made) {
            Engine engine;
            engine.context.register_words_when_made = static_cast<std::uint8_t>(when_made);
            // The listing names slots and ids, which runs wrapped as they are made take in
            // another order (`RunsWrappedAsMadeAsWrappedLater` compares those trees).
            engine.context.wrap_runs_when_made = 0;
            std::unique_ptr<Document> document = engine.build(html, cascading_master);
            ASSERT_TRUE(document->render.root_item.has_value());
            listings[when_made][0] = registrations_and_items(*document);
            set_cache_blocking_styles(*document);
            for (auto& record : document->elements) {
                record.render_items.clear();
            }
            document->build_render_tree(engine.context);
            listings[when_made][1] = registrations_and_items(*document);
            document->build_render_tree(engine.context);
            listings[when_made][2] = registrations_and_items(*document);
            // A build over lists emptied, each with room of its own, in a new document (no
            // slot freed).
            std::unique_ptr<Document> other = engine.build(html, cascading_master);
            for (auto& record : other->elements) {
                record.render_items.clear();
                record.render_items.reserve(3);
            }
            other->build_render_tree(engine.context);
            listings[when_made][3] = registrations_and_items(*other);
        }
        for (int stage = 0; stage < 4; ++stage) {
            SCOPED_TRACE(stage);
            EXPECT_EQ(listings[0][stage], listings[1][stage]);
        }
    }
}

// The render tree of `document` in tree order, without slots or the ids of anonymous
// records: each item's kind, element (an anonymous one by its parent and display), edges,
// flags, references, inline content and whether it names the parent it is listed under;
// then each record's registered items by their places in the listing, and the counts of
// live items and records.
std::string tree_order_listing(Document const& document)
{
    auto const& items = document.render.items;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> places;
    auto place_of = [&](RenderItemHandle handle) {
        auto found = places.find({ handle.index, handle.generation });
        return found == places.end() ? std::string("?") : std::to_string(found->second);
    };
    auto element_of = [&](ElementId id) {
        ElementRecord const& record = document.element(id);
        if (!record.refcounted) {
            return "e" + std::to_string(id);
        }
        return "anonymous " + std::to_string(record.computed_style->display) + " of e"
            + (record.parent ? std::to_string(*record.parent) : "-");
    };
    std::string out;
    // Walked with a stack: the cases hold deep nests.
    struct Visit {
        RenderItemHandle handle;
        std::optional<RenderItemHandle> parent;
        std::size_t depth;
    };
    std::vector<Visit> stack;
    if (document.render.root_item) {
        stack.push_back({ *document.render.root_item, std::nullopt, 0 });
    }
    while (!stack.empty()) {
        Visit const visit = stack.back();
        stack.pop_back();
        ri::RenderItem const& item = items.item(visit.handle);
        places.emplace(std::pair { visit.handle.index, visit.handle.generation }, places.size());
        out += std::to_string(visit.depth) + " kind " + std::to_string(item.kind) + " " + element_of(item.element);
        for (auto const* edges : { &item.margins, &item.paddings, &item.borders }) {
            for (float edge : *edges) {
                out += " " + std::to_string(edge);
            }
        }
        out += " flags " + std::to_string(item.no_layout_cache) + std::to_string(item.positioned_below) + " held "
            + std::to_string(item.ref_count) + (item.inline_content ? " inline" : "")
            + (item.parent == visit.parent ? "" : " parent differs") + " children "
            + std::to_string(item.children.size()) + "\n";
        for (std::size_t k = item.children.size(); k-- > 0;) {
            stack.push_back({ item.children[k], visit.handle, visit.depth + 1 });
        }
    }
    std::size_t anonymous = 0;
    for (ElementId id = 0; id < document.elements.size(); ++id) {
        ElementRecord const& record = document.elements[id];
        if (record.refcounted) {
            // Listed with its items; the ids are not compared.
            ++anonymous;
            continue;
        }
        out += std::to_string(id) + ":";
        for (RenderItemHandle handle : record.render_items) {
            out += " " + place_of(handle);
        }
        // The number a list item's initialisation gives it.
        if (auto index = element::Element::get_attribute(document.elements, id, "list_index")) {
            out += " list index " + std::string(*index);
        }
        out += "\n";
    }
    std::size_t live = 0;
    for (ri::RenderItem const& item : items.items) {
        live += item.live != 0 ? 1 : 0;
    }
    out += "live items " + std::to_string(live) + " records " + std::to_string(document.elements.size()) + " free "
        + std::to_string(document.free_ids.size()) + " anonymous " + std::to_string(anonymous) + "\n";
    return out;
}

TEST(RenderTreeBuilder, RunsWrappedAsMadeAsWrappedLater)
{
    // A first build that moves the runs of a block beside a block into their wrappers as
    // they are made, and one that wraps them as the block is initialised: the same tree, flags,
    // references and registrations, and the same after a rebuild. Runs of white space
    // alone (dropped, kept by white-space), floats and positioned boxes between runs,
    // inline blocks and images in runs, generated boxes, lists, nested inlines, an inline
    // split around a block or a table part below it, floats and inline blocks that such a
    // split enters, table parts beside the block, display: contents and none, comments,
    // closed details, flex and grid, nests deeper than the items are built. Then a first
    // build again, over lists emptied, after the words' styles change: words whose styles
    // keep their parents' layouts from the cache or are positioned, in runs of words alone
    // and beside other members, runs of several stretches. Blocks whose lists are words
    // alone: headings and list items, with comments and hidden records between the words,
    // of white space alone, positioned, under flex, grid, inline blocks and table parts,
    // and inside an inline split around them; numbered list items among them.
    std::string const deep_blocks = [] {
        std::string html = "<body>";
        for (int k = 0; k < 1000; ++k) {
            html += "<div>a ";
        }
        return html + "<p>b</p>";
    }();
    std::string const deep_inlines = "<body><p>a <em>b</em><div>c</div>" + std::string(2000, 'x') + [] {
        std::string html;
        for (int k = 0; k < 1000; ++k) {
            html += "<span>d ";
        }
        return html;
    }();
    // Long lists of blocks made of blocks alone, whose initialisation reads the children
    // ahead of their turn, several levels down: a body of sections that nest such blocks,
    // headings and list items of words, paragraphs, floats, lists of more than eight items,
    // and long lists nested in the long one.
    std::string const long_lists = [] {
        std::string html = "<body>";
        for (int k = 0; k < 40; ++k) {
            html += "<section><h2>s" + std::to_string(k) + "</h2><div><p>a <em>b</em></p><ul>";
            for (int n = 0; n < (k % 3 == 0 ? 12 : 2); ++n) {
                html += "<li>c</li>";
            }
            html += "</ul>";
            if (k % 4 == 1) {
                html += "<div><div><p>d</p><p style='float: left'>e</p></div><p>f</p></div>";
            }
            html += "</div></section>\n";
        }
        return html;
    }();
    // A chain a million long: past the parser's and the builder's depth limits.
    std::string const chain = [] {
        std::string html = "<body><div>a<p>b</p>";
        for (int k = 0; k < 1'000'000; ++k) {
            html += "<b>";
        }
        return html;
    }();
    std::string const cases[] = {
        "<body>a<p>b</p>c",
        "<body> <p>x</p> <p>y</p>  ",
        "<body><div> a <p>b</p> c <p>d</p>  </div><div>  <div>e</div>  </div>",
        "<body><div style='white-space: pre'> <p>a</p> </div><div style='white-space: pre-line'> <p>b</p> </div>",
        "<body><div>a <span style='float: left'>f</span> b<p>c</p><p style='float: right'>g</p> h</div>",
        "<body><div>a <span style='position: absolute'>p</span> b<p style='position: relative'>c</p> d"
        "<p style='position: fixed'>e</p></div>",
        "<body><div>a <span style='display: inline-block'>b<p>c</p></span> d<p>e</p>"
        "<span style='display: inline-flex'>f</span><img> <img style='display: block'> g</div>",
        "<style>p::before { content: 'x y' } p::after { content: ' z'; display: block }"
        " div::before { content: 'w'; display: block }</style><body><div>a<p>b</p>c</div><p>d</p>",
        "<body><ul><li>a<p>b</p> </li><li> c <div>d</div></li></ul><ol><li>e<p>f</p></li></ol>",
        "<body><p>a <em>b <b>c <i>d</i></b> e</em> f<a href=x>g</a></p><div>h <em>i</em><p>j</p> <b>k</b></div>",
        "<body><div>a <span>b<em>c</em></span><div>d</div><span>e<div>f</div>g<b>h</b></span> i</div>",
        "<body><div>a <span>b <span style='display: table-cell'>c</span> d</span><p>e</p></div>",
        "<body><div>a <span style='display: table-cell'>c</span><p>d</p></div><div>e<table><tr><td>f</td></tr>"
        "</table> g</div><div>h<span style='display: inline-table'>i</span><p>j</p></div>",
        "<body><div>a <span style='display: contents'>b<p>c</p>d</span> e<p>f</p>"
        "<span style='display: none'>g<p>h</p></span><!-- i --> j<p>k</p></div>",
        "<body><div>a<details><summary>b</summary><p>c</p></details> d<p>e</p></div>"
        "<div>f<span><details><summary>g</summary>h</details></span><p>i</p></div>",
        "<body><section> a <span>b</span> c <p>d</p></section><div>e<section>f<p>g</p></section>h"
        "<span style='display: grid'>i</span></div>",
        "<body><div style='float: left'>a<p>b</p>c</div><span>d<div>e</div>f</span>"
        "<span style='display: inline-block'>g<div>h</div>i</span>",
        // Words whose styles change before the last build (`set_cache_blocking_styles`).
        "<body><div>q A r<p>u</p> s L t</div><div> R w <!-- c --> F v<p>x</p><span style='display: none'>n</span>"
        " A</div><p>k</p> R <p>m</p> F <em>A</em><div>L<p>y</p></div>",
        "<body><div>a<div>A</div>b c<p>d</p><div>L</div>e<p>f</p><span>F</span> g<p>h</p></div>",
        // Runs that start and end the list, between blocks, before the first block, beside
        // table parts (whose fix-ups take the white space around them) and tables, after a
        // float ahead of every block, and beside floats alone.
        "<body><div>a<p>b</p>c<table><tr><td>d</td></tr></table>e <span style='display: table-cell'>f</span> g"
        "<p>h</p>i <span style='display: table-row'>j</span></div><div>k<p style='float: left'>l</p>m<p>n</p>o <span "
        "style='display: table-cell'>t</span></div>"
        "<div>q<p style='float: left'>r</p>s</div>",
        // White space alone between children that stand between runs, which the first build
        // makes no item of where the block's initialisation drops it: between blocks, with
        // comments and records without items in the run; before the first block with only
        // floats or positioned boxes ahead; after the last; before and after table parts,
        // tables and floats alone; before an inline block, an image, a split inline or an
        // inline of white space alone; kept by white-space; in list items, in a block with
        // one child, and under display: contents.
        "<body><div><p>a</p> <!-- c --> <span style='display: none'>n</span> <p>b</p>  </div>"
        "<div> <p style='float: left'>c</p> <p style='position: absolute'>d</p> <p>e</p> </div>"
        "<div> <p style='float: left'>f</p> </div><div> <table><tr><td>g</td></tr></table> <p>h</p> "
        "<span style='display: table-cell'>i</span> <p>j</p></div>",
        "<body><div><p>a</p> <span style='display: inline-block'>b</span> <p>c</p> <img> <p>d</p> "
        "<span>e<div>f</div></span> <p>g</p></div><div><p>h</p> <span style='color: red'> </span> <p>i</p></div>"
        "<div><p>j</p><span style='white-space: pre'> </span><p>k</p></div>"
        "<ul> <li> <p>l</p> </li> </ul><div> <div>m</div> </div>"
        "<div><p>n</p> <span style='display: contents'> <p>o</p> </span> <p>q</p></div>",
        // Lists of children that stand between runs, which the first build marks as made of
        // blocks alone: with floats, positioned boxes, images shown as blocks, records
        // without items, wrapped runs and dropped white space among them; of floats alone;
        // beside a table part, a table, an inline block, a run kept whole; nested, under a
        // split inline, a flex container, list items and an inline block.
        "<body><div><p>a</p><p style='float: left'>b</p><img style='display: block'>"
        "<p style='position: absolute'>c</p><span style='display: none'>d</span><!-- e --> f <p>g</p> </div>"
        "<div><p style='float: left'>h</p></div><div><p>i</p><span style='display: table-cell'>j</span></div>"
        "<div><p>k</p><table><tr><td>l</td></tr></table></div><div><p>m</p><span style='display: inline-block'>"
        "n</span></div><div><p>o</p><span style='white-space: pre'> </span></div>"
        "<div><div><div><p>q</p></div></div></div><span>r<div><p>s</p><p>t</p></div>u</span>"
        "<div style='display: flex'><div><p>v</p><p>w</p></div></div><ul><li><p>x</p><p>y</p></li></ul>"
        "<span style='display: inline-block'><div><p>z</p></div></span>",
        // Such lists under a box that is positioned, out of flow, a numbered list item or
        // one with a list image, and above such boxes.
        "<body><div style='position: relative'><p>a</p><p>b</p></div><div class=abs><div class=fixed><p>c</p>"
        "</div></div><ol style='list-style-type: decimal'><li><p>d</p><p>e</p></li><li class=listimg><p>f</p></li>"
        "<li><div class=rel><p>g</p></div></li></ol><section class=sticky><h2>h</h2><div><p>i</p></div></section>",
        // Blocks that a split of an inline above them enters.
        "<body><div>x<span>d<div style='float: left'>a<p>b</p>c</div>e</span> y</div>"
        "<p>z <em>w<span style='display: inline-block'>g<div>h</div>i</span>v</em></p>",
        "<body><p>" + std::string(100, 'w') + " <span>" + std::string(80, 's').insert(40, " <b>x</b> ")
            + "</span><em>y</em><div>z</div></p>",
        "<body><div><span>" +
            [] {
                std::string html;
                for (int k = 0; k < 70; ++k) {
                    html += "<b>" + std::to_string(k) + "</b>";
                }
                return html;
            }()
            + "</span><p>q</p></div>",
        // Blocks of words alone, some of whose styles change before the last build.
        "<body><h2>a A</h2><ul><li>L</li><li>d R e</li></ul><p>f<!-- x -->F<span style='display: none'>h</span>"
        " i</p><ol><li>A</li><li>j</li></ol><p> </p><p></p><div>  <p> k </p>  </div>"
        "<ol start=3 style='list-style-type: decimal'><li>l m</li><li style='list-style-type: none'>n</li>"
        "<li style='list-style-type: lower-alpha'>o</li><li><p>q</p></li></ol>",
        "<body><div style='display: flex'><p>a A</p>b<div>L</div></div><div style='display: grid'><h2>R</h2></div>"
        "<span style='display: inline-block'><p>F</p></span><table><tr><td><p>c</p></td><p>d</p></tr></table>"
        "<div style='display: table-row'><p>e</p></div><div style='display: table-cell'><p>f</p>g</div>",
        "<body><p style='position: absolute'>a</p><p style='position: relative'>R b</p><p style='float: left'>c</p>"
        "<span>d<p>A e</p>f</span><em>g<div>L</div><b>h<div>F</div></b></em><pre>i\n j</pre>",
        // Blocks with one child: a word, a space kept by white-space, a space alone, a
        // comment, a word of a generated block, a positioned word, an inline.
        "<style>h2::after { content: 'c'; display: block } b { position: relative }</style><body><div>a</div>"
        "<div style='white-space: pre'> </div><div> </div><div><!-- d --></div><h2>e</h2><li><b>f</b></li>"
        "<p><span>g</span></p>",
        deep_blocks,
        deep_inlines,
        long_lists,
        chain,
    };
    for (std::string const& html : cases) {
        SCOPED_TRACE(html.substr(0, 160));
        std::string listings[2][4];
        for (int when_made = 0; when_made < 2; ++when_made) {
            Engine engine;
            engine.context.wrap_runs_when_made = static_cast<std::uint8_t>(when_made);
            std::unique_ptr<Document> document = engine.build(html, cascading_master);
            ASSERT_TRUE(document->render.root_item.has_value());
            listings[when_made][0] = tree_order_listing(*document);
            document->build_render_tree(engine.context);
            listings[when_made][1] = tree_order_listing(*document);
            // Of a new document: its first tree is left to the document's end, not let
            // go, so that the new one takes fresh slots, as a page's first build does.
            document = engine.build(html, cascading_master);
            set_cache_blocking_styles(*document);
            document->render.root_item.reset();
            for (auto& record : document->elements) {
                record.render_items.clear();
            }
            document->build_render_tree(engine.context);
            listings[when_made][2] = tree_order_listing(*document);
        }
        for (int stage = 0; stage < 3; ++stage) {
            SCOPED_TRACE(stage);
            EXPECT_EQ(listings[0][stage], listings[1][stage]);
        }
    }
}

TEST(RenderTreeBuilder, TextRunsTakeTheEdgesOfEachWordsStyle)
{
    // Runs of words whose styles change inside the run (alike records, a record of its
    // own, a hidden border), at the start, the end and every other word: each text item in
    // order, held once by its parent, with the edges of its own record's style.
    struct Case {
        char const* html;
        // Per word of the paragraph: 0 the shared style, 1 a 2px left margin, 2 a solid
        // 3px border, 3 a hidden 5px border and a 4px top padding.
        char const* styles;
    };
    Case const cases[] = {
        { "<body><p id=p>a b c d</p>", "0000000" },
        { "<body><p id=p>a b c d</p>", "1000000" },
        { "<body><p id=p>a b c d</p>", "0000001" },
        { "<body><p id=p>a b c d</p>", "1010101" },
        { "<body><p id=p>a b c d</p>", "1122330" },
        { "<body><p id=p>a <em>b</em> c d</p>", "3210123" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.html) + " " + c.styles);
        Engine engine;
        Built built { engine.build(c.html), &engine };
        set_displays(*built.document, engine);
        Document& document = *built.document;
        ElementId const paragraph = engine.by_id(document, "p");
        std::vector<ElementId> const words = document.element(paragraph).children.to_vector();
        ASSERT_EQ(words.size(), std::string_view(c.styles).size());
        element::SharedStyle const kinds[4] = {
            document.element(words[0]).computed_style,
            [&] {
                element::SharedStyle style = document.element(words[0]).computed_style;
                style.edit().margin_left = element::px_length(2);
                return style;
            }(),
            [&] {
                element::SharedStyle style = document.element(words[0]).computed_style;
                style.edit().border_left = { element::px_length(3), element::border_solid, {} };
                return style;
            }(),
            [&] {
                element::SharedStyle style = document.element(words[0]).computed_style;
                style.edit().border_top = { element::px_length(5), element::border_hidden, {} };
                style.edit().padding_top = element::px_length(4);
                return style;
            }(),
        };
        for (std::size_t k = 0; k < words.size(); ++k) {
            ElementRecord& word = document.element(words[k]);
            if (element::is_text_kind(word.kind)) {
                word.computed_style = kinds[c.styles[k] - '0'];
            }
        }
        document.build_render_tree(engine.context);
        RenderItemHandle const holder = document.element(paragraph).render_items.back();
        auto const& items = built.item(holder).children;
        ASSERT_EQ(items.size(), words.size());
        for (std::size_t k = 0; k < words.size(); ++k) {
            SCOPED_TRACE(k);
            ri::RenderItem const& item = built.item(items[k]);
            EXPECT_EQ(item.element, words[k]);
            EXPECT_EQ(item.parent, holder);
            EXPECT_EQ(item.ref_count, 1u);
            if (item.kind != ri::kind_text) {
                continue;
            }
            EXPECT_TRUE(item.text_run.has_value());
            char const style = c.styles[k];
            EXPECT_EQ(item.margins, (ri::Edges { style == '1' ? 2.0f : 0.0f, 0, 0, 0 }));
            EXPECT_EQ(item.borders, (ri::Edges { style == '2' ? 3.0f : 0.0f, 0, 0, 0 }));
            EXPECT_EQ(item.paddings, (ri::Edges { 0, 0, style == '3' ? 4.0f : 0.0f, 0 }));
        }
    }
}

TEST(RenderTreeBuilder, EdgesKeptByStyleRecordAreThoseOfEachItemsStyle)
{
    // Far more distinct style records than the places that keep their edges, each met
    // again after others took its place, in pixels, ems, rems and viewport widths, beside
    // words of one text style: every item's edges are what resolving its own element's
    // style through `unit_to_px` gives, bit for bit, at two widths.
    std::string html = "<body>";
    for (int k = 0; k < 5000; ++k) {
        html += "<div style='margin-left: " + std::to_string(k % 4500) + "px; margin-right: " + std::to_string(k % 5)
            + "vw; padding-top: " + std::to_string(k % 3) + "em; padding-left: " + std::to_string(k % 2)
            + "rem; border-bottom: 2px solid; border-top: 3px hidden'>w <span style='margin-top: "
            + std::to_string(k % 7) + "px'>x</span></div>";
    }
    Engine engine;
    std::unique_ptr<Document> document = engine.build(html, cascading_master);
    ASSERT_TRUE(document->render.root_item.has_value());
    std::set<element::ComputedStyle const*> distinct;
    for (auto const& record : document->elements) {
        if (element::is_html_kind(record.kind)) {
            distinct.insert(record.computed_style.get());
        }
    }
    ASSERT_GT(distinct.size(), 4096u);
    for (float width : { 800.0f, 430.0f }) {
        SCOPED_TRACE(width);
        document->media_features.width = width;
        document->build_render_tree(engine.context);
        element::ComputedStyle const& root_style = *document->element(*document->root).computed_style;
        ASSERT_EQ(root_style.font_size.predefined, 0);
        css_length::LengthConverter const converter { &engine.context.container, document->media_features.width,
            document->media_features.height, root_style.font_size.value };
        std::size_t checked = 0;
        for (ri::RenderItem const& item : document->render.items.items) {
            if (item.live == 0) {
                continue;
            }
            element::ComputedStyle const& style = *document->element(item.element).computed_style;
            auto px = [&](css_length::CssLength const& length) {
                return std::bit_cast<std::uint32_t>(
                    css_length::CssLength::unit_to_px(converter, length, style.font_metrics, 0));
            };
            auto border = [&](element::BorderSide const& side) {
                return side.style <= element::border_hidden ? 0u : px(side.width);
            };
            auto bits = [](ri::Edges const& edges) {
                return std::array { std::bit_cast<std::uint32_t>(edges[0]), std::bit_cast<std::uint32_t>(edges[1]),
                    std::bit_cast<std::uint32_t>(edges[2]), std::bit_cast<std::uint32_t>(edges[3]) };
            };
            ASSERT_EQ(bits(item.margins),
                (std::array {
                    px(style.margin_left), px(style.margin_right), px(style.margin_top), px(style.margin_bottom) }));
            ASSERT_EQ(bits(item.paddings),
                (std::array { px(style.padding_left), px(style.padding_right), px(style.padding_top),
                    px(style.padding_bottom) }));
            ASSERT_EQ(bits(item.borders),
                (std::array { border(style.border_left), border(style.border_right), border(style.border_top),
                    border(style.border_bottom) }));
            ++checked;
        }
        EXPECT_GT(checked, 20000u);
    }
}

TEST(RenderTreeBuilder, EdgesFollowTheRootFontSizeAndViewportOfEachBuild)
{
    // Margins in rems and viewport widths (set on the computed styles, which the cascade
    // gives in pixels) resolve against the root's font size and the viewport as each build
    // finds them: a whole build, then a part build of a paragraph shown after both changed
    // again, whose builder reads them anew.
    struct Case {
        float root_font_size;
        float width;
    };
    Case const cases[] = { { 16, 800 }, { 20, 800 }, { 20, 430 }, { 11, 1000 }, { 16, 800 } };
    Engine engine;
    std::unique_ptr<Document> document
        = engine.build("<body><div id=h><p id=a>a b</p><p id=n>c <em>d</em></p></div>", cascading_master);
    auto length = [](float value, std::uint32_t unit) {
        css_length::CssLength made;
        made.value = value;
        made.unit = unit;
        return made;
    };
    for (auto [id, rems, vws] : { std::tuple { "a", 2.0f, 10.0f }, std::tuple { "n", 3.0f, 5.0f } }) {
        element::ComputedStyle& style = document->element(engine.by_id(*document, id)).computed_style.edit();
        style.margin_left = length(rems, css_length::unit_rem);
        style.margin_right = length(vws, css_length::unit_vw);
        style.padding_top = length(rems, css_length::unit_rem);
    }
    ASSERT_TRUE(document->root.has_value());
    ElementId const shown = engine.by_id(*document, "n");
    ElementId const parent = engine.by_id(*document, "h");
    std::uint32_t const display = document->element(shown).computed_style->display;
    auto set_lengths = [&](Case const& c) {
        element::ComputedStyle& root_style = document->element(*document->root).computed_style.edit();
        ASSERT_EQ(root_style.font_size.predefined, 0);
        root_style.font_size.value = c.root_font_size;
        document->media_features.width = c.width;
    };
    // Every live item of `id` and below has the edges its style resolves to now.
    auto expect_edges_of_now = [&](ElementId id, Case const& c) {
        css_length::LengthConverter const converter { &engine.context.container, c.width,
            document->media_features.height, c.root_font_size };
        std::size_t checked = 0;
        std::vector<ElementId> stack { id };
        while (!stack.empty()) {
            ElementRecord const& record = document->element(stack.back());
            stack.pop_back();
            stack.insert(stack.end(), record.children.begin(), record.children.end());
            for (RenderItemHandle const handle : record.render_items) {
                if (!document->render.items.is_live(handle)) {
                    continue;
                }
                ri::RenderItem const& item = document->render.items.item(handle);
                element::ComputedStyle const& style = *record.computed_style;
                auto px = [&](css_length::CssLength const& length) {
                    return css_length::CssLength::unit_to_px(converter, length, style.font_metrics, 0);
                };
                EXPECT_EQ(item.margins,
                    (ri::Edges { px(style.margin_left), px(style.margin_right), px(style.margin_top),
                        px(style.margin_bottom) }));
                EXPECT_EQ(item.paddings[ri::edge_top], px(style.padding_top));
                ++checked;
            }
        }
        return checked;
    };
    for (std::size_t k = 0; k + 1 < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        set_lengths(cases[k]);
        document->element(shown).computed_style.edit().display = element::display_none;
        document->build_render_tree(engine.context);
        EXPECT_GE(expect_edges_of_now(*document->root, cases[k]), 6u);
        set_lengths(cases[k + 1]);
        document->element(shown).computed_style.edit().display = display;
        std::optional<RenderItemHandle> const holder = document->block_children_holder(parent);
        ASSERT_TRUE(holder.has_value());
        document->replace_block_children(engine.context, *holder, parent);
        EXPECT_GE(expect_edges_of_now(shown, cases[k + 1]), 4u);
    }
}

TEST(RenderTreeBuilder, PixelEdgesResolveAsUnitToPxResolvesThem)
{
    // The edges of pixel lengths are read without `unit_to_px`: each must be what it gives,
    // bit for bit, at the clamp, past it, for NaN, infinities and negative zero; a length of
    // another unit and a keyword beside them still resolve through it.
    float const values[] = { 0.0f, -0.0f, 3.5f, -7.25f, css_length::length_clamp_limit, -css_length::length_clamp_limit,
        std::nextafter(css_length::length_clamp_limit, 1e38f), 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::denorm_min(),
        // Each side of the limit's magnitude, where the in-range test reads the bits, and a
        // NaN with its sign bit set.
        std::nextafter(css_length::length_clamp_limit, 0.0f), -std::nextafter(css_length::length_clamp_limit, 1e38f),
        -std::numeric_limits<float>::quiet_NaN() };
    for (float value : values) {
        SCOPED_TRACE(value);
        Engine engine;
        Built built { engine.build("<body><div id=d>x</div>"), &engine };
        set_displays(*built.document, engine);
        Document& document = *built.document;
        ElementId const id = engine.by_id(document, "d");
        css_length::CssLength pixels;
        css_length::CssLength::set_value(pixels, value, css_length::unit_px);
        css_length::CssLength ems;
        css_length::CssLength::set_value(ems, value, css_length::unit_em);
        element::ComputedStyle& style = document.element(id).computed_style.edit();
        style.margin_left = pixels;
        style.margin_right = ems;
        style.margin_top = css_length::CssLength {};
        style.margin_top.predefined = 1;
        style.margin_top.unit = css_length::unit_px;
        style.margin_top.value = value;
        style.padding_bottom = pixels;
        style.border_right = { pixels, element::border_solid, {} };
        style.border_bottom = { pixels, element::border_hidden, {} };
        document.build_render_tree(engine.context);
        ASSERT_FALSE(document.element(id).render_items.empty());
        ri::RenderItem const& item = built.item(document.element(id).render_items.front());
        css_length::LengthConverter const converter {};
        auto expected = [&](css_length::CssLength const& length) {
            return std::bit_cast<std::uint32_t>(
                css_length::CssLength::unit_to_px(converter, length, style.font_metrics, 0));
        };
        EXPECT_EQ(std::bit_cast<std::uint32_t>(item.margins[ri::edge_left]), expected(pixels));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(item.margins[ri::edge_right]), expected(ems));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(item.margins[ri::edge_top]), expected(style.margin_top));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(item.paddings[ri::edge_bottom]), expected(pixels));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(item.borders[ri::edge_right]), expected(pixels));
        EXPECT_EQ(item.borders[ri::edge_bottom], 0.0f);
    }
}

}
}
