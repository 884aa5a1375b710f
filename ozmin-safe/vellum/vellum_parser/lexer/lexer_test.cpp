/*
 * Runs the lexer over short sources and compares tokens, errors, comments and decoded values with
 * tables of expected results. Two helpers turn a whole source into one string, token_dump for the
 * tokens and comment_dump for the comments, so that a row can be a source next to its expected
 * text. Offsets are byte offsets, so a character such as U+200B counts as three. No parser drives
 * the lexer here and the rescan functions are not called, so the dumps show tokens as they are
 * before any rescan. Annotation classes and numeric values are tested through free functions that
 * need no lexer.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_parser/lexer/lexer.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/numeric_value.h"

namespace vellum::lexer {
namespace {

// "Kind(start,end)" per token, "!" marking a token on a new line, up to and with Eof.
std::string token_dump(std::string_view source, bool module = false, std::vector<Diagnostic>* errors = nullptr)
{
    // Declared before the lexer, which keeps a reference to it, so that the arena is destroyed
    // after the lexer.
    StringArena arena;
    Lexer lexer(source, arena, module, std::nullopt);
    std::string out;
    Token token = lexer.first_token();
    // The bound turns a lexer that stops making progress into a failed comparison instead of a
    // test that hangs. A row whose source has more than 100 tokens would be cut off before its
    // Eof.
    for (int i = 0; i < 100; ++i) {
        if (!out.empty()) {
            out += " ";
        }
        // The mark is left out for the first token whatever its flag says. The row "--> c\nd"
        // therefore expects a plain Ident(6,7), although a line break comes before "d".
        out += std::string(kind_name(token.kind)) + "(" + std::to_string(token.start) + "," + std::to_string(token.end)
            + ")" + (token.is_on_new_line && i > 0 ? "!" : "");
        if (token.kind == Kind::Eof) {
            break;
        }
        token = lexer.next_token();
    }
    // Copied out because the lexer and its list end with this function. Callers that pass null
    // just get the dump.
    if (errors) {
        *errors = lexer.errors();
    }
    return out;
}

TEST(Lexer, dumps_tokens_with_offsets_and_line_breaks)
{
    struct Case {
        std::string_view source;
        std::string_view expected;
    };
    // Several rows pin down what is left to the parser. ">>=" comes as RAngle, RAngle, Eq, because
    // joining them is the work of rescan_greater. In "`a${b}c`" the "}" stays an RCurly, "c"
    // becomes a name, and the last "`" opens a new template that meets the end of the source,
    // hence Undetermined(7,8). "?.5" splits into Question and Float, so that a conditional with a
    // fraction is not read as optional chaining.
    Case const cases[] = {
        { "a b", "Ident(0,1) Ident(2,3) Eof(3,3)" },
        { "a ", "Ident(0,1) Eof(2,2)" },
        { "a\nb", "Ident(0,1) Ident(2,3)! Eof(3,3)" },
        { "a/*\n*/b", "Ident(0,1) Ident(6,7)! Eof(7,7)" },
        { "x >>= 1", "Ident(0,1) RAngle(2,3) RAngle(3,4) Eq(4,5) Decimal(6,7) Eof(7,7)" },
        { "a?.b ?.5:1",
            "Ident(0,1) QuestionDot(1,3) Ident(3,4) Question(5,6) Float(6,8) Colon(8,9) Decimal(9,10) Eof(10,10)" },
        { "let await yield of", "Let(0,3) Await(4,9) Yield(10,15) Of(16,18) Eof(18,18)" },
        { "#!x\nfoo", "HashbangComment(0,3) Ident(4,7)! Eof(7,7)" },
        { "a <!-- b\nc", "Ident(0,1) Ident(9,10)! Eof(10,10)" },
        { "--> c\nd", "Ident(6,7) Eof(7,7)" },
        { "a\xE2\x80\x8B b", "Ident(0,1) Undetermined(1,4) Ident(5,6) Eof(6,6)" },
        { "a\xC2\x85", "Ident(0,1) Undetermined(1,3) Eof(3,3)" },
        { "a\xC2\xA0\xE2\x80\xA8z", "Ident(0,1) Ident(6,7)! Eof(7,7)" },
        { "\\u0069f", "If(0,7) Eof(7,7)" },
        { "l\\u0065t", "Ident(0,8) Eof(8,8)" },
        { "#x #\\u0061", "PrivateIdentifier(0,2) PrivateIdentifier(3,10) Eof(10,10)" },
        { "`a${b}c`", "TemplateHead(0,4) Ident(4,5) RCurly(5,6) Ident(6,7) Undetermined(7,8) Eof(8,8)" },
        { "1_000 0x1F 0o7 0b1 017 089 1n 0xFn .5e-3 2E+2",
            "Decimal(0,5) Hex(6,10) Octal(11,14) Binary(15,18) Octal(19,22) Decimal(23,26) DecimalBigInt(27,29) "
            "HexBigInt(30,34) NegativeExponential(35,40) PositiveExponential(41,45) Eof(45,45)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(token_dump(c.source), c.expected);
    }
}

TEST(Lexer, reports_bad_input_and_goes_on)
{
    struct Case {
        std::string_view source;
        std::string_view first_error;
        std::string_view tokens;
    };
    // Each row gives the first message and the whole token list, which shows where lexing picks up
    // again. In "1__0" the first "_" is reported because no digit follows it, then
    // check_after_number takes "_0" as a trailing name. The token is Decimal(0,4) and there are
    // two errors, of which the first is compared.
    Case const cases[] = {
        { "\x01 a", "Invalid Character `\x01`", "Undetermined(0,1) Ident(2,3) Eof(3,3)" },
        { "\x80 a", "Invalid Character `\xEF\xBF\xBD`", "Undetermined(0,1) Ident(2,3) Eof(3,3)" },
        { "\xC1\xBF a", "Invalid Character `\xEF\xBF\xBD`", "Undetermined(0,1) Undetermined(1,2) Ident(3,4) Eof(4,4)" },
        { "# a", "Invalid Character ` `", "Undetermined(0,1) Ident(2,3) Eof(3,3)" },
        { "#", "Unexpected end of file", "Undetermined(0,1) Eof(1,1)" },
        { "\xEF\xBF\xBD a", "File appears to be binary.", "Undetermined(0,3) Ident(4,5) Eof(5,5)" },
        { "3in x", "Invalid characters after number", "Decimal(0,3) Ident(4,5) Eof(5,5)" },
        { "'abc", "Unterminated string", "Undetermined(0,4) Eof(4,4)" },
        { "'\\x4'", "Invalid escape sequence", "Str(0,5) Eof(5,5)" },
        { "/* a", "Unterminated multiline comment", "Eof(4,4)" },
        { "1__0", "Invalid Character `_`", "Decimal(0,4) Eof(4,4)" },
        { "<!-- a", "HTML comments are not allowed in modules", "Eof(6,6)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<Diagnostic> errors;
        // The module flag is derived from the expected message: the row about HTML comments is the
        // one that needs module mode. A new row that needs it must extend this condition.
        auto const dump = token_dump(c.source, c.first_error == "HTML comments are not allowed in modules", &errors);
        // An ASSERT, since front() on an empty list would be undefined. It leaves the test at
        // once, so later rows do not run after such a failure.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front().message, c.first_error);
        EXPECT_EQ(dump, c.tokens);
    }
}

TEST(Lexer, decodes_escaped_strings_with_lone_surrogates_marked)
{
    struct Case {
        std::string_view source;
        std::string_view value;
        bool lone;
    };
    Case const cases[] = {
        { R"('a\nb')", "a\nb", false },
        { R"("\x41\u0042\u{43}")", "ABC", false },
        { R"('\uD83D\uDE00')", "\xF0\x9F\x98\x80", false },
        { R"('\uD800')",
            "\xEF\xBF\xBD"
            "d800",
            true },
        { "'\\uD800\xEF\xBF\xBD'",
            "\xEF\xBF\xBD"
            "d800\xEF\xBF\xBD"
            "fffd",
            true },
        { R"('\101\0\8')",
            std::string_view("A\0"
                             "8",
                3),
            false },
        { "'a\\\nb'", "ab", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        StringArena arena;
        Lexer lexer(c.source, arena, false, std::nullopt);
        Token const token = lexer.first_token();
        ASSERT_EQ(token.kind, Kind::Str);
        EXPECT_TRUE(token.escaped);
        EXPECT_EQ(token.lone_surrogates, c.lone);
        // The lookup key is the start of the token, the same offset string_literal stored the
        // value under.
        EXPECT_EQ(lexer.escaped_text(token.start), c.value);
        EXPECT_TRUE(lexer.errors().empty());
    }
}

TEST(Lexer, ends_names_of_every_length_at_the_first_byte_outside_them)
{
    // Every byte that can follow a name, at every offset within a block of sixteen.
    std::string alphabet;
    // Starts at 1, so NUL is not among the bytes tried. The upper end, 0x7F, is the last ASCII
    // byte; a non-ASCII follower is tested separately below.
    for (int c = 1; c < 0x80; ++c) {
        alphabet.push_back(static_cast<char>(c));
    }
    // Lengths up to 40 cover two full blocks of sixteen and part of a third, so the end of the
    // name falls on every position within a block.
    for (std::size_t length = 1; length <= 40; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) {
            // The pattern mixes both letter cases, "_", "$" and digits at the edges of their
            // ranges ("0", "9", "a", "z", "A", "Z"), where a wrong range check would show.
            name.push_back("aZ_$09zA"[i % 8]);
        }
        if (name[0] >= '0' && name[0] <= '9') {
            continue;
        }
        for (char const next : alphabet) {
            SCOPED_TRACE(testing::Message() << length << " " << int(next));
            // The spaces put at least ten more bytes after the byte under test, so these names do
            // not end at the end of the source. That case has its own check after the loop.
            std::string const source = name + next + "          ";
            bool const continues = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')
                || (next >= '0' && next <= '9') || next == '_' || next == '$';
            StringArena arena;
            Lexer lexer(source, arena, false, std::nullopt);
            Token const token = lexer.first_token();
            if (next == '\\') {
                continue; // an escape: the escaped-name path
            }
            // A byte that continues the name is part of it, and the space after it ends the token.
            // For length 3, "aZ_" followed by "b" ends at 4, and followed by "+" ends at 3.
            EXPECT_EQ(token.end, length + (continues ? 1 : 0));
        }
        // The name now fills the whole source, so the scan has to stop at the size of the source
        // and not at a byte outside the name.
        StringArena arena;
        Lexer at_end(name, arena, false, std::nullopt);
        EXPECT_EQ(at_end.first_token().end, length);
        std::string const non_ascii = name + "\xC3\xA9 x";
        Lexer before_non_ascii(non_ascii, arena, false, std::nullopt);
        // U+00E9 is a letter that takes two bytes in UTF-8, so the name goes on for two bytes and
        // stops at the space.
        EXPECT_EQ(before_non_ascii.first_token().end, length + 2);
    }
}

TEST(Lexer, classifies_comment_annotations_from_their_text)
{
    using A = CommentAnnotation;
    struct Case {
        std::string_view content;
        bool block;
        A annotation;
    };
    // The contents come without their comment delimiters, and the block flag tells the two forms
    // apart. Many rows sit next to a near miss: "#__PURE__" is a marker and "#__IMPURE__" is not,
    // "webpackChunkName:" is a hint and "webpackchunk" is plain, "* @license MIT" is legal and "*
    // @license" is an ordinary doc block.
    Case const cases[] = {
        { "", true, A::Plain },
        { "  \t", false, A::Plain },
        { "! keep", true, A::LegalNotice },
        { "*", true, A::Plain },
        { "* doc", true, A::DocBlock },
        { "* a long doc block", true, A::DocBlock },
        { "* @license MIT", true, A::DocBlockLegal },
        { "* @license", true, A::DocBlock }, // nothing after the mark
        { "#__PURE__", true, A::PureMarker },
        { "  @__PURE__ ", true, A::PureMarker },
        { " @__NO_SIDE_EFFECTS__ ", true, A::NoSideEffectsMarker },
        { "#__IMPURE__", true, A::Plain },
        { " @vite-ignore ", true, A::BundlerIgnoreHint },
        { "@license", true, A::LegalNotice },
        { " @preserve", false, A::LegalNotice },
        { " webpackChunkName: 'x'", false, A::BundlerChunkHint },
        { " webpack", false, A::Plain },
        { " webpackchunk", false, A::Plain },
        { " istanbul ignore next", false, A::CoverageIgnore },
        { "v8 ignore", true, A::CoverageIgnore },
        { " c8 ignore start", false, A::CoverageIgnore },
        { " node:coverage disable", false, A::CoverageIgnore },
        { " copyright @license MIT", false, A::LegalNotice },
        { " x @license", false, A::Plain }, // the mark must start nine bytes before the end
        { "* see @preserve x", true, A::DocBlockLegal },
        { " plain text", false, A::Plain },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(comment_annotation(c.content, c.block), c.annotation);
    }
}

// "text:shape/placement@attached_to" per comment.
std::string comment_dump(std::string_view source, bool module = false)
{
    StringArena arena;
    Lexer lexer(source, arena, module, std::nullopt);
    // Reads up to Eof before looking at the list, because a comment gets its final attachment when
    // a later token is finished.
    for (Token token = lexer.first_token(); token.kind != Kind::Eof; token = lexer.next_token()) { }
    std::string out;
    for (auto const& comment : lexer.comments()) {
        // Indexed by the numeric value of the shape, so the order of these names has to follow the
        // order of the enumerators.
        static constexpr std::string_view shapes[] = { "line", "one-line", "multi-line" };
        out += std::string(comment.span.text_in(source)) + ":" + std::string(shapes[int(comment.shape)])
            + (comment.placement == CommentPlacement::LeadingNext ? "/leading@" : "/trailing@")
            + std::to_string(comment.attached_to) + (comment.preceded_by_newline ? " nl-before" : "")
            + (comment.followed_by_newline ? " nl-after" : "") + ";";
    }
    return out;
}

TEST(Lexer, places_comments_before_the_next_token_or_after_the_previous_one)
{
    struct Case {
        std::string_view source;
        std::string comments;
    };
    // A comment with a line break after it trails the previous token, with attached_to 0, unless
    // that token is one like "=" or "(" that leaves the expression open. Then it leads the next
    // token: in "x = // note\ny" that is "y" at 12. A comment at the very start counts as preceded
    // by a line break. U+2028 inside a block comment sets nl-after but leaves the shape at
    // one-line.
    Case const cases[] = {
        { "a = 1; // x\nb", "// x:line/trailing@0 nl-after;" },
        { "x = // note\ny", "// note:line/leading@12 nl-after;" },
        { "f( // arg\n1)", "// arg:line/leading@10 nl-after;" },
        { "a /* c */ b", "/* c */:one-line/leading@10;" },
        { "/* c */ b", "/* c */:one-line/leading@8 nl-before;" },
        { "a /* c\n */ b", "/* c\n */:multi-line/leading@11 nl-after;" },
        { "a /* c \xE2\x80\xA8 */ b", "/* c \xE2\x80\xA8 */:one-line/leading@14 nl-after;" },
        { "a /* c */\nb", "/* c */:one-line/trailing@0 nl-after;" },
        { "a\n// one\n/* two */ b",
            "// one:line/leading@19 nl-before nl-after;/* two */:one-line/leading@19 nl-before;" },
        { "a; -->x\nb", "" }, // not at the start of a line: operators
        { "a;\n--> x\nb", "--> x:line/leading@9 nl-before nl-after;" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(comment_dump(c.source), c.comments);
    }
}

TEST(NumericValue, rounds_once_from_the_exact_value)
{
    struct Case {
        std::string_view text;
        Kind kind;
        double value;
    };
    // The integers around 2^53 test rounding to even: 2^53+1 lies halfway and goes down to 2^53,
    // while 2^53+3 goes up to 2^53+4. 0x20000000000001000001 is 2^77+2^24+1, where neighbouring
    // doubles are 2^25 apart. The final 1 lifts it just above the halfway point, so it must round
    // up; dropping the low digits first would round it down.
    Case const cases[] = {
        { "0x54ad683cbf72124556", Kind::Hex, 1.562021806150692e21 },
        { "0x20000000000001", Kind::Hex, 9007199254740992.0 },
        { "0x20000000000003", Kind::Hex, 9007199254740996.0 },
        { "0x20000000000001000001", Kind::Hex, 0x1.0000000000001p+77 },
        { "0b11111111111111111111111111111111111111111111111111111", Kind::Binary, 9007199254740991.0 },
        { "0o1_0", Kind::Octal, 8.0 },
        { "017", Kind::Octal, 15.0 },
        { "089", Kind::Decimal, 89.0 },
        { "1_000.5", Kind::Float, 1000.5 },
        { "1e400", Kind::PositiveExponential, INFINITY },
        { "1e-400", Kind::NegativeExponential, 0.0 },
        { "0.1", Kind::Float, 0.1 },
        { "9007199254740993", Kind::Decimal, 9007199254740992.0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares exactly, without the tolerance of EXPECT_DOUBLE_EQ, so a result that is one
        // unit off in the last place fails.
        EXPECT_EQ(numeric_literal_value(c.text, c.kind), c.value);
    }
}

}
}
