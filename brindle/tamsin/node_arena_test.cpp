#include <cstdint>
#include <optional>
#include <string>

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

std::string const page = "<!DOCTYPE html><p class=\"a value longer than sixteen bytes\" id=x>a text longer than the "
                         "inline buffer of a string, with <b>bold</b>, "
                         "<i>italic</i>, <u>under</u> and more</p><!-- a comment longer than sixteen bytes -->";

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
