/*
 * Builds three kinds of style-sheet text by appending whole pieces until the requested size is
 * reached, so a text ends on a complete rule, block or comment and may run past the size by part
 * of its last piece. Each call starts its own generator from the same seed, so equal sizes give
 * equal texts. The order of the draws is part of the result: adding, removing or moving one, or
 * changing the length of a list drawn from, alters the text from there on and makes new figures
 * incomparable with old ones.
 */
#pragma once

// Style-sheet texts for the CSS benchmarks, made by a fixed-seed generator so that every
// run parses the same bytes.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace bench::css {

// A deterministic generator (fixed seed), so every run parses the same sheet.
class Lcg {
public:
    std::uint32_t next()
    {
        // Unsigned arithmetic wraps modulo 2^64, which is the modulus of this generator.
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the top 31 bits, giving 0 to 2147483647; the low bits of such a generator repeat
        // after short periods and would make poor choices.
        return static_cast<std::uint32_t>(m_state >> 33);
    }
    // Gives 0 to n - 1. `n` must not be zero, as the remainder would divide by it.
    std::size_t below(std::size_t n) { return next() % n; }

private:
    std::uint64_t m_state { 0x5eed };
};

// A realistic widget style sheet of about `size` bytes: comments, style rules with
// class, ID, attribute, pseudo-class and combinator selectors, shorthand declarations,
// calc() and url() values, and "@media" and "@supports" blocks.
inline std::string widget_style_sheet_text(std::size_t size)
{
    static char const* const tags[] = { "div", "span", "a", "button", "li", "ul", "p", "input", "img", "section" };
    static char const* const words[] = { "card", "header", "title", "item", "active", "list", "icon", "footer",
        "btn-primary", "avatar", "badge", "menu", "row", "col", "chat-bubble", "price" };
    static char const* const declarations[] = {
        "color: #17212b",
        "background-color: rgba(23, 33, 43, 0.85)",
        "margin: 0 auto",
        "padding: 8px 12px 8px 12px",
        "font: 600 14px/1.4 -apple-system, \"Segoe UI\", Roboto, sans-serif",
        "border: 1px solid #e0e0e0",
        "border-radius: 12px",
        "display: flex",
        "align-items: center",
        "justify-content: space-between",
        "width: calc(100% - 2 * var(--kv-gap, 16px))",
        "background: url(\"images/sprite.png\") no-repeat -16px 0 / 32px 32px",
        "transition: opacity .2s ease-in-out, transform .3s cubic-bezier(.2, .8, .2, 1)",
        "box-shadow: 0 1px 2px rgba(0, 0, 0, .12), 0 2px 8px rgba(0, 0, 0, .08)",
        "z-index: 10",
        "opacity: 0.92 !important",
        "grid-template-columns: repeat(auto-fill, minmax(120px, 1fr))",
        "--kv-accent: #2ea6ff",
    };
    Lcg random;
    // The bound comes from the array itself, so a list can grow without a second edit.
    auto word = [&] { return std::string(words[random.below(std::size(words))]); };
    auto tag = [&] { return std::string(tags[random.below(std::size(tags))]); };
    auto selector = [&] {
        std::string s;
        // Six shapes, numbered 0 to 5, with 5 falling to the default. Case 4 gives, for instance,
        // ".card:not(.menu)::before". Words are drawn independently, so one selector may hold the
        // same word twice.
        switch (random.below(6)) {
        case 0:
            // Chained calls run from left to right since C++17, arguments included, so the words
            // are drawn in the order they are written.
            s.append(".").append(word()).append(" .").append(word());
            break;
        case 1:
            s.append(tag()).append(".").append(word()).append(":hover");
            break;
        case 2:
            s.append("#").append(word()).append(" > ").append(tag()).append(":nth-child(2n+1)");
            break;
        case 3:
            s.append("input[type=\"checkbox\"]:checked + .").append(word());
            break;
        case 4:
            s.append(".").append(word()).append(":not(.").append(word()).append(")::before");
            break;
        default:
            s.append(".").append(word()).append("__").append(word()).append("--").append(word());
            break;
        }
        return s;
    };
    // Appends one rule straight to `out`; `indent` goes before each line, so the same code serves
    // top-level rules and rules nested in a block.
    auto rule = [&](std::string& out, char const* indent) {
        out += indent;
        out += selector();
        // About one rule in three gets a second selector, making a selector list.
        if (random.below(3) == 0) {
            out += ",\n";
            out += indent;
            out += selector();
        }
        out += " {\n";
        // Two to seven declarations, drawn with repetition, so a rule may set the same property
        // twice.
        auto count = 2 + random.below(6);
        for (std::size_t i = 0; i < count; ++i) {
            out += indent;
            out += "  ";
            out += declarations[random.below(std::size(declarations))];
            out += ";\n";
        }
        out += indent;
        out += "}\n";
    };
    // An @charset rule counts only at the very start of a sheet, so it goes in before anything
    // else. This header is there even when the requested size is zero.
    std::string text = "@charset \"utf-8\";\n/* Widget theme: generated for the benchmark. */\n";
    while (text.size() < size) {
        // Of twelve values, 0 opens a media block with two rules, 1 a supports block with one, 2
        // adds a comment, and the other nine add a plain rule.
        switch (random.below(12)) {
        case 0:
            text += "@media (max-width: 480px) and (orientation: portrait) {\n";
            rule(text, "  ");
            rule(text, "  ");
            text += "}\n";
            break;
        case 1:
            text += "@supports (display: grid) {\n";
            rule(text, "  ");
            text += "}\n";
            break;
        case 2:
            text.append("/* ").append(word()).append(" section */\n");
            break;
        default:
            rule(text, "");
            break;
        }
    }
    return text;
}

// Many rules of one short class selector and one short declaration each, as a sheet of
// utility classes: ".u123 { margin: 0 }".
inline std::string short_class_rules_text(std::size_t size)
{
    static char const* const declarations[]
        = { "margin: 0", "color: red", "display: none", "flex: 1", "gap: 4px", "opacity: .5", "top: 0", "z-index: 2" };
    Lcg random;
    std::string text;
    // The running number makes each class name unique: .u0, .u1, .u2 and so on. A size of zero
    // gives an empty text.
    for (std::size_t i = 0; text.size() < size; ++i) {
        text.append(".u").append(std::to_string(i)).append(" { ");
        text.append(declarations[random.below(std::size(declarations))]).append(" }\n");
    }
    return text;
}

// Few rules with long declaration values: shadow and transition lists, grid templates,
// font stacks and gradients of many stops.
inline std::string long_declarations_text(std::size_t size)
{
    Lcg random;
    // A number from 0 to 99 without a leading zero, so one or two digits.
    auto number = [&] { return std::to_string(random.below(100)); };
    std::string text;
    // The size is tested only between rules, and one rule takes more than a thousand bytes, so a
    // small request is overshot by a large share.
    for (std::size_t rule = 0; text.size() < size; ++rule) {
        text.append(".panel-").append(std::to_string(rule)).append(" {\n");
        text.append("  box-shadow:");
        for (int i = 0; i < 12; ++i) {
            // The separator goes before each shadow but the first, which leaves no trailing comma
            // before the semicolon.
            text.append(i ? ", " : " ").append(number()).append("px ").append(number()).append("px ");
            // The digits follow a decimal point, so 7 gives an alpha of .7 and 42 gives .42,
            // always below one.
            text.append(number()).append("px rgba(0, 0, 0, .").append(number()).append(")");
        }
        text.append(";\n  background-image: linear-gradient(90deg");
        for (int i = 0; i < 16; ++i) {
            text.append(", #").append(number()).append("a0b").append(number()).append(" ").append(number()).append("%");
        }
        text.append(");\n  grid-template-columns:");
        for (int i = 0; i < 16; ++i) {
            // The line names run from col-0 to col-15 in each rule; only the minimum widths are
            // random.
            text.append(" [col-").append(std::to_string(i)).append("] minmax(").append(number()).append("px, 1fr)");
        }
        text.append(";\n  font-family: \"Inter\", \"Segoe UI\", Roboto, \"Helvetica Neue\", Arial, sans-serif;\n");
        text.append(
            "  transition: opacity .2s ease-in-out, transform .3s cubic-bezier(.2, .8, .2, 1), color 1s linear;\n");
        text.append("}\n");
    }
    return text;
}

}
