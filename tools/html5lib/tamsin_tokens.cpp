// tamsin-tokens: tokenizes standard input with the HTML tokenizer alone and prints
// one token per line as a JSON array in the html5lib tokenizer-test form
// (["StartTag", name, {attributes}, true?], ["Character", text], ...), adjacent
// characters joined. Options, as the html5lib tests name them:
//   --state "RCDATA state"      the initial state
//   --last-start-tag NAME       the last start tag seen
//   --batch                     as tamsin-tree --batch; each record starts with a line
//                               "<state>\t<last start tag>\t<byte count>"
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/json_quote.h"
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/tokenizer.h"

using namespace brindle::tamsin;

namespace {

// Tags found in tag_names are looked up by index. Other names are read again from the source, so
// input must be the text the tokenizer was given and the token must carry a span.
std::string tag_name(std::string_view input, Token const& token)
{
    if (token.tag < tag_names.size()) {
        return std::string(tag_names[token.tag]);
    }
    auto span = *token.source_span;
    auto text = input.substr(span.start, span.length);
    // Skips "</" or "<". For the end tag "</X-Foo >" reading starts at index 2 and stops at the
    // space, giving "x-foo".
    std::size_t i = token.type == TokenType::EndTag ? 2 : 1;
    std::string name;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>') {
            break;
        }
        // The HTML standard replaces a NUL in a tag name with U+FFFD, written here as its three
        // UTF-8 bytes.
        if (c == 0) {
            name += "\xEF\xBF\xBD";
        } else {
            name += to_ascii_lower(c);
        }
    }
    return name;
}

// Returns false for a name it does not know and leaves the tokenizer untouched. An empty name
// counts as the data state, for which nothing needs setting.
bool set_state(Tokenizer& tokenizer, std::string_view name)
{
    if (name.empty() || name == "Data state") {
        return true;
    }
    if (name == "PLAINTEXT state") {
        tokenizer.set_state(TokenizerState::Plaintext);
    } else if (name == "RCDATA state") {
        tokenizer.set_state(TokenizerState::Rcdata);
    } else if (name == "RAWTEXT state") {
        tokenizer.set_state(TokenizerState::Rawtext);
    } else if (name == "Script data state") {
        tokenizer.set_state(TokenizerState::ScriptData);
    } else if (name == "CDATA section state") {
        tokenizer.set_state(TokenizerState::CdataSection);
        tokenizer.set_in_cdata_for_testing(true);
    } else {
        return false;
    }
    return true;
}

void dump_tokens(std::string_view input, std::string_view state, std::string_view last_start_tag)
{
    ErrorList errors;
    ParseCounters counters;
    Tokenizer tokenizer(input, errors, counters);
    if (!set_state(tokenizer, state)) {
        // In batch mode the caller still prints "#end" after this line, so the output keeps one
        // record for each input record.
        std::fputs("[\"Unsupported\"]\n", stdout);
        return;
    }
    // In the RCDATA, RAWTEXT and script data states an end tag counts only if it matches the last
    // start tag. A run that begins in such a state has seen none, so the name must be supplied.
    if (!last_start_tag.empty()) {
        tokenizer.set_last_start_tag(last_start_tag);
    }
    std::string out;
    std::string characters;
    // Text gathers in characters until another kind of token arrives. Each of those cases must
    // call this before it appends its own line, or the text would come out after the token that
    // followed it.
    auto flush = [&] {
        if (!characters.empty()) {
            out += "[\"Character\",";
            base::append_json_quoted(out, characters);
            out += "]\n";
            characters.clear();
        }
    };
    // One Token is refilled on each round, so whatever is needed from it goes into out or
    // characters before the next call.
    Token token;
    while (true) {
        tokenizer.next_token(token);
        switch (token.type) {
        // The only way out of the loop; flushing first keeps text at the very end of the input.
        case TokenType::EndOfFile:
            flush();
            std::fwrite(out.data(), 1, out.size(), stdout);
            return;
        case TokenType::Whitespace:
        case TokenType::Character:
        case TokenType::Cdata:
        case TokenType::Nul:
            append_utf8(characters, token.code_point);
            break;
        case TokenType::TextRun:
            characters.append(token.run_text(input));
            break;
        case TokenType::StartTag: {
            flush();
            out += "[\"StartTag\",";
            base::append_json_quoted(out, tag_name(input, token));
            out += ",{";
            bool first = true;
            for (auto const& a : token.attributes) {
                if (!first) {
                    out += ',';
                }
                first = false;
                base::append_json_quoted(out, a.name);
                out += ':';
                base::append_json_quoted(out, a.value);
            }
            out += '}';
            if (token.self_closing) {
                out += ",true";
            }
            out += "]\n";
            // The tree builder would switch text states; alone, the tokenizer does not.
            break;
        }
        case TokenType::EndTag:
            flush();
            out += "[\"EndTag\",";
            base::append_json_quoted(out, tag_name(input, token));
            out += "]\n";
            break;
        case TokenType::Comment:
            flush();
            out += "[\"Comment\",";
            base::append_json_quoted(out, token.comment);
            out += "]\n";
            break;
        case TokenType::Doctype: {
            flush();
            auto const& d = token.doctype;
            out += "[\"DOCTYPE\",";
            base::append_json_quoted(out, d.name);
            out += ',';
            // The flags tell a missing identifier, printed as null, from one that is present but
            // empty, printed as "".
            if (d.public_id_present) {
                base::append_json_quoted(out, d.public_identifier);
            } else {
                out += "null";
            }
            out += ',';
            if (d.system_id_present) {
                base::append_json_quoted(out, d.system_identifier);
            } else {
                out += "null";
            }
            // The last field is the test format's correctness flag, the inverse of force_quirks:
            // "<!DOCTYPE html>" ends in true.
            out += d.force_quirks ? ",false]\n" : ",true]\n";
            break;
        }
        }
    }
}

}

int main(int argc, char** argv)
{
    // Input goes only through cin and output only through stdio, so no stream is shared between
    // the two libraries.
    std::ios::sync_with_stdio(false);
    std::string state;
    std::string last_start_tag;
    bool batch = false;
    // An option that lacks its value falls to the last branch too. Exit status 2 means bad
    // arguments, 1 a malformed batch record.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--batch") {
            batch = true;
        } else if (arg == "--state" && i + 1 < argc) {
            state = argv[++i];
        } else if (arg == "--last-start-tag" && i + 1 < argc) {
            last_start_tag = argv[++i];
        } else {
            std::fprintf(stderr, "tamsin-tokens: unexpected argument\n");
            return 2;
        }
    }
    if (!batch) {
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        dump_tokens(input, state, last_start_tag);
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        // Lets a newline stand between one record's bytes and the next header.
        if (line.empty()) {
            continue;
        }
        // For "RCDATA state\ttitle\t12" the tabs are at 12 and 18, so the tag is the 18 - 12 - 1 =
        // 5 characters from 13. Empty fields are allowed: "\t\t5" means the data state and no last
        // start tag.
        auto tab1 = line.find('\t');
        auto tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) {
            std::fprintf(stderr, "tamsin-tokens: a batch record without its header\n");
            return 1;
        }
        std::size_t length = 0;
        // stoul throws when there are no digits or the number is out of range.
        try {
            length = std::stoul(line.substr(tab2 + 1));
        } catch (...) {
            std::fprintf(stderr, "tamsin-tokens: a batch record without a byte count\n");
            return 1;
        }
        // The payload is read by count, not by line, so it may itself contain newlines and tabs.
        std::string input(length, '\0');
        std::cin.read(input.data(), static_cast<std::streamsize>(length));
        if (static_cast<std::size_t>(std::cin.gcount()) != length) {
            std::fprintf(stderr, "tamsin-tokens: a batch record cut short\n");
            return 1;
        }
        // State and tag come from the record's header here. The temporary strings live until the
        // call returns, which is as long as dump_tokens uses its views.
        dump_tokens(input, line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1));
        std::fputs("#end\n", stdout);
        // Flushing lets a process at the other end of a pipe read this result before it sends the
        // next record.
        std::fflush(stdout);
    }
    return 0;
}
