#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "widget-sandbox/bundle_stamp/bundle_stamp.h"

using namespace widget_sandbox::bundle_stamp;

// Any text is either a stamp or refused with a text; a parsed stamp's numbers fit six
// digits, and the check only looks at the first line.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto const stamp = parse_bundle_stamp(text);
    if (stamp) {
        BASE_CHECK(!stamp->version.empty());
        BASE_CHECK(stamp->protocol <= 999999 && stamp->profile <= 999999 && stamp->sdk <= 999999);
    }
    auto const checked = check_bundle_stamp(text, "sandbox-bundle.js");
    auto const first_line = text.substr(0, text.find('\n'));
    BASE_CHECK(checked.has_value() == check_bundle_stamp(first_line, "sandbox-bundle.js").has_value());
    return 0;
}
