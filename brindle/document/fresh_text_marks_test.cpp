#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/fresh_text_marks.h"

namespace brindle::document {
namespace {

using element::ElementId;

// A run of ids to mark.
struct MarkedRun {
    ElementId first;
    std::size_t count;
};

// Marks `runs` in both the marks and a plain list of flags.
void mark(FreshTextMarks& marks, std::vector<bool>& model, std::vector<MarkedRun> const& runs)
{
    for (MarkedRun const& run : runs) {
        marks.mark_run(run.first, run.count);
        for (std::size_t k = 0; k < run.count; ++k) {
            if (model.size() <= run.first + k) {
                model.resize(run.first + k + 1);
            }
            model[run.first + k] = true;
        }
    }
}

bool model_marked(std::vector<bool> const& model, std::size_t id) { return id < model.size() && model[id]; }

TEST(FreshTextMarks, marks_next_unmarked_and_skipped_children_are_what_flags_give)
{
    std::vector<std::vector<MarkedRun>> const cases {
        {},
        { { 0, 1 } },
        { { 0, 0 }, { 5, 0 } },
        { { 63, 1 } },
        { { 64, 1 } },
        { { 63, 2 } },
        { { 0, 64 } },
        { { 1, 63 } },
        { { 0, 65 } },
        { { 60, 200 } },
        { { 64, 128 } },
        { { 3, 4 }, { 8, 2 }, { 10, 120 }, { 131, 1 } },
        { { 500, 3 }, { 2, 3 } },
        { { 0, 1000 }, { 1000, 24 } },
        // Lone ids past the room made, then below and on word edges.
        { { 1100, 1 }, { 5, 1 }, { 127, 1 }, { 128, 1 }, { 1101, 1 } },
    };
    // Child lists: runs listed in order, cut, interleaved with unmarked ids, out of order,
    // marked but not consecutive, repeated.
    std::vector<std::vector<ElementId>> lists {
        {},
        { 0 },
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 },
        { 62, 63, 64, 65, 66, 300, 67, 68 },
        { 5, 6, 7, 8, 9, 10, 11, 12, 130, 131, 132, 133 },
        { 10, 12, 11, 13, 2000, 14 },
        { 100, 101, 102, 50, 51, 52, 191, 192, 193 },
        { 4, 4, 4, 5 },
        { 9, 7, 501, 502, 503, 504, 2, 3, 4 },
        { 1023, 1024, 1025, 1026 },
    };
    // Long stretches from starts around the marks' word edges, and the same with one id
    // broken at each place of the first two four-id steps, in and around the sixteen-id
    // steps, and past them.
    for (ElementId start : { 0u, 3u, 58u, 62u, 64u, 125u, 996u, 1020u }) {
        std::vector<ElementId> stretch(40);
        for (std::size_t k = 0; k < stretch.size(); ++k) {
            stretch[k] = start + static_cast<ElementId>(k);
        }
        lists.push_back(stretch);
        for (std::size_t broken :
            { 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 11u, 13u, 15u, 16u, 17u, 20u, 24u, 31u, 32u, 33u, 36u, 38u, 39u }) {
            std::vector<ElementId> changed = stretch;
            changed[broken] += 2000;
            lists.push_back(changed);
        }
        for (std::size_t cut : { 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 15u, 16u, 17u, 19u, 20u, 31u, 32u, 33u }) {
            lists.emplace_back(stretch.begin(), stretch.begin() + std::ptrdiff_t(cut));
        }
    }
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        FreshTextMarks marks;
        marks.start(64);
        std::vector<bool> model;
        mark(marks, model, cases[c]);
        EXPECT_EQ(marks.empty(), model.empty());
        for (std::size_t id = 0; id < 1200; ++id) {
            ASSERT_EQ(marks.marked(static_cast<ElementId>(id)), model_marked(model, id)) << id;
            std::size_t next = id;
            while (model_marked(model, next)) {
                ++next;
            }
            ASSERT_EQ(marks.next_unmarked(id), next) << id;
        }
        for (std::vector<ElementId> const& list : lists) {
            for (std::size_t i = 0; i <= list.size(); ++i) {
                std::size_t expected = i;
                while (expected < list.size() && model_marked(model, list[expected])) {
                    ++expected;
                }
                // As the passes use it: again while the child reached is marked.
                std::size_t reached = i;
                while (reached < list.size() && marks.marked(list[reached])) {
                    std::size_t const past = marks.skip_marked_children(list, reached);
                    ASSERT_GT(past, reached);
                    ASSERT_LE(past, expected) << "list of " << list.size() << " from " << reached;
                    reached = past;
                }
                ASSERT_EQ(reached, expected) << "list of " << list.size() << " from " << i;
            }
        }
        marks.clear();
        EXPECT_TRUE(marks.empty());
        EXPECT_FALSE(marks.marked(0));
    }
}

TEST(FreshTextMarks, unmarking_a_run_lets_go_of_its_marks_and_no_others)
{
    // Runs within one word of bits, at its edges, across one or more edges, reaching past
    // the marks' last word, wholly past it, and empty.
    std::vector<MarkedRun> const unmarked {
        { 0, 1 },
        { 5, 1 },
        { 63, 1 },
        { 64, 1 },
        { 0, 64 },
        { 64, 64 },
        { 1, 63 },
        { 0, 63 },
        { 62, 2 },
        { 63, 2 },
        { 60, 10 },
        { 10, 54 },
        { 10, 55 },
        { 3, 200 },
        { 128, 64 },
        { 250, 20 },
        { 255, 1 },
        { 256, 64 },
        { 300, 3 },
        { 7, 0 },
        { 64, 0 },
    };
    for (MarkedRun const& run : unmarked) {
        SCOPED_TRACE(std::to_string(run.first) + " + " + std::to_string(run.count));
        FreshTextMarks marks;
        marks.start(256);
        std::vector<bool> model;
        // The marks' words end at id 256.
        mark(marks, model, { { 0, 256 } });
        marks.unmark_run(run.first, run.count);
        for (std::size_t k = 0; k < run.count && run.first + k < model.size(); ++k) {
            model[run.first + k] = false;
        }
        for (std::size_t id = 0; id < 400; ++id) {
            ASSERT_EQ(marks.marked(static_cast<ElementId>(id)), model_marked(model, id)) << id;
        }
    }
}

}
}
