#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace widget_sandbox::bundle_stamp {

// The release a bundle (or the glue that runs it) was built from: a release name and
// three compatibility numbers. Only the numbers decide whether a bundle may run.
struct BundleStamp {
    std::string version;
    uint32_t protocol { 0 };
    uint32_t profile { 0 };
    uint32_t sdk { 0 };

    // "widget-sandbox <version> (protocol P, profile F, sdk S)".
    std::string describe() const;
};

// The glue's own stamp, built afresh for each check: version "0.6.5", numbers 1, 1, 1.
BundleStamp glue_stamp();

// The stamp on the first line of `bundle_text` (every byte before the first line feed),
// or none when that line is not a well-formed stamp. A CR before the line feed is kept, so
// a CR LF stamp line is not one.
std::optional<BundleStamp> parse_bundle_stamp(std::string_view bundle_text);

// Succeeds when the bundle's stamp carries the glue's protocol, profile and sdk numbers
// (the release names are not compared); otherwise fails with the text that tells an
// integrator what went wrong. `bundle_name` names the bundle in that text.
base::Result<void, std::string> check_bundle_stamp(std::string_view bundle_text, std::string_view bundle_name);

}
