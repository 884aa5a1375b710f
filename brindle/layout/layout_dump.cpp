/*
 * Writes a laid-out render tree as plain text that can be compared line by line. The walk starts
 * at the root item with an explicit stack, and each entry carries the origin its item's position
 * counts from, so relative positions add up to document coordinates on the way down. Labels come
 * from the element or text run, and numbers go through one formatter that snaps them to 1/64. The
 * document is only read, so layout must have run before.
 */
#include "brindle/layout/layout_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "brindle/layout/layout.h"
#include "brindle/render_item/render_item.h"

namespace brindle::layout {

using namespace render_item;

// Halves round away from zero. For 1.3, scaled is 83.2 and rounds to 83, which is 1 and 19/64; 19
// * 15625 = 296875, so the text is "1.296875".
std::string format_sixty_fourths(float value)
{
    double const scaled = std::round(static_cast<double>(value) * 64);
    double const rounded = scaled / 64;
    // NaN and the infinities come out as "0", so the integer cast below gets a finite value.
    if (!std::isfinite(rounded)) {
        return "0";
    }
    // The bound lies just under 2^53, where a double still holds each integer exactly, and well
    // inside the int64 range.
    if (std::fabs(scaled) < 9.0e15) {
        // A multiple of 1/64 has at most six decimals (1/64 = 0.015625): written from the
        // integer without printf, whose float formatting dominated large dumps.
        std::int64_t const n = static_cast<std::int64_t>(scaled);
        std::uint64_t const magnitude = static_cast<std::uint64_t>(n < 0 ? -n : n);
        // The sign is taken from the rounded integer, so a tiny negative such as -0.001 prints "0"
        // and not "-0".
        std::string text = n < 0 ? "-" : "";
        text += std::to_string(magnitude / 64);
        // 15625 is 1000000 / 64, which turns the remainder into millionths; the largest, 63, gives
        // 984375 and still fits six digits.
        std::uint64_t fraction = (magnitude % 64) * 15625;
        if (fraction != 0) {
            char digits[7] = "000000";
            // Filling from the right keeps leading zeros: 1/64 gives 15625 and is written
            // "015625".
            for (int k = 5; k >= 0; --k) {
                digits[k] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            int end = 6;
            // A nonzero fraction has a nonzero digit, so this stops before the start of the array.
            while (digits[end - 1] == '0') {
                --end;
            }
            text += '.';
            text.append(digits, static_cast<std::size_t>(end));
        }
        return text;
    }
    // The largest float has 39 digits before the point, so sign, point, six decimals and
    // terminator fit.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", rounded == 0 ? 0.0 : rounded);
    std::string text = buffer;
    // The format always writes a point, which stops this loop; floats this large are whole
    // numbers, so the point goes too.
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

namespace {

char const* kind_name(std::uint8_t kind)
{
    // Indexed by the numeric kind, so the order here must follow the kind constants; 0 and values
    // past the end give "?".
    static char const* const names[] = { "?", "Block", "BlockContainer", "InlineContext", "Inline", "Text", "Replaced",
        "Table", "TableGroup", "TableRow", "Flex", "Grid" };
    return kind < std::size(names) ? names[kind] : "?";
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    // Unsigned, because a signed char would make bytes from 0x80 negative and send UTF-8 text into
    // the escape branch. A newline becomes \x0a, which keeps an item on one line.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string box_text(float x, float y, float w, float h)
{
    return format_sixty_fourths(x) + " " + format_sixty_fourths(y) + " " + format_sixty_fourths(w) + " "
        + format_sixty_fourths(h);
}

// The order is left, right, top, bottom, not the CSS shorthand order.
std::string edges_text(Edges const& edges)
{
    return format_sixty_fourths(edges[edge_left]) + " " + format_sixty_fourths(edges[edge_right]) + " "
        + format_sixty_fourths(edges[edge_top]) + " " + format_sixty_fourths(edges[edge_bottom]);
}

}

// Text is tested first, since it is named by its content and not by tag or attributes. A div with
// id "main" and classes "a" and "b" gives div#main.a.b. The tag must be present in the name table,
// as the lookup result is dereferenced directly.
std::string element_label(
    document::Document const& document, string_id::StringIdTable const& names, element::ElementId id)
{
    element::ElementRecord const& record = document.element(id);
    if (element::is_text_kind(record.kind)) {
        return quoted(record.text);
    }
    if (record.refcounted) {
        return "anonymous";
    }
    std::string out = *names.name_of(record.tag);
    if (auto found = record.element_fields().attributes.find("id"); found != record.element_fields().attributes.end()) {
        out += "#" + found->second;
    }
    for (std::string_view name : record.element_fields().class_names) {
        out += '.';
        out += name;
    }
    return out;
}

std::string dump_layout(document::Document const& document, string_id::StringIdTable const& names, DumpEdges edges)
{
    std::string out;
    // An aborted layout is flagged on the first line, and the tree is still dumped as far as it
    // stands.
    if (document.render.layout_aborted) {
        out += "aborted: Layout limit exceeded\n";
    }
    if (!document.render.root_item) {
        return out;
    }
    RenderItemArena const& items = document.render.items;
    struct Frame {
        RenderItemHandle handle;
        float origin_x { 0 };
        float origin_y { 0 };
        std::size_t depth { 0 };
    };
    std::vector<Frame> stack { { *document.render.root_item, 0, 0, 0 } };
    while (!stack.empty()) {
        // Copied, because the entry is popped at once and later pushes may reallocate the stack.
        Frame const frame = stack.back();
        stack.pop_back();
        RenderItem const& record = items.item(frame.handle);
        // The children are not pushed either, so the whole subtree is left out.
        if (record.skip) {
            continue;
        }
        // A sticky box and what it holds stand where its shift puts them.
        StickyOffset const shift = sticky_offset(document, frame.handle);
        // A placed fixed box keeps viewport coordinates.
        bool const fixed = document.render.has_out_of_flow
            && document.element(record.element).computed_style->position == element::position_fixed;
        float const origin_x = fixed ? 0 : frame.origin_x;
        float const origin_y = fixed ? 0 : frame.origin_y;
        float const x = origin_x + record.content_x + shift.dx;
        float const y = origin_y + record.content_y + shift.dy;
        std::string const indent(frame.depth * 2, ' ');
        std::string const name = record.text_run && record.text_run->has_own_text()
            ? quoted(record.text_run->text())
            : element_label(document, names, record.element);
        out += indent + kind_name(record.kind) + " " + name + " ";
        if (record.kind == kind_inline && !record.fragments().empty()) {
            // An inline box: the union of the border boxes of its pieces on the lines; the
            // first piece holds its left margin, the last its right margin.
            std::size_t const last = record.fragments().size() - 1;
            // These zeros are never merged into the union: the first fragment overwrites them.
            float left = 0;
            float top = 0;
            float right = 0;
            float bottom = 0;
            // With a left margin of 4 and a right margin of 2, pieces at x 10 width 50 and x 0
            // width 30 span 14 to 60 and 0 to 28, so the box runs from 0 to 60.
            for (std::size_t k = 0; k <= last; ++k) {
                BoxRect const& fragment = record.fragments()[k];
                float const x0 = fragment.x + (k == 0 ? record.margins[edge_left] : 0);
                float const x1 = fragment.x + fragment.width - (k == last ? record.margins[edge_right] : 0);
                float const y0 = fragment.y + record.margins[edge_top];
                float const y1 = fragment.y + fragment.height - record.margins[edge_bottom];
                left = k == 0 ? x0 : std::min(left, x0);
                right = k == 0 ? x1 : std::max(right, x1);
                top = k == 0 ? y0 : std::min(top, y0);
                bottom = k == 0 ? y1 : std::max(bottom, y1);
            }
            // Fragments count from the parent's origin, so the item's own content position is not
            // added.
            out += box_text(
                frame.origin_x + shift.dx + left, frame.origin_y + shift.dy + top, right - left, bottom - top);
        } else {
            // Grows the content box to the border box: content width 100 with paddings of 5 and
            // borders of 1 prints width 112, starting 6 further left.
            out += box_text(x - record.paddings[edge_left] - record.borders[edge_left],
                y - record.paddings[edge_top] - record.borders[edge_top],
                record.content_width + record.paddings[edge_left] + record.paddings[edge_right]
                    + record.borders[edge_left] + record.borders[edge_right],
                record.content_height + record.paddings[edge_top] + record.paddings[edge_bottom]
                    + record.borders[edge_top] + record.borders[edge_bottom]);
        }
        if (edges == DumpEdges::Yes) {
            out += " margins " + edges_text(record.margins) + " borders " + edges_text(record.borders) + " paddings "
                + edges_text(record.paddings);
        }
        out += "\n";
        if (record.inline_content) {
            for (LineBox const& line : record.inline_content->lines) {
                out += indent + "  line " + format_sixty_fourths(y + line.top) + " " + format_sixty_fourths(line.height)
                    + "\n";
            }
        }
        // Pushed in reverse so that the first child is popped first. The origin handed down
        // already includes the sticky shift, so descendants move with the box.
        for (auto it = record.children.rbegin(); it != record.children.rend(); ++it) {
            stack.push_back({ *it, x, y, frame.depth + 1 });
        }
        // Pushed after the children, so the pieces are printed before them.
        if (record.text_run) {
            // The pieces of a split run stand in the run's parent's coordinates.
            for (auto it = record.text_run->pieces().rbegin(); it != record.text_run->pieces().rend(); ++it) {
                stack.push_back({ *it, frame.origin_x, frame.origin_y, frame.depth + 1 });
            }
        }
    }
    return out;
}

}
