/*
 * Lets tests build documents from HTML strings against a container that logs its callbacks and
 * serves style sheets from a list the test fills. Sheets must be listed before the build that asks
 * for them. Documents built through one engine share its context and container, so the logs run on
 * from one build to the next.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/selector_parser.h"
#include "brindle/document/document.h"
#include "brindle/document/document_dump.h"

namespace brindle::document::testing {

// A container that records the limit reports and answers like the widget containers.
class RecordingContainer : public DocumentContainer {
public:
    // The tree build reports "depth" or "elements" for each element it refuses, so one document
    // can add many entries.
    void report_limit(std::string_view limit) override { reports.emplace_back(limit); }
    std::string fetch_style_sheet(std::string_view url, std::string& base_url) override
    {
        // The first entry with exactly this name wins: "a.css" gives its text and the base
        // "base:a.css". An unlisted URL gives an empty text and leaves `base_url` as it was.
        for (auto const& [name, text] : sheets) {
            if (name == url) {
                base_url = "base:" + name;
                return text;
            }
        }
        return {};
    }
    void note_link(element::ElementId id) override { links.push_back(id); }
    void note_title(std::string_view title) override { titles.emplace_back(title); }

    std::vector<std::string> reports;
    std::vector<std::pair<std::string, std::string>> sheets;
    std::vector<element::ElementId> links;
    std::vector<std::string> titles;
};

// One engine context with its own name table and a recording container.
struct Engine {
    Engine()
        : shared(make_shared_engine_context())
        , context(*shared, container)
    {
    }

    std::unique_ptr<Document> build(std::string_view html, std::string_view master = {})
    {
        return Document::from_html(html, master, context);
    }

    // The first HTML element whose id attribute is `id`.
    element::ElementId by_id(Document const& document, std::string_view id) const
    {
        for (element::ElementId i = 0; i < document.elements.size(); ++i) {
            auto const& record = document.elements[i];
            auto found = record.element_fields().attributes.find("id");
            // The kind test passes over records that are not HTML elements, such as words and
            // spaces.
            if (element::is_html_kind(record.kind) && found != record.element_fields().attributes.end()
                && found->second == id) {
                return i;
            }
        }
        ADD_FAILURE() << "no element with id " << id;
        // The failure does not stop the test, and 0 is also a valid record id.
        return 0;
    }

    css::SelectorList selector(std::string_view text)
    {
        auto tokens = css::CssTokenizer(css::preprocess_css_text(text)).run();
        // Works on `tokens` in place, so it has to come before the selector parse.
        css::consume_component_values(tokens);
        css::SelectorParseContext parse_context;
        css::SelectorParser parser { names_of_selectors, css::DocumentMode::NoQuirks, parse_context };
        return css::parse_selector_list(tokens, css::SelectorListMode::StyleRule, parser);
    }

    std::string dump(Document const& document, bool pseudo_element_applied = true)
    {
        return dump_document(document, *context.names, pseudo_element_applied);
    }

    // Declared first because `context` and `names_of_selectors` are initialised from it, in
    // declaration order; `container` likewise precedes `context`.
    std::shared_ptr<SharedEngineContext const> shared;
    RecordingContainer container;
    EngineContext context;
    string_id::DocumentNames names_of_selectors { *shared->names };
};

}
