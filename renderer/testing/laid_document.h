/*
 * Builds and lays out a small HTML document for tests and maps shadow node numbers to its
 * elements. The constructor does all the work in order: build, layout, then a scan of the id
 * attributes; the lookup handed to layer code reads the resulting map.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "renderer/layer_eligibility.h"

namespace renderer::testing {

// Passed to the build as the master sheet; it gives the tags the tests use their block, inline or
// hidden display.
constexpr std::string_view layer_master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span, button { display: inline }
)";

// A laid-out document whose element with id "n<N>" shows shadow node N.
struct LaidDocument {
    explicit LaidDocument(std::string_view html, float width = 400, float height = 300)
    {
        document = engine.build(html, layer_master_sheet);
        brindle::layout::LayoutContext context { container };
        brindle::layout::layout_document(*document, context, width, height);
        for (ElementId id = 0; id < document->elements.size(); ++id) {
            auto const value = brindle::element::Element::get_attribute(document->elements, id, "id");
            // An id that starts with "n" must go on with a number, since std::stoll throws on
            // other text. "n12" maps node 12 to this element, and a repeated id keeps the first
            // element.
            if (value && value->starts_with("n")) {
                nodes.emplace(std::stoll(std::string(value->substr(1))), id);
            }
        }
    }

    // The result holds a plain pointer to the document and a lookup that captures this object, so
    // it must not be used after the LaidDocument is gone or moved.
    LayerDocument layers() const
    {
        return { document.get(), [this](std::int64_t node) -> std::optional<ElementId> {
                    auto const it = nodes.find(node);
                    return it == nodes.end() ? std::nullopt : std::optional<ElementId>(it->second);
                } };
    }

    std::map<std::int64_t, ElementId> nodes;

    // Declared before the document, so the document it built is destroyed first.
    brindle::document::testing::Engine engine;
    std::unique_ptr<brindle::document::Document> document;
    brindle::layout::testing::FixedMetricContainer container;
};

}
