#include "tools/test262/front_matter.h"

#include <algorithm>

namespace tools::test262 {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A YAML comment starts at a `#` that follows a blank or opens the value.
std::string_view strip_comment(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
            return text.substr(0, i);
        }
    }
    return text;
}

// Takes off one pair of matching quotes: `"a"` gives `a`, while `"a'` or a lone `"` stays as it
// is. Escapes inside the quotes are not decoded.
std::string_view unquote(std::string_view text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// The views point into `text`, which must outlive them. `a`, CR LF, `b` gives two lines, and a
// line end at the very end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // A line ends at LF, CR LF or a lone CR, as in YAML.
    while (!text.empty()) {
        auto end = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        bool const crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return lines;
}

bool is_indented(std::string_view line) { return !line.empty() && (line.front() == ' ' || line.front() == '\t'); }

// The items of a flow list `[a, b]`, which may run over several lines.
void read_flow_list(std::string_view text, std::vector<std::string>& into)
{
    text = trim(text);
    if (!text.empty() && text.front() == '[') {
        text.remove_prefix(1);
    }
    // Without a closing bracket the rest of the text is taken. `[a, 'b',]` gives `a` and `b`: the
    // empty item after the last comma is dropped.
    if (auto close = text.find(']'); close != std::string_view::npos) {
        text = text.substr(0, close);
    }
    while (!text.empty()) {
        auto comma = text.find(',');
        auto item = trim(text.substr(0, comma));
        if (!item.empty()) {
            into.emplace_back(unquote(item));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
}

}

bool FrontMatter::has_flag(std::string_view flag) const
{
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

bool FrontMatter::has_feature(std::string_view feature) const
{
    return std::find(features.begin(), features.end(), feature) != features.end();
}

FrontMatterResult read_front_matter(std::string_view source)
{
    FrontMatterResult result;
    // A source without a block is no error: it yields empty front matter, for which variants_of
    // gives both the sloppy and the strict variant.
    auto begin = source.find("/*---");
    if (begin == std::string_view::npos) {
        return result;
    }
    auto end = source.find("---*/", begin + 5);
    if (end == std::string_view::npos) {
        result.error = "the metadata block is not closed";
        return result;
    }
    auto lines = split_lines(source.substr(begin + 5, end - begin - 5));
    bool negative_seen = false;
    std::optional<NegativePhase> phase;
    std::string type;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (is_indented(line) || trim(line).empty()) {
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string_view key = trim(line.substr(0, colon));
        std::string_view value = trim(strip_comment(line.substr(colon + 1)));
        // The indented lines that belong to this key.
        size_t next = i + 1;
        // Blank lines do not end an entry, as they may lie inside an indented text.
        while (next < lines.size() && (is_indented(lines[next]) || trim(lines[next]).empty())) {
            ++next;
        }
        std::vector<std::string>* list = key == "includes" ? &result.front_matter.includes
            : key == "flags"                               ? &result.front_matter.flags
            : key == "features"                            ? &result.front_matter.features
                                                           : nullptr;
        if (list != nullptr) {
            if (!value.empty() && value.front() == '[') {
                std::string flow(value);
                // Comments are cut before a line is joined, so a `]` inside a comment does not
                // close the list. The loop stops at the first line that brings the bracket.
                for (size_t j = i + 1; j < next && flow.find(']') == std::string::npos; ++j) {
                    flow += ' ';
                    flow += strip_comment(lines[j]);
                }
                read_flow_list(flow, *list);
            } else {
                for (size_t j = i + 1; j < next; ++j) {
                    std::string_view item = trim(strip_comment(lines[j]));
                    if (item.size() >= 1 && item.front() == '-') {
                        item = trim(item.substr(1));
                        if (!item.empty()) {
                            list->emplace_back(unquote(item));
                        }
                    }
                }
            }
        } else if (key == "negative") {
            negative_seen = true;
            for (size_t j = i + 1; j < next; ++j) {
                std::string_view entry = trim(strip_comment(lines[j]));
                auto entry_colon = entry.find(':');
                if (entry_colon == std::string_view::npos) {
                    continue;
                }
                std::string_view entry_key = trim(entry.substr(0, entry_colon));
                std::string_view entry_value = unquote(trim(entry.substr(entry_colon + 1)));
                if (entry_key == "phase") {
                    // `early` is taken as another word for `parse`. An unknown word leaves `phase`
                    // empty, which is reported below as an error.
                    if (entry_value == "parse" || entry_value == "early") {
                        phase = NegativePhase::Parse;
                    } else if (entry_value == "resolution") {
                        phase = NegativePhase::Resolution;
                    } else if (entry_value == "runtime") {
                        phase = NegativePhase::Runtime;
                    }
                } else if (entry_key == "type") {
                    type = entry_value;
                }
            }
        }
        // The loop's own ++i then lands on `next`, so the indented lines are not visited again.
        // `next` is at least i + 1, so the loop moves forward.
        i = next - 1;
    }
    // Checked once the whole block is read, since phase and type may come in either order.
    if (negative_seen) {
        if (!phase.has_value()) {
            result.error = "the negative expectation has no known phase";
        } else if (type.empty()) {
            result.error = "the negative expectation has no type";
        } else {
            result.front_matter.negative = Negative { *phase, type };
        }
    }
    return result;
}

std::vector<Variant> variants_of(FrontMatter const& front_matter)
{
    // The order settles tests that carry several flags: `module` together with `raw` gives Module.
    // A test with none of the four flags runs twice, sloppy first.
    if (front_matter.has_flag("module")) {
        return { Variant::Module };
    }
    if (front_matter.has_flag("raw")) {
        return { Variant::Raw };
    }
    if (front_matter.has_flag("onlyStrict")) {
        return { Variant::Strict };
    }
    if (front_matter.has_flag("noStrict")) {
        return { Variant::Sloppy };
    }
    return { Variant::Sloppy, Variant::Strict };
}

std::string_view variant_name(Variant variant)
{
    switch (variant) {
    case Variant::Sloppy:
        return "sloppy";
    case Variant::Strict:
        return "strict";
    case Variant::Module:
        return "module";
    case Variant::Raw:
        return "raw";
    }
    // Reached only for a value outside the enumerators above.
    return "?";
}

}
