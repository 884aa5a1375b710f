#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/tamsin/tokenizer.h"

namespace brindle::tamsin {
namespace {

using K = ParseErrorKind;

struct Tokens {
    std::vector<std::string> tokens;
    std::vector<K> errors;
    std::vector<Token> raw;
};

std::string describe(Token const& t, std::string_view input)
{
    switch (t.type) {
    case TokenType::StartTag: {
        std::string s = "start " + std::to_string(t.tag);
        for (auto const& a : t.attributes) {
            s += " " + a.name + "=\"" + a.value + "\"";
        }
        if (t.self_closing) {
            s += " /";
        }
        return s;
    }
    case TokenType::EndTag:
        return "end " + std::to_string(t.tag) + (t.self_closing ? " /" : "");
    case TokenType::Comment:
        return "comment " + t.comment;
    case TokenType::Doctype: {
        auto const& d = t.doctype;
        std::string s = "doctype " + d.name;
        if (d.public_id_present) {
            s += " public=" + d.public_identifier;
        }
        if (d.system_id_present) {
            s += " system=" + d.system_identifier;
        }
        if (d.force_quirks) {
            s += " quirks";
        }
        return s;
    }
    case TokenType::TextRun:
        return "run " + std::string(t.run_text(input));
    case TokenType::EndOfFile:
        return "eof";
    default: {
        std::string s = t.type == TokenType::Whitespace ? "ws "
            : t.type == TokenType::Nul                  ? "nul "
            : t.type == TokenType::Cdata                ? "cdata "
                                                        : "char ";
        if (t.code_point > 0) {
            append_utf8(s, t.code_point);
        }
        return s;
    }
    }
}

Tokens tokenize(std::string_view input, TokenizerState state = TokenizerState::Data, TagId last_start = tag_none,
    bool foreign = false, bool runs = false)
{
    ErrorList errors;
    ParseCounters counters;
    Tokenizer tokenizer(input, errors, counters);
    tokenizer.set_state(state);
    tokenizer.set_last_start_tag(last_start);
    tokenizer.set_current_node_foreign(foreign);
    tokenizer.set_runs_allowed(runs);
    Tokens out;
    for (int guard = 0; guard < 10000; ++guard) {
        Token token;
        tokenizer.next_token(token);
        out.tokens.push_back(describe(token, input));
        out.raw.push_back(token);
        if (token.type == TokenType::EndOfFile) {
            break;
        }
    }
    for (auto const& e : errors.entries) {
        out.errors.push_back(e.kind);
    }
    return out;
}

TEST(Tokenizer, produces_the_tokens_and_errors_of_each_construct)
{
    struct Case {
        std::string_view input;
        std::vector<std::string> tokens;
        std::vector<K> errors;
    };
    Case const cases[] = {
        { "<div id=a>x</div>", { "start 38 id=\"a\"", "char x", "end 38", "eof" }, {} },
        { "<TITLE><titles>", { "start 2", "start 153", "eof" }, {} },
        { "<br/></br/>", { "start 66 /", "end 66", "eof" }, {} },
        { "</div class=x>", { "end 38", "eof" }, {} },
        { "<a href=x href=y>", { "start 39 href=\"x\"", "eof" }, { K::DuplicateAttribute } },
        { std::string_view("<a \0b>", 6),
            { "start 39 \xEF\xBF\xBD"
              "b=\"\"",
                "eof" },
            { K::UnexpectedNul } },
        { "a<3", { "char a", "char <", "char 3", "eof" }, { K::InvalidFirstCharacterOfTagName } },
        { "</>", { "eof" }, { K::MissingEndTagName } },
        { "</><a>", { "start 39", "eof" }, { K::MissingEndTagName } },
        { "</", { "char <", "char /", "eof" }, { K::EofBeforeTagName } },
        { "<?xml x?>", { "comment ?xml x?", "eof" }, { K::QuestionMarkTag } },
        { "</ x>", { "comment  x", "eof" }, { K::InvalidFirstCharacterOfEndTagName } },
        { "<!---->", { "comment ", "eof" }, {} },
        { "<!-->", { "comment ", "eof" }, { K::AbruptOrInvalidComment } },
        { "<!--a--!>", { "comment a", "eof" }, { K::IncorrectlyClosedComment } },
        { "<!-- x --", { "comment  x ", "eof" }, { K::EofInComment } },
        { "<!--a---->", { "comment a--", "eof" }, { K::DashesInCommentEnd, K::DashesInCommentEnd } },
        { "<!DOCTYPE html>", { "doctype html", "eof" }, {} },
        { "<!DOCTYPEhtml>", { "doctype html", "eof" }, { K::MissingWhitespaceAfterDoctype } },
        { "<!doctype html PUBLIC '-//W3C//DTD HTML 4.01//EN'>",
            { "doctype html public=-//W3C//DTD HTML 4.01//EN", "eof" }, {} },
        { "<!DOCTYPE html PUBLIC x>", { "doctype html quirks", "eof" }, { K::UnexpectedCharacterInDoctype } },
        { "<!DOCTYPE html SYSTEM \"about:legacy-compat\">", { "doctype html system=about:legacy-compat", "eof" }, {} },
        { "<!DOCTYPE html", { "doctype html quirks", "eof" }, { K::EofInDoctype } },
        { "<![CDATA[x]]>", { "comment [CDATA[x]]", "eof" }, { K::IncorrectlyOpenedComment } },
        { "&amp;x", { "char &", "char x", "eof" }, {} },
        { std::string_view("\0", 1), { "nul ", "eof" }, { K::UnexpectedNul } },
        { "<a b='1'c>", { "start 39 b=\"1\" c=\"\"", "eof" }, { K::MissingWhitespaceBetweenAttributes } },
        { "<a b=>", { "start 39 b=\"\"", "eof" }, { K::MissingAttributeValue } },
        { "<a b=\"&amp;&lt\">", { "start 39 b=\"&<\"", "eof" }, { K::NamedRefWithoutSemicolon } },
        { "<a b=c", { "eof" }, { K::EofInUnquotedValue } },
        { "<div", { "eof" }, { K::EofInTagName } },
        { "<a/b>", { "start 39 b=\"\"", "eof" }, { K::UnexpectedSolidusInTag } },
        { "&NotEqualTilde;", { "char \xE2\x89\x82", "char \xCC\xB8", "eof" }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        auto out = tokenize(c.input);
        EXPECT_EQ(out.tokens, c.tokens);
        EXPECT_EQ(out.errors, c.errors);
    }
}

TEST(Tokenizer, finds_duplicates_among_many_attributes)
{
    for (int count : { 5, 40 }) {
        SCOPED_TRACE(count);
        std::string input = "<a";
        for (int i = 0; i < count; ++i) {
            input += " n" + std::to_string(i) + "=" + std::to_string(i);
        }
        input += " n3=again N1>";
        ErrorList errors;
        ParseCounters counters;
        Tokenizer tokenizer(input, errors, counters);
        Token token;
        tokenizer.next_token(token);
        ASSERT_EQ(token.attributes.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(token.attributes[3].value, "3");
        ASSERT_EQ(errors.entries.size(), 2u);
        auto const& first = std::get<DuplicateAttributeDetail>(errors.entries[0].detail);
        EXPECT_EQ(first.name, "n3");
        EXPECT_EQ(first.first_index, 3u);
        EXPECT_EQ(first.duplicate_index, static_cast<std::uint32_t>(count));
        auto const& second = std::get<DuplicateAttributeDetail>(errors.entries[1].detail);
        EXPECT_EQ(second.name, "n1");
        EXPECT_EQ(second.first_index, 1u);
    }
}

TEST(Tokenizer, text_states_end_only_at_their_own_end_tag)
{
    struct Case {
        std::string_view input;
        TokenizerState state;
        TagId last;
        std::vector<std::string> tokens;
    };
    Case const cases[] = {
        { "a</b></title>", TokenizerState::Rcdata, tag::title,
            { "char a", "char <", "char /", "char b", "char >", "end 2", "eof" } },
        { "&lt;</TITLE >", TokenizerState::Rcdata, tag::title, { "char <", "end 2", "eof" } },
        { "&lt;</style>", TokenizerState::Rawtext, tag::style,
            { "char &", "char l", "char t", "char ;", "end 6", "eof" } },
        { "<!--<script></script>-->", TokenizerState::ScriptData, tag::script,
            { "char <", "char !", "char -", "char -", "char <", "char s", "char c", "char r", "char i", "char p",
                "char t", "char >", "char <", "char /", "char s", "char c", "char r", "char i", "char p", "char t",
                "char >", "char -", "char -", "char >", "eof" } },
        { "x</script>", TokenizerState::ScriptData, tag::script, { "char x", "end 7", "eof" } },
        { "</a>", TokenizerState::Plaintext, tag_none, { "char <", "char /", "char a", "char >", "eof" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto out = tokenize(c.input, c.state, c.last);
        EXPECT_EQ(out.tokens, c.tokens);
    }
}

// Names outside the tag table share one id, so the last start tag's name decides
// which end tag closes raw text: read from a plain tag, from a tag of the single
// steps, or given by name.
TEST(Tokenizer, raw_text_after_an_unknown_start_tag_ends_only_at_its_own_name)
{
    struct Case {
        std::string_view name;
        std::string_view start;
        bool shortcuts;
    };
    Case const cases[] = {
        { "plain tag", "<Foo>", true },
        { "plain tag with an attribute", "<foo a=\"1\">", true },
        { "single steps", "<FOO>", false },
        { "given by name", "", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = std::string(c.start) + "</bar></foo>";
        ErrorList errors;
        ParseCounters counters;
        Tokenizer tokenizer(input, errors, counters);
        tokenizer.set_shortcuts_for_testing(c.shortcuts);
        Token token;
        if (c.start.empty()) {
            tokenizer.set_last_start_tag("foo");
        } else {
            tokenizer.next_token(token);
            ASSERT_EQ(describe(token, input).substr(0, 9), "start 153");
        }
        tokenizer.set_state(TokenizerState::Rawtext);
        std::vector<std::string> tokens;
        do {
            tokenizer.next_token(token);
            tokens.push_back(describe(token, input));
        } while (token.type != TokenType::EndOfFile);
        EXPECT_EQ(tokens,
            (std::vector<std::string> {
                "char <", "char /", "char b", "char a", "char r", "char >", "end 153", "eof" }));
    }
}

TEST(Tokenizer, cdata_sections_open_only_in_foreign_content)
{
    auto out = tokenize("<![CDATA[x]]>y", TokenizerState::Data, tag_none, true);
    EXPECT_EQ(out.tokens, (std::vector<std::string> { "cdata x", "char y", "eof" }));
    EXPECT_TRUE(out.errors.empty());
    // "]]>" belongs to no token: the y starts right after it.
    EXPECT_EQ(out.raw[1].source_span, (SourceSpan { 13, 1 }));
}

TEST(Tokenizer, spans_and_positions_cover_the_source_of_each_token)
{
    auto out = tokenize("<div id=a>x\r\n&amp;");
    ASSERT_EQ(out.raw.size(), 5u);
    EXPECT_EQ(out.raw[0].source_span, (SourceSpan { 0, 10 }));
    EXPECT_EQ(out.raw[0].position, (TextPosition { 1, 1, 0 }));
    auto const& id = out.raw[0].attributes[0];
    EXPECT_EQ(id.name_span, (SourceSpan { 5, 2 }));
    EXPECT_EQ(id.value_span, (SourceSpan { 8, 1 }));
    EXPECT_EQ(out.raw[1].source_span, (SourceSpan { 10, 1 }));
    // The LF of CR LF: its span loses the CR.
    EXPECT_EQ(out.raw[2].type, TokenType::Whitespace);
    EXPECT_EQ(out.raw[2].code_point, '\n');
    EXPECT_EQ(out.raw[3].source_span, (SourceSpan { 13, 5 }));
    EXPECT_EQ(out.raw[3].position, (TextPosition { 2, 1, 13 }));
}

TEST(Tokenizer, a_dropped_end_tag_leaves_the_next_token_its_own_span)
{
    auto out = tokenize("</><ei>");
    ASSERT_EQ(out.raw[0].type, TokenType::StartTag);
    EXPECT_EQ(out.raw[0].source_span, (SourceSpan { 3, 4 }));
    EXPECT_EQ(out.raw[0].position, (TextPosition { 1, 4, 3 }));
}

// The cursor of an input that begins with CR LF stands on the LF; the first token
// still starts at the CR, with bulk steps as with single ones.
TEST(Tokenizer, the_first_token_starts_at_the_start_of_the_input)
{
    struct Case {
        std::string_view input;
        SourceSpan second_span;
        TextPosition second_position;
    };
    Case const cases[] = {
        { "\r\n<p>", { 2, 3 }, { 2, 1, 2 } },
        { "\r\n<p class=\"a\">", { 2, 13 }, { 2, 1, 2 } },
        { "\r\na<p>", { 2, 1 }, { 2, 1, 2 } },
        { "\r\n<!--c-->", { 2, 8 }, { 2, 1, 2 } },
        { "\r\n", { 2, 0 }, { 2, 1, 2 } },
    };
    for (auto const& c : cases) {
        for (bool bulk : { true, false }) {
            SCOPED_TRACE(testing::PrintToString(std::string(c.input)) + (bulk ? " bulk" : " single"));
            ErrorList errors;
            ParseCounters counters;
            Tokenizer tokenizer(c.input, errors, counters);
            tokenizer.set_runs_allowed(bulk);
            tokenizer.set_shortcuts_for_testing(bulk);
            Token first;
            tokenizer.next_token(first);
            EXPECT_EQ(first.type, TokenType::Whitespace);
            EXPECT_EQ(first.source_span, (SourceSpan { 0, 2 }));
            EXPECT_EQ(first.position, (TextPosition { 1, 1, 0 }));
            Token second;
            tokenizer.next_token(second);
            EXPECT_EQ(second.source_span, c.second_span);
            EXPECT_EQ(second.position, c.second_position);
        }
    }
}

void append_numbers(std::string& out, char const* before, std::size_t a, char const* between, std::size_t b)
{
    out += before;
    out += std::to_string(a);
    out += between;
    out += std::to_string(b);
}

// What a reader of the tokens sees, with text runs spelled out as their characters:
// each token's kind, span and position (text as its characters, where its first
// token starts and where its last one ends), every error with its place, and the
// step counts.
std::string flatten(std::string_view input, bool bulk, bool foreign = false)
{
    ErrorList errors;
    ParseCounters counters;
    Tokenizer tokenizer(input, errors, counters);
    tokenizer.set_runs_allowed(bulk);
    tokenizer.set_shortcuts_for_testing(bulk);
    tokenizer.set_current_node_foreign(foreign);
    std::string out;
    std::string text;
    std::string text_start;
    std::size_t text_end = 0;
    auto flush_text = [&] {
        if (!text.empty()) {
            out += "text ";
            out += text;
            out += text_start;
            out += " to " + std::to_string(text_end) + '\n';
            text.clear();
        }
    };
    for (int guard = 0; guard < 10000; ++guard) {
        Token token;
        tokenizer.next_token(token);
        if (token.type == TokenType::TextRun || token.type == TokenType::Character
            || token.type == TokenType::Whitespace) {
            if (text.empty()) {
                text_start.clear();
                append_numbers(
                    text_start, " @", token.source_span.value_or(SourceSpan {}).start, " ", token.position.line);
                append_numbers(text_start, ":", token.position.column, "/", token.position.offset);
            }
            if (token.type == TokenType::TextRun) {
                text += token.run_text(input);
            } else {
                append_utf8(text, token.code_point);
            }
            auto span = token.source_span.value_or(SourceSpan {});
            text_end = span.start + span.length;
            continue;
        }
        flush_text();
        out += describe(token, input);
        if (token.type == TokenType::StartTag) {
            // Where each attribute's name and value are, which the tag's text does not say.
            for (auto const& a : token.attributes) {
                out += " [" + std::to_string(static_cast<std::uint32_t>(a.ns));
                append_numbers(out, " @", a.name_span.start, "+", a.name_span.length);
                append_numbers(out, " @", a.value_span.start, "+", a.value_span.length);
                for (auto const& p : { a.name_begin_pos, a.name_end_pos, a.value_begin_pos, a.value_end_pos }) {
                    append_numbers(out, " ", p.line, ":", p.column);
                    out += "/" + std::to_string(p.offset);
                }
                out += ']';
            }
        }
        if (token.source_span) {
            append_numbers(out, " @", token.source_span->start, "+", token.source_span->length);
        }
        append_numbers(out, " ", token.position.line, ":", token.position.column);
        out += "/" + std::to_string(token.position.offset) + '\n';
        if (token.type == TokenType::EndOfFile) {
            break;
        }
    }
    for (auto const& e : errors.entries) {
        append_numbers(out, "error ", static_cast<std::uint32_t>(e.kind), " at ", e.source_offset.value_or(0));
        append_numbers(out, " ", e.position.line, ":", e.position.column);
        out += '\n';
    }
    for (std::size_t i = 0; i < counters.values.size(); ++i) {
        if (counters.values[i] != 0) {
            append_numbers(out, "count ", i, "=", counters.values[i]);
            out += '\n';
        }
    }
    return out;
}

// The bulk steps give what single steps give, and keep no temporary buffer,
// reference mark or tag buffer start for later: whatever reads them next (a replay
// of "</", comments, bogus comments, a doctype, reference errors) must come out as
// after single steps.
TEST(Tokenizer, bulk_steps_give_what_single_steps_give)
{
    std::string_view const inputs[] = {
        "<p>x</",
        "<a href=\"a&amp;b\" title=\"t\"></",
        "x &amp; y</",
        "caf\xC3\xA9 &lt;</",
        "<p><!--c--><div>&notit;<b>&amp;&lt</b>",
        "<i></ x><em><?pi><br/></><u>",
        "<p a=\"1\"><!DOCTYPE html><q>&#x;<s>&#;",
        "<b>text &copy; more\n</b\n><i>&amp;\n&nota;</i>",
        "<a b=\"&amp;\">&amp<c>x &amp;&amp z</c>",
        // Tags of several attributes in one step: upper-case names, empty values,
        // references, a second line; a name twice goes back to single steps.
        "<DIV Class=\"a B\" id=\"\" data-X=\"&amp;x&amp;\">\n<p q=\"1\" r=\"2\" Q=\"3\"><i a=\"1\" b=\"2\">",
        // Tag names that come back, so that a remembered scan serves again: longer
        // names that start with a remembered one, cases, seven and eight bytes, an end
        // tag after a start tag of the same name and a space, the input ending in a name.
        "<span><spans><Span><SPAN><span></span></spans></span ><p class=\"a\"></p ></p class=\"b\"><p></p><pre></pre>",
        "<section><sectionx><section><noscript><noscript><a>x</a><a href=\"#\">y</a ><a ><sp><span",
        // One remembered name before each byte that may follow it: ">", a space (with and
        // without attributes after it), "/", a TAB, a longer name, the input's end.
        "<div class=\"a\"></div><div><div class=\"b\"></div x><div/><div\t><divx><div id=\"c\"><di><div",
        "<section class=\"s\"></section><section></section><section/></section\n><sectio><section",
        // Attribute names that come back, so that a remembered scan serves again:
        // cases of one name, names sharing a first byte or a prefix, six and seven
        // bytes, another quote after a remembered name, the input ending in a name.
        "<p Class=\"a\"><p Class=\"b\"><p class=\"c\"><p CLASS=\"d\"><p cols=\"1\"><p c=\"2\"><p class=\"3\">",
        "<p id=\"1\"><p idx=\"2\"><p id=\"3\"><p id='4\"><b>'><p i=\"5\"><p id=\"6\" ID=\"7\"><p id=\"8\">",
        "<p data-k=\"1\"><p data-k=\"2\"><p data-kx=\"3\"><p data-kx=\"4\"><p data-k=\"5\"><p Data-K=\"6\">",
        "<a href=\"#\" class=\"x\"><a href=\"#y\" class=\"\"><a href=\"#\"><a hrefs=\"#\"><a href=\"",
        // Names and values on both sides of a string's own buffer (15 bytes), and a
        // last tag too close to the end of the input to read 15 bytes from its value.
        "<p abcdefghijklmno=\"123456789012345\"><p abcdefghijklmnop=\"1234567890123456\"><p x=\"\" y=\"z\">",
        "<p abcdefghijklmnop=\"1\" b=\"1234567890123456\"><p C=\"&amp;\" d=\"e\"><p Abcdefghijklmno=\"V\">",
        // One remembered attribute name: values of 15 and 16 bytes, a reference, a
        // second attribute, "/>", a name with upper-case letters, a last tag too close to
        // the end of the input to read 15 bytes from its value, and one left unclosed.
        "<p k=\"1\"><p k=\"123456789012345\"><p k=\"1234567890123456\"><p k=\"a&amp;b\"><p k=\"x\" j=\"y\">"
        "<p k=\"x\"/><p Ka=\"1\"><p Ka=\"2\"><p k=\"v\" ><p k=\"w\">",
        "<p k=\"1\"><p k=\"2\"",
        // Two remembered names: both cases of a second name, a second name of the first
        // one's memo entry (the same name, or another), values of 15 and 16 bytes, a
        // reference, a third attribute, "/>", and a last tag too close to the end.
        "<a href=\"#\" class=\"x\"><a href=\"#y\" class=\"\"><a href=\"1\" Class=\"2\"><a href=\"3\" Class=\"4\">"
        "<a href=\"5\" href=\"6\"><a href=\"7\" hrefs=\"8\"><a hrefs=\"9\" href=\"0\"><a class=\"1\" cols=\"2\">"
        "<a href=\"123456789012345\" class=\"123456789012345\"><a href=\"1\" class=\"1234567890123456\">"
        "<a href=\"a\" class=\"b&amp;c\"><a href=\"a\" class=\"b\" id=\"c\"><a href=\"a\" class=\"b\"/>"
        "<a href=\"a\" class=\"b\" ><a href=\"d\" class=\"e\">",
        "<a href=\"1\" class=\"2\"><a href=\"3\" class=\"4\"",
        "<p a=\"b\">",
        "<p a=\"b\">c",
        "<p a=\"b\" c=\"d\">",
        "<div>\t<span>\xE2\x82\xAC &mdash;</span>\r\n</div><!-->",
        // Comments taken in one step, and the shapes that go back to single steps:
        // dashes, "--!", an abrupt or unclosed end, CR, NUL, UTF-8, line breaks.
        "<!--a--><!-- b c --><!--\n\tx\n--><p><!--x-->y",
        "<!--x- y--><!-- x -- y --><!--x--!><!--->x<!---->",
        "<!-->--><!--a\r\nb--><!--\xC3\xA9--><!--<!-- x--><!--x->",
        std::string_view("<!--a\0b--><!--->", 17),
        "<!--x",
        "<!--x--",
        "<!---",
        // Tokens that do not start where the one before ended: the input's first CR LF
        // (the cursor stands on its LF), a CR LF after a run, "</>" that makes no token.
        "\r\n<p>x\r\ny</p>",
        "\r\nab &amp; c<p>",
        "\r\n",
        "\r\n\r\n<b c=\"d\">\r\n",
        "\r<p>",
        "ab\r\ncd<p>\r\n<i>e\r\n",
        "x</>y</><p>z</><b c=\"d\"></><!--e--></>",
        "<p>\r\n</>\r\n<i></>",
    };
    for (auto input : inputs) {
        SCOPED_TRACE(testing::PrintToString(std::string(input)));
        EXPECT_EQ(flatten(input, true), flatten(input, false));
    }
    // In foreign content: the bytes of "]]>" make no token either.
    std::string_view const foreign_inputs[] = {
        "<![CDATA[x]]>y<p>z<![CDATA[]]><b c=\"d\">w",
        "<![CDATA[a\r\n]]>\r\nb<![CDATA[c]]><!--d-->",
        "<![CDATA[x]]></><i>",
    };
    for (auto input : foreign_inputs) {
        SCOPED_TRACE(testing::PrintToString(std::string(input)));
        EXPECT_EQ(flatten(input, true, true), flatten(input, false, true));
    }
}

// The step counts are gathered apart and added to the counters at the end of the
// input: there, while the tokenizer still lives, they are what saturating bumps one
// step at a time would give, also where counters start close to their cap.
TEST(Tokenizer, step_counts_reach_the_counters_at_the_end_of_the_input)
{
    std::string_view const input = "<p class=\"a\">text &amp; more</p><!--c--><b>x\n\ty</b><i\tx>";
    auto counts_from = [&](ParseCounters start, bool bulk) {
        ErrorList errors;
        ParseCounters counters = start;
        Tokenizer tokenizer(input, errors, counters);
        tokenizer.set_runs_allowed(bulk);
        tokenizer.set_shortcuts_for_testing(bulk);
        Token token;
        do {
            tokenizer.next_token(token);
        } while (token.type != TokenType::EndOfFile);
        return counters;
    };
    for (bool bulk : { true, false }) {
        auto fresh = counts_from(ParseCounters {}, bulk);
        std::uint64_t steps = 0;
        for (std::size_t i = ParseCounters::tokenizer_base; i < ParseCounters::count; ++i) {
            steps += fresh.values[i];
        }
        EXPECT_GT(steps, input.size() / 2);
        // Each counter starts 0, 1, 2 or 3 below its cap, or at 1000.
        ParseCounters start;
        for (std::size_t i = 0; i < ParseCounters::count; ++i) {
            start.values[i] = i % 5 == 4 ? 1000 : UINT32_MAX - static_cast<std::uint32_t>(i % 5);
        }
        auto near_cap = counts_from(start, bulk);
        for (std::size_t i = 0; i < ParseCounters::count; ++i) {
            auto expected = start.values[i];
            for (std::uint32_t k = 0; k < fresh.values[i]; ++k) {
                expected = expected == UINT32_MAX ? UINT32_MAX : expected + 1;
            }
            EXPECT_EQ(near_cap.values[i], expected) << i << (bulk ? " bulk" : " single");
        }
    }
}

// Tag names read in one step are looked up once per spelling and then remembered:
// every name of the table, in both cases, beside unknown ones and names past eight
// bytes, many times over, so that the remembered ones replace each other.
TEST(Tokenizer, plain_tags_carry_the_id_of_their_lowered_name)
{
    std::vector<std::string> names(tag_names.begin(), tag_names.end());
    for (std::string_view extra : { "x", "xy", "abcdefgh", "abcdefghi", "h7", "Divx", "SPAN", "tAbLe" }) {
        names.emplace_back(extra);
    }
    std::string input;
    std::vector<TagId> expected;
    for (int round = 0; round < 3; ++round) {
        for (auto const& name : names) {
            if (name.empty() || !is_ascii_alpha(name[0]) || name.find_first_of(" /<>") != std::string::npos) {
                continue;
            }
            std::string upper = name;
            for (auto& c : upper) {
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            }
            std::string lowered = name;
            for (auto& c : lowered) {
                c = to_ascii_lower(c);
            }
            input += "<" + name + "></" + upper + ">";
            expected.push_back(tag_id_of(lowered));
            expected.push_back(tag_id_of(lowered));
        }
    }
    auto out = tokenize(input);
    std::vector<TagId> tags;
    for (auto const& t : out.raw) {
        if (t.type == TokenType::StartTag || t.type == TokenType::EndTag) {
            tags.push_back(t.tag);
        }
    }
    EXPECT_EQ(tags, expected);
}

TEST(Tokenizer, text_runs_stand_for_the_same_characters)
{
    std::string_view input = "Hello world\n\tand more <b>x</b> tail &amp; end";
    auto single = tokenize(input);
    auto runs = tokenize(input, TokenizerState::Data, tag_none, false, true);
    std::string single_text;
    std::string run_text;
    for (auto const& t : single.raw) {
        if (t.type == TokenType::Character || t.type == TokenType::Whitespace) {
            append_utf8(single_text, t.code_point);
        } else if (t.type != TokenType::EndOfFile) {
            single_text += '|';
            single_text += describe(t, input);
            single_text += '|';
        }
    }
    for (auto const& t : runs.raw) {
        if (t.type == TokenType::TextRun) {
            run_text += t.run_text(input);
        } else if (t.type == TokenType::Character || t.type == TokenType::Whitespace) {
            append_utf8(run_text, t.code_point);
        } else if (t.type != TokenType::EndOfFile) {
            run_text += '|';
            run_text += describe(t, input);
            run_text += '|';
        }
    }
    EXPECT_EQ(single_text, run_text);
    EXPECT_EQ(runs.raw[0].type, TokenType::TextRun);
    EXPECT_EQ(runs.raw[0].run_whitespace, 5u);
    // The position after a run is the one single steps would reach.
    for (auto const& t : runs.raw) {
        if (t.type == TokenType::StartTag) {
            EXPECT_EQ(t.position, (TextPosition { 2, 17, 22 }));
        }
    }
}

}
}
