#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/render_item_handles.h"

namespace brindle::element {
namespace {

// What a list must hold after each step: its handles in order, and whether it must hold a
// block (it held more than one handle or was given room for more, and was not moved from
// since).
struct Model {
    std::vector<RenderItemHandle> values;
    bool block { false };
};

void expect_holds(RenderItemHandles const& list, Model const& model)
{
    ASSERT_EQ(list.size(), model.values.size());
    EXPECT_EQ(list.empty(), model.values.empty());
    EXPECT_GE(list.capacity(), list.size());
    EXPECT_EQ(list.holds_block(), model.block);
    EXPECT_EQ(list.is_empty_inline(), model.values.empty() && !model.block);
    EXPECT_EQ(std::vector<RenderItemHandle>(list.begin(), list.end()), model.values);
    for (std::size_t k = 0; k < model.values.size(); ++k) {
        EXPECT_EQ(list[k], model.values[k]);
        EXPECT_EQ(list.at(k), model.values[k]);
    }
    if (!model.values.empty()) {
        EXPECT_EQ(list.front(), model.values.front());
        EXPECT_EQ(list.back(), model.values.back());
    }
}

// Each case is a run of steps, checked against the model after every step:
// p push a new handle, s push the list's own first handle, o pop, c clear, r reserve room
// for 3, f erase the first handle, l erase the last, k copy (the copy checked, then assigned
// back), a assign the list to itself, m move out and back.
TEST(RenderItemHandles, every_step_leaves_the_handles_a_vector_would_hold)
{
    struct Case {
        char const* name;
        char const* steps;
    };
    Case const cases[] = {
        { "empty", "" },
        { "one", "p" },
        { "one, popped, one again inline", "popp" },
        { "many", "ppppppppp" },
        { "growth past inline by its own handle", "psss" },
        { "cleared inline", "pcp" },
        { "cleared block keeps it", "pppcpc" },
        { "room reserved while empty", "rpp" },
        { "room reserved under a handle", "prpppp" },
        { "erased first and last", "ppppflfl" },
        { "erased down to one and grown again", "pppffpp" },
        { "copies of every size", "kpkpkpppk" },
        { "copy of a cleared block", "pppck" },
        { "assigned to itself", "apappa" },
        { "moved empty, one and many", "mpmppmcm" },
        { "moved then reused", "pppmpcmp" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RenderItemHandles list;
        Model model;
        std::uint32_t next = 1;
        expect_holds(list, model);
        for (char const* step = c.steps; *step != 0; ++step) {
            SCOPED_TRACE(std::string("after step ") + std::to_string(step - c.steps) + " " + *step);
            switch (*step) {
            case 'p': {
                RenderItemHandle const handle { next, next * 7 };
                ++next;
                list.push_back(handle);
                model.values.push_back(handle);
                break;
            }
            case 's':
                list.push_back(list.front());
                model.values.push_back(model.values.front());
                break;
            case 'o':
                list.pop_back();
                model.values.pop_back();
                break;
            case 'c':
                list.clear();
                model.values.clear();
                break;
            case 'r':
                list.reserve(3);
                model.block = true;
                break;
            case 'f': {
                RenderItemHandle const* const after = list.erase(list.begin(), list.begin() + 1);
                EXPECT_EQ(after, list.begin());
                model.values.erase(model.values.begin());
                break;
            }
            case 'l': {
                RenderItemHandle const* const after = list.erase(list.end() - 1, list.end());
                EXPECT_EQ(after, list.end());
                model.values.pop_back();
                break;
            }
            case 'k': {
                RenderItemHandles const copy(list);
                // A copy takes a block only for more than one handle.
                expect_holds(copy, Model { model.values, model.values.size() > 1 });
                EXPECT_TRUE(copy == list);
                list = copy;
                break;
            }
            case 'a': {
                RenderItemHandles const& self = list;
                list = self;
                break;
            }
            case 'm': {
                RenderItemHandles moved(std::move(list));
                expect_holds(list, Model {});
                expect_holds(moved, model);
                RenderItemHandles other;
                other.push_back({ 99, 99 });
                other = std::move(moved);
                expect_holds(moved, Model {});
                list = std::move(other);
                break;
            }
            default:
                FAIL() << "unknown step";
            }
            if (model.values.size() > 1) {
                model.block = true;
            }
            expect_holds(list, model);
        }
    }
}

// The build's road: an empty list without a block takes its one handle in place, as a push
// would; a list that held a block is not such a list, though empty.
TEST(RenderItemHandles, one_handle_set_in_place_is_the_pushed_one)
{
    RenderItemHandles set;
    RenderItemHandles pushed;
    ASSERT_TRUE(set.is_empty_inline());
    set.set_only({ 4, 2 });
    pushed.push_back({ 4, 2 });
    EXPECT_TRUE(set == pushed);
    EXPECT_FALSE(set.holds_block());
    EXPECT_FALSE(set.is_empty_inline());
    set.push_back({ 5, 2 });
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.is_empty_inline());
}

TEST(RenderItemHandles, at_past_the_end_stops)
{
    RenderItemHandles list;
    list.push_back({ 1, 1 });
    EXPECT_DEATH((void)list.at(1), "a position in the list");
}

}
}
