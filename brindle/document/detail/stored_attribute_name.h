#pragma once

#include <string>
#include <string_view>

#include "base/text_bytes.h"
#include "brindle/tamsin/parser_node.h"

namespace brindle::document::detail {

// The name an attribute is kept under: a foreign attribute the parser moved into the xlink,
// xml or xmlns namespace keeps its prefix ("xlink:href", "xml:lang", "xmlns:xlink"), so that
// it neither takes nor loses the place of an attribute of the same local name. Shared by the
// tree build and the hole index.
inline std::string stored_attribute_name(tamsin::Attribute const& attribute)
{
    std::string_view const name = base::before_nul(attribute.name);
    switch (attribute.ns) {
    case tamsin::AttributeNamespace::XLink:
        return "xlink:" + std::string(name);
    case tamsin::AttributeNamespace::Xml:
        return "xml:" + std::string(name);
    case tamsin::AttributeNamespace::Xmlns:
        return name == "xmlns" ? std::string(name) : "xmlns:" + std::string(name);
    case tamsin::AttributeNamespace::None:
        break;
    }
    return std::string(name);
}

}
