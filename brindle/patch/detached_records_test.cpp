#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/patch/detached_records.h"
#include "brindle/patch/hole_patch.h"
#include "brindle/patch/patch_entry.h"

namespace brindle::patch {
namespace {

using document::testing::Engine;
using element::ElementId;

constexpr std::string_view master_sheet = R"(
html, body, div, p, ul, li { display: block }
head, style, script, title { display: none }
span, b { display: inline }
)";

std::string dumps(Engine& engine, document::Document& document)
{
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    layout::layout_document(document, context, 120, 600);
    return document::dump_document(document, *engine.context.names) + "\n"
        + layout::dump_layout(document, *engine.context.names, layout::DumpEdges::Yes);
}

std::string body(std::string_view content)
{
    return "<html><head><style>.g::after { content: 'generated' } .on { color: red }</style></head>"
           "<body data-kwid=\"1\">"
        + std::string(content) + "</body></html>";
}

// Patches that cut records off: each goes from `first` to `second` and back.
struct PatchCase {
    char const* name;
    std::string first;
    std::string second;
};

std::vector<PatchCase> patch_cases()
{
    std::string const rows = "<ul data-kwid=\"2\"><li data-kwid=\"3\" class=\"g\">one <b>bold</b></li>"
                             "<li data-kwid=\"4\">two</li></ul>";
    return {
        { "a row removed, another added", body(rows),
            body("<ul data-kwid=\"2\"><li data-kwid=\"4\">two</li><li data-kwid=\"5\" class=\"g\">five "
                 "<b>b</b></li></ul>") },
        { "a text re-split", body("<p data-kwid=\"6\">many words in this text</p>"),
            body("<p data-kwid=\"6\">few words</p>") },
        { "a subtree moved under a new parent", body(rows),
            body("<div data-kwid=\"7\"><p data-kwid=\"8\" class=\"on\">p</p>" + rows + "</div>") },
    };
}

bool is_fresh(element::ElementRecord const& record)
{
    return record.kind == element::kind_generic && !record.parent && record.children.empty()
        && record.element_fields().attributes.empty() && record.text.empty()
        && record.tag == element::ElementRecord {}.tag;
}

// Records a patch cuts off go back to the free list once nothing reaches them, fresh and
// each once, and later patches take their ids: going back and forth between two texts, the
// arena stops growing after the first round, and the document still ends where a fresh
// build of each text starts.
TEST(DetachedRecords, cut_off_records_are_recycled_and_taken_again)
{
    std::vector<PatchCase> const cases = patch_cases();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(c.first, master_sheet);
        std::size_t recycled = 0;
        std::vector<std::size_t> arenas;
        for (int round = 1; round <= 6; ++round) {
            SCOPED_TRACE(round);
            std::string const& text = round % 2 ? c.second : c.first;
            std::uint8_t changed = 0;
            ASSERT_TRUE(patch_from_html(*document, engine.context, text, changed));
            recycled += recycle_detached_records(*document, {});
            std::set<ElementId> const free(document->free_ids.begin(), document->free_ids.end());
            EXPECT_EQ(free.size(), document->free_ids.size());
            for (ElementId id : free) {
                EXPECT_TRUE(is_fresh(document->element(id))) << id;
            }
            // Nothing more to give: a record is never listed twice.
            EXPECT_EQ(recycle_detached_records(*document, {}), 0u);
            auto const rebuilt = engine.build(text, master_sheet);
            EXPECT_EQ(dumps(engine, *document), dumps(engine, *rebuilt));
            EXPECT_EQ(document->content_children_total, rebuilt->content_children_total);
            EXPECT_EQ(document->content_bytes_total, rebuilt->content_bytes_total);
            arenas.push_back(document->elements.size());
        }
        EXPECT_GT(recycled, 0u);
        EXPECT_EQ(arenas[5], arenas[3]);
        EXPECT_EQ(arenas[4], arenas[2]);
    }
}

// The render items' lists take their blocks from the document's list arena and give them
// back as the items are freed and remade: patched back and forth, with a layout after each
// patch (which remakes the inline items' fragments), the arena stops growing after the
// first rounds, and the document still ends where a fresh build starts.
TEST(DetachedRecords, render_item_lists_reuse_the_blocks_of_their_arena)
{
    std::vector<PatchCase> const cases = patch_cases();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(c.first, master_sheet);
        std::vector<std::size_t> reserved;
        for (int round = 1; round <= 40; ++round) {
            SCOPED_TRACE(round);
            std::string const& text = round % 2 ? c.second : c.first;
            std::uint8_t changed = 0;
            ASSERT_TRUE(patch_from_html(*document, engine.context, text, changed));
            recycle_detached_records(*document, {});
            std::string const patched = dumps(engine, *document);
            if (round <= 2 || round == 40) {
                EXPECT_EQ(patched, dumps(engine, *engine.build(text, master_sheet)));
            }
            reserved.push_back(document->render.items.lists.reserved_bytes());
        }
        EXPECT_GT(reserved[0], 0u);
        EXPECT_EQ(reserved[39], reserved[3]);
    }
}

// The same for the elements' child lists: patches empty, refill, take out and put back the
// lists of the elements they touch, and remake and recycle records; the lists keep taking
// their blocks from their document's arena, which stops growing, and the elements that a
// patch made list their children in that arena as a build's do.
TEST(DetachedRecords, element_child_lists_reuse_the_blocks_of_their_arena)
{
    std::vector<PatchCase> const cases = patch_cases();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(c.first, master_sheet);
        auto lists_of_the_arena = [&] {
            std::size_t count = 0;
            for (auto const& record : document->elements) {
                if (record.children.arena() == &document->child_lists && !record.children.holds_heap_block()) {
                    ++count;
                }
            }
            return count;
        };
        std::size_t const built = lists_of_the_arena();
        EXPECT_GT(built, 0u);
        std::vector<std::size_t> reserved;
        for (int round = 1; round <= 40; ++round) {
            SCOPED_TRACE(round);
            std::string const& text = round % 2 ? c.second : c.first;
            std::uint8_t changed = 0;
            ASSERT_TRUE(patch_from_html(*document, engine.context, text, changed));
            recycle_detached_records(*document, {});
            if (round <= 2 || round == 40) {
                EXPECT_EQ(dumps(engine, *document), dumps(engine, *engine.build(text, master_sheet)));
            }
            if (round % 2 == 0) {
                EXPECT_GE(lists_of_the_arena(), built);
            }
            reserved.push_back(document->child_lists.reserved_bytes());
        }
        EXPECT_GT(reserved[0], 0u);
        EXPECT_EQ(reserved[39], reserved[3]);
    }
}

// The words of a text hole split anew are recycled by the next recycling, not kept by the
// parse tree's records of the text until the next re-parse; a re-parse then still finds
// the text's new records.
TEST(DetachedRecords, words_of_a_text_split_anew_are_recycled_at_once)
{
    Engine engine;
    auto document = engine.build(body("<p data-kwid=\"6\">many words in this text</p>"), master_sheet);
    recycle_detached_records(*document, {});
    auto const& holes = document->ensure_hole_index().template_holes;
    auto hole = std::find_if(holes.begin(), holes.end(), [](auto const& h) { return h.is_text != 0; });
    ASSERT_NE(hole, holes.end());
    std::vector<ElementId> const old_words(hole->elements.begin(), hole->elements.end());
    HolePatch const patch[] = { { static_cast<std::uint64_t>(hole - holes.begin()), "few words" } };
    std::uint8_t changed = 0;
    ASSERT_EQ(apply_hole_patch(*document, engine.context, patch, changed), 1);
    EXPECT_EQ(recycle_detached_records(*document, {}), old_words.size());
    std::set<ElementId> const free(document->free_ids.begin(), document->free_ids.end());
    for (ElementId id : old_words) {
        EXPECT_TRUE(free.contains(id)) << id;
    }
    auto const text = body("<p data-kwid=\"6\">few words <b>and</b> more</p>");
    ASSERT_TRUE(patch_from_html(*document, engine.context, text, changed));
    recycle_detached_records(*document, {});
    EXPECT_EQ(dumps(engine, *document), dumps(engine, *engine.build(text, master_sheet)));
}

// A cut-off record that the caller still names keeps every record it links to, whichever
// link it is reached by; once the caller lets go, all of them are recycled together.
TEST(DetachedRecords, held_records_keep_what_they_link_to)
{
    Engine engine;
    auto document = engine.build(
        body("<div data-kwid=\"2\"><p data-kwid=\"3\"><b data-kwid=\"4\">x</b> y</p></div><p data-kwid=\"5\">z</p>"),
        master_sheet);
    auto find_key = [&](std::string_view key) {
        for (ElementId id = 0; id < document->elements.size(); ++id) {
            auto const& attributes = document->elements[id].element_fields().attributes;
            auto found = attributes.find("data-kwid");
            if (found != attributes.end() && found->second == key) {
                return id;
            }
        }
        ADD_FAILURE() << "no element keyed " << key;
        return ElementId { 0 };
    };
    ElementId const div = find_key("2");
    ElementId const paragraph = find_key("3");
    ElementId const bold = find_key("4");
    std::uint8_t changed = 0;
    ASSERT_TRUE(patch_from_html(*document, engine.context, body("<p data-kwid=\"5\">z</p>"), changed));
    struct Case {
        char const* name;
        ElementId held;
    };
    Case const cases[] = { { "the top", div }, { "the middle", paragraph }, { "the bottom", bold } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ElementId const held[] = { c.held };
        recycle_detached_records(*document, held);
        for (ElementId id : { div, paragraph, bold }) {
            EXPECT_EQ(std::count(document->free_ids.begin(), document->free_ids.end(), id), 0) << id;
        }
        EXPECT_EQ(document->element(bold).parent, paragraph);
        EXPECT_EQ(document->element(paragraph).parent, div);
        ASSERT_FALSE(document->element(paragraph).children.empty());
        EXPECT_EQ(document->element(paragraph).children.front(), bold);
    }
    // The pointer's held element counts like the caller's.
    document->hold_hover_element(bold);
    recycle_detached_records(*document, {});
    EXPECT_EQ(document->element(paragraph).parent, div);
    document->hold_hover_element(std::nullopt);
    std::size_t const subtree = 1 + document->element(paragraph).children.size() + 2;
    EXPECT_GE(recycle_detached_records(*document, {}), subtree);
    for (ElementId id : { div, paragraph, bold }) {
        EXPECT_EQ(std::count(document->free_ids.begin(), document->free_ids.end(), id), 1) << id;
        EXPECT_TRUE(is_fresh(document->element(id)));
    }
}

// After the first recycling, each one walks only from the records made, cut off or moved
// since, and those it kept outside the tree; every such walk here is checked against a walk
// over every record. A record kept by the caller's id stays listed until it is let go, and
// what a later patch cuts off is found without walking the rest of the tree.
TEST(DetachedRecords, later_recyclings_walk_from_what_changed)
{
    // Left on for the tests after this one too.
    check_recycling_walks(true);
    std::vector<PatchCase> cases = patch_cases();
    cases.push_back({ "generated content turned off", body("<p data-kwid=\"6\" class=\"g\">x</p>"),
        body("<p data-kwid=\"6\">x</p>") });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(c.first, master_sheet);
        EXPECT_EQ(document->recycle_walks_all, 1);
        recycle_detached_records(*document, {});
        EXPECT_EQ(document->recycle_walks_all, 0);
        for (int round = 1; round <= 4; ++round) {
            SCOPED_TRACE(round);
            std::string const& text = round % 2 ? c.second : c.first;
            // The root's first child, held by the caller across the patch and let go after.
            ElementId const held[] = { document->element(*document->root).children.front() };
            std::uint8_t changed = 0;
            ASSERT_TRUE(patch_from_html(*document, engine.context, text, changed));
            EXPECT_FALSE(document->recycle_candidates.empty());
            // Laid out, the cut-off records' items are gone.
            EXPECT_EQ(dumps(engine, *document), dumps(engine, *engine.build(text, master_sheet)));
            recycle_detached_records(*document, held);
            EXPECT_EQ(document->recycle_walks_all, 0);
            recycle_detached_records(*document, {});
            // What stays listed is what the kept parse tree's nodes still name (the words a
            // text hole had when the tree was parsed).
            std::set<ElementId> named;
            for (auto const& [node, ids] : document->node_elements) {
                named.insert(ids.begin(), ids.end());
            }
            for (ElementId id : document->recycle_candidates) {
                EXPECT_TRUE(named.contains(id)) << "kept outside the tree: " << id;
            }
            EXPECT_EQ(recycle_detached_records(*document, {}), 0u);
            EXPECT_EQ(dumps(engine, *document), dumps(engine, *engine.build(text, master_sheet)));
        }
    }
    // A million-record chain made and cut off after the first recycling is found from its top.
    Engine engine;
    auto document = engine.build("<p>x</p>", master_sheet);
    recycle_detached_records(*document, {});
    constexpr std::size_t length = 1000000;
    document->elements.reserve(document->elements.size() + length + 1);
    ElementId const top = document->create_element(element::kind_generic);
    ElementId last = top;
    for (std::size_t i = 0; i < length; ++i) {
        ElementId const id = document->create_element(element::kind_generic);
        document->append_child(last, id);
        last = id;
    }
    document->append_child(*document->root, top);
    EXPECT_EQ(recycle_detached_records(*document, {}), 0u);
    document->remove_child(*document->root, top);
    EXPECT_EQ(recycle_detached_records(*document, {}), length + 1);
}

// The marking walks keep their own stack: a cut-off nest and a cut-off chain of a million
// records each are recycled whole, or kept whole when their last record is held.
TEST(DetachedRecords, million_long_nests_and_chains)
{
    enum class Shape { Nest, Chain };
    struct Case {
        char const* name;
        Shape shape;
        bool hold_last;
    };
    Case const cases[] = { { "nest", Shape::Nest, false }, { "nest held at its bottom", Shape::Nest, true },
        { "chain", Shape::Chain, false }, { "chain held at its end", Shape::Chain, true } };
    constexpr std::size_t length = 1000000;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build("<p>x</p>", master_sheet);
        std::size_t const before = document->elements.size();
        document->elements.reserve(before + length + 1);
        ElementId const top = document->create_element(element::kind_generic);
        ElementId last = top;
        for (std::size_t i = 0; i < length; ++i) {
            ElementId const id = document->create_element(element::kind_generic);
            document->append_child(c.shape == Shape::Nest ? last : top, id);
            last = id;
        }
        ElementId const held[] = { last };
        std::size_t const recycled = recycle_detached_records(
            *document, c.hold_last ? std::span<ElementId const>(held) : std::span<ElementId const>());
        EXPECT_EQ(recycled, c.hold_last ? 0 : length + 1);
        EXPECT_EQ(document->elements.size(), before + length + 1);
    }
}

}
}
