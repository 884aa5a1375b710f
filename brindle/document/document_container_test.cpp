#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/detail/ascii_words.h"
#include "brindle/document/document_container.h"

namespace brindle::document {
namespace {

using namespace std::literals;

using Pieces = std::vector<std::pair<std::string, bool>>;

Pieces split(std::string_view text)
{
    Pieces pieces;
    split_text_words(text, [&](std::string_view piece, bool is_space) { pieces.emplace_back(piece, is_space); });
    return pieces;
}

// The word splitter written plainly over code points (ASCII input only), to hold the
// splitter's ASCII path against.
Pieces split_plainly(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    Pieces pieces;
    std::string word;
    auto emit = [&] {
        if (!word.empty()) {
            pieces.emplace_back(word, false);
            word.clear();
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        char previous = i > 0 ? text[i - 1] : '\0';
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '-' && letter(previous) && letter(next)) {
            word += c;
            emit();
        } else if (c == '?' && static_cast<unsigned char>(previous) > 0x20 && static_cast<unsigned char>(next) > 0x20) {
            word += c;
            emit();
        } else if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
            emit();
            pieces.emplace_back(std::string(1, c), true);
        } else {
            word += c;
        }
    }
    emit();
    return pieces;
}

TEST(SplitTextWords, cuts_at_white_space_hyphens_question_marks_and_ideographs)
{
    struct Case {
        std::string_view text;
        Pieces expected;
    };
    Case const cases[] = {
        { "two words", { { "two", false }, { " ", true }, { "words", false } } },
        { "well-known", { { "well-", false }, { "known", false } } },
        { "1-2 -5", { { "1-2", false }, { " ", true }, { "-5", false } } },
        { "what?now", { { "what?", false }, { "now", false } } },
        { "what? now?", { { "what?", false }, { " ", true }, { "now?", false } } },
        { "\t\n  ", { { "\t", true }, { "\n", true }, { " ", true }, { " ", true } } },
        { std::string_view("ab\0cd", 5), { { "ab", false } } },
        { "", {} },
        { "caf\xC3\xA9-bar", { { "caf\xC3\xA9-", false }, { "bar", false } } },
        { "ab\xE4\xB8\x80\xE4\xB8\x80 x",
            { { "ab", false }, { "\xE4\xB8\x80", false }, { "\xE4\xB8\x80", false }, { " ", true }, { "x", false } } },
        { "a\xFF b", { { "a\xEF\xBF\xBD", false }, { " ", true }, { "b", false } } },
        // A byte past ASCII after ASCII pieces: the whole text is decoded, and a hyphen or
        // question mark before a letter past ASCII cuts.
        { "one two-\xC3\xA9t\xC3\xA9 why?\xC3\xA9",
            { { "one", false }, { " ", true }, { "two-", false }, { "\xC3\xA9t\xC3\xA9", false }, { " ", true },
                { "why?", false }, { "\xC3\xA9", false } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split(c.text), c.expected);
    }
    // One piece list taken from text to text, forwards and back (decoded texts between plain
    // ones), holds only the last text's pieces, and names the text as ASCII only when it is
    // (up to its NUL); the container's piece-by-piece form agrees.
    TextPieces reused;
    DocumentContainer container;
    for (std::size_t n = 0; n < 2 * std::size(cases); ++n) {
        Case const& c = cases[n < std::size(cases) ? n : 2 * std::size(cases) - 1 - n];
        SCOPED_TRACE(c.text);
        container.split_text(c.text, reused);
        Pieces pieces;
        for (TextPieces::Piece const& piece : reused.pieces) {
            pieces.emplace_back(piece.text, piece.is_space);
        }
        EXPECT_EQ(pieces, c.expected);
        std::string_view const before = c.text.substr(0, std::min(c.text.find('\0'), c.text.size()));
        if (std::all_of(
                before.begin(), before.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; })) {
            EXPECT_EQ(reused.ascii.data(), c.text.data());
            EXPECT_EQ(reused.ascii.size(), before.size());
        } else {
            EXPECT_TRUE(reused.ascii.empty());
        }
        Pieces one_by_one;
        container.split_text(
            c.text, [&](std::string_view piece, bool is_space) { one_by_one.emplace_back(piece, is_space); });
        EXPECT_EQ(one_by_one, c.expected);
    }
}

TEST(SplitTextWords, ascii_texts_give_the_pieces_of_the_plain_algorithm)
{
    // Every byte class, then mostly letters with the rest sparse, so that runs of eight and
    // more word bytes meet every class at every offset of a word of eight, a NUL among them.
    static constexpr char alphabet[] = { 'a', 'Z', '-', '?', ' ', '\t', '\n', '\r', '\f', '1', '!', '\v', '\0', '\x01',
        '\x1F', '\x7F', '@', '[', '`', '{', '>', '.', ',', '_' };
    std::uint32_t seed = 17;
    for (int round = 0; round < 6000; ++round) {
        std::string text;
        bool const sparse = round % 2 == 1;
        std::size_t length = round % 40;
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            std::uint32_t const pick = seed >> 16;
            text += sparse && pick % 8 != 0 ? "abcXYZ"[pick % 6] : alphabet[pick % sizeof(alphabet)];
        }
        SCOPED_TRACE(text);
        ASSERT_EQ(split(text), split_plainly(text));
    }
}

TEST(CutAsciiWords, the_pieces_tile_the_text_up_to_its_end_each_at_least_a_byte)
{
    // The page build makes a record of each piece without testing its list's room where that
    // has room for a record a byte: it holds only while every piece is a byte or more and
    // each starts where the last ended. Texts of every byte class (a NUL and a byte past
    // ASCII among them), mostly short words or mostly stops, up to five sixteen-byte steps.
    static constexpr char alphabet[] = { 'a', 'Z', '-', '?', ' ', '\t', '\n', '\r', '\f', '1', '!', '\v', '\0', '\x01',
        '\x7F', '\x80', '\xFF', '@', '.' };
    std::uint32_t seed = 29;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        std::size_t const length = round % 81;
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            std::uint32_t const pick = seed >> 16;
            text += round % 3 != 0 && pick % 5 != 0 ? "abcXYZ"[pick % 6] : alphabet[pick % sizeof(alphabet)];
        }
        SCOPED_TRACE(::testing::PrintToString(text));
        std::size_t next = 0;
        std::size_t pieces = 0;
        std::size_t end = 0;
        bool const cut = detail::cut_ascii_words(text, end, [&](std::size_t start, std::size_t size, bool) {
            EXPECT_EQ(start, next);
            EXPECT_GE(size, 1u);
            next = start + size;
            ++pieces;
        });
        EXPECT_LE(next, text.size());
        EXPECT_LE(pieces, text.size());
        std::size_t const nul = std::min(text.find('\0'), text.size());
        bool const past_ascii = std::any_of(
            text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), [](char c) { return c & 0x80; });
        EXPECT_EQ(cut, !past_ascii);
        if (cut) {
            EXPECT_EQ(end, nul);
            EXPECT_EQ(next, end);
        }
    }
}

TEST(CutAsciiWords, a_text_with_letters_past_its_end_cuts_as_in_a_room_of_its_own_size)
{
    // The page build cuts a copy followed by fifteen letters, read sixteen bytes at a time
    // wherever a step starts, and takes each space's byte as the cut read it. Texts of 0 to
    // 70 bytes of every byte class (a NUL and a byte past ASCII among them) cut in a room of
    // their own size, so that a read past the text there is caught by the address checker.
    static constexpr char alphabet[] = { 'a', 'Z', '-', '?', ' ', '\t', '\n', '\r', '\f', '1', '!', '\v', '\0', '\x01',
        '\x7F', '\x80', '\xFF', '@', '.' };
    struct Piece {
        std::size_t start;
        std::size_t size;
        bool is_space;
        char byte;
        bool operator==(Piece const&) const = default;
    };
    std::uint32_t seed = 5;
    for (int round = 0; round < 3000; ++round) {
        std::size_t const length = round % 71;
        std::unique_ptr<char[]> const exact(new char[std::max<std::size_t>(length, 1)]);
        std::string padded;
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            std::uint32_t const pick = seed >> 16;
            char const c = round % 3 != 0 && pick % 4 != 0 ? "abcXYZ"[pick % 6] : alphabet[pick % sizeof(alphabet)];
            exact[i] = c;
            padded += c;
        }
        padded += std::string(detail::padded_text_room, 'x');
        std::string_view const text(exact.get(), length);
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        std::vector<Piece> expected;
        std::size_t expected_end = 0;
        bool const expected_cut
            = detail::cut_ascii_words(text, expected_end, [&](std::size_t start, std::size_t size, bool is_space) {
                  expected.push_back({ start, size, is_space, is_space ? text[start] : '\0' });
              });
        std::vector<Piece> pieces;
        std::size_t end = 0;
        bool const cut = detail::cut_ascii_words<detail::TextRoom::Padded>(std::string_view(padded.data(), length), end,
            [&](std::size_t start, std::size_t size, bool is_space, char byte = '\0') {
                pieces.push_back({ start, size, is_space, byte });
            });
        ASSERT_EQ(cut, expected_cut);
        if (cut) {
            EXPECT_EQ(end, expected_end);
        }
        ASSERT_EQ(pieces.size(), expected.size());
        EXPECT_TRUE(pieces == expected);
    }
}

TEST(SplitTextWords, bytes_that_end_pieces_are_found_at_every_place_around_sixteen_byte_steps)
{
    // Texts of 1 to 48 letters (one, two and three steps of sixteen, and the overlapping
    // last step of each length) with one byte of each kind at every place, and a second
    // one a byte, a step less a byte and a whole step after it.
    static constexpr char kinds[] = { ' ', '\t', '-', '?', '\0', '\x01', '!', 'x' };
    for (std::size_t length = 1; length <= 48; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (char const first : kinds) {
                for (std::size_t const gap : { 1, 15, 16 }) {
                    for (char const second : kinds) {
                        std::string text(length, 'a');
                        text[at] = first;
                        if (at + gap < length) {
                            text[at + gap] = second;
                        }
                        SCOPED_TRACE(text);
                        ASSERT_EQ(split(text), split_plainly(text));
                    }
                }
            }
            // A byte past ASCII at that place makes the text decoded; one after a NUL is
            // not read.
            std::string text(length, 'a');
            text[at] = '\xC3';
            TextPieces pieces;
            split_text_words(text, pieces);
            EXPECT_TRUE(pieces.ascii.empty()) << length << " " << at;
            if (at > 0) {
                text[at - 1] = '\0';
                split_text_words(text, pieces);
                EXPECT_EQ(pieces.ascii.size(), at - 1) << length << " " << at;
            }
        }
    }
}

TEST(PieceEndBits, every_byte_at_every_place_of_short_and_stepped_texts_is_told_as_by_its_own_test)
{
    // Texts of 1 to 33 bytes (the short texts read in two halves or by their first,
    // middle and last bytes, and the steps of sixteen) in a room of their own size, so that
    // a read past the text is caught by the address checker; each byte value at each place
    // among letters, the rest of the text also a run of the same byte, from every start.
    // The texts of fewer than sixteen bytes also as read in a room of sixteen.
    for (std::size_t length = 1; length <= 33; ++length) {
        std::unique_ptr<char[]> const room(new char[length]);
        std::string_view const text(room.get(), length);
        for (std::size_t place = 0; place < length; ++place) {
            for (unsigned value = 0; value < 256; ++value) {
                for (bool const all_same : { false, true }) {
                    for (std::size_t i = 0; i < length; ++i) {
                        room[i] = i == place || (all_same && i > place) ? static_cast<char>(value) : 'a';
                    }
                    for (std::size_t at = 0; at < length; ++at) {
                        std::uint32_t expected = 0;
                        for (std::size_t k = 0; k < 16 && at + k < length; ++k) {
                            expected
                                |= std::uint32_t { detail::may_end_piece(static_cast<unsigned char>(text[at + k])) }
                                << k;
                        }
                        ASSERT_EQ(detail::piece_end_bits(text, at), expected)
                            << "length " << length << " place " << place << " byte " << value << " from " << at;
                    }
                    // A text of fewer than sixteen bytes read in a room of sixteen, the bytes
                    // past it ones that end pieces.
                    if (length < 16) {
                        std::array<char, 16> wide;
                        wide.fill(value % 2 == 0 ? ' ' : '\0');
                        std::copy(text.begin(), text.end(), wide.begin());
                        ASSERT_EQ(detail::short_piece_end_bits_in_room(std::string_view(wide.data(), length)),
                            detail::piece_end_bits(text, 0))
                            << "length " << length << " place " << place << " byte " << value;
                    }
                }
            }
        }
    }
}

TEST(SplitTextWords, a_text_splits_as_its_bytes_before_the_first_nul)
{
    // A NUL ends the text wherever it lies: in or after a word, after a hyphen or question
    // mark that a letter would cut, and in the middle of a sequence past ASCII.
    std::string_view const texts[] = { "abcdefgh\0ij"sv, "abcdefghijk\0"sv, "a-\0b"sv, "x?\0y"sv, "ab\0\xC3\xA9"sv,
        "\xC3\0\xA9 x"sv, "\xE4\xB8\0\x80"sv, "caf\xC3\xA9\0 bar"sv, "\xE4\xB8\x80\0\xE4\xB8\x80"sv, "\0"sv, "  \0  "sv,
        "one two three\0four"sv, "\xC3\xA9-\0\xC3\xA9"sv };
    for (std::string_view const text : texts) {
        SCOPED_TRACE(text);
        std::string const whole(text);
        EXPECT_EQ(split(whole), split(whole.substr(0, whole.find('\0'))));
    }
}

}
}
