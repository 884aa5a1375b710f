#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/tamsin/node_arena.h"
#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tree_dump.h"

namespace brindle::tamsin {
namespace {

TEST(NodeArena, hands_out_aligned_memory_and_gives_large_requests_blocks_of_their_own)
{
    NodeArena arena;
    struct Case {
        std::size_t bytes;
        std::size_t alignment;
    };
    Case const cases[] = { { 1, 1 }, { 3, 8 }, { 0, 1 }, { 5, 16 }, { 40000, 8 }, { 7, 2 }, { 1 << 20, 16 } };
    std::uintptr_t previous_end = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto* p = static_cast<unsigned char*>(arena.allocate(c.bytes, c.alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u);
        // Pieces never overlap the one before them in the same block.
        if (c.bytes <= 16 * 1024) {
            EXPECT_TRUE(previous_end == 0 || reinterpret_cast<std::uintptr_t>(p) >= previous_end
                || reinterpret_cast<std::uintptr_t>(p) + c.bytes <= previous_end - 16 * 1024);
            previous_end = reinterpret_cast<std::uintptr_t>(p) + c.bytes;
        }
        for (std::size_t i = 0; i < c.bytes; ++i) {
            p[i] = static_cast<unsigned char>(i);
        }
    }
    // One ordinary block, which still has room for the 40000 bytes, then one of its
    // own for the request larger than a quarter block.
    EXPECT_EQ(arena.reserved_bytes(), 64 * 1024 + (1 << 20));
}

// The padding before an aligned request counts against the room left in the block: a
// request that fits with it to the block's last byte stays, one byte more goes elsewhere.
TEST(NodeArena, counts_the_padding_when_a_request_fills_the_block_to_its_end)
{
    struct Case {
        std::size_t first;
        std::size_t bytes;
        std::size_t alignment;
        bool same_block;
    };
    Case const cases[] = {
        { 1, 65528, 8, true },
        { 1, 65529, 8, false },
        { 3, 65532, 4, true },
        { 3, 65533, 4, false },
        { 9, 65520, 16, true },
        { 9, 65521, 16, false },
        { 8, 65528, 8, true },
        { 8, 65529, 8, false },
        { 1, 65535, 1, true },
        { 1, 65535, 2, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.bytes << " at " << c.alignment);
        NodeArena arena;
        auto* first = static_cast<unsigned char*>(arena.allocate(c.first, 1));
        auto* p = static_cast<unsigned char*>(arena.allocate(c.bytes, c.alignment));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u);
        EXPECT_EQ(p >= first && p < first + 65536, c.same_block);
        EXPECT_EQ(arena.reserved_bytes() == 65536, c.same_block);
        p[0] = 1;
        p[c.bytes - 1] = 2;
    }
}

// A child list against a plain vector doing the same: appends past each growth,
// inserts and erases at both ends and between, with the arena or the heap; copies
// and moves keep the entries and outlive the arena.
TEST(ChildList, keeps_its_entries_through_growth_copies_and_moves)
{
    struct Case {
        char const* name;
        bool use_arena;
        int appends;
    };
    Case const cases[] = { { "arena, one", true, 1 }, { "arena, five", true, 5 }, { "arena, many", true, 100 },
        { "heap, five", false, 5 }, { "heap, many", false, 100 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<NodeArena> arena;
        arena.emplace();
        NodeArena* from = c.use_arena ? &*arena : nullptr;
        ChildList list;
        std::vector<NodeIndex> model;
        for (int i = 0; i < c.appends; ++i) {
            list.push_back(static_cast<NodeIndex>(i), from);
            model.push_back(static_cast<NodeIndex>(i));
        }
        list.insert_at(0, 1000, from);
        model.insert(model.begin(), 1000);
        list.insert_at(list.size(), 1001, from);
        model.push_back(1001);
        list.insert_at(list.size() / 2, 1002, from);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2), 1002);
        list.erase_at(1);
        model.erase(model.begin() + 1);
        list.erase_at(list.size() - 1);
        model.pop_back();
        auto same = [&](ChildList const& l) {
            return std::vector<NodeIndex>(l.begin(), l.end()) == model && l.size() == model.size();
        };
        EXPECT_TRUE(same(list));
        ChildList copy(list);
        ChildList assigned;
        assigned.push_back(7, nullptr);
        assigned = list;
        ChildList moved(std::move(list));
        EXPECT_TRUE(list.empty());
        ChildList move_assigned;
        move_assigned.push_back(8, nullptr);
        move_assigned = std::move(moved);
        EXPECT_TRUE(moved.empty());
        // The copies hold their own memory: they outlive the arena and grow on the heap.
        arena.reset();
        for (auto* l : { &copy, &assigned }) {
            EXPECT_TRUE(same(*l));
            l->push_back(2000, nullptr);
            EXPECT_EQ(l->back(), 2000u);
        }
        if (!c.use_arena) {
            EXPECT_TRUE(same(move_assigned));
        }
    }
}

std::string const page = "<!DOCTYPE html><p class=\"a value longer than sixteen bytes\" id=x>a text longer than the "
                         "inline buffer of a string, with <b>bold</b>, "
                         "<i>italic</i>, <u>under</u> and more</p><!-- a comment longer than sixteen bytes -->";

// Whether any node past the document holds memory of its own: what the release of a plain
// array would leak.
bool any_node_owns_memory(NodeArray const& nodes)
{
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (node_owns_memory(nodes[i])) {
            return true;
        }
    }
    return false;
}

// The parse marks its array plain exactly when no node but the document holds memory of its
// own; both releases (the nodes unread, and every node walked) free everything once (the
// sanitizer build checks that nothing leaks and nothing is freed twice).
TEST(NodeArray, is_plain_exactly_when_no_node_but_the_document_owns_memory)
{
    std::string const long_value = "a value longer than sixteen bytes";
    struct Case {
        char const* name;
        std::string page;
        bool plain;
    };
    std::string many_children = "<ul>";
    for (int i = 0; i < 200; ++i) {
        many_children += "<li id=i" + std::to_string(i) + ">item number " + std::to_string(i) + " of the list";
    }
    Case const cases[] = {
        { "empty", "", true },
        { "short attributes, long texts and comments",
            "<p class=a id=x>" + long_value + " " + long_value + "</p><!-- " + long_value + " -->", true },
        { "a long doctype (the document's record only)",
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><p>x",
            true },
        { "lists past their first room", many_children, true },
        { "adoption copies of short attributes", "<b id=a><p class=c>x</b>y<i title=t>z<p>w</i>", true },
        { "template contents and foreign content", "<template><td a=b>x</template><svg viewbox=1><path d=M0/>", true },
        { "a long value", "<p class=\"" + long_value + "\">x", false },
        { "a long name", "<p data-a-rather-long-name=1>x", false },
        { "a long name of foreign content", "<svg preserveaspectratio=none>", false },
        { "a long value merged into html", "<html><body><html lang=\"" + long_value + "\">", false },
        { "a long value merged into body", "<body><p><body class=\"" + long_value + "\">", false },
        { "a long value copied by the adoption steps", "<b class=\"" + long_value + "\"><p>x</b>y", false },
        { "a long value in a table", "<table><tr><td headers=\"" + long_value + "\">x</table>", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto skipped = parse_html(c.page);
        EXPECT_EQ(skipped.nodes.is_plain(), c.plain);
        EXPECT_EQ(any_node_owns_memory(skipped.nodes), !c.plain);
        ASSERT_FALSE(skipped.nodes.empty());
        EXPECT_TRUE(node_owns_memory(skipped.nodes[0]));
        // The same tree released by the walk must look the same as the one released unread.
        auto walked = parse_html(c.page);
        walked.nodes.note_node_memory();
        EXPECT_FALSE(walked.nodes.is_plain());
        EXPECT_EQ(dump_tree(walked, c.page), dump_tree(skipped, c.page));
    }
}

// A plain array moved, assigned over, copied, and given memory after the parse: each release
// frees what it must (checked by the sanitizer build) and a copy is never plain.
TEST(NodeArray, keeps_its_mark_through_moves_and_loses_it_to_copies_and_writers)
{
    std::string const plain_page = "<p id=a>a text longer than sixteen bytes<b>x</b></p>";
    std::string const owning_page = "<p class=\"a value longer than sixteen bytes\">x";
    struct Case {
        char const* name;
        bool plain;
        NodeArray (*make)(std::string const& plain_page, std::string const& owning_page);
    };
    Case const cases[] = {
        { "moved", true,
            [](std::string const& page, std::string const&) { return NodeArray(parse_html(page).nodes); } },
        { "move-assigned over a plain array", true,
            [](std::string const& page, std::string const&) {
                auto target = parse_html(page).nodes;
                target = parse_html(page).nodes;
                return target;
            } },
        { "move-assigned over an owning array", true,
            [](std::string const& page, std::string const& owning) {
                auto target = parse_html(owning).nodes;
                target = parse_html(page).nodes;
                return target;
            } },
        { "an owning array move-assigned over a plain one", false,
            [](std::string const& page, std::string const& owning) {
                auto target = parse_html(page).nodes;
                target = parse_html(owning).nodes;
                return target;
            } },
        { "copied", false,
            [](std::string const& page, std::string const&) {
                auto source = parse_html(page).nodes;
                return NodeArray(source);
            } },
        { "copy-assigned over a plain array", false,
            [](std::string const& page, std::string const&) {
                auto source = parse_html(page).nodes;
                auto target = parse_html(page).nodes;
                target = source;
                return target;
            } },
        { "refilled after a move", false,
            [](std::string const& page, std::string const& owning) {
                auto source = parse_html(page).nodes;
                NodeArray taken(std::move(source));
                source = parse_html(owning).nodes;
                return source;
            } },
        { "given a long attribute after the parse", false,
            [](std::string const& page, std::string const&) {
                auto nodes = parse_html(page).nodes;
                nodes.note_node_memory();
                for (auto& node : nodes) {
                    if (auto* element = std::get_if<ElementContent>(&node.content)) {
                        element->attributes.emplace_back().value = std::string(40, 'v');
                    }
                }
                return nodes;
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto nodes = c.make(plain_page, owning_page);
        EXPECT_EQ(nodes.is_plain(), c.plain);
        EXPECT_EQ(any_node_owns_memory(nodes), !c.plain);
        // Nodes added to a plain array come from its arena and keep it plain.
        ParseOutput output;
        output.nodes = std::move(nodes);
        auto& body = children_of(output.nodes, 1).back();
        for (NodeIndex child = 2; child < 20 && child < output.nodes.size(); ++child) {
            add_child(output.nodes, body, child);
        }
        EXPECT_EQ(any_node_owns_memory(output.nodes), !c.plain);
    }
}

TEST(NodeArray, copies_and_moves_outlive_the_array_they_came_from)
{
    auto expected = dump_tree(parse_html(page), page);
    std::optional<ParseOutput> source(parse_html(page));
    struct Case {
        char const* name;
        NodeArray (*take)(ParseOutput& source);
    };
    Case const cases[] = {
        { "copy", [](ParseOutput& source) { return NodeArray(source.nodes); } },
        { "move", [](ParseOutput& source) { return NodeArray(std::move(source.nodes)); } },
        { "copy assignment",
            [](ParseOutput& source) {
                auto target = parse_html("<p>an older text of more than sixteen bytes</p>").nodes;
                target = source.nodes;
                return target;
            } },
        { "move assignment",
            [](ParseOutput& source) {
                auto target = parse_html("<p>an older text of more than sixteen bytes</p>").nodes;
                target = std::move(source.nodes);
                return target;
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        source.emplace(parse_html(page));
        auto nodes = c.take(*source);
        // The source goes first; the taken nodes must not need its memory.
        source.reset();
        ParseOutput output;
        output.nodes = std::move(nodes);
        EXPECT_EQ(dump_tree(output, page), expected);
        // And the taken nodes grow as before.
        auto& body = children_of(output.nodes, 1).back();
        add_child(output.nodes, body, 2);
        EXPECT_EQ(children_of(output.nodes, body).back(), 2u);
    }
}

}
}
