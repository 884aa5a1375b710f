#pragma once

#include <string>

namespace brindle::document {

// One style text found in the document, in document order: a style element's text (base
// URL and media empty), or a linked sheet's text with its base URL and the link's media
// attribute (empty when it has none).
struct StyleSource {
    std::string text;
    std::string base_url;
    std::string media;

    bool operator==(StyleSource const&) const = default;
};

}
