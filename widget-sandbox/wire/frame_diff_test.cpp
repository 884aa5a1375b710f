/*
 * Checks the frame difference at each stage: the hash, the runs chosen for pairs of item lists,
 * the encoder's caps and the final choice between messages. Sections are built with the real item
 * encoder, so the expected offsets follow from item sizes. A section starts with 6 header bytes;
 * an item takes 5 bytes, plus 4 for a nonzero value5 and 4 plus its length for a payload. The
 * header differs when the item count does, which decides whether the first run is a copy.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "widget-sandbox/wire/frame_diff.h"
#include "widget-sandbox/wire/section_encoder.h"

using namespace widget_sandbox::wire;

namespace {

// An item of 5 + 4 bytes that differs per `tag`.
WireItem item(uint32_t tag)
{
    WireItem i;
    i.kind = 1;
    i.value5 = tag;
    return i;
}

// An item of 33 bytes that differs per `tag`, long enough that copying it pays.
WireItem big_item(uint32_t tag)
{
    // The size is 5 + 4 for the tagged item, then 4 + 20 for the payload.
    WireItem i = item(tag);
    i.payload = std::string(20, 'p');
    return i;
}

UnitSection section_of(std::vector<WireItem> const& items, uint64_t frame_id = 1)
{
    std::string out;
    std::vector<uint64_t> offsets;
    EXPECT_TRUE(encode_items(out, glue_caps, items, &offsets, glue_caps.offsets_budget));
    // The extra offset is the end of the section, which make_unit_section needs to close the last
    // unit.
    EXPECT_EQ(offsets.size(), items.size() + 1);
    return make_unit_section(out, offsets, frame_id);
}

// Joins the runs in order, taking copies from the old section and literals from the new one, so a
// correct run list gives back the new section exactly.
std::string rebuild(UnitSection const& old, UnitSection const& next, std::vector<FrameRun> const& runs)
{
    std::string out;
    for (auto const& r : runs) {
        out += r.kind == FrameRun::Kind::Copy ? old.bytes.substr(r.offset, r.length)
                                              : next.bytes.substr(r.offset, r.length);
    }
    return out;
}

struct RunShape {
    FrameRun::Kind kind;
    uint32_t offset;
    uint32_t length;
    bool operator==(FrameRun const& r) const { return kind == r.kind && offset == r.offset && length == r.length; }
};

constexpr auto copy = FrameRun::Kind::Copy;
constexpr auto literal = FrameRun::Kind::Literal;

}

TEST(Fnv1a64, matches_the_published_vectors)
{
    struct Case {
        char const* input;
        uint64_t hash;
    };
    Case const cases[] = {
        { "", 0xCBF29CE484222325ull },
        { "a", 0xAF63DC4C8601EC8Cull },
        { "foobar", 0x85944171F73967E8ull },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(fnv1a_64(c.input), c.hash);
    }
}

TEST(FrameDiff, runs_copy_what_the_previous_section_holds)
{
    // Items of 33 bytes each at 6, 39, 72, 105.
    struct Case {
        char const* name;
        std::vector<uint32_t> old_items;
        std::vector<uint32_t> new_items;
        std::vector<RunShape> runs;
    };
    // In the swap both sections have two items, so the headers match. The three matches spend 6 +
    // 33 + 33 = 72 bytes, exactly the old length. In the repeat case the unit after the first
    // match is item 3, which differs, so the second copy is found by hash and opens its own run at
    // 39 again.
    Case const cases[] = {
        { "unchanged: one copy over the whole section", { 1, 2, 3 }, { 1, 2, 3 }, { { copy, 0, 105 } } },
        { "swap: the header, then each item from its old place", { 1, 2 }, { 2, 1 },
            { { copy, 0, 6 }, { copy, 39, 33 }, { copy, 6, 33 } } },
        { "a changed count copies the equal items", { 1, 2, 3 }, { 1, 2, 3, 4 },
            { { literal, 0, 6 }, { copy, 6, 99 }, { literal, 105, 33 } } },
        { "a repeated item copies the same old range twice", { 1, 2, 3 }, { 2, 2 },
            { { literal, 0, 6 }, { copy, 39, 33 }, { copy, 39, 33 } } },
        { "nothing in common gives no runs", { 1 }, { 2, 3 }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WireItem> old_items, new_items;
        for (auto t : c.old_items) {
            old_items.push_back(big_item(t));
        }
        for (auto t : c.new_items) {
            new_items.push_back(big_item(t));
        }
        auto const old = section_of(old_items);
        auto const next = section_of(new_items);
        auto const runs = diff_units(old, next);
        // Stops the case here on a mismatch, since the loop below indexes both lists.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(c.runs[i] == runs[i]) << int(runs[i].kind) << " " << runs[i].offset << " " << runs[i].length;
        }
        // An empty list stands for sending the full frame, so there is nothing to rebuild from it.
        if (!runs.empty()) {
            EXPECT_EQ(rebuild(old, next, runs), next.bytes);
        }
    }
}

TEST(FrameDiff, repeats_are_copied_only_while_the_old_length_lasts)
{
    WireItem big;
    big.payload = std::string(40, 'p');
    auto const old = section_of({ big });
    // The count changes from 1 to 3, so the header matches nothing and spends no budget. After the
    // first item 55 - 49 = 6 bytes are left, too few for another 49, and the two remaining items
    // join in one literal run of 98.
    auto const next = section_of({ big, big, big });
    auto const runs = diff_units(old, next);
    // The old section is 6 + 49 bytes: one copy of the item, then the budget is spent.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE((RunShape { literal, 0, 6 } == runs[0]));
    EXPECT_TRUE((RunShape { copy, 6, 49 } == runs[1]));
    EXPECT_TRUE((RunShape { literal, 55, 98 } == runs[2]));
}

TEST(FrameDiff, a_unit_equal_only_to_the_fifth_candidate_of_its_hash_stays_literal)
{
    // Six old items, the last five sharing one hash (forced in the table), only the fifth
    // of those equal to the new item.
    auto old = section_of({ big_item(9), big_item(1), big_item(2), big_item(3), big_item(4), big_item(7) }, 1);
    auto next = section_of({ big_item(7) }, 2);
    // The headers differ, so the item has no previous match to follow and must be looked up by
    // this hash.
    uint64_t const hash = next.hashes[1];
    for (auto& entry : old.by_hash) {
        // Units 2 to 6 get the shared hash, and unit 6 is the equal one. Tried by index, it comes
        // fifth.
        if (entry.second >= 2) {
            entry.first = hash;
        }
    }
    // The lookup bisects the table, so it must be sorted again after the hashes were changed by
    // hand.
    std::sort(old.by_hash.begin(), old.by_hash.end());
    // Header differs (count 6 vs 1), item not found within four candidates: no runs.
    EXPECT_TRUE(diff_units(old, next).empty());
    // With the equal unit fourth, it is found.
    for (auto& entry : old.by_hash) {
        // Moves unit 2 out of the group, which leaves 3, 4, 5 and 6 as the four candidates.
        if (entry.second == 2) {
            entry.first = hash + 1;
        }
    }
    std::sort(old.by_hash.begin(), old.by_hash.end());
    auto const runs = diff_units(old, next);
    ASSERT_EQ(runs.size(), 2u);
    // Unit 6 starts after the header and five items: 6 + 5 * 33 = 171.
    EXPECT_TRUE((RunShape { copy, 171, 33 } == runs[1]));
}

TEST(FrameDiff, the_incremental_message_goes_out_only_when_strictly_shorter)
{
    // Message 64 is 42 bytes plus the sections; an unchanged frame's message 73 is 62 plus
    // the clip section, so it wins only for item sections longer than 20 bytes.
    struct Case {
        std::vector<WireItem> items;
        size_t section;
        bool incremental;
    };
    WireItem ten;
    ten.payload = "a";
    // The full message has 45 bytes plus the section and the difference has 65. A section of 20
    // gives 65 against 65, a tie that the full message wins; 21 gives 66 and the difference goes
    // out.
    Case const cases[] = {
        { { item(1), WireItem {} }, 20, false },
        { { ten, WireItem {} }, 21, true },
        { { item(1), item(2) }, 24, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.section);
        // The prefix puts the section at 2 instead of 0. Offsets counted from the start of the
        // message would run past the section's end and trip the check in make_unit_section.
        std::string message = "@@";
        size_t const at = message.size();
        std::vector<uint64_t> offsets;
        ASSERT_TRUE(encode_items(message, glue_caps, c.items, &offsets, glue_caps.offsets_budget));
        ASSERT_EQ(message.size() - at, c.section);
        // Pad to the full message's length: 42 + section + clip (3).
        std::string full = message + std::string(42 + 3 - 2, '\0');
        FullFrame frame { full, at, c.section, std::span<uint64_t const>(offsets), 7, {}, nullptr };
        auto const first = choose_frame_message(glue_caps, nullptr, frame);
        EXPECT_TRUE(first.incremental.empty());
        ASSERT_TRUE(first.next_state);
        // Only the id changes, so the whole section becomes a single copy run.
        frame.frame_id = 8;
        auto const second = choose_frame_message(glue_caps, &*first.next_state, frame);
        EXPECT_EQ(!second.incremental.empty(), c.incremental);
        if (c.incremental) {
            // The 62 bytes are 49 up to the runs, 9 for the one copy and 4 for the clip length; a
            // null clip list adds 3.
            EXPECT_EQ(second.incremental.size(), 62u + 3u);
            uint64_t base;
            // The base id follows kind, one more byte, frame id and header: 1 + 1 + 8 + 23 = 33.
            // It is copied out because that position is not aligned for a 64-bit read.
            std::memcpy(&base, second.incremental.data() + 33, 8);
            EXPECT_EQ(base, 7u);
        }
    }
}

TEST(FrameDiff, a_frame_without_offsets_keeps_no_state)
{
    FullFrame frame;
    frame.message = "xxxx";
    auto const choice = choose_frame_message(glue_caps, nullptr, frame);
    EXPECT_FALSE(choice.next_state);
    EXPECT_TRUE(choice.incremental.empty());
}

TEST(IncrementalFrame, runs_past_their_caps_are_refused_and_cut_back)
{
    // Longer than the budget below, so the literal of 21 bytes fails on the budget and not on the
    // section's end.
    std::string const section(30, 'x');
    WireCaps caps = glue_caps;
    caps.offsets_budget = 20;
    // One item allows two runs, since the header counts as a unit too.
    caps.max_items = 1;
    struct Case {
        char const* name;
        std::vector<FrameRun> runs;
        uint64_t rebuilt;
        bool ok;
    };
    // The copy from 1 with length 20 ends at 21, so it is the end of the range that breaks the
    // budget, not the length. In the last case the run itself is fine and only the rebuilt length
    // is too large.
    Case const cases[] = {
        { "one copy inside the budget", { { copy, 0, 20 } }, 20, true },
        { "copy past the budget", { { copy, 1, 20 } }, 20, false },
        { "empty copy", { { copy, 0, 0 } }, 0, false },
        { "no runs", {}, 0, false },
        { "runs at max_items + 1", { { copy, 0, 5 }, { literal, 0, 5 } }, 10, true },
        { "runs past max_items + 1", { { copy, 0, 5 }, { literal, 0, 5 }, { copy, 0, 5 } }, 15, false },
        { "literal past the budget", { { literal, 0, 21 } }, 21, false },
        { "rebuilt past the budget", { { copy, 0, 5 } }, 21, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Existing content shows that a refusal removes just what the call appended.
        std::string out = "keep";
        EXPECT_EQ(encode_incremental_frame(out, caps, c.runs, section, 1, {}, 0, c.rebuilt, std::nullopt), c.ok);
        if (!c.ok) {
            EXPECT_EQ(out, "keep");
        }
    }
}
