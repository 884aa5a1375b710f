/*
 * Checks the section encoders byte by byte against small hand-built records. The helpers build
 * expected byte strings, read integers at a given offset and encode a single item without its
 * section header. Longer sections are walked with a running position `at`, which each step
 * advances by the size of the part just checked. Table-driven cases change one record through a
 * function pointer and compare either the exact bytes or the success result at a cap.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "widget-sandbox/wire/section_encoder.h"

using namespace widget_sandbox::wire;

namespace {

// Takes ints so that values such as 0xFF need no cast at the call, and zero bytes are kept where a
// C string literal would end at the first one.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        out.push_back(char(v));
    }
    return out;
}

// memcpy permits unaligned offsets such as 1, right after a kind byte. The four bytes must lie
// inside the string, and they are read in the host's byte order.
uint32_t u32_at(std::string const& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

uint64_t u64_at(std::string const& s, size_t at)
{
    uint64_t v;
    std::memcpy(&v, s.data() + at, 8);
    return v;
}

// The style is changed while still mutable and handed out as const. `change` is a plain function
// pointer, so the lambdas passed in cannot capture.
std::shared_ptr<WireStyle const> style_with(void (*change)(WireStyle&))
{
    auto style = std::make_shared<WireStyle>();
    change(*style);
    return style;
}

// Drops the six header bytes, so in the result the kind is at 0, the flag word at 1 and the first
// field at 5.
std::string encode_one(WireItem const& item, WireCaps const& caps = glue_caps)
{
    std::string out;
    WireItem const items[] = { item };
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(encode_items(out, caps, items, nullptr, 0));
    return out.substr(6);
}

}

TEST(ItemSection, empty_list_is_six_bytes_with_the_single_offset_six)
{
    // The two leading bytes show that the encoder appends, and that the offset is 6 and not 8. The
    // stale offsets must vanish.
    std::string out = "xx";
    std::vector<uint64_t> offsets { 99, 98 };
    ASSERT_TRUE(encode_items(out, glue_caps, {}, &offsets, 262144));
    EXPECT_EQ(out, "xx" + bytes({ 1, 1, 0, 0, 0, 0 }));
    EXPECT_EQ(offsets, std::vector<uint64_t> { 6 });
}

// Each case changes one thing in a default item and states the full flag word and body, so a field
// written by mistake fails the case as well.
TEST(ItemSection, fields_at_their_defaults_are_left_out_and_others_set_their_bit)
{
    struct Case {
        char const* name;
        void (*change)(WireItem&);
        uint32_t flags;
        std::string body; // after the kind and the flag word
    };
    Case const cases[] = {
        { "all defaults", [](WireItem&) {}, 0, "" },
        { "colour 0xFF000000 left out", [](WireItem& i) { i.colour = 0xFF000000; }, 0, "" },
        { "colour 0 written", [](WireItem& i) { i.colour = 0; }, 1u << 4, bytes({ 0, 0, 0, 0 }) },
        { "float 19 exactly 1 left out", [](WireItem& i) { i.float19 = 1.0f; }, 0, "" },
        { "float 19 of 2 written", [](WireItem& i) { i.float19 = 2.0f; }, 1u << 19, bytes({ 0, 0, 0, 0x40 }) },
        { "identity matrix left out", [](WireItem& i) { i.matrix = WireMatrix {}; }, 0, "" },
        { "-0.0 in a matrix written", [](WireItem& i) { i.matrix.b = -0.0f; }, 1u << 20,
            bytes({ 0, 0, 0x80, 0x3F, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0 }) },
        { "flags 3, 21, 22 carry no payload", [](WireItem& i) { i.flag3 = i.flag21 = i.flag22 = true; },
            (1u << 3) | (1u << 21) | (1u << 22), "" },
        { "value 9 alone", [](WireItem& i) { i.values8_15[1] = 7; }, 1u << 9, bytes({ 7, 0, 0, 0 }) },
        { "rect B only when non-zero",
            [](WireItem& i) {
                // Bit 2 covers all four numbers, so three zeros are written ahead of -1, which
                // appears as four 0xFF bytes.
                i.rect_b = { 0, 0, 0, -1 };
            },
            1u << 2, bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF }) },
        { "payload as a byte string", [](WireItem& i) { i.payload = "ab"; }, 1u << 7, bytes({ 2, 0, 0, 0, 'a', 'b' }) },
        { "key as u64", [](WireItem& i) { i.key = 0x0102; }, 1u << 23, bytes({ 2, 1, 0, 0, 0, 0, 0, 0 }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        WireItem item;
        item.kind = 9;
        c.change(item);
        auto const out = encode_one(item);
        // Five bytes are the kind and the flag word. The size is asserted first, so the reads
        // below stay inside the string.
        ASSERT_EQ(out.size(), 5 + c.body.size());
        EXPECT_EQ(uint8_t(out[0]), 9);
        EXPECT_EQ(u32_at(out, 1), c.flags);
        EXPECT_EQ(out.substr(5), c.body);
    }
}

TEST(ItemSection, shared_records_are_defined_once_by_identity)
{
    auto style = std::make_shared<WireStyle>();
    style->text = "s";
    // A copy with the same contents at another address, which must not be merged with the first
    // style.
    auto equal = std::make_shared<WireStyle>(*style);
    auto list = std::make_shared<WireEntryList>();
    // One entry takes 1 + 4 + 4 + 4 + 4 = 17 bytes.
    list->entries.push_back({ 3, 1.0f, 2.0f, 4, 5 });
    std::vector<WireItem> items(3);
    items[0].style = style;
    items[0].entry_list = list;
    items[1].style = style;
    items[1].entry_list = list;
    items[2].style = equal;
    std::string out;
    ASSERT_TRUE(encode_items(out, glue_caps, items, nullptr, 0));
    // Item 0: kind, flags, style reference 0 + body (flags, text), list reference 0 + body.
    size_t at = 6;
    EXPECT_EQ(u32_at(out, at + 1), (1u << 17) | (1u << 18));
    at += 5;
    EXPECT_EQ(u32_at(out, at), 0u);
    EXPECT_EQ(u32_at(out, at + 4), 1u); // the style's own flag word: text
    EXPECT_EQ(out.substr(at + 8, 5), bytes({ 1, 0, 0, 0, 's' }));
    // The style took 13 bytes: 4 for the reference, 4 for its flag word and 5 for the text with
    // its length.
    at += 13;
    EXPECT_EQ(u32_at(out, at), 0u);
    EXPECT_EQ(u32_at(out, at + 4), 1u); // one entry of 17 bytes
    // The list took a reference, a count and one 17-byte entry.
    at += 8 + 17;
    // Item 1: both by identifier 1.
    EXPECT_EQ(u32_at(out, at + 5), 1u);
    // The list is also number 1, because styles and lists are counted in separate tables.
    EXPECT_EQ(u32_at(out, at + 9), 1u);
    // A repeat item is 5 bytes of kind and flags plus two references of 4 bytes each.
    at += 13;
    // Item 2: an equal but distinct style gets its own definition and identifier 2.
    EXPECT_EQ(u32_at(out, at + 5), 0u);
    EXPECT_EQ(u32_at(out, at + 9), 1u);
    // Ends with kind and flags (5), reference (4), the style's flag word (4) and its text (5). The
    // exact total shows that nothing follows.
    EXPECT_EQ(out.size(), at + 5 + 4 + 4 + 5);
}

TEST(ItemSection, style_fields_follow_their_defaults)
{
    WireStyle style;
    style.float19 = 4.0f; // default: left out
    style.float16 = -0.0f; // differs from 1.0
    style.block = { 0, 0, 0, 0, 0, 0, 1 }; // one non-zero value writes all seven
    style.colour2 = 0;
    WireItem item;
    item.style = std::make_shared<WireStyle>(style);
    auto const out = encode_one(item);
    // The style's flag word is at 9, after the item's kind (1), the item's flags (4) and the
    // reference 0 (4).
    EXPECT_EQ(u32_at(out, 9), (1u << 15) | (1u << 16) | (1u << 23));
    // Kind and flags 5, reference 4, style flags 4, colour2 4, float16 4 and the block 7 * 4 = 28,
    // which makes 49. The float left at its default adds nothing.
    EXPECT_EQ(out.size(), 5 + 4 + 4 + 4 + 4 + 28);
}

TEST(ItemSection, offsets_are_item_starts_and_the_end_or_nothing_past_the_budget)
{
    std::vector<WireItem> items(3);
    // Makes the item sizes 5, 9 and 5, so an offset that assumed equal sizes would show up.
    items[1].value5 = 1;
    std::string out = "prefix";
    std::vector<uint64_t> offsets;
    ASSERT_TRUE(encode_items(out, glue_caps, items, &offsets, 1000));
    // 6 for the header, then 6 + 5 = 11, 11 + 9 = 20 and 20 + 5 = 25 for the end. The text
    // "prefix" is not counted.
    EXPECT_EQ(offsets, (std::vector<uint64_t> { 6, 11, 20, 25 }));

    struct Case {
        uint64_t budget;
        size_t count;
    };
    // The section is 25 bytes long: a budget of 24 empties the list, 25 keeps it whole.
    for (auto c : { Case { 24, 0 }, Case { 25, 4 }, Case { 5, 0 }, Case { 0, 0 } }) {
        SCOPED_TRACE(c.budget);
        // Both are reset per case; the three stale offsets would reveal a list that was not
        // cleared.
        out.clear();
        offsets = { 1, 2, 3 };
        // Going over the offsets budget is not a failure: the section is still written in full.
        // Budgets 5 and 0 are passed at the first mark, 24 only at the last, after three offsets
        // were recorded.
        ASSERT_TRUE(encode_items(out, glue_caps, items, &offsets, c.budget));
        EXPECT_EQ(offsets.size(), c.count);
        if (c.count == 0) {
            // Tells released storage from a plain clear(), which would leave the capacity as it
            // was.
            EXPECT_EQ(offsets.capacity(), 0u);
        }
    }
}

TEST(ItemSection, counts_and_lengths_at_their_cap_pass_and_one_more_fails)
{
    // Starts from the usual caps and lowers just those under test, so each failing case breaks a
    // single limit.
    WireCaps caps = glue_caps;
    caps.max_pairs = 3;
    caps.max_items = 2;
    caps.max_item_bytes = 4;
    caps.max_entries = 1;
    caps.max_text_bytes = 2;
    caps.max_u32_list = 1;
    struct Case {
        char const* name;
        size_t items;
        void (*change)(WireItem&);
        bool ok;
    };
    Case const cases[] = {
        { "items at cap", 2, [](WireItem&) {}, true },
        { "items past cap", 3, [](WireItem&) {}, false },
        { "pairs at cap", 1, [](WireItem& i) { i.pairs.resize(3); }, true },
        { "pairs past cap", 1, [](WireItem& i) { i.pairs.resize(4); }, false },
        { "payload at cap", 1, [](WireItem& i) { i.payload = "abcd"; }, true },
        { "payload past cap", 1, [](WireItem& i) { i.payload = "abcde"; }, false },
        { "entries past cap", 1,
            [](WireItem& i) {
                // Two default entries against a cap of 1.
                i.entry_list = std::make_shared<WireEntryList>(WireEntryList { { {}, {} } });
            },
            false },
        { "style text past cap", 1, [](WireItem& i) { i.style = style_with([](WireStyle& s) { s.text = "abc"; }); },
            false },
        { "style list past cap", 1, [](WireItem& i) { i.style = style_with([](WireStyle& s) {
                                                          s.list2 = { 1, 2 };
                                                      }); },
            false },
        { "style pairs past cap", 1,
            [](WireItem& i) { i.style = style_with([](WireStyle& s) { s.pairs2.resize(4); }); }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WireItem> items(c.items);
        // Changes the first item alone, so a case needs at least one item.
        c.change(items[0]);
        std::string out;
        EXPECT_EQ(encode_items(out, caps, items, nullptr, 0), c.ok);
    }
}

TEST(PairList, writes_count_then_float_and_word)
{
    std::string out;
    WirePair const pairs[] = { { 1.0f, 2 } };
    ASSERT_TRUE(write_pairs(out, pairs, 1));
    // Count 1, then 1.0f as 0, 0, 0x80, 0x3F (low byte first), then the word 2.
    EXPECT_EQ(out, bytes({ 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 2, 0, 0, 0 }));
    // One pair against a cap of 0. Just the result is checked, since `out` still holds the first
    // list.
    EXPECT_FALSE(write_pairs(out, pairs, 0));
}

// The "one" case also fixes the order and sign of the numbers: 3 header bytes, a count of 4 and
// four signed values of 4 bytes, 23 in all.
TEST(ClipSection, absent_empty_and_present_lists_differ)
{
    struct Case {
        char const* name;
        WireClipList rects;
        uint64_t cap;
        bool ok;
        std::string expected;
    };
    Case const cases[] = {
        { "absent", std::nullopt, 4096, true, bytes({ 2, 1, 0 }) },
        { "empty", std::vector<WireRect> {}, 4096, true, bytes({ 2, 1, 1, 0, 0, 0, 0 }) },
        { "one", std::vector<WireRect> { { 1, -1, 0, 2 } }, 1, true,
            bytes({ 2, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0, 0, 0 }) },
        { "past the cap", std::vector<WireRect>(2), 1, false, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(encode_clip_rects(out, c.cap, c.rects), c.ok);
        // A failed call leaves its header bytes in `out`, so the contents are compared for
        // successful cases alone.
        if (c.ok) {
            EXPECT_EQ(out, c.expected);
        }
    }
}

// Record 0 is plain, record 1 tests the negated flag and a float, record 2 defines the shared
// group and blob, and record 3 refers back to them. The order matters: the definitions must come
// before the second use.
TEST(CanvasSection, records_skip_defaults_negate_their_own_flag_and_intern_groups_and_blobs)
{
    auto group = std::make_shared<WireCanvasGroup>();
    group->entries.push_back({ { "g", { 7 } }, 5 });
    auto blob = std::make_shared<WireCanvasBlob>(WireCanvasBlob { "xyz" });
    std::vector<WireCanvasRecord> records(4);
    records[0].kind = 1;
    records[1].kind = 2;
    records[1].own_flag = false;
    // Differs from the default of -1, so bit 28 is set and four bytes are written.
    records[1].float28 = -0.0f;
    records[2].group = group;
    records[2].blob = blob;
    records[3].group = group;
    records[3].blob = blob;
    records[3].paint.paint = 0;
    // Paint 0 is the default, so the colour alone must make the paint block appear.
    records[3].paint.colour = 0;
    std::string out;
    ASSERT_TRUE(encode_canvas_records(out, glue_caps, records));
    EXPECT_EQ(out.substr(0, 6), bytes({ 3, 1, 4, 0, 0, 0 }));
    size_t at = 6;
    EXPECT_EQ(uint8_t(out[at]), 1);
    EXPECT_EQ(u64_at(out, at + 1), 0u);
    at += 9;
    EXPECT_EQ(u64_at(out, at + 1), (uint64_t(1) << 34) | (uint64_t(1) << 28));
    // Kind and flag word take 9 bytes and float28 takes 4. Bit 34 has no payload.
    at += 9 + 4;
    EXPECT_EQ(u64_at(out, at + 1), (uint64_t(1) << 16) | (uint64_t(1) << 35));
    // group: 0, count 1, text "g", list [7], byte 5; blob: 0, "xyz".
    EXPECT_EQ(out.substr(at + 9, 4 + 4 + 5 + 8 + 1),
        bytes({ 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'g', 1, 0, 0, 0, 7, 0, 0, 0, 5 }));
    // The group took 22 bytes: reference 4, count 4, text 5, list 8 and one trailing byte.
    at += 9 + 22;
    EXPECT_EQ(out.substr(at, 11), bytes({ 0, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z' }));
    at += 11;
    // The second use: paint block (byte 0, sub-flag 1, colour 0), then both identifiers.
    EXPECT_EQ(u64_at(out, at + 1), (uint64_t(1) << 2) | (uint64_t(1) << 16) | (uint64_t(1) << 35));
    // Compared up to the end of the string, so extra bytes after the two references would fail
    // too.
    EXPECT_EQ(out.substr(at + 9), bytes({ 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 }));
}

TEST(CanvasSection, caps_fail_the_section)
{
    WireCaps caps = glue_caps;
    caps.max_canvas_records = 1;
    // With a cap of 0 a single entry is too many. The cases without a group still pass, as the cap
    // is tested only when a group is written.
    caps.max_group_entries = 0;
    caps.max_blob_bytes = 2;
    struct Case {
        char const* name;
        size_t records;
        void (*change)(WireCanvasRecord&);
        bool ok;
    };
    Case const cases[] = {
        { "count at cap", 1, [](WireCanvasRecord&) {}, true },
        { "count past cap", 2, [](WireCanvasRecord&) {}, false },
        { "group past cap", 1,
            [](WireCanvasRecord& r) {
                r.group = std::make_shared<WireCanvasGroup>(WireCanvasGroup { { WireCanvasGroupEntry {} } });
            },
            false },
        { "blob at cap", 1,
            [](WireCanvasRecord& r) { r.blob = std::make_shared<WireCanvasBlob>(WireCanvasBlob { "ab" }); }, true },
        { "blob past cap", 1,
            [](WireCanvasRecord& r) { r.blob = std::make_shared<WireCanvasBlob>(WireCanvasBlob { "abc" }); }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WireCanvasRecord> records(c.records);
        // The change goes to the first record; in the count cases it does nothing.
        c.change(records[0]);
        std::string out;
        EXPECT_EQ(encode_canvas_records(out, caps, records), c.ok);
    }
}

// The payload sits exactly at both caps in the passing call. Each failing call then lowers one cap
// by one, so neither limit can hide the other.
TEST(TextAndList, either_cap_fails_it)
{
    WireTextAndList const payload { "ab", { 1 } };
    std::string out;
    EXPECT_TRUE(write_text_and_list(out, payload, 2, 1));
    EXPECT_EQ(out, bytes({ 2, 0, 0, 0, 'a', 'b', 1, 0, 0, 0, 1, 0, 0, 0 }));
    EXPECT_FALSE(write_text_and_list(out, payload, 1, 1));
    EXPECT_FALSE(write_text_and_list(out, payload, 2, 0));
}
