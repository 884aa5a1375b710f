// brindle-selectors PAGE.html: builds the page with Document::from_html (no master sheet,
// an 800 by 600 screen), reads selector lists from stdin separated by NUL bytes, and
// prints one line per list: "invalid" when it does not parse, else the ids (the "id"
// attribute, "-" for none) of every element it matches, in tree order, separated by
// tabs. Matching is `matches_element` with the current state; a result that styles a
// generated before or after child (16 and up) is no match of the element itself, as
// `Element.matches()` has it.

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/selector_parser.h"
#include "brindle/document/document.h"
#include "brindle/document/selector_matching.h"

using namespace brindle;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: brindle-selectors PAGE.html < selectors (NUL-separated)\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    auto page = document::Document::from_html(html, "", context);
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    // Tree order from the root.
    std::vector<element::ElementId> order;
    if (page->root) {
        std::vector<element::ElementId> stack { *page->root };
        while (!stack.empty()) {
            element::ElementId id = stack.back();
            stack.pop_back();
            if (!element::is_html_kind(page->elements[id].kind)) {
                continue;
            }
            order.push_back(id);
            auto const& children = page->elements[id].children;
            for (std::size_t i = children.size(); i > 0; --i) {
                stack.push_back(children[i - 1]);
            }
        }
    }
    string_id::DocumentNames names(*context.names);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        std::string text = input.substr(start, end - start);
        start = end + 1;
        auto tokens = css::CssTokenizer(css::preprocess_css_text(text)).run();
        css::consume_component_values(tokens);
        css::SelectorParseContext parse_context;
        css::SelectorParser parser { names, css::DocumentMode::NoQuirks, parse_context };
        css::SelectorList list = css::parse_selector_list(tokens, css::SelectorListMode::StyleRule, parser);
        if (list.selectors.empty()) {
            std::cout << "invalid\n";
            continue;
        }
        document::MatchContext match { *page, *context.names };
        std::string line;
        bool first = true;
        for (element::ElementId id : order) {
            bool matched = false;
            for (css::Selector const* selector : list.selectors) {
                std::uint32_t result = document::matches_element(match, id, *selector, true);
                matched = matched || (result != 0 && result < document::match_before);
            }
            if (!matched) {
                continue;
            }
            auto found = page->elements[id].element_fields().attributes.find("id");
            line += (first ? "" : "\t")
                + (found == page->elements[id].element_fields().attributes.end() ? std::string("-") : found->second);
            first = false;
        }
        std::cout << line << "\n";
    }
    return 0;
}
