// Runs the public CSS Syntax JSON tests (SimonSapin/css-parsing-tests) against the layout
// engine's CSS entry points and prints pass/fail counts per file.
//
//   css_parsing_tests SUITE_DIR [KNOWN_DIFFERENCES_FILE] [--verbose]
//
// Cases listed in the known-differences file (file name, case number, reason) are counted
// apart: they differ because this engine departs from the standard on purpose.

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brindle/css/component_values.h"
#include "brindle/css/css_rule.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/selector_parser.h"
#include "brindle/string_id/document_names.h"
#include "brindle/stylesheet/style_sheet.h"
#include "tools/css_parsing/json.h"

namespace tools::css_parsing {
namespace {

using brindle::css::CssToken;
using brindle::css::CssTokenList;
namespace css = brindle::css;

// The number as written: the numeric prefix of a token's source.
std::string number_representation(std::string_view source)
{
    // i marks the end of the accepted prefix and moves on only over parts that are present, so
    // "+1.50px" yields "+1.50".
    std::size_t i = 0;
    auto digit = [&](std::size_t k) { return k < source.size() && source[k] >= '0' && source[k] <= '9'; };
    if (i < source.size() && (source[i] == '+' || source[i] == '-')) {
        ++i;
    }
    while (digit(i)) {
        ++i;
    }
    // A dot counts only with a digit behind it, so "12." ends at "12". Digits in front are not
    // required, so ".5" is taken whole.
    if (i < source.size() && source[i] == '.' && digit(i + 1)) {
        ++i;
        while (digit(i)) {
            ++i;
        }
    }
    // The exponent is tried with k first, and i follows only if a digit comes after the e and its
    // optional sign. "1e-3" is kept whole, while "3em" gives "3" because its e starts the unit.
    if (i < source.size() && (source[i] == 'e' || source[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < source.size() && (source[k] == '+' || source[k] == '-')) {
            ++k;
        }
        if (digit(k)) {
            i = k;
            while (digit(i)) {
                ++i;
            }
        }
    }
    return std::string(source.substr(0, i));
}

// Declared ahead because token_to_json and this function call each other while they descend into
// nested blocks.
Json values_to_json(std::span<CssToken const> tokens);

// Gives one token the shape used in the test files: a plain string for whitespace, CDO, CDC and
// delimiters, otherwise an array headed by a type name. The dimension 10px becomes ["dimension",
// "10", 10, "integer", "px"].
Json token_to_json(CssToken const& t)
{
    auto type = [&] { return Json::of(t.non_integer ? "number" : "integer"); };
    switch (t.kind) {
    case css::kind_whitespace:
        return Json::of(" ");
    case css::kind_ident:
        return Json::list({ Json::of("ident"), Json::of(t.text.str()) });
    case css::kind_at_keyword:
        return Json::list({ Json::of("at-keyword"), Json::of(t.text.str()) });
    case css::kind_hash:
        return Json::list({ Json::of("hash"), Json::of(t.text.str()), Json::of(t.hash_is_id ? "id" : "unrestricted") });
    case css::kind_string:
        return Json::list({ Json::of("string"), Json::of(t.text.str()) });
    case css::kind_bad_string:
        return Json::list({ Json::of("error"), Json::of("bad-string") });
    case css::kind_url:
        return Json::list({ Json::of("url"), Json::of(t.text.str()) });
    case css::kind_bad_url:
        return Json::list({ Json::of("error"), Json::of("bad-url") });
    case css::kind_number:
        return Json::list({ Json::of("number"), Json::of(number_representation(t.source_text)),
            Json::of(static_cast<double>(t.number)), type() });
    case css::kind_percentage:
        // Percentage tokens carry no type here; the type is not compared.
        return Json::list({ Json::of("percentage"), Json::of(number_representation(t.source_text)),
            Json::of(static_cast<double>(t.number)) });
    case css::kind_dimension:
        return Json::list({ Json::of("dimension"), Json::of(number_representation(t.source_text)),
            Json::of(static_cast<double>(t.number)), type(), Json::of(t.text.str()) });
    case css::kind_cdo:
        return Json::of("<!--");
    case css::kind_cdc:
        return Json::of("-->");
    case css::kind_function: {
        auto j = Json::list({ Json::of("function"), Json::of(t.text.str()) });
        // Children follow the name in the same array instead of forming a list of their own: f(a
        // b) becomes ["function", "f", ["ident", "a"], " ", ["ident", "b"]].
        for (auto& child : values_to_json(t.children).array) {
            j.array.push_back(std::move(child));
        }
        return j;
    }
    case css::kind_paren_block:
    case css::kind_bracket_block:
    case css::kind_brace_block: {
        auto j = Json::list({ Json::of(t.kind == css::kind_paren_block ? "()"
                : t.kind == css::kind_bracket_block                    ? "[]"
                                                                       : "{}") });
        for (auto& child : values_to_json(t.children).array) {
            j.array.push_back(std::move(child));
        }
        return j;
    }
    default:
        // Paired brackets are folded into block tokens, so a closing bracket that is still a token
        // of its own has no partner and is written as an error such as ["error", ")"].
        if (t.kind == ')' || t.kind == ']' || t.kind == '}') {
            return Json::list({ Json::of("error"), Json::of(std::string(1, static_cast<char>(t.kind))) });
        }
        // A delimiter's kind is its ASCII code, so the range test keeps the cast to char exact. A
        // kind with no form in the files ends up as "?", which shows up as a mismatch instead of
        // stopping the run.
        if (t.kind >= 1 && t.kind <= 127) {
            return Json::of(std::string(1, static_cast<char>(t.kind)));
        }
        return Json::of("?");
    }
}

// Converts sibling tokens in order. The loop works by index because one output item may use up two
// tokens.
Json values_to_json(std::span<CssToken const> tokens)
{
    Json list = Json::list();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        auto kind = tokens[i].kind;
        // The last token gets 0 as its neighbour, which equals neither '=' nor '|', so no pair can
        // reach past the end.
        auto next = i + 1 < tokens.size() ? tokens[i + 1].kind : 0;
        // The match operators and "||" are two delims here; the files have one token.
        if (std::string_view("~|^$*").find(static_cast<char>(kind)) != std::string_view::npos && kind > 0 && kind < 128
            && next == '=') {
            // '~' followed by '=' becomes the single item "~=", and the extra step of i keeps the
            // '=' from being listed again. The range test on kind above stops a larger value from
            // looking like one of these characters once it is cut down to a char.
            list.array.push_back(Json::of(std::string(1, static_cast<char>(kind)) + "="));
            ++i;
            continue;
        }
        // A '|' before '=' has already been handled, so "|=" never gets here. "||=" gives "||" and
        // then a separate "=".
        if (kind == '|' && next == '|') {
            list.array.push_back(Json::of("||"));
            ++i;
            continue;
        }
        list.array.push_back(token_to_json(tokens[i]));
    }
    return list;
}

// An at-rule that ended without a braces block gets null as its last element, while an empty block
// gives an empty list; the comparison tells the two apart. A qualified rule is written with its
// block's children directly.
Json rule_to_json(css::CssRule const& rule)
{
    if (rule.is_at_rule) {
        return Json::list({ Json::of("at-rule"), Json::of(rule.name), values_to_json(rule.prelude),
            rule.block.kind == css::kind_brace_block ? values_to_json(rule.block.children) : Json::null() });
    }
    return Json::list(
        { Json::of("qualified rule"), values_to_json(rule.prelude), values_to_json(rule.block.children) });
}

// Preprocessing has to come before tokenizing, and the text runners here share this path so that
// they see the same input treatment. The result is a token list in which blocks are not yet
// grouped; the consumers called afterwards do that.
CssTokenList tokenize(std::string_view text) { return css::CssTokenizer(css::preprocess_css_text(text)).run(); }

Json rules_to_json(std::vector<css::CssRule> const& rules)
{
    Json list = Json::list();
    for (auto const& rule : rules) {
        list.array.push_back(rule_to_json(rule));
    }
    return list;
}

// Serves both rule_list.json and stylesheet.json, which differ only in the top_level value handed
// to the engine.
Json run_rule_list(std::string_view text, css::TopLevel top_level)
{
    auto tokens = tokenize(text);
    css::CssTokenCursor cursor(tokens);
    return rules_to_json(css::consume_rule_list(cursor, top_level));
}

Json run_declaration_list(std::string_view text)
{
    Json list = Json::list();
    // The important flag is a boolean element of its own at the end, in the same shape that
    // run_one_declaration produces, so both files compare alike.
    for (auto const& d : css::consume_declaration_list(tokenize(text))) {
        list.array.push_back(Json::list(
            { Json::of("declaration"), Json::of(d.name.str()), values_to_json(d.value), Json::of(d.important) }));
    }
    return list;
}

// at_end is tested before peek, so an empty or exhausted cursor is never looked into.
void skip_whitespace(css::CssTokenCursor& cursor)
{
    while (!cursor.at_end() && cursor.peek().kind == css::kind_whitespace) {
        cursor.skip();
    }
}

// Builds the result for input that does not parse, for example ["error", "empty"]. The words must
// match those in the test files, because they are compared like any other value.
Json error(char const* what) { return Json::list({ Json::of("error"), Json::of(what) }); }

// CSS Syntax, parse a component value, over the engine's consumers.
Json run_one_component_value(std::string_view text)
{
    auto tokens = tokenize(text);
    css::CssTokenCursor cursor(tokens);
    // Whitespace is dropped on both sides of the value, so " a " gives the ident alone. Without
    // the first skip the space itself would be consumed as the value, and without the second a
    // trailing space would count as extra input. "a b" gives "extra-input".
    skip_whitespace(cursor);
    if (cursor.at_end()) {
        return error("empty");
    }
    auto value = css::consume_component_value(cursor);
    skip_whitespace(cursor);
    if (!cursor.at_end()) {
        return error("extra-input");
    }
    return token_to_json(value);
}

// CSS Syntax, parse a rule, over the engine's consumers.
Json run_one_rule(std::string_view text)
{
    auto tokens = tokenize(text);
    css::CssTokenCursor cursor(tokens);
    skip_whitespace(cursor);
    if (cursor.at_end()) {
        return error("empty");
    }
    Json result;
    if (cursor.peek().kind == css::kind_at_keyword) {
        result = rule_to_json(css::consume_at_rule(cursor));
    } else {
        // Unlike the at-rule consumer, this one can come back without a rule, which is reported as
        // "invalid" before the check for left-over input.
        auto rule = css::consume_qualified_rule(cursor);
        if (!rule) {
            return error("invalid");
        }
        result = rule_to_json(*rule);
    }
    skip_whitespace(cursor);
    if (!cursor.at_end()) {
        return error("extra-input");
    }
    return result;
}

// CSS Syntax, parse a declaration: the first declaration of the engine's list parser.
Json run_one_declaration(std::string_view text)
{
    auto tokens = tokenize(text);
    // The first significant token is examined here because the list parser returns just the
    // declarations it accepted: an empty result could not tell blank input ("empty") from a
    // malformed declaration ("invalid"). These checks must precede the call below, which moves the
    // tokens away.
    std::size_t i = 0;
    while (i < tokens.size() && tokens[i].kind == css::kind_whitespace) {
        ++i;
    }
    if (i >= tokens.size()) {
        return error("empty");
    }
    if (tokens[i].kind != css::kind_ident) {
        return error("invalid");
    }
    auto declarations = css::consume_declaration_list(std::move(tokens));
    if (declarations.empty()) {
        return error("invalid");
    }
    auto const& d = declarations[0];
    return Json::list(
        { Json::of("declaration"), Json::of(d.name.str()), values_to_json(d.value), Json::of(d.important) });
}

// An+B through the nth-child pseudo-class parser.
Json run_an_plus_b(std::string_view text)
{
    // The table is declared before the names built on it and so is destroyed after them.
    auto table = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::string_id::DocumentNames names(*table);
    // The input is wrapped to form a complete pseudo-class: "2n+1" becomes ":nth-child(2n+1)" and
    // should give [2, 1]. The tokens must be grouped into component values before
    // parse_pseudo_class reads them.
    auto tokens = tokenize(":nth-child(" + std::string(text) + ")");
    css::consume_component_values(tokens);
    css::SelectorParseContext context;
    css::SelectorParser parser { names, css::DocumentMode::NoQuirks, context };
    std::size_t position = 0;
    auto selector = css::parse_pseudo_class(tokens, position, parser);
    // The parser must also have used up all tokens. An input with a stray ")" closes the function
    // early and leaves tokens behind, which gives null just as a failed parse does.
    if (!selector.is_selector() || position != tokens.size()) {
        return Json::null();
    }
    return Json::list({ Json::of(static_cast<double>(selector.a())), Json::of(static_cast<double>(selector.b())) });
}

// The bytes of a "css_bytes" string: code points U+0000 to U+00FF stand for bytes.
std::string bytes_of(std::string_view utf8)
{
    std::string out;
    std::size_t position = 0;
    while (position < utf8.size()) {
        auto cp = css::decode_utf8_code_point(utf8, position);
        // For a zero result the loop moves position on by itself; in the other case it relies on
        // the decoder to advance it.
        if (cp == 0) {
            out += '\0';
            ++position;
            continue;
        }
        // U+00E9 takes two bytes in the UTF-8 input (C3 A9) and comes out as the single byte E9.
        out += static_cast<char>(cp & 0xFF);
    }
    return out;
}

Json run_stylesheet_bytes(Json const& input)
{
    // Only css_bytes is read from the input object; when it is absent, an empty string is decoded.
    // The decoded text then takes the same route as a top-level rule list.
    auto const* bytes = input.member("css_bytes");
    auto text = brindle::stylesheet::decode_style_sheet_bytes(bytes ? bytes_of(bytes->string) : "");
    auto tokens = css::CssTokenizer(css::preprocess_css_text(text)).run();
    css::CssTokenCursor cursor(tokens);
    return rules_to_json(css::consume_rule_list(cursor, css::TopLevel::Yes));
}

// Removes what the engine never reports: parse errors at list level, and (in
// declaration lists) the nested at-rules it parses and discards.
Json drop_list_errors(Json expected, bool drop_at_rules)
{
    Json out = Json::list();
    for (auto& item : expected.array) {
        // Only direct members of the list are tested, by the word at the head of their array. An
        // error nested deeper, such as an unpaired bracket in a prelude, stays and is compared.
        bool is_error = item.kind == Json::Kind::Array && !item.array.empty() && item.array[0].is_string("error");
        bool is_at_rule = item.kind == Json::Kind::Array && !item.array.empty() && item.array[0].is_string("at-rule");
        if (is_error || (drop_at_rules && is_at_rule)) {
            continue;
        }
        out.array.push_back(std::move(item));
    }
    return out;
}

// What the engine never keeps: percentage types, and the end-of-input parse-error
// markers after an unfinished string or URL (the engine reports no parse errors).
void drop_percentage_types(Json& value)
{
    if (value.kind != Json::Kind::Array) {
        return;
    }
    // ["percentage", "12", 12, "integer"] loses its last element and then matches the three
    // elements token_to_json writes. Nothing is nested inside it, so the function can return at
    // once.
    if (value.array.size() == 4 && value.array[0].is_string("percentage")) {
        value.array.pop_back();
        return;
    }
    std::vector<Json> kept;
    for (auto& item : value.array) {
        // Only these two markers are removed, at any depth; other errors such as "bad-string"
        // remain, because token_to_json writes them too.
        bool eof_error = item.kind == Json::Kind::Array && item.array.size() == 2 && item.array[0].is_string("error")
            && (item.array[1].is_string("eof-in-string") || item.array[1].is_string("eof-in-url"));
        if (eof_error) {
            continue;
        }
        // Each kept item is cleaned before it is moved, so the new array receives finished values.
        drop_percentage_types(item);
        kept.push_back(std::move(item));
    }
    value.array = std::move(kept);
}

// One test file with its two halves: run turns a case's input into the engine's result, and
// expected strips from the file's answer what the engine does not report. The two results are then
// compared directly.
struct Suite {
    std::string file;
    std::function<Json(Json const&)> run;
    std::function<Json(Json)> expected;
};

// Opens in binary mode so that the bytes arrive unchanged. A file that cannot be opened gives no
// value, which callers can tell from an empty file.
std::optional<std::string> read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}
}

// Reads the optional list of known differences, builds the table of suites, then runs each file's
// cases and prints one summary line per file. Returns 0 when nothing unexpected happened, 1 when
// something did, and 2 for wrong usage or an unreadable known-differences file.
int main(int argc, char** argv)
{
    using namespace tools::css_parsing;
    if (argc < 2) {
        std::fprintf(stderr, "usage: css_parsing_tests SUITE_DIR [KNOWN_DIFFERENCES_FILE] [--verbose]\n");
        return 2;
    }
    std::string dir = argv[1];
    std::string known_path;
    bool verbose = false;
    // Options and the path may come in either order; if several paths are given, the last one
    // counts.
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--verbose") {
            verbose = true;
        } else {
            known_path = argv[i];
        }
    }
    std::set<std::pair<std::string, int>> known;
    if (!known_path.empty()) {
        auto text = read_file(known_path);
        if (!text) {
            std::fprintf(stderr, "cannot read %s\n", known_path.c_str());
            return 2;
        }
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            std::string file;
            int index = -1;
            // Only the first two fields matter: "one_rule.json 3 some reason" records case 3 of
            // that file, and the reason is ignored. A line whose second field is not a number is
            // passed over.
            if (fields >> file >> index) {
                known.emplace(file, index);
            }
        }
    }

    // Adapts a runner that takes text to the Suite signature by handing it the string of the JSON
    // input. The runner is captured by value, so the stored function owns its copy.
    auto text_input = [](auto run) { return [run](Json const& input) { return run(input.string); }; };
    auto keep = [](Json expected) {
        drop_percentage_types(expected);
        return expected;
    };
    // Returns a filter for files whose answer is a list. List-level errors go first, then the
    // percentage types and end-of-input markers inside the items that remain. Passing true also
    // drops nested at-rules, as the declaration list needs.
    auto lists = [](bool drop_at_rules) {
        return [drop_at_rules](Json expected) {
            auto out = drop_list_errors(std::move(expected), drop_at_rules);
            drop_percentage_types(out);
            return out;
        };
    };
    // Entries may refer to the lambdas above by reference, so the table must not outlive this
    // function's locals.
    std::vector<Suite> suites = {
        { "component_value_list.json", text_input([](std::string_view t) {
             auto tokens = tokenize(t);
             css::consume_component_values(tokens);
             return values_to_json(tokens);
         }),
            keep },
        { "one_component_value.json", text_input(run_one_component_value), keep },
        { "declaration_list.json", text_input(run_declaration_list), lists(true) },
        { "one_declaration.json", text_input(run_one_declaration), keep },
        { "rule_list.json", text_input([](std::string_view t) { return run_rule_list(t, css::TopLevel::No); }),
            lists(false) },
        { "one_rule.json", text_input(run_one_rule), keep },
        { "stylesheet.json", text_input([](std::string_view t) { return run_rule_list(t, css::TopLevel::Yes); }),
            lists(false) },
        { "stylesheet_bytes.json", run_stylesheet_bytes,
            [&](Json expected) {
                // [rules, encoding]: the encoding label is not compared.
                auto rules = expected.array.empty() ? Json::list() : std::move(expected.array[0]);
                return lists(false)(std::move(rules));
            } },
        { "An+B.json", text_input(run_an_plus_b), keep },
    };

    // Counts failed cases plus one for each file that is missing or unreadable, so an incomplete
    // suite directory cannot end in success.
    int unexpected_total = 0;
    for (auto const& suite : suites) {
        auto text = read_file(dir + "/" + suite.file);
        if (!text) {
            std::printf("%-28s missing\n", suite.file.c_str());
            ++unexpected_total;
            continue;
        }
        auto cases = parse_json(*text);
        if (!cases || cases->kind != Json::Kind::Array) {
            std::printf("%-28s unreadable\n", suite.file.c_str());
            ++unexpected_total;
            continue;
        }
        int passed = 0;
        int known_differences = 0;
        int failed = 0;
        int stale = 0;
        // The array alternates input and expected result. Case numbers count pairs from 0, so the
        // pair at indexes 6 and 7 is case 3, the number to use in the known-differences file.
        // Testing i + 1 avoids both an unpaired last element and wraparound on an empty array.
        for (std::size_t i = 0; i + 1 < cases->array.size(); i += 2) {
            int number = static_cast<int>(i / 2);
            auto actual = suite.run(cases->array[i]);
            auto expected = suite.expected(cases->array[i + 1]);
            bool is_known = known.count({ suite.file, number }) != 0;
            if (json_equal(actual, expected)) {
                ++passed;
                // A listed case that now matches still counts as passed. It is only pointed out,
                // so that its entry can be removed, and does not affect the exit code.
                if (is_known) {
                    ++stale;
                    if (verbose) {
                        std::printf(
                            "  %s #%d passes but is listed as a known difference\n", suite.file.c_str(), number);
                    }
                }
                continue;
            }
            // A listed mismatch is counted apart and skips the failure count below, so it does not
            // change the exit code either.
            if (is_known) {
                ++known_differences;
                continue;
            }
            ++failed;
            if (verbose) {
                // The expected value is printed after filtering, so it is exactly what was
                // compared and can differ from the text in the file.
                std::printf("  %s #%d input %s\n    expected %s\n    actual   %s\n", suite.file.c_str(), number,
                    to_json_text(cases->array[i]).c_str(), to_json_text(expected).c_str(),
                    to_json_text(actual).c_str());
            }
        }
        std::printf("%-28s %4d passed, %3d known differences, %3d failed%s\n", suite.file.c_str(), passed,
            known_differences, failed, stale ? " (some listed cases now pass)" : "");
        unexpected_total += failed;
    }
    return unexpected_total == 0 ? 0 : 1;
}
