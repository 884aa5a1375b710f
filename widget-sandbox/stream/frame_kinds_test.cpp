/*
 * Compares `frame_signature` and `frame_kind_name` with a second copy of the protocol table over
 * the full range of a byte. One test walks the numbers 0 to 255 with a cursor into the sorted
 * rows: a number equal to the cursor's row must match it in every column, and a number in a gap
 * must be unknown to both lookups. The other test pins some constants at compile time and three
 * names at run time.
 */
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/stream/frame_kinds.h"

namespace widget_sandbox::stream {
namespace {

// The protocol's table written out by hand, so that a slip in the kind list shows here.
TEST(FrameKinds, every_number_has_the_protocol_signature_or_is_unknown)
{
    struct Row {
        unsigned kind;
        std::string_view letters;
        bool is_out;
        bool is_connection;
    };
    // clang-format off
    Row const known[] = {
        { 1, "issss", false, true }, { 2, "", false, false }, { 3, "ss", false, false }, { 4, "s", false, false },
        { 5, "si", false, false }, { 6, "f", false, false }, { 7, "fff", false, false }, { 8, "s", false, false },
        { 9, "ss", false, false }, { 10, "s", false, false }, { 11, "s", false, false }, { 12, "b", false, false },
        { 13, "", false, false }, { 14, "", false, false }, { 15, "f", false, false }, { 16, "s", false, false },
        { 17, "is", false, false }, { 18, "is", false, false }, { 19, "sbs", false, false },
        { 20, "s", false, false }, { 21, "", false, false },
        { 32, "issss", false, true }, { 33, "sss", false, false }, { 34, "s", false, false },
        { 35, "s", false, false }, { 36, "s", false, false },
        { 64, "i", true, true }, { 65, "s", true, true }, { 66, "", true, false }, { 67, "", true, false },
        { 68, "s", true, false }, { 69, "s", true, false }, { 70, "s", true, false }, { 71, "s", true, false },
        { 72, "s", true, false }, { 73, "s", true, false }, { 74, "", true, false }, { 75, "ss", true, false },
        { 76, "ss", true, false }, { 77, "ss", true, false }, { 78, "s", true, false }, { 79, "isb", true, false },
        { 80, "is", true, false }, { 81, "s", true, false }, { 82, "s", true, false }, { 83, "b", true, false },
        { 84, "", true, false }, { 85, "fffffffffff", true, false }, { 86, "s", true, false },
        { 87, "is", true, false },
        { 96, "s", true, false }, { 97, "s", true, false }, { 98, "s", true, false }, { 99, "", true, false },
        { 100, "", true, false }, { 101, "i", true, false },
    };
    // clang-format on
    Row const* next = std::begin(known);
    // The counter is wider than the `uint8_t` it is cast to, because a `uint8_t` would wrap from
    // 255 to 0 and the loop would not end.
    for (unsigned kind = 0; kind < 256; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        auto const signature = frame_signature(static_cast<uint8_t>(kind));
        // The end check comes first, since the kinds 102 to 255 are tested after the cursor has
        // left the table. Kind 22, for example, meets the row of 32 and so must have no signature
        // and an empty name.
        if (next == std::end(known) || next->kind != kind) {
            EXPECT_FALSE(signature.has_value());
            EXPECT_EQ(frame_kind_name(static_cast<uint8_t>(kind)), "");
            continue;
        }
        // An ASSERT leaves the test on failure, which the lines below need because they
        // dereference the optional.
        ASSERT_TRUE(signature.has_value());
        EXPECT_EQ(signature->letters, next->letters);
        EXPECT_EQ(signature->field_count, next->letters.size());
        EXPECT_EQ(signature->is_out, next->is_out);
        EXPECT_EQ(signature->is_connection, next->is_connection);
        EXPECT_NE(frame_kind_name(static_cast<uint8_t>(kind)), "");
        ++next;
    }
    // A row out of order or with a repeated number holds the cursor for the rest of the loop, so
    // it is reported here too.
    EXPECT_EQ(next, std::end(known));
}

TEST(FrameKinds, names_and_numbers_come_from_one_list)
{
    // Checked while compiling, so a shifted number stops the build.
    static_assert(kind::open_engine_stream == 1 && kind::probe == 18 && kind::close_runtime == 21);
    static_assert(kind::open_hosting_stream == 32 && kind::platform_answer == 36);
    static_assert(kind::accepted == 64 && kind::probe_answer == 87 && kind::node_count == 101);
    EXPECT_EQ(frame_kind_name(18), "probe");
    EXPECT_EQ(frame_kind_name(87), "probe_answer");
    EXPECT_EQ(frame_kind_name(101), "node_count");
}

}
}
