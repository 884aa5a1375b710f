/*
 * Turns an SVG text element into placed, measured runs. A walk over the tree gathers chunks, with
 * one Collapser fed every piece of text in document order so that a space can carry over from one
 * element to the next. A second pass moves a pen through the chunks and measures each through the
 * container, and a last pass applies the anchor shift and takes the bounding box. svg_text_bounds
 * runs the same layout and keeps only the box.
 */
#include "brindle/el_svg/svg_text_layout.h"

#include <cmath>
#include <limits>

#include "brindle/el_svg/svg_geometry.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::el_svg {

namespace {

constexpr std::uint32_t property_text_anchor = string_id::builtin_id("text-anchor");

bool is_white_space(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

std::optional<std::string> owned(std::optional<std::string_view> text)
{
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

// White space collapsed across the whole text element: leading and trailing white space
// dropped, every run between visible bytes one space, owed to the text that follows it.
struct Collapser {
    // Stays false until the first visible byte of the whole text element, which is how leading
    // white space gets dropped even when it fills several pieces.
    bool written { false };
    // A space owed from the end of an earlier piece. It is written only when a visible byte
    // follows, so trailing white space never reaches a chunk.
    bool pending { false };

    void append(std::string_view text, std::string& out)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            if (is_white_space(text[at])) {
                while (at < text.size() && is_white_space(text[at])) {
                    ++at;
                }
                // The piece ended in white space, so the space is put off. For "a " then "b" the
                // second chunk receives " b"; for "a " then " b" the result is the same, as the
                // branch below writes one space and clears the debt.
                if (at >= text.size()) {
                    pending = written;
                    return;
                }
                if (written) {
                    out += ' ';
                }
            } else if (pending) {
                out += ' ';
            }
            out += text[at++];
            written = true;
            pending = false;
        }
    }
};

// The first number of dx or dy, times the font size when "em" follows it; 0 otherwise.
float shift(std::optional<std::string> const& text, float font_size)
{
    if (!text || text->empty() || (*text)[0] == '\0') {
        return 0;
    }
    std::size_t position = 0;
    auto number = element::svg_next_number(*text, position);
    if (!number) {
        return 0;
    }
    // "1.5em" at a font size of 16 gives 24, while "3px" gives 3, because any other unit is
    // ignored.
    if (text->compare(position, 2, "em") == 0) {
        return font_size * *number;
    }
    return *number;
}

}

SvgTextChunk svg_text_positioning(document::Document const& document, ElementId id)
{
    SvgTextChunk chunk;
    chunk.style_element = id;
    if (document.element(id).kind >= element::kind_script) {
        return chunk;
    }
    chunk.x = owned(attribute_text(document, id, "x"));
    chunk.y = owned(attribute_text(document, id, "y"));
    chunk.dx = owned(attribute_text(document, id, "dx"));
    chunk.dy = owned(attribute_text(document, id, "dy"));
    return chunk;
}

std::optional<SvgTextLayout> svg_text_layout(document::Document const& document, string_id::StringIdTable& names,
    SvgContainer& container, std::span<element::UseRedirection const> use_stack, ElementId text)
{
    // 1. Chunks, walked with an explicit stack.
    std::vector<SvgTextChunk> chunks;
    chunks.push_back(svg_text_positioning(document, text));
    struct Entry {
        ElementId element;
        std::size_t next;
    };
    std::vector<Entry> stack { { text, 0 } };
    Collapser collapser;
    while (!stack.empty()) {
        Entry& top = stack.back();
        auto const& children = document.element(top.element).children;
        if (top.next >= children.size()) {
            stack.pop_back();
            continue;
        }
        ElementId const child = children[top.next++];
        // Copied out of the entry because the push_back below may reallocate the stack and leave
        // `top` dangling.
        ElementId const style_element = top.element;
        element::ElementRecord const& record = document.element(child);
        if (record.kind == element::kind_text || record.kind == element::kind_space) {
            std::string collected;
            document.collect_text(child, collected);
            // Text after a closed tspan belongs to the parent again, so it gets a chunk without
            // positions and continues at the pen: "a<tspan>b</tspan>c" gives three chunks.
            // Neighbouring text records of one element share a chunk.
            if (chunks.back().style_element != style_element) {
                SvgTextChunk chunk;
                chunk.style_element = style_element;
                chunks.push_back(std::move(chunk));
            }
            collapser.append(collected, chunks.back().text);
        } else if (svg_tag_name(document, child) == "tspan"
            && record.computed_style->display != element::display_none) {
            // Added even if the tspan turns out to hold no text: its x, y, dx and dy still move
            // the pen for what follows.
            chunks.push_back(svg_text_positioning(document, child));
            stack.push_back({ child, 0 });
        }
    }
    // 3. Positioning.
    SvgTextLayout layout;
    float x = 0;
    float y = 0;
    float start_x = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SvgTextChunk const& chunk = chunks[i];
        element::ComputedStyle const& style = *document.element(chunk.style_element).computed_style;
        float const font_size = css_length::CssLength::number_value(style.font_size);
        // An absolute x replaces the pen position, and a list without numbers puts it at 0.
        // Without the attribute the pen stays where the last run ended.
        if (chunk.x) {
            auto numbers = svg_parse_number_list(*chunk.x);
            x = numbers.empty() ? 0 : numbers[0];
        }
        if (chunk.y) {
            auto numbers = svg_parse_number_list(*chunk.y);
            y = numbers.empty() ? 0 : numbers[0];
        }
        x += shift(chunk.dx, font_size);
        y += shift(chunk.dy, font_size);
        // Taken after the first chunk's own x and dx, so these do not count towards the advance
        // that the anchor shifts by.
        if (i == 0) {
            start_x = x;
        }
        // Without a font or text there is no run and no advance.
        if (style.font != 0 && !chunk.text.empty()) {
            float const width = container.text_width(chunk.text, style.font, style.font_metrics);
            // y is the baseline, while a run stores its top edge: y 20 with an ascent of 12 gives
            // 8.
            layout.runs.push_back({ chunk.text, x, y - style.font_metrics.ascent, width, style.font_metrics.height,
                chunk.style_element });
            x += width;
        }
    }
    if (layout.runs.empty()) {
        return std::nullopt;
    }
    element::PropertyResolutionContext const context { names, nullptr, {} };
    std::string const anchor = element::ElementProperties::resolve_ident_property(
        document.elements, context, use_stack, text, property_text_anchor);
    float const advance = x - start_x;
    // With a start at 10 and runs of 30 and 20, the pen ends at 60 and the advance is 50. "middle"
    // moves every run left by 25 and "end" by 50.
    float const anchor_shift = anchor == "end" ? -advance : anchor == "middle" ? -advance * 0.5f : 0;
    // Starting from infinities is sound because at least one run exists here, so each bound is
    // replaced in the loop.
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = min_x;
    float max_x = -min_x;
    float max_y = -min_x;
    for (SvgTextRun& run : layout.runs) {
        run.x += anchor_shift;
        min_x = std::min(min_x, run.x);
        min_y = std::min(min_y, run.y);
        max_x = std::max(max_x, run.x + run.width);
        max_y = std::max(max_y, run.y + run.height);
    }
    layout.x = min_x;
    layout.y = min_y;
    layout.width = max_x - min_x;
    layout.height = max_y - min_y;
    return layout;
}

std::optional<render_item::BoxRect> svg_text_bounds(
    document::Document const& document, string_id::StringIdTable& names, SvgContainer& container, ElementId text)
{
    auto const layout = svg_text_layout(document, names, container, {}, text);
    if (!layout) {
        return std::nullopt;
    }
    return render_item::BoxRect { layout->x, layout->y, layout->width, layout->height };
}

}
