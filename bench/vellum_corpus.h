/*
 * Builds one large JavaScript text in memory and hands callers a reference to that single string.
 * The first call appends numbered modules until the size target is met, and later calls return the
 * finished text. A fixed seed drives the few varying numbers, so each run produces the same bytes.
 * A benchmark should make the first call before its timed loop, because that call pays for the
 * generation.
 */
#pragma once

// The JavaScript corpus that the parser benchmark and the parse-plus-analysis benchmark share,
// so that their figures are of the same bytes.
#include <cstdint>
#include <string>

namespace bench {

// Deterministic corpus: modules of classes, closures, object literals, templates, regular
// expressions and comments, with varying names, in the shapes of hand-written application code.
inline std::string const& vellum_corpus()
{
    static std::string const text = [] {
        std::string out;
        std::uint32_t seed = 12345;
        auto next = [&] {
            // Unsigned arithmetic wraps modulo 2^32, and the 15 bits kept lie in 0 to 32767. The
            // first two draws are 21468 and 9988, so the first module uses value468 and the
            // threshold 88.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7FFF;
        };
        int n = 0;
        // The size is tested before a whole module is appended, so the text ends on a module
        // boundary, slightly past 5 MiB.
        while (out.size() < 5u * 1024 * 1024) {
            // The counter keeps class and function names unique; a repeated one would be a
            // redeclaration error.
            std::string const id = "item" + std::to_string(n++);
            std::string const other = "value" + std::to_string(next() % 1000);
            out += "/**\n * Handles " + id + " for the widget view.\n */\n";
            out += "export class " + id + "Controller extends BaseController {\n";
            out += "  #cache = new Map();\n  static defaults = { retries: 3, delay: 250, label: '" + id + "' };\n";
            out += "  constructor(options = {}) {\n    super(options);\n    this.options = { ...";
            out += id + "Controller.defaults, ...options };\n  }\n";
            out += "  async load(" + other + ", { force = false } = {}) {\n";
            out += "    if (!force && this.#cache.has(" + other + ")) return this.#cache.get(" + other + ");\n";
            out += "    const response = await fetch(`/api/" + id + "/${encodeURIComponent(" + other + ")}`);\n";
            out += "    const data = (await response.json())?.items ?? [];\n";
            out += "    const result = data.filter((x) => x.active && x.count > " + std::to_string(next() % 100)
                + ").map(({ id, name }) => ({ id, name: name.trim() }));\n";
            out += "    this.#cache.set(" + other + ", result); // remember\n    return result;\n  }\n";
            out += "  render(list) {\n    let html = '';\n    for (const entry of list) {\n";
            out += "      html += '<li data-id=\"' + entry.id + '\">' + entry.name.replace(/[<>&]/g, escape" + id
                + ") + "
                  "'</li>';\n";
            out += "    }\n    return html.length > 0 ? `<ul>${html}</ul>` : null;\n  }\n}\n\n";
            out += "function escape" + id
                + "(c) {\n  switch (c) {\n    case '<': return '&lt;';\n    case '>': return "
                  "'&gt;';\n    default: return '&amp;';\n  }\n}\n\n";
        }
        return out;
    }();
    return text;
}

}
