#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/render_item/compact_list.h"
#include "brindle/render_item/render_item.h"

namespace brindle::render_item {
namespace {

using List = CompactList<RenderItemHandle>;
using Model = std::vector<RenderItemHandle>;

void expect_same(List const& list, Model const& model)
{
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.empty(), model.empty());
    EXPECT_GE(list.capacity(), list.size());
    for (std::size_t k = 0; k < model.size(); ++k) {
        ASSERT_EQ(list[k], model[k]) << "at " << k;
    }
    EXPECT_EQ(list.to_vector(), model);
    std::span<RenderItemHandle const> const seen = list;
    EXPECT_EQ(seen.size(), model.size());
    if (!model.empty()) {
        EXPECT_EQ(list.front(), model.front());
        EXPECT_EQ(list.back(), model.back());
        EXPECT_EQ(*list.rbegin(), model.back());
    }
}

// A list run through every operation beside a vector, from sizes 0 to about 70 (across
// several growths), with values taken from its own storage (which growing and shifting move)
// as well as from outside: both must hold the same values after every step.
TEST(CompactList, holds_what_a_vector_holds_through_every_operation)
{
    std::uint32_t seed = 17;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 16) & 0x7fff) % bound;
    };
    List list;
    Model model;
    EXPECT_EQ(list.data(), nullptr);
    std::uint32_t made = 0;
    for (int step = 0; step < 6000; ++step) {
        std::uint32_t const operation = next(16);
        std::string const name = "step " + std::to_string(step) + " operation " + std::to_string(operation);
        SCOPED_TRACE(name);
        RenderItemHandle const fresh { ++made, made % 7 };
        std::size_t const size = model.size();
        std::size_t const at = next(static_cast<std::uint32_t>(size + 1));
        std::size_t const span = next(static_cast<std::uint32_t>(size - at + 1));
        switch (size > 70 && operation < 5 ? 8 : operation) {
        case 0:
        case 1:
            list.push_back(fresh);
            model.push_back(fresh);
            break;
        case 2:
            if (size > 0) {
                // An own value, while the push may grow the block.
                RenderItemHandle const own = model[at % size];
                list.push_back(list[at % size]);
                model.push_back(own);
            }
            break;
        case 3:
            list.insert(list.begin() + at, fresh);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), fresh);
            break;
        case 4: {
            Model const outside = { fresh, { made, 1 }, { made, 2 } };
            std::size_t const count = next(4);
            list.insert(list.begin() + at, outside.begin(), outside.begin() + static_cast<std::ptrdiff_t>(count));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), outside.begin(),
                outside.begin() + static_cast<std::ptrdiff_t>(count));
            break;
        }
        case 5: {
            // Own values, inserted inside or beside themselves.
            std::size_t const from = next(static_cast<std::uint32_t>(size + 1));
            std::size_t const count = next(static_cast<std::uint32_t>(size - from + 1));
            Model const copied(model.begin() + static_cast<std::ptrdiff_t>(from),
                model.begin() + static_cast<std::ptrdiff_t>(from + count));
            list.insert(list.begin() + at, list.begin() + from, list.begin() + from + count);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), copied.begin(), copied.end());
            break;
        }
        case 6:
            if (at < size) {
                list.erase(list.begin() + at);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        case 7:
            list.erase(list.begin() + at, list.begin() + at + span);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                model.begin() + static_cast<std::ptrdiff_t>(at + span));
            break;
        case 8:
            if (next(4) == 0) {
                list.clear();
                model.clear();
            } else if (size > 0) {
                list.pop_back();
                model.pop_back();
            }
            break;
        case 9: {
            std::size_t const count = next(80);
            list.reserve(count);
            EXPECT_GE(list.capacity(), count);
            break;
        }
        case 10: {
            std::size_t const count = next(40);
            list.resize(count);
            model.resize(count);
            break;
        }
        case 11: {
            Model const values(next(20), fresh);
            if (next(2) == 0) {
                list = values;
            } else {
                list.assign(values.begin(), values.end());
            }
            model = values;
            break;
        }
        case 12: {
            List copy = list;
            expect_same(copy, model);
            copy.push_back(fresh);
            // The copy owns its own block.
            expect_same(list, model);
            list = copy;
            model.push_back(fresh);
            break;
        }
        case 13: {
            List moved = std::move(list);
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(list.data(), nullptr);
            list = std::move(moved);
            EXPECT_EQ(moved.data(), nullptr);
            break;
        }
        case 14: {
            List other { fresh };
            list.swap(other);
            expect_same(other, model);
            list.swap(other);
            break;
        }
        default: {
            List const copy(model);
            EXPECT_TRUE(copy == list);
            List changed = copy;
            if (!model.empty()) {
                changed[at % size] = fresh;
                EXPECT_FALSE(changed == list);
            }
            break;
        }
        }
        expect_same(list, model);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            return;
        }
    }
}

// The item's lists are what most items hold nothing in: an empty list holds no block.
TEST(CompactList, keeps_render_items_small)
{
    EXPECT_EQ(sizeof(ChildList), sizeof(void*));
    EXPECT_EQ(sizeof(CompactList<BoxRect>), sizeof(void*));
    List const empty;
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.begin(), empty.end());
    List const none = Model {};
    EXPECT_EQ(none.data(), nullptr);
}

}
}
