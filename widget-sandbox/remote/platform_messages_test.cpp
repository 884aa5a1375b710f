/*
 * Tests the platform message decoders on messages put together byte by byte. The Message helper
 * writes the envelope and appends raw fields, and kind1 and kind5 use it to build complete
 * messages with chosen flag bytes. One group of tests checks what is accepted or refused, another
 * checks that each field comes from its own offset, and the last covers the font metrics record.
 */
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/remote/platform_messages.h"

using namespace widget_sandbox::remote;

namespace {

// Does no checking itself, so a test can also build messages with a wrong version, flag or length.
class Message {
public:
    Message(int kind, int version = 1)
    {
        m_bytes.push_back(char(kind));
        m_bytes.push_back(char(version));
    }
    // The type of the argument decides how many bytes are added: 1.5 adds eight, 1.0f adds four.
    // Integers are therefore cast explicitly at the call. The bytes are in host order, as the
    // decoders read them.
    template<typename T> Message& put(T v)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        m_bytes.append(raw, sizeof(T));
        return *this;
    }
    Message& byte(int v)
    {
        m_bytes.push_back(char(v));
        return *this;
    }
    std::string str() const { return m_bytes; }

private:
    std::string m_bytes;
};

// With `pad` 0 the message has the valid length of 12 bytes (2 + 8 + 1 + 1); padding makes it too
// long without touching the fields.
std::string kind1(int advance, int level, size_t pad = 0)
{
    return Message(1).put(uint64_t(9)).byte(advance).byte(level).str() + std::string(pad, '\0');
}

// The numeric fields are mostly different from each other, so that a swapped offset shows up in
// the field test.
std::string kind5(int flag, int mouse)
{
    return Message(5)
        .put(uint32_t(2))
        .put(1.5)
        .put(-2.5)
        .put(uint32_t(7))
        .byte(flag)
        .byte(mouse)
        .put(uint32_t(11))
        .put(uint32_t(2))
        .str();
}

}

TEST(MessageKind, knows_the_four_ranges_at_version_one_only)
{
    // Runs through every value a kind byte can have, so the edges of the ranges, such as 8 and 9
    // or 31 and 32, are covered on both sides.
    for (int kind = 0; kind < 256; ++kind) {
        SCOPED_TRACE(kind);
        bool const known = (kind >= 1 && kind <= 8) || (kind >= 32 && kind <= 36) || (kind >= 64 && kind <= 73)
            || (kind >= 96 && kind <= 100);
        EXPECT_EQ(message_kind(Message(kind).str()), known ? kind : 0);
        EXPECT_EQ(message_kind(Message(kind, 2).str()), 0);
        // One byte is never enough, even a valid kind.
        EXPECT_EQ(message_kind(std::string(1, char(kind))), 0);
    }
    EXPECT_EQ(message_kind(""), 0);
}

TEST(PlatformDecoders, refuse_wrong_lengths_and_out_of_range_bytes)
{
    uint64_t const max = 33554432;
    struct Case {
        char const* name;
        bool decodes;
        bool got;
    };
    // `got` is computed while the table is built, so each temporary message lives long enough for
    // its decoder. The cap cases use a 12 byte message: a cap of 12 lets it through and 11 refuses
    // it.
    Case const cases[] = {
        { "kind 1", true, decode_kind1(kind1(1, 2), max).has_value() },
        { "kind 1 of 11 bytes", false, decode_kind1(kind1(1, 2).substr(0, 11), max).has_value() },
        { "kind 1 of 13 bytes", false, decode_kind1(kind1(1, 2, 1), max).has_value() },
        { "kind 1 with flag 2", false, decode_kind1(kind1(2, 0), max).has_value() },
        { "kind 1 with level 3", false, decode_kind1(kind1(0, 3), max).has_value() },
        { "kind 1 at the largest length", true, decode_kind1(kind1(0, 0), 12).has_value() },
        { "kind 1 one byte past it", false, decode_kind1(kind1(0, 0), 11).has_value() },
        { "kind 1 as kind 2", false, decode_kind2(kind1(0, 0), max).has_value() },
        { "kind 1 version 2", false,
            decode_kind1(Message(1, 2).put(uint64_t(0)).byte(0).byte(0).str(), max).has_value() },
        { "kind 2", true, decode_kind2(Message(2).put(3.0).str(), max).has_value() },
        { "kind 3", true, decode_kind3(Message(3).put(3.0).str(), max).has_value() },
        { "kind 3 of 9 bytes", false, decode_kind3(Message(3).put(3.0).str().substr(0, 9), max).has_value() },
        { "kind 4 flag 2", false, decode_kind4(Message(4).byte(2).str(), max).has_value() },
        { "kind 5", true, decode_kind5(kind5(1, 0), max).has_value() },
        { "kind 5 flag 2", false, decode_kind5(kind5(2, 0), max).has_value() },
        { "kind 5 mouse 2", false, decode_kind5(kind5(0, 2), max).has_value() },
        { "kind 6", true,
            decode_kind6(Message(6).put(uint32_t(0)).put(1.0).put(2.0).put(uint32_t(3)).str(), max).has_value() },
        { "kind 7", true, decode_kind7(Message(7).str(), max) },
        { "kind 7 of 3 bytes", false, decode_kind7(Message(7).byte(0).str(), max) },
        { "kind 8", true, decode_kind8(Message(8).put(uint64_t(5)).put(1.0).put(2.0).str(), max).has_value() },
        { "one byte", false, decode_kind7("\x07", max) },
    };
    for (auto const& c : cases) {
        // Names the table row in a failure report, since the expectation is the same line for all
        // rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.decodes);
    }
}

TEST(PlatformDecoders, read_their_fields_at_fixed_places)
{
    auto tick = decode_kind1(kind1(1, 2), 100);
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->frame_id, 9u);
    EXPECT_TRUE(tick->advance);
    EXPECT_EQ(tick->paint_level, 2);

    EXPECT_EQ(decode_kind4(Message(4).byte(1).str(), 100), std::optional<bool>(true));
    EXPECT_EQ(decode_kind4(Message(4).byte(0).str(), 100), std::optional<bool>(false));

    auto pointer = decode_kind5(kind5(1, 1), 100);
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->phase, 2u);
    EXPECT_EQ(pointer->x, 1.5);
    EXPECT_EQ(pointer->y, -2.5);
    EXPECT_EQ(pointer->pointer_id, 7u);
    EXPECT_TRUE(pointer->flag);
    EXPECT_TRUE(pointer->mouse);
    // The last eight bytes: the renderer's value, then the button.
    EXPECT_EQ(pointer->value, 11u);
    EXPECT_EQ(pointer->button, 2u);

    // A NaN decodes like any other float, so range checks are left to the caller. It needs isnan,
    // because NaN compares unequal to itself.
    auto width = decode_kind2(Message(2).put(std::nan("")).str(), 100);
    ASSERT_TRUE(width);
    EXPECT_TRUE(std::isnan(*width));
}

TEST(FontMetricsRecord, decodes_only_thirty_bytes_of_kind_four)
{
    // 2 envelope bytes, 12 bytes of floats and 16 filler bytes make the required 30.
    std::string record = Message(4).put(1.0f).put(2.0f).put(3.0f).str() + std::string(16, '\x05');
    auto metrics = decode_font_metrics(record);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->floats[2], 3.0f);
    EXPECT_EQ(metrics->rest[15], 5);
    EXPECT_FALSE(decode_font_metrics(record + "x"));
    EXPECT_FALSE(decode_font_metrics(record.substr(0, 29)));
    // Changes only the kind byte, so the refusal below cannot come from the length or the version.
    record[0] = 5;
    EXPECT_FALSE(decode_font_metrics(record));
}
