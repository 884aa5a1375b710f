/*
 * Keeps the container's table of images, which maps a source text to its size and to an image id,
 * a canvas id or an SVG mark. Loading cuts the source at the first NUL, stops at once for a known
 * source, and otherwise takes the canvas path or the data URL path; the size lookups only read
 * what loading stored. A canvas source is checked against the sizes last given to
 * set_canvas_sizes, so those must be set first. Refusals become texts in a bounded queue that
 * take_violations empties.
 */
#include <algorithm>
#include <bit>

#include "base/checked_math.h"
#include "css/value_text.h"
#include "document/widget_container.h"
#include "widget-sandbox/remote/remote_client.h"

namespace document {

namespace {

bool is_space_byte(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// White space, one optional sign, decimal digits wrapping at 32 bits.
bool parse_signed_decimal(std::string_view text, std::size_t& position, std::int32_t& value)
{
    while (position < text.size() && is_space_byte(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    // Unsigned arithmetic keeps the wrap well defined: "4294967297" gives 1, and "-5" becomes 0u -
    // 5, which converts to -5.
    std::uint32_t magnitude = 0;
    bool any = false;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[position] - '0');
        any = true;
        ++position;
    }
    value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
    // Without a digit the result is false, but `value` has been set to 0 and `position` stays past
    // the white space and sign.
    return any;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The media type of a data URL source, or the empty text.
std::string data_url_media_type(std::string_view source)
{
    // Tabs and line breaks are dropped anywhere in the source, so a media type split over two
    // lines still matches.
    std::string copy;
    copy.reserve(source.size());
    for (char c : source) {
        if (c != '\t' && c != '\n' && c != '\r') {
            copy.push_back(c);
        }
    }
    std::size_t begin = 0;
    std::size_t end = copy.size();
    while (begin < end && static_cast<unsigned char>(copy[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(copy[end - 1]) <= 0x20) {
        --end;
    }
    std::string_view const trimmed = std::string_view(copy).substr(begin, end - begin);
    if (trimmed.size() <= 5 || ascii_lower(trimmed.substr(0, 5)) != "data:") {
        return {};
    }
    std::string_view const rest = trimmed.substr(5);
    std::size_t const stop = rest.find_first_of(",;");
    // The comma is required even when a semicolon ends the type: "data:image/PNG;base64,AAAA"
    // gives "image/png", and the same text without its comma gives the empty text.
    if (stop == std::string_view::npos || rest.find(',') == std::string_view::npos) {
        return {};
    }
    return css::css_trim(ascii_lower(rest.substr(0, stop)));
}

}

std::pair<float, float> WidgetContainer::image_size(std::string_view url, std::string_view)
{
    // The same cut as in load_image, so the lookup uses the key the record was stored under. An
    // unknown source has size 0 by 0.
    url = url.substr(0, url.find('\0'));
    BorrowFlag::Shared borrow(m_images_flag);
    auto found = m_images.find(url);
    return found == m_images.end() ? std::pair<float, float> { 0, 0 }
                                   : std::pair<float, float> { found->second.width, found->second.height };
}

std::pair<float, float> WidgetContainer::get_image_size(std::string_view url, std::string_view base_url)
{
    return image_size(url, base_url);
}

void WidgetContainer::load_image(std::string_view url, std::string_view, bool) { load_image(url); }

void WidgetContainer::push_violation(std::string text)
{
    // Once the queue is full, further texts are dropped until take_violations makes room.
    if (m_pending_violations.size() < max_pending_violations) {
        m_pending_violations.push_back(std::move(text));
    }
}

std::vector<std::string> WidgetContainer::take_violations()
{
    std::vector<std::string> out;
    out.swap(m_pending_violations);
    return out;
}

void WidgetContainer::set_canvas_sizes(std::vector<CanvasSize> sizes)
{
    // Must run before the move below replaces the old list. An equal list, in the same order,
    // keeps the refused sources, so they are not reported again.
    if (sizes != m_canvas_sizes) {
        m_refused_canvas_sources.clear();
    }
    m_canvas_sizes = std::move(sizes);
}

std::optional<ImageRecord> WidgetContainer::image_record(std::string_view source)
{
    BorrowFlag::Shared borrow(m_images_flag);
    auto found = m_images.find(source);
    if (found == m_images.end()) {
        return std::nullopt;
    }
    return found->second;
}

void WidgetContainer::load_canvas_source(std::string_view source)
{
    // Relies on load_image, which has matched the ten-byte prefix, found the source not yet stored
    // and taken the exclusive borrow of the table.
    std::string_view rest = source.substr(10);
    rest = rest.substr(0, rest.find('\0'));
    std::size_t at = 0;
    std::int32_t id = 0, width = 0, height = 0;
    // Each step moves `at` on for the next, so the order is fixed: "kw-canvas:3/200x100" gives id
    // 3, width 200 and height 100.
    bool const well_formed = parse_signed_decimal(rest, at, id) && at < rest.size() && rest[at++] == '/'
        && parse_signed_decimal(rest, at, width) && at < rest.size() && rest[at++] == 'x'
        && parse_signed_decimal(rest, at, height);
    CanvasSize const wanted { id, width, height };
    if (!well_formed || std::find(m_canvas_sizes.begin(), m_canvas_sizes.end(), wanted) == m_canvas_sizes.end()) {
        // Reported once until the canvases change, so a page that names a stale canvas in
        // every frame does not flood the host.
        if (m_refused_canvas_sources.size() < max_pending_violations
            && m_refused_canvas_sources.emplace(source).second) {
            push_violation(image_refused_text(source));
        }
        return;
    }
    // Drops canvas records whose id and size are no longer listed. Records with canvas id 0 come
    // from the data URL path and stay.
    std::erase_if(m_images, [&](auto const& entry) {
        ImageRecord const& record = entry.second;
        if (record.canvas_id == 0) {
            return false;
        }
        CanvasSize const held { record.canvas_id, base::saturated_i32(record.width),
            base::saturated_i32(record.height) };
        return std::find(m_canvas_sizes.begin(), m_canvas_sizes.end(), held) == m_canvas_sizes.end();
    });
    m_images.emplace(
        std::string(source), ImageRecord { 0, id, static_cast<float>(width), static_cast<float>(height), 0 });
}

void WidgetContainer::load_image(std::string_view source)
{
    source = source.substr(0, source.find('\0'));
    BorrowFlag::Exclusive borrow(m_images_flag);
    if (m_images.contains(source)) {
        return;
    }
    std::uint64_t const n = source.size();
    if (n >= 10 && source.substr(0, 10) == "kw-canvas:") {
        load_canvas_source(source);
        return;
    }
    // At most 4096 sources and 33554432 bytes are counted. A source over the limit is not stored,
    // and only the first one is reported.
    if (m_image_sources_counted > 4095 || m_image_bytes_counted + n > 33554432) {
        if (!m_image_limit_reported) {
            push_violation("image limit: " + std::to_string(m_image_sources_counted) + " sources, "
                + std::to_string(m_image_bytes_counted) + " bytes");
            m_image_limit_reported = true;
        }
        return;
    }
    std::string const type = data_url_media_type(source);
    ImageRecord record;
    if (type == "image/png" || type == "image/jpg" || type == "image/gif" || type == "image/jpeg"
        || type == "image/webp") {
        record.image_id = ++m_last_image_id;
        widget_sandbox::remote::ImageAnswer answer;
        {
            // The client is borrowed for this one call only; the inner scope ends the borrow
            // before the answer is used.
            BorrowFlag::Exclusive client(m_client_flag);
            answer = m_client->image_info(record.image_id, source);
        }
        record.width = answer.width;
        record.height = answer.height;
        // A refused image keeps the answered size but gets id 0. Its number is used up, so the
        // next image gets a new one.
        if (!answer.accepted) {
            record.image_id = 0;
        }
    } else if (type == "image/svg+xml") {
        record.is_svg = 1;
        record.width = 48;
        record.height = 48;
    } else {
        push_violation(image_refused_text(source));
    }
    // Refused types are counted and stored as well, with size 0 by 0, so loading the same source
    // again returns early without a second report. Canvas sources never reach this count.
    ++m_image_sources_counted;
    m_image_bytes_counted += n;
    m_images.emplace(std::string(source), record);
}

}
