#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/check.h"
#include "tools/standin/html_ops.h"

namespace bench::sample_widget {

// The master sheet the document-engine benchmarks lay their widgets out with.
constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 }";

// The stand-in's render sample widget (SAMPLE_WIDGET_HTML) as the script commands that
// build it, read once.
inline std::string const& batch()
{
    static std::string const commands = [] {
        std::ifstream file(SAMPLE_WIDGET_HTML, std::ios::binary);
        BASE_CHECK(file.good());
        std::string const html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return standin::html_to_ops(html);
    }();
    return commands;
}

}
