#include "brindle/document/document_container.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/text_bytes.h"
#include "base/utf8.h"
#include "brindle/document/detail/ascii_words.h"

namespace brindle::document {

namespace {

// One code point of UTF-8 at `position`, advancing past it; a byte that starts no
// well-formed sequence gives U+FFFD and is passed over alone.
char32_t next_code_point(std::string_view text, std::size_t& position)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(position);
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || position + length > text.size()) {
        ++position;
        return 0xFFFD;
    }
    char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(position + i);
        if ((next & 0xC0) != 0x80) {
            ++position;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++position;
        return 0xFFFD;
    }
    position += length;
    return value;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF) {
        return;
    }
    base::append_utf8(out, c);
}

bool is_letter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x20FF && c != 0xD7 && c != 0xF7);
}

}

namespace {

// `detail::cut_ascii_words`, its pieces listed in `pieces`.
bool split_ascii_words(std::string_view text, std::vector<TextPieces::Piece>& pieces, std::size_t& end)
{
    return detail::cut_ascii_words(text, end, [&](std::size_t start, std::size_t size, bool is_space) {
        pieces.push_back({ std::string_view(text.data() + start, size), is_space });
    });
}

}

void split_text_words(std::string_view text, TextPieces& out)
{
    out.pieces.clear();
    out.decoded.clear();
    out.ascii = {};
    // Both roads stop at a NUL byte.
    if (std::size_t end = 0; split_ascii_words(text, out.pieces, end)) {
        out.ascii = text.substr(0, end);
        return;
    }
    out.pieces.clear();
    std::vector<char32_t> points;
    for (std::size_t position = 0; position < text.size() && text[position] != '\0';) {
        points.push_back(next_code_point(text, position));
    }
    // The pieces' places in `decoded`, made views once it has stopped growing.
    struct Place {
        std::size_t start;
        std::size_t size;
        bool is_space;
    };
    std::vector<Place> places;
    std::string& decoded = out.decoded;
    std::size_t word_start = 0;
    auto emit = [&] {
        if (decoded.size() > word_start) {
            places.push_back({ word_start, decoded.size() - word_start, false });
        }
        word_start = decoded.size();
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        char32_t c = points[i];
        char32_t previous = i > 0 ? points[i - 1] : 0;
        char32_t next = i + 1 < points.size() ? points[i + 1] : 0;
        if ((c == '-' || c == 0x2010) && is_letter(previous) && is_letter(next)) {
            append_utf8(decoded, c);
            emit();
        } else if (c == '?' && previous > 0x20 && next > 0x20) {
            append_utf8(decoded, c);
            emit();
        } else if (c >= 0x4E00 && c <= 0x9FCC) {
            emit();
            append_utf8(decoded, c);
            emit();
        } else if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
            emit();
            decoded += static_cast<char>(c);
            places.push_back({ word_start, 1, true });
            word_start = decoded.size();
        } else {
            append_utf8(decoded, c);
        }
    }
    emit();
    out.pieces.reserve(places.size());
    for (Place const& place : places) {
        out.pieces.push_back({ std::string_view(decoded).substr(place.start, place.size), place.is_space });
    }
}

void split_text_words(std::string_view text, TextPieceSink const& sink)
{
    TextPieces pieces;
    split_text_words(text, pieces);
    for (TextPieces::Piece const& piece : pieces.pieces) {
        sink(piece.text, piece.is_space);
    }
}

void DocumentContainer::split_text(std::string_view text, TextPieces& out) { split_text_words(text, out); }

void DocumentContainer::split_text(std::string_view text, TextPieceSink const& sink)
{
    TextPieces pieces;
    split_text(text, pieces);
    for (TextPieces::Piece const& piece : pieces.pieces) {
        sink(piece.text, piece.is_space);
    }
}

void DocumentContainer::get_media_features(media_query::MediaFeatures& features)
{
    features.media_type = 3;
    features.width = viewport_width;
    features.height = static_cast<float>(static_cast<std::int32_t>(viewport_height));
    features.device_width = features.width;
    features.device_height = features.height;
    features.color = 8;
    features.color_index = 256;
    features.monochrome = 0;
    features.resolution = 96;
}

void DocumentContainer::get_viewport(ViewportRect& viewport)
{
    viewport = ViewportRect { 0, 0, viewport_width, viewport_height };
}

FontEntry DocumentContainer::create_font(FontKey const& key)
{
    float size = key.size;
    default_font_sizes.push_back(size);
    css_length::FontMetrics metrics { .font_size = size,
        .height = size,
        .ascent = size * 0.8f,
        .descent = size * 0.2f,
        .x_height = size * 0.8f,
        .ch_width = size,
        .sub_shift = size * 0.2f,
        .super_shift = size * 0.4f,
        .draws_spaces = 1 };
    return { default_font_sizes.size(), metrics };
}

float DocumentContainer::default_font_size_of(std::uint64_t handle) const
{
    return handle >= 1 && handle <= default_font_sizes.size() ? default_font_sizes[handle - 1] : 0;
}

float DocumentContainer::text_width(std::string_view text, std::uint64_t, css_length::FontMetrics const& metrics)
{
    return em_square_text_width(text, metrics);
}

void DocumentContainer::transform_text(std::string& text, std::int32_t mode) { transform_ascii_text(text, mode); }

void transform_ascii_text(std::string& text, std::int32_t mode)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char& c = text[i];
        bool const lower = c >= 'a' && c <= 'z';
        if ((mode == 2 && lower) || (mode == 1 && lower && (i == 0 || text[i - 1] == ' '))) {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (mode == 3 && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

}
