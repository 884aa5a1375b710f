#pragma once

#include <string_view>

namespace widget_sandbox::bundle_stamp {

// The bundle names the stamp texts use.
inline constexpr std::string_view sandbox_bundle_name = "sandbox-bundle.js";
inline constexpr std::string_view validator_bundle_name = "validator-bundle.js";
inline constexpr std::string_view renderer_bundle_name = "renderer-bundle.js";

// The pieces of a stamp line.
inline constexpr std::string_view stamp_prefix = "/* widget-sandbox ";
inline constexpr std::string_view stamp_suffix = " */";

// The two refusals, each followed by `release_hint`.
inline constexpr std::string_view mismatch_text = "{bundle} is {stamp}, this glue is {glue}: ";
inline constexpr std::string_view no_stamp_text = "{bundle} has no version stamp, this glue is {glue}: ";
inline constexpr std::string_view release_hint
    = "the bundles and the glue must come from one release (rebuild the bundles with pnpm build:desktop)";

// `BundleStamp::describe`.
inline constexpr std::string_view describe_text = "widget-sandbox {version} (protocol {}, profile {}, sdk {})";

}
