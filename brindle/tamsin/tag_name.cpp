#include "brindle/tamsin/tag_name.h"

#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/parse_error.h"
#include "brindle/tamsin/source_cursor.h"
#include "brindle/tamsin/tokenizer.h"

namespace brindle::tamsin {

namespace {

// Printable ASCII but NUL: such a name reads as itself with its letters lowered.
bool is_plain_ascii(std::string_view name)
{
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

}

std::string_view written_tag_name(std::string_view input, OptionalSpan span)
{
    if (!span || span->length < 2 || span->start >= input.size()) {
        return {};
    }
    auto text = input.substr(span->start + 1, span->length - 1);
    if (!text.empty() && text.front() == '/') {
        text.remove_prefix(1);
    }
    return written_tag_name_at(text, 0);
}

std::string_view written_tag_name_at(std::string_view input, std::size_t start)
{
    auto text = input.substr(start < input.size() ? start : input.size());
    std::size_t n = 0;
    while (n < text.size()) {
        char c = text[n];
        if (is_html_whitespace(static_cast<unsigned char>(c)) || c == '/' || c == '>') {
            break;
        }
        ++n;
    }
    return text.substr(0, n);
}

std::string read_tag_name(std::string_view written)
{
    std::string name;
    name.reserve(written.size());
    // The input stream's decoding, on the name alone: it ends at an ASCII byte, which
    // ends any sequence, so the name decodes as it did in its document.
    ErrorList ignored;
    ignored.limit = 0;
    SourceCursor cursor(written, ignored);
    for (auto c = cursor.current(); c >= 0; c = cursor.current()) {
        append_utf8(name, c == 0 ? 0xFFFD : (c >= 'A' && c <= 'Z' ? c + 32 : c));
        cursor.advance();
    }
    return name;
}

bool same_written_tag_name(std::string_view a, std::string_view b)
{
    // OPTIMIZATION: names of printable ASCII, the usual ones, compare in place.
    if (is_plain_ascii(a) && is_plain_ascii(b)) {
        return equals_ignoring_ascii_case(a, b);
    }
    return read_tag_name(a) == read_tag_name(b);
}

bool written_tag_name_reads_as(std::string_view written, std::string_view read)
{
    if (is_plain_ascii(written)) {
        // `read` holds no capital letter: the tokenizer lowered them.
        return equals_ignoring_ascii_case(written, read);
    }
    return read_tag_name(written) == read;
}

}
