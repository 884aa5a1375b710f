/*
 * Checks the CSS tokenizer and the text helpers around it, mainly by walking tables of inputs and
 * comparing the tokens with fixed results. In most tests a text is preprocessed first and then
 * tokenized. Two tests compare two ways of computing the same thing instead: a number against the
 * conversion of its text, and the short reading paths against the general ones. The pseudo-random
 * texts start from a fixed state, so a failure comes back on the next run, and the trace in each
 * loop names the input at fault.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/css_tokenizer.h"

namespace brindle::css {
namespace {

// The cases with "\r\n", "\f" or a zero byte depend on the preprocessing here, which turns them
// into "\n" and U+FFFD before the tokenizer sees them.
CssTokenList tokenize(std::string_view text) { return CssTokenizer(preprocess_css_text(text)).run(); }

// A compact dump: kind, then the text in brackets when there is one.
std::string dump(CssTokenList const& tokens)
{
    std::string out;
    for (auto const& t : tokens) {
        if (!out.empty()) {
            out += ' ';
        }
        // A single-character token has its character code as kind ("~" prints 126), while the
        // named kinds are negative. The value of a number is not printed, so "1" and "2" both give
        // -12.
        out += std::to_string(t.kind);
        if (!t.text.empty()) {
            out += '[' + t.text + ']';
        }
    }
    return out;
}

TEST(CssTokenizer, produces_the_kinds_and_texts_of_the_standard)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    Case const cases[] = {
        { "", "" },
        { "/* x", "" },
        { "a/**/b", "-20[a] -20[b]" },
        { "/*/ a */b", "-20[b]" },
        { "'abc", "-16[abc]" },
        { "'ab\ncd'", "-15 32 -20[cd] -16" },
        { "url( a.png )", "-14[a.png]" },
        { "url( 'a.png' )", "-19[url] 32 -16[a.png] 32 41" },
        { "url(a b)", "-13" },
        { "URL(x)", "-14[x]" },
        { "uRl(x) urls(x) ur(x) rgb(1) _u-2(x)",
            "-14[x] 32 -19[urls] -20[x] 41 32 -19[ur] -20[x] 41 32 -19[rgb] -12 41 32 -19[_u-2] -20[x] 41" },
        { "url(a\\)b)", "-14[a)b]" },
        { "url(a\"b) c", "-13 32 -20[c]" },
        { "#-a", "-17[-a]" },
        { "#1a", "-17[1a]" },
        { "# ", "35 32" },
        { "<!-- -->", "-9 32 -8" },
        { "->", "45 62" },
        { "--x", "-20[--x]" },
        { "\\\n", "92 32" },
        { "\\31 23", "-20[123]" },
        { "\\0", "-20[\xEF\xBF\xBD]" },
        { "\\110000", "-20[\xEF\xBF\xBD]" },
        { "\\D800", "-20[\xEF\xBF\xBD]" },
        { "U+0-7F", "-20[U] -12 -10[F]" },
        { std::string_view("a\0b", 3),
            "-20[a\xEF\xBF\xBD"
            "b]" },
        { " \r\n\f ", "32" },
        { "@media{}", "-18[media] 123 125" },
        { "@ x", "64 32 -20[x]" },
        { "rgb(1,2)", "-19[rgb] -12 44 -12 41" },
        { "a~=b", "-20[a] 126 61 -20[b]" },
        { "\xC3\xA9t\xC3\xA9", "-20[\xC3\xA9t\xC3\xA9]" },
        { "\"a\\\nb\\", "-16[ab]" },
        { "\x01", "1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(dump(tokenize(c.input)), c.expected);
    }
}

TEST(CssTokenizer, reads_numbers_with_their_type_flag)
{
    struct Case {
        std::string_view input;
        std::int32_t kind;
        float number;
        std::uint8_t non_integer;
        std::string_view unit;
    };
    // The flag follows the spelling, not the value: "1E2" is 100 and still has it set, while a
    // percentage carries 0 even for 1.5. An "e" without digits after it is a unit, so "1e" is the
    // dimension 1 with unit "e". In "10\\70 x" the escape is the letter "p" and takes the space
    // with it, which leaves "px".
    Case const cases[] = {
        { "1.5e3px", kind_dimension, 1500, 1, "px" },
        { "1.5%", kind_percentage, 1.5f, 0, "" },
        { "-.5", kind_number, -0.5f, 1, "" },
        { "+5", kind_number, 5, 0, "" },
        { "1e", kind_dimension, 1, 0, "e" },
        { "1E2", kind_number, 100, 1, "" },
        { "10\\70 x", kind_dimension, 10, 0, "px" },
        { "0e99999", kind_number, 0, 1, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto tokens = tokenize(c.input);
        // The assertion leaves the test on an empty list, before tokens[0] would be read.
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens[0].kind, c.kind);
        EXPECT_FLOAT_EQ(tokens[0].number, c.number);
        EXPECT_EQ(tokens[0].non_integer, c.non_integer);
        EXPECT_EQ(tokens[0].text, c.unit);
    }
    auto huge = tokenize("1e400");
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_TRUE(std::isinf(huge[0].number));
    // Without a digit after the sign there is no exponent: the "e" becomes the unit and the "+" a
    // token of its own.
    EXPECT_EQ(dump(tokenize("1e+")), "-10[e] 43");
}

// The tokenizer accumulates a number while it reads it; the value must be the one that
// converting its collected text gives, to the bit.
TEST(CssTokenizer, gives_numbers_the_value_of_their_text)
{
    std::uint64_t state = 0x5eed;
    auto below = [&](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the upper 31 bits are
        // used. `n` must not be 0.
        return (state >> 33) % n;
    };
    // Gives at least one digit and at most `most`.
    auto digits = [&](std::uint64_t most) {
        std::string out;
        for (auto count = 1 + below(most); count > 0; --count) {
            out += static_cast<char>('0' + below(10));
        }
        return out;
    };
    // Fixed texts for what random ones seldom hit: negative zero, zero with a large exponent,
    // overflow, underflow, more digits than a double holds, and values at the upper ends of double
    // and float.
    std::vector<std::string> texts = { "0", "-0", "+0.0", "0e999", "1e400", "-1e-400", "123456789012345678901234567890",
        "0.000000000000000000000000000000000001", "1.7976931348623157e308", "3.4028236e38", ".5e+3", "-.25E-2" };
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        auto sign = below(3);
        text += sign == 0 ? "" : (sign == 1 ? "+" : "-");
        if (below(4) != 0) {
            text += digits(25);
        }
        // "+" and "-" sort below "0", so a text that is empty or only a sign must get a fraction
        // here. Each text thus holds a digit and reads as one number: "-" may become "-.37", but
        // never stays "-".
        if (text.empty() || text.back() < '0' || below(2) == 0) {
            text += '.' + digits(40);
        }
        if (below(3) == 0) {
            text += below(2) == 0 ? 'e' : 'E';
            auto exponent_sign = below(3);
            text += exponent_sign == 0 ? "" : (exponent_sign == 1 ? "+" : "-");
            // Exponents reach 999 either way, so some texts overflow or underflow.
            text += digits(3);
        }
        texts.push_back(text);
    }
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        // No preprocessing is needed, as these texts hold only digits, signs, "." and the exponent
        // letter.
        auto tokens = CssTokenizer(text).run();
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].kind, kind_number);
        auto expected = static_cast<float>(css_string_to_number(text));
        // -0 and 0 compare equal, so only the sign bit can tell them apart.
        EXPECT_EQ(std::signbit(tokens[0].number), std::signbit(expected));
        EXPECT_EQ(tokens[0].number, expected);
        bool non_integer = text.find_first_of(".eE") != std::string::npos;
        EXPECT_EQ(tokens[0].non_integer, non_integer ? 1 : 0);
    }
}

// Numbers that start with a digit take a shortcut; with a "+" in front they take the
// general path, which must give the same tokens.
// The short paths (numbers, idents, function tokens, delims and whitespace read at once)
// must give what the general steps give, field by field, source included.
TEST(CssTokenizer, reads_short_paths_as_the_general_steps_do)
{
    // Each suffix is put after each number, and some change where the number ends: "7" with "e3"
    // is one number, with "e-x" a dimension, and "3." with "1" becomes 3.1.
    std::string_view const suffixes[] = { "", "px", "%", "e", "em", "Em", "e3", "E-2x", "e+", "e-x", "e+5", "_u", "-x",
        "--", "\\41", "\xC3\xA9", "px\\41", "px\xC3\xA9", "(", ".", ".5", ".x", " ", ")", "px(", "%%", "1", "q9-_z;" };
    // The runs of 15, 16 and 30 digits lie on both sides of the 15 decimal digits that a double
    // can always keep.
    std::string_view const numbers[] = { "0", "7", "12", "007", "1.5", "0.25", "3.", ".5", "+4", "-4", "-0", "+.5",
        "-.25", "123456789012345", "1234567890123456", "123456789012345678901234567890", "0.000000000000001",
        "1.000000000000000000000000000001" };
    std::vector<std::string> texts;
    for (auto number : numbers) {
        for (auto suffix : suffixes) {
            texts.push_back(std::string(number) + std::string(suffix));
        }
    }
    for (std::string_view other : { "a", "color", "_x", "a-b_c9", "url(x)", "URL(x)", "uRl( 'x' )", "urls(x)", "ur(x)",
             "rgb(1, 2)", "f\\(x)", "f\xC3\xA9(x)", "a\\62 c", "x\xC3\xA9", "a:b;c,d{e}f[g]h*i>j~k=l!m&n", " \t\n x",
             "a/**/b", "a /* c */ b", "#ab .c -d --e @f <!-- --> 'g' \"h\"",
             "#1a #_b #-c #--d #a\\62 #a\xC3\xA9 #\xC3\xA9 #ab(", "# #( #.", ".5 .x . .. .a5 .5e3 .5px x.y",
             "-x -x( --a --a( -- --> ->x - -_ -9px -.5 -. -\\41 -\xC3\xA9 -url( --url( -uRl(x)" }) {
        texts.emplace_back(other);
    }
    // Tokens are pulled one by one because the switch must be set before the first is read. One
    // token object serves the whole loop, so a field that a path fails to reset would show the
    // previous token's value and differ from the other path.
    auto read = [](std::string const& text, bool short_paths) {
        CssTokenizer tokenizer(preprocess_css_text(text));
        tokenizer.set_short_paths_for_testing(short_paths);
        std::vector<CssToken> tokens;
        CssToken token;
        while (tokenizer.next_token(token)) {
            tokens.push_back(token);
        }
        return tokens;
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto short_tokens = read(text, true);
        auto general = read(text, false);
        ASSERT_EQ(short_tokens.size(), general.size());
        for (std::size_t i = 0; i < general.size(); ++i) {
            EXPECT_EQ(short_tokens[i].kind, general[i].kind);
            EXPECT_EQ(std::signbit(short_tokens[i].number), std::signbit(general[i].number));
            EXPECT_EQ(short_tokens[i].number, general[i].number);
            EXPECT_EQ(short_tokens[i].non_integer, general[i].non_integer);
            EXPECT_EQ(short_tokens[i].hash_is_id, general[i].hash_is_id);
            EXPECT_EQ(short_tokens[i].text, general[i].text);
            EXPECT_EQ(short_tokens[i].source_text, general[i].source_text);
        }
    }
}

TEST(CssTokenizer, keeps_the_exact_source_of_each_token)
{
    // The five tokens are the url, the space, "rgb(", the string and ")". The comment gives no
    // token and belongs to the source of neither neighbour.
    auto tokens = tokenize("url( x ) rgb(/**/'\\41')");
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].source_text, "url( x )");
    EXPECT_EQ(tokens[2].source_text, "rgb(");
    EXPECT_EQ(tokens[3].source_text, "'\\41'");
    EXPECT_EQ(tokens[3].text, "A");
    // Escapes can give as many bytes as they take ("\0" three for two, "\41 " one for
    // four), so only an ident read as a plain slice is its own source.
    for (std::string_view text : { "\\0\\0\\0\\41 ", "a\\0\\0\\0\\41 b", "\\e9 t\xC3\xA9", "caf\xC3\xA9", "x", "-y" }) {
        SCOPED_TRACE(text);
        auto ident = tokenize(text);
        ASSERT_EQ(ident.size(), 1u);
        EXPECT_EQ(ident[0].kind, kind_ident);
        EXPECT_EQ(ident[0].source_text, text);
    }
    // Ten bytes are read and ten come out: three escapes of two bytes give three bytes each, and
    // the last takes four and gives one. Equal lengths therefore do not show that a text is its
    // own source.
    EXPECT_EQ(tokenize("\\0\\0\\0\\41 ")[0].text,
        "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
        "A");
    // "-a" could stand as an identifier and "1a" could not, which is what the flag records.
    EXPECT_EQ(tokenize("#-a")[0].hash_is_id, 1);
    EXPECT_EQ(tokenize("#1a")[0].hash_is_id, 0);
}

TEST(CssTokenizer, preprocesses_line_breaks_and_zero_bytes)
{
    using namespace std::string_literals;
    // The `s` suffix makes strings that know their length, so the zero byte in the second text
    // does not end it. "\r\n" gives one line break, not two.
    EXPECT_EQ(preprocess_css_text("a\r\nb\rc\fd"s), "a\nb\nc\nd");
    EXPECT_EQ(preprocess_css_text("a\0b"s),
        "a\xEF\xBF\xBD"
        "b");
}

TEST(CssTokenizer, encodes_and_decodes_utf8_code_points)
{
    struct Case {
        std::uint32_t code_point;
        // Empty when the code point cannot be encoded, as for a surrogate or a value above
        // 0x10FFFF; nothing is appended then.
        std::string_view bytes;
    };
    Case const cases[] = { { 0x41, "A" }, { 0xE9, "\xC3\xA9" }, { 0x20AC, "\xE2\x82\xAC" },
        { 0x1F600, "\xF0\x9F\x98\x80" }, { 0xD800, "" }, { 0x110000, "" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code_point);
        std::string out;
        push_utf8_code_point(out, c.code_point);
        EXPECT_EQ(out, c.bytes);
        if (!c.bytes.empty()) {
            std::size_t position = 0;
            EXPECT_EQ(decode_utf8_code_point(out, position), c.code_point);
            EXPECT_EQ(position, out.size());
        }
    }
    std::size_t position = 0;
    // A continuation byte with no lead byte takes one byte only, so the "x" is still there to be
    // read.
    EXPECT_EQ(decode_utf8_code_point("\x80x", position), 0xFFFDu);
    EXPECT_EQ(position, 1u);
    position = 0;
    // 0xE2 gives 2 << 12 and 0x82 gives 2 << 6, together 0x2080. The position stops at the end of
    // the text, not at the three bytes the lead byte announces.
    EXPECT_EQ(decode_utf8_code_point("\xE2\x82", position), 0x2080u); // a missing byte counts as 0
    EXPECT_EQ(position, 2u);
}

// The tokenizer is meant for decoded text, but bytes that are not UTF-8 must not stop
// it from reaching the end: an overlong form of an ASCII character is no digit or name
// start, and a reader that took no byte would never finish.
TEST(CssTokenizer, reaches_the_end_of_text_that_is_not_utf8)
{
    struct Case {
        std::string_view bytes;
        std::size_t tokens;
    };
    // Decoded without a check for overlong forms, "\xC0\x39" would be the digit "9" and
    // "\xF0\x80\x80\xAE" a ".", which with the "5" would look like a number. That "5" is a
    // separate literal because the hex escape before it would absorb it.
    Case const cases[] = {
        { "\xC0\x39", 1 },
        { "\xC0\x30", 1 },
        { "\xC0\x80", 1 },
        { "\xE0\x80\xB1px", 1 },
        { "[x=\xC0y z]", 7 },
        { "a\xC1\xAD-b", 1 },
        { "\xF0\x80\x80\xAE"
          "5",
            1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        auto tokens = CssTokenizer(preprocess_css_text(c.bytes)).run();
        EXPECT_EQ(tokens.size(), c.tokens);
    }
    std::size_t position = 0;
    EXPECT_EQ(decode_utf8_code_point("\xC0\x39", position), 0xFFFDu);
    // Both bytes are taken although the result is U+FFFD, so a reader moves on.
    EXPECT_EQ(position, 2u);
}

}
}
