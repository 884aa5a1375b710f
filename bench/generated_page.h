#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bench::generated_page {

// The master sheet the page is laid out with.
constexpr std::string_view master = "html, body, div, p, section, ul, li, h2 { display: block } head, style, title"
                                    " { display: none } li { display: list-item } a, em { display: inline }";

// The next number of the page's pseudo-random sequence, 0 to 32767.
inline std::uint32_t next(std::uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
}

// What a generated page is for: laying out only, or painting too (backgrounds, and some
// sections positioned, half-transparent or clipping).
enum class Use { Layout, Paint };

// A generated page of about `bytes` bytes and at most `elements` elements (sections of a
// heading, a float, a paragraph of words, a list and a flex row), with its style sheet.
// Both uses give the same element tree.
inline std::string page(std::size_t bytes, std::size_t elements, Use use = Use::Paint)
{
    bool const painted = use == Use::Paint;
    std::string text = painted
        ? "<!doctype html><html><head><style>"
          ".c0 { margin: 4px 8px; padding: 2px; background: #eee } .c1 { border: 1px solid } "
          ".f { float: left; width: 40px; height: 20px; background: red } .row { display: flex } "
          ".row > div { flex-grow: 1 } p { margin: 1em 0 } .r { position: relative; z-index: 2 }"
          " .o { opacity: 0.5 } .h { overflow: hidden; height: 40px }"
          "</style></head><body>"
        : "<!doctype html><html><head><style>"
          ".c0 { margin: 4px 8px; padding: 2px } .c1 { border: 1px solid } "
          ".f { float: left; width: 40px; height: 20px } .row { display: flex } "
          ".row > div { flex-grow: 1 } p { margin: 1em 0 }"
          "</style></head><body>";
    std::uint32_t seed = 99;
    std::size_t made = 4;
    static char const* const words[] = { "market", "growth", "the", "quarter", "results", "of", "and", "revenue" };
    while (text.size() < bytes && made + 12 < elements) {
        std::uint32_t const pick = next(seed);
        text += "<section class=\"c" + std::to_string(pick % 2);
        if (painted) {
            text += std::string(pick % 5 == 0 ? " r" : "") + (pick % 7 == 0 ? " o" : "") + (pick % 11 == 0 ? " h" : "");
        }
        text += "\"><h2>Section</h2><div class=\"f\"></div><p>";
        std::size_t words_wanted = 40 + next(seed) % 40;
        for (std::size_t i = 0; i < words_wanted; ++i) {
            text += words[next(seed) % 8];
            text += ' ';
        }
        text += "<a href=\"#x\">link</a> <em>em</em></p><ul><li>one</li><li>two</li></ul>"
                "<div class=\"row\"><div>a</div><div>b</div></div></section>\n";
        made += 13;
    }
    return text + "</body></html>";
}

}
