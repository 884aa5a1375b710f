#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/document/engine_context.h"
#include "brindle/tamsin/parse_html.h"

namespace brindle::document::testing {

// Every field of a record that styles, layout and patching have not written yet, but its
// parent and computed style.
inline std::string unstyled_fields(ElementRecord const& record)
{
    std::string text = std::to_string(record.kind) + " tag " + std::to_string(record.tag) + " id "
        + std::to_string(record.element_fields().id) + " '" + record.text + "' children "
        + std::to_string(record.children.size()) + " items " + std::to_string(record.render_items.size()) + " cold "
        + std::to_string(record.cold ? 1 : 0) + " fields " + std::to_string(record.fields ? 1 : 0) + " refs "
        + std::to_string(record.ref_count()) + " " + std::to_string(record.refcounted) + " paint";
    for (std::uint8_t flag : record.element_fields().paint_flags) {
        text += " " + std::to_string(flag);
    }
    text += " measure " + std::to_string(record.measured_font) + " " + std::to_string(record.text_width) + " "
        + std::to_string(record.text_height) + " " + std::to_string(record.measure_key) + " "
        + std::to_string(record.has_display_text) + " " + std::to_string(record.needs_measure) + " "
        + std::to_string(record.spaces_visible);
    return text;
}

// Every text's records, child lists, node runs and recycle candidates as the build makes
// them below the body of `body`, with `candidates` recycle candidates waiting (none walked),
// and room for `room(tree)` records taken first when `room` is given (else the list grows as
// the build needs).
inline std::string built_words(DocumentContainer& container, std::string const& body, std::size_t candidates,
    std::size_t (*room)(tamsin::ParseTree const&) = nullptr)
{
    auto shared = make_shared_engine_context();
    EngineContext context(*shared, container);
    Document document;
    document.source = "<!doctype html><html><head></head><body>" + body + "</body></html>";
    auto tree = tamsin::parse_html(document.source);
    if (!tree.root) {
        return "no root";
    }
    document.recycle_walks_all = 0;
    document.recycle_candidates.assign(candidates, 0);
    document.building = 1;
    if (room != nullptr) {
        document.elements.reserve(room(tree));
    }
    std::vector<ElementId> top;
    document.build_elements(context, tree, *tree.root, top, true);
    std::string text;
    for (ElementId id = 0; id < document.elements.size(); ++id) {
        ElementRecord const& record = document.elements[id];
        text += std::to_string(id) + ": " + unstyled_fields(record) + " ascii " + std::to_string(record.ascii_text)
            + " parent " + (record.parent ? std::to_string(*record.parent) : std::string("none")) + " style "
            + std::to_string(record.computed_style.same_record(document.elements.back().computed_style)) + " [";
        for (ElementId child : record.children) {
            text += " " + std::to_string(child);
        }
        text += " ]\n";
    }
    for (auto const& [node, ids] : document.node_elements) {
        text += "node " + std::to_string(node) + ":";
        for (ElementId id : ids) {
            text += " " + std::to_string(id);
        }
        text += "\n";
    }
    text += "walks all " + std::to_string(document.recycle_walks_all) + ", candidates";
    for (ElementId id : document.recycle_candidates) {
        text += " " + std::to_string(id);
    }
    return text;
}

// Bodies whose texts the one-pass ASCII road and the list road must make alike: words of 2
// to 17 bytes near a text's end, texts of one word, hyphen and question-mark breaks, every
// white-space byte and other control bytes, NUL, character references, non-ASCII and
// invalid UTF-8, texts kept whole or not split, tables, SVG and long texts.
inline std::vector<std::string> word_road_bodies()
{
    using namespace std::string_literals;
    auto const repeat = [](std::string_view text, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) {
            out += text;
        }
        return out;
    };
    return {
        "",
        "a",
        "<p>ab</p><p>abcdefghijklmn</p><p>abcdefghijklmno</p><p>abcdefghijklmnop</p><p>x abcdefghijklm</p>",
        "<p>abcdefghijklmno p abcdefghijklmnopq " + std::string(5000, 'c') + " z</p>",
        "<p>a-b -a a- a--b 1-2 a-1 Z-z -</p><p>a?b ?a a? a ? b a??b ?? ?</p><b>-</b><b>?</b><b>x-</b><b>-x</b>",
        "<p>\ta\nb\rc\fd  e \t\r\n f\vg \x01h\x7F </p> \t\n<p> </p><p>\n</p>",
        "<p>x &amp; y&nbsp;z &lt;&#x4E00;&#0;w &#9;v</p><p>a\0b c</p><p>\0</p>"s,
        "<p>caf\xC3\xA9 \xE4\xB8\x80\xE4\xB8\x81 well-known a-\xE2\x80\x90"
        "b</p><p>"
            + repeat("plain words ", 40) + "\xFF</p><p>\xC3</p>",
        "<pre>\n  two\n\n  lines </pre><style>p { color: red }</style><script>a < b</script><title> t u </title>",
        "<div>a <b>b <i>c</i> d</b> e<table> <tr><td>f g</td></tr> x</table> h</div><svg><text>s v</text></svg>",
        "<p>" + repeat("w0 w1-w2  w3?w4\tw5 ", 300) + "</p>" + repeat("<i>i j</i> k ", 50),
        // A text of more than 16 KiB, whose copy's room the next text gives back, between
        // short ones.
        "<p>a bc</p><p>" + repeat("abcdefghij ", 2000) + "klmnopq</p><p>x yz</p><p>" + repeat("r s ", 700) + "t</p>",
        // Texts of one word of 1 to 17 bytes, and short texts of one piece that are not a
        // plain word: past ASCII, a control byte, a hyphen or a question mark.
        [] {
            std::string body;
            for (std::size_t size = 1; size <= 17; ++size) {
                body += "<p>" + std::string("abcdefghijklmnopq").substr(0, size) + "</p>";
            }
            return body;
        }()
            + "<p>caf\xC3\xA9</p><p>\xC3\xA9</p><p>a\x01</p><p>\x7F</p><i>-</i><i>?</i><i>x-y</i><i>why?</i>"
              "<i>a?b</i><b>a\0</b><b>&amp;</b>"s,
        // Texts that end in a word of 1 to 20 bytes after 0 to 17 bytes of other pieces (a
        // word's fifteen bytes are read past the text's end), and words of more than fifteen
        // bytes: many in one text, first and last, before a hyphen, a question mark, a NUL
        // and a byte past ASCII.
        [&] {
            std::string const letters = "abcdefghijklmnopqrstuvwxyz";
            std::string body;
            for (std::size_t lead = 0; lead <= 17; ++lead) {
                for (std::size_t size = 1; size <= 20; ++size) {
                    body += "<p>" + std::string("x y-zz qq?r s\tt uv").substr(0, lead) + letters.substr(0, size)
                        + "</p>";
                }
            }
            body += "<p>" + repeat(letters.substr(0, 16) + " " + letters + "-" + letters + "? ", 40) + letters
                + "</p><p>" + letters.substr(0, 16) + "</p><p>" + letters + "\0" + letters + " a</p><p>" + letters + "-"
                + letters.substr(0, 17) + " caf\xC3\xA9 " + letters + "</p>";
            return body;
        }(),
    };
}

} // namespace brindle::document::testing
