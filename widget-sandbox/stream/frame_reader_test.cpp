/*
 * Feeds hand-built bytes through a `MemoryStream` into `FrameReader` and checks the decoded
 * values, the exact failure texts and the buffer's size. `Bytes` encodes single fields, `frame`
 * puts the header before them, and `read_one` flattens the nested result into an `Outcome`. Many
 * tests pass a small read chunk, so that sizes and fields arrive in pieces. Decoded strings are
 * views into the reader's buffer, so each test looks at them before it reads the next frame.
 */
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_reader.h"
#include "widget-sandbox/stream/testing/memory_stream.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::stream;
using widget_sandbox::stream::testing::MemoryStream;

namespace {

// Raw frame bytes, so that tests can also build frames the writer would refuse.
struct Bytes {
    // The bytes so far. Each method appends and returns the same object, so calls can be chained
    // on a temporary and `out` copied at the end of the expression.
    std::string out;
    Bytes& u8(uint8_t v)
    {
        out += char(v);
        return *this;
    }
    Bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            // Low byte first, as the reader expects; the cast keeps the lowest 8 bits of the
            // shifted value.
            out += char(v >> (8 * i));
        }
        return *this;
    }
    Bytes& u64(uint64_t v)
    {
        // The low half goes first, which makes the eight bytes little-endian as a whole.
        u32(uint32_t(v));
        return u32(uint32_t(v >> 32));
    }
    Bytes& f64(double v)
    {
        uint64_t bits;
        // Copies the bit pattern, as a cast would convert the number instead: 1.5 would become 1.
        std::memcpy(&bits, &v, 8);
        return u64(bits);
    }
    Bytes& str(std::string_view s)
    {
        u32(uint32_t(s.size()));
        out += s;
        return *this;
    }
};

// A frame: size field, runtime id, kind, then the given field bytes.
std::string frame(uint32_t runtime, uint8_t kind, std::string const& fields = {})
{
    // The size counts the runtime id, the kind and the fields, but not itself. Without fields it
    // is 5 and the frame is 9 bytes long. The fields are not checked against the kind, which lets
    // a test pass too few, too many or wrong ones.
    return Bytes().u32(uint32_t(5 + fields.size())).u32(runtime).u8(kind).out + fields;
}

// What one read gave: the end, a failure text or a frame. With `is_end` false and `error` empty,
// `frame` holds the decoded frame.
struct Outcome {
    bool is_end = false;
    std::string error;
    Frame frame;
};

// The strings in the returned frame still point into the buffer of `reader`, so they must be used
// before the next call on the same reader.
Outcome read_one(FrameReader& reader, uint32_t cap = frame_cap)
{
    auto result = reader.read_frame(cap);
    Outcome out;
    if (result.is_error()) {
        out.error = result.error().text();
    } else if (!result.value()) {
        out.is_end = true;
    } else {
        // The first `*` opens the result, the second the optional inside it, which the branch
        // above has shown to be filled.
        out.frame = **result;
    }
    return out;
}

}

TEST(FrameReader, answers_end_or_the_ended_texts_where_the_stream_stops)
{
    struct Case {
        std::string_view name;
        std::string input;
        bool is_end;
        std::string_view error;
    };
    // Nine bytes with no fields. The cut to 7 bytes below keeps the whole size field and 3 of the
    // 5 bytes it announces, so the failure falls in the frame and not in its size.
    std::string const open = frame(1, 2);
    Case const cases[] = {
        { "empty", "", true, "" },
        { "between frames", open, false, "" },
        { "1 byte of a size", std::string("\x05", 1), false, "the stream ended inside a frame's size" },
        { "3 bytes of a size", std::string("\x05\0\0", 3), false, "the stream ended inside a frame's size" },
        { "inside the rest", open.substr(0, 7), false, "the stream ended inside a frame" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // With a chunk of 2 even the size field needs more than one read.
        FrameReader reader(std::make_shared<MemoryStream>(c.input, 2), ReaderSide::In);
        auto first = read_one(reader);
        // This input holds a complete frame, so the end shows only on the second read. The columns
        // `is_end` and `error` are not used for this case.
        if (c.name == "between frames") {
            EXPECT_EQ(first.frame.kind, kind::open_runtime);
            first = read_one(reader);
            EXPECT_TRUE(first.is_end);
            continue;
        }
        EXPECT_EQ(first.is_end, c.is_end);
        EXPECT_EQ(first.error, c.error);
    }
}

TEST(FrameReader, decodes_the_byte_image_of_an_open_frame)
{
    // The length is given because the text contains zero bytes, at the first of which a plain C
    // string would stop. The bytes are size 5, runtime 1 and kind 2, written out so that the test
    // does not lean on the helpers above.
    std::string const image("\x05\x00\x00\x00\x01\x00\x00\x00\x02", 9);
    FrameReader reader(std::make_shared<MemoryStream>(image), ReaderSide::In);
    auto got = read_one(reader);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.frame.kind, kind::open_runtime);
    EXPECT_EQ(got.frame.runtime_id, 1u);
}

TEST(FrameReader, decodes_every_field_type_in_signature_order)
{
    // Kind 1: issss; kind 7: fff; kind 12: b; kind 19: sbs (all from the messenger).
    std::string input = frame(0, 1, Bytes().u64(uint64_t(-7)).str("build").str("").str("v").str("r").out)
        + frame(3, 7, Bytes().f64(1.5).f64(-2.0).f64(3.25).out) + frame(3, 12, Bytes().u8(1).out)
        + frame(4, 19, Bytes().str("answer").u8(1).str("bin").out);
    // A chunk of 3 divides neither the 4-byte nor the 8-byte values, so many of them are split
    // between reads.
    FrameReader reader(std::make_shared<MemoryStream>(input, 3), ReaderSide::In);

    auto opening = read_one(reader);
    ASSERT_EQ(opening.error, "");
    EXPECT_EQ(opening.frame.integer, -7);
    EXPECT_EQ(opening.frame.strings[0], "build");
    EXPECT_EQ(opening.frame.strings[1], "");
    EXPECT_EQ(opening.frame.strings[2], "v");
    EXPECT_EQ(opening.frame.strings[3], "r");
    // Kind 1 carries four strings, so this fifth slot must keep its empty default.
    EXPECT_EQ(opening.frame.strings[4], "");

    auto viewport = read_one(reader);
    EXPECT_EQ(viewport.frame.floats[0], 1.5);
    EXPECT_EQ(viewport.frame.floats[1], -2.0);
    EXPECT_EQ(viewport.frame.floats[2], 3.25);
    // Kind 7 carries three floats, and the slot after them stays zero.
    EXPECT_EQ(viewport.frame.floats[3], 0.0);
    EXPECT_EQ(viewport.frame.runtime_id, 3u);

    EXPECT_TRUE(read_one(reader).frame.flag);

    auto answer = read_one(reader);
    EXPECT_EQ(answer.frame.strings[0], "answer");
    EXPECT_TRUE(answer.frame.flag);
    EXPECT_EQ(answer.frame.strings[1], "bin");
    EXPECT_TRUE(read_one(reader).is_end);
}

TEST(FrameReader, refuses_bad_frames_with_their_texts_and_resynchronises)
{
    struct Case {
        std::string_view name;
        std::string input;
        std::string_view error;
        // Most rows leave this out and are read as `In`; the rows for `Out` name it last.
        ReaderSide side = ReaderSide::In;
    };
    // Each input has a size field that fits its bytes, so the failure comes from the checks past
    // the size. The huge string length, for example, has 4 field bytes, and 0 bytes after the
    // length are fewer than 0xFFFFFFFF. The gesture rows lie one step outside the 32-bit range on
    // either side.
    Case const cases[] = {
        { "unknown kind", frame(1, 40), "an unknown kind 40" },
        { "unknown kind 0", frame(1, 0), "an unknown kind 0" },
        { "unknown kind 255", frame(1, 255), "an unknown kind 255" },
        { "other side", frame(0, 64, Bytes().u64(1).out), "kind 64 from the other side" },
        { "in kind on the out side", frame(1, 2), "kind 2 from the other side", ReaderSide::Out },
        { "connection kind on a runtime", frame(3, 1, Bytes().u64(1).str("").str("").str("").str("").out),
            "kind 1 on runtime 3, not the connection" },
        { "runtime kind on the connection", frame(0, 4, Bytes().str("x").out),
            "kind 4 on the connection, not a runtime" },
        { "field past the end", frame(1, 6, "1234567"), "kind 6 with a field past the frame's end" },
        { "string length past the end", frame(1, 4, Bytes().u32(10).out + "abc"),
            "kind 4 with a field past the frame's end" },
        { "huge string length", frame(1, 4, Bytes().u32(0xFFFFFFFF).out), "kind 4 with a field past the frame's end" },
        { "bool of 2", frame(1, 12, Bytes().u8(2).out), "kind 12 with a bool of 2" },
        { "bool missing", frame(1, 12), "kind 12 with a field past the frame's end" },
        { "bytes after fields", frame(1, 21, "x"), "kind 21 with bytes after its fields" },
        { "gesture above int", frame(1, 5, Bytes().str("").u64(2147483648ull).out),
            "kind 5 with a gesture outside int" },
        { "gesture below int", frame(1, 5, Bytes().str("").u64(uint64_t(-2147483649ll)).out),
            "kind 5 with a gesture outside int" },
        { "probe sequence 0", frame(1, 18, Bytes().u64(0).str("1+1").out), "kind 18 with a sequence below 1" },
        { "probe answer sequence -1", frame(1, 87, Bytes().u64(uint64_t(-1)).str("").out),
            "kind 87 with a sequence below 1", ReaderSide::Out },
        { "binary without flag", frame(1, 19, Bytes().str("t").u8(0).str("b").out),
            "kind 19 with binary bytes but no binary" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Kinds 21 and 66 have no fields and belong to a runtime, one for each side, so the
        // follower is valid for the reader under test. Runtime 9 does not occur in the bad frames
        // and so identifies it.
        std::string const next = c.side == ReaderSide::In ? frame(9, 21) : frame(9, 66);
        FrameReader reader(std::make_shared<MemoryStream>(c.input + next, 5), c.side);
        EXPECT_EQ(read_one(reader).error, c.error);
        // The bad frame was consumed whole: the next read starts at the following frame.
        auto following = read_one(reader);
        EXPECT_EQ(following.error, "");
        EXPECT_EQ(following.frame.runtime_id, 9u);
    }
}

// The counterpart of the refusals above: the gesture and sequence limits themselves must pass, and
// so must each permitted pairing of the binary flag with its bytes.
TEST(FrameReader, accepts_the_values_at_the_edges_of_their_bounds)
{
    struct Case {
        std::string_view name;
        std::string input;
    };
    Case const cases[] = {
        { "gesture int max", frame(1, 5, Bytes().str("").u64(2147483647).out) },
        { "gesture int min", frame(1, 5, Bytes().str("").u64(uint64_t(-2147483648ll)).out) },
        { "probe sequence 1", frame(1, 18, Bytes().u64(1).str("").out) },
        { "no binary, empty bytes", frame(1, 19, Bytes().str("t").u8(0).str("").out) },
        { "binary with bytes", frame(1, 19, Bytes().str("t").u8(1).str("b").out) },
        { "binary, empty bytes", frame(1, 19, Bytes().str("t").u8(1).str("").out) },
        { "all strings empty", frame(0, 32, Bytes().u64(1).str("").str("").str("").str("").out) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader(std::make_shared<MemoryStream>(c.input), ReaderSide::In);
        EXPECT_EQ(read_one(reader).error, "");
    }
}

TEST(FrameReader, checks_the_size_against_the_minimum_and_the_cap)
{
    // A size of 4 has room for the runtime id but not for the kind, one byte short of the minimum.
    FrameReader small(std::make_shared<MemoryStream>(Bytes().u32(4).u32(1).out), ReaderSide::In);
    EXPECT_EQ(read_one(small).error, "a frame of 4 bytes, less than its runtime and kind");

    // One byte past the cap, and the stream holds nothing but the size field. The expected text
    // thus also shows that the size is refused before the rest is asked for; otherwise the text
    // would be that of a stream ended inside a frame.
    FrameReader big(std::make_shared<MemoryStream>(Bytes().u32(16777217).out), ReaderSide::In);
    EXPECT_EQ(read_one(big, opening_frame_cap).error, "a frame of 16777217 bytes, past the bound of 16777216");

    // The same check one byte past the larger cap that applies after the opening frame.
    FrameReader later(std::make_shared<MemoryStream>(Bytes().u32(33619969).out), ReaderSide::In);
    EXPECT_EQ(read_one(later, frame_cap).error, "a frame of 33619969 bytes, past the bound of 33619968");
}

TEST(FrameReader, grows_for_a_large_frame_and_falls_back_to_64_kib)
{
    // Well past 64 KiB, with a small frame on either side to show the buffer before and after it.
    std::string const big_text(200000, 'x');
    std::string input = frame(1, 4, Bytes().str("a").out) + frame(1, 4, Bytes().str(big_text).out)
        + frame(1, 4, Bytes().str("b").out);
    FrameReader reader(std::make_shared<MemoryStream>(input, 4096), ReaderSide::In);
    EXPECT_EQ(read_one(reader).frame.strings[0], "a");
    EXPECT_EQ(reader.usable_length_for_testing(), 65536u);
    auto large = read_one(reader);
    EXPECT_EQ(large.frame.strings[0].size(), big_text.size());
    // The text, its 4-byte length and the 9 header bytes: 200013, exactly one frame. The small
    // frame before it leaves no mark on the number, because its consumed bytes are dropped before
    // the buffer grows.
    EXPECT_EQ(reader.usable_length_for_testing(), big_text.size() + 4 + 9);
    EXPECT_EQ(read_one(reader).frame.strings[0], "b");
    // Asking for the 4 bytes of the next size field is what shrinks the buffer.
    EXPECT_EQ(reader.usable_length_for_testing(), 65536u);
}
