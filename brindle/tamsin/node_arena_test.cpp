#include <cstdint>
#include <optional>
#include <set>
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

// Whether `node` holds memory of its own (the document's record always does): what a
// plain array's release would leak. Read from the node alone, apart from the parse's notes.
bool node_owns_memory(ParserNode const& node)
{
    if (auto const* element = std::get_if<ElementContent>(&node.content)) {
        return element->children.owns_memory() || owns_memory(element->attributes);
    }
    if (auto const* text = std::get_if<TextContent>(&node.content)) {
        return !text->text.get_allocator().arena() && !is_inline(text->text);
    }
    return std::holds_alternative<DocumentRecord>(node.content);
}

// The nodes past the document that hold memory of their own: what the release of an array
// whose owners are known must free besides the document's record.
std::set<NodeIndex> nodes_owning_memory(NodeArray const& nodes)
{
    std::set<NodeIndex> owning;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (node_owns_memory(nodes[i])) {
            owning.insert(i);
        }
    }
    return owning;
}

std::set<NodeIndex> noted_owners(NodeArray const& nodes) { return { nodes.owners().begin(), nodes.owners().end() }; }

// The parse notes exactly the nodes that hold memory of their own; both releases (the noted
// nodes freed and the others unread, and every node walked) free everything once (the
// sanitizer build checks that nothing leaks and nothing is freed twice).
TEST(NodeArray, notes_exactly_the_nodes_that_own_memory)
{
    std::string const long_value = "a value longer than sixteen bytes";
    struct Case {
        char const* name;
        std::string page;
        std::size_t owners;
    };
    std::string many_children = "<ul>";
    for (int i = 0; i < 200; ++i) {
        many_children += "<li id=i" + std::to_string(i) + ">item number " + std::to_string(i) + " of the list";
        if (i % 3 == 0) {
            many_children += "<a href=\"" + long_value + std::to_string(i) + "\">link</a>";
        }
    }
    Case const cases[] = {
        { "empty", "", 0 },
        { "short attributes, long texts and comments",
            "<p class=a id=x>" + long_value + " " + long_value + "</p><!-- " + long_value + " -->", 0 },
        { "a long doctype (the document's record only)",
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><p>x",
            0 },
        { "lists past their first room, every third item with a long link", many_children, 67 },
        { "adoption copies of short attributes", "<b id=a><p class=c>x</b>y<i title=t>z<p>w</i>", 0 },
        { "template contents and foreign content", "<template><td a=b>x</template><svg viewbox=1><path d=M0/>", 0 },
        { "a long value", "<p class=\"" + long_value + "\">x", 1 },
        { "a long name", "<p data-a-rather-long-name=1>x", 1 },
        { "a long name of foreign content", "<svg preserveaspectratio=none>", 1 },
        { "a long value merged into html", "<html><body><html lang=\"" + long_value + "\">", 1 },
        { "a long value merged into html twice",
            "<html class=\"" + long_value + "\"><html lang=\"" + long_value + "\">", 1 },
        { "a long value merged into body", "<body><p><body class=\"" + long_value + "\">", 1 },
        { "a long value copied by the adoption steps", "<b class=\"" + long_value + "\"><p>x</b>y", 2 },
        { "a long value reconstructed", "<p><b class=\"" + long_value + "\">x<p>y<p>z", 3 },
        { "a long value in a table", "<table><tr><td headers=\"" + long_value + "\">x</table>", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto noted = parse_html(c.page);
        EXPECT_TRUE(noted.nodes.owners_known());
        EXPECT_EQ(noted_owners(noted.nodes), nodes_owning_memory(noted.nodes));
        EXPECT_EQ(nodes_owning_memory(noted.nodes).size(), c.owners);
        ASSERT_FALSE(noted.nodes.empty());
        EXPECT_TRUE(node_owns_memory(noted.nodes[0]));
        // The same tree released by the walk must look the same as the one released by its
        // noted owners.
        auto walked = parse_html(c.page);
        walked.nodes.forget_owners();
        EXPECT_FALSE(walked.nodes.owners_known());
        EXPECT_EQ(dump_tree(walked, c.page), dump_tree(noted, c.page));
    }
}

// An array moved, assigned over, copied, and given memory after the parse: each release frees
// what it must (checked by the sanitizer build); a copy's owners are never known.
TEST(NodeArray, keeps_its_owners_through_moves_and_forgets_them_for_copies)
{
    std::string const short_page = "<p id=a>a text longer than sixteen bytes<b>x</b></p>";
    std::string const owning_page = "<p class=\"a value longer than sixteen bytes\">x";
    struct Case {
        char const* name;
        bool known;
        NodeArray (*make)(std::string const& short_page, std::string const& owning_page);
    };
    Case const cases[] = {
        { "moved", true,
            [](std::string const& page, std::string const&) { return NodeArray(parse_html(page).nodes); } },
        { "an owning array moved", true,
            [](std::string const&, std::string const& owning) { return NodeArray(parse_html(owning).nodes); } },
        { "move-assigned over a short array", true,
            [](std::string const& page, std::string const& owning) {
                auto target = parse_html(page).nodes;
                target = parse_html(owning).nodes;
                return target;
            } },
        { "move-assigned over an owning array", true,
            [](std::string const& page, std::string const& owning) {
                auto target = parse_html(owning).nodes;
                target = parse_html(page).nodes;
                return target;
            } },
        { "copied", false,
            [](std::string const&, std::string const& owning) {
                auto source = parse_html(owning).nodes;
                return NodeArray(source);
            } },
        { "copy-assigned over an owning array", false,
            [](std::string const& page, std::string const& owning) {
                auto source = parse_html(page).nodes;
                auto target = parse_html(owning).nodes;
                target = source;
                return target;
            } },
        { "refilled after a move", true,
            [](std::string const& page, std::string const& owning) {
                auto source = parse_html(page).nodes;
                NodeArray taken(std::move(source));
                source = parse_html(owning).nodes;
                return source;
            } },
        { "given long attributes after the parse, noted", true,
            [](std::string const& page, std::string const&) {
                auto nodes = parse_html(page).nodes;
                for (NodeIndex i = 0; i < nodes.size(); ++i) {
                    if (auto* element = std::get_if<ElementContent>(&nodes[i].content)) {
                        nodes.note_owner(i);
                        element->attributes.emplace_back().value = std::string(40, 'v');
                    }
                }
                return nodes;
            } },
        { "given long attributes after the parse, forgotten", false,
            [](std::string const& page, std::string const&) {
                auto nodes = parse_html(page).nodes;
                nodes.forget_owners();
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
        auto nodes = c.make(short_page, owning_page);
        EXPECT_EQ(nodes.owners_known(), c.known);
        if (c.known) {
            EXPECT_EQ(noted_owners(nodes), nodes_owning_memory(nodes));
        } else {
            EXPECT_FALSE(nodes_owning_memory(nodes).empty());
        }
        // Children added after the parse come from the array's arena: no new owners.
        ParseOutput output;
        output.nodes = std::move(nodes);
        auto const owning = nodes_owning_memory(output.nodes);
        auto& body = children_of(output.nodes, 1).back();
        for (NodeIndex child = 2; child < 20 && child < output.nodes.size(); ++child) {
            add_child(output.nodes, body, child);
        }
        if (c.known) {
            EXPECT_EQ(nodes_owning_memory(output.nodes), owning);
        }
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
