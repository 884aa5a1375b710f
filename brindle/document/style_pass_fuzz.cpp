/*
 * Builds one HTML page from the fuzzer's bytes, has the engine parse and style it, then walks the
 * finished tree from the root and checks each HTML element's computed style. A check that fails
 * executes a trap, which ends the process so that the fuzzer keeps the input. The engine's shared
 * context lives across runs, while the container, context and document are made anew for each
 * input.
 */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/document/engine_context.h"

// The input is the text of a style sheet (and of one style attribute, after a NUL byte)
// over a fixed document; every computed style must keep the record's invariants.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    static auto shared = document::make_shared_engine_context();
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto nul = input.find('\0');
    // Without a NUL, `nul` is npos and the whole input is the sheet; "p{}\0color:red" gives the
    // sheet "p{}" and the attribute "color:red".
    std::string sheet(input.substr(0, nul));
    std::string inline_style = nul == std::string_view::npos ? std::string() : std::string(input.substr(nul + 1));
    for (auto& c : inline_style) {
        // A single quote would close the style attribute in the page below; further NULs become
        // spaces too.
        if (c == '\'' || c == '\0') {
            c = ' ';
        }
    }
    std::string html = "<style>" + sheet + "</style><div class=a style='" + inline_style
        + "'><p class=b id=i>x<span class=c>y</span></p><img class=d src=i.png><fieldset><legend>l</legend>"
          "</fieldset><ul style='display:grid'><li class=e>1</li><li class=e>2</li></ul></div>";
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    auto built = document::Document::from_html(html, "div{display:block}", context);
    // The elements of the tree: scripts, styles, text and records left out of the tree keep
    // what they were made with.
    std::vector<element::ElementId> pending;
    if (built->root) {
        pending.push_back(*built->root);
    }
    while (!pending.empty()) {
        auto const& record = built->elements[pending.back()];
        pending.pop_back();
        if (!element::is_html_kind(record.kind)) {
            continue;
        }
        pending.insert(pending.end(), record.children.begin(), record.children.end());
        auto const& style = *record.computed_style;
        // This display value belongs to text records, which the kind test above has skipped.
        if (style.display == element::display_inline_text) {
            __builtin_trap();
        }
        if (style.overflow != element::ComputedStyle::used_overflow(style.overflow_x, style.overflow_y)) {
            __builtin_trap();
        }
        // The limit is 2^25, where computed lengths are clamped; NaN compares false with it, hence
        // the separate finite test.
        if (!std::isfinite(style.line_height_px) || std::fabs(style.line_height_px) > 33554432.0f) {
            __builtin_trap();
        }
        for (auto const* side : { &style.border_left, &style.border_right, &style.border_top, &style.border_bottom }) {
            // A side without a visible style has a used width of 0px whatever was declared, as for
            // "5px hidden".
            if ((side->style == element::border_none || side->style == element::border_hidden)
                && !(side->width.unit == css_length::unit_px && side->width.value == 0)) {
                __builtin_trap();
            }
        }
        for (auto const* length : { &style.margin_left, &style.width, &style.padding_top, &style.left }) {
            // Keywords and calc() hold no plain number to test; percentages do and are checked.
            if (!length->predefined && length->unit != css_length::unit_calc && !std::isfinite(length->value)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
