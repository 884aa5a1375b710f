/*
 * Decides whether a script bundle fits this glue, using the comment on the bundle's first line.
 * `parse_bundle_stamp` splits that line into key=value tokens and turns away irregular ones;
 * `check_bundle_stamp` compares the numbers with those of `glue_stamp` and builds a refusal text
 * when they differ or no stamp is found. Nothing is shared between calls: parsing works on views
 * into the caller's text and copies only the version into its result.
 */
#include "widget-sandbox/bundle_stamp/bundle_stamp.h"

#include <map>

#include "base/failure_text_builder.h"
#include "widget-sandbox/bundle_stamp/bundle_stamp_texts.h"

namespace widget_sandbox::bundle_stamp {

namespace {

// 1 to 6 ASCII digits, read as a decimal number; none otherwise.
std::optional<uint32_t> read_stamp_number(std::string_view text)
{
    // Six digits cap the value at 999999, so the multiplication below cannot overflow. Leading
    // zeros count as digits: 000001 is 1, while 0000001 is refused.
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

}

std::string BundleStamp::describe() const { return base::fill_text(describe_text, version, protocol, profile, sdk); }

// The order is version, protocol, profile, sdk. After a change to one of the numbers, bundles
// stamped with the old one are refused.
BundleStamp glue_stamp() { return BundleStamp { "0.6.5", 1, 1, 1 }; }

std::optional<BundleStamp> parse_bundle_stamp(std::string_view bundle_text)
{
    std::string_view line = bundle_text.substr(0, bundle_text.find('\n'));
    if (line.size() < stamp_prefix.size() + stamp_suffix.size() || !line.starts_with(stamp_prefix)
        || !line.ends_with(stamp_suffix)) {
        return std::nullopt;
    }
    std::string_view body = line.substr(stamp_prefix.size(), line.size() - stamp_prefix.size() - stamp_suffix.size());
    if (body.empty()) {
        return std::nullopt;
    }
    // Later tokens with the same key replace earlier ones.
    std::map<std::string_view, std::string_view> tokens;
    // Exactly one space separates tokens. A doubled or trailing space leaves an empty token, which
    // is refused.
    for (;;) {
        size_t const space = body.find(' ');
        std::string_view const token = body.substr(0, space);
        // The first `=` splits the token, so `version=a=b` has the value `a=b`. An empty value is
        // accepted here and judged later, if its key is looked up.
        size_t const equals = token.find('=');
        if (token.empty() || equals == std::string_view::npos || equals == 0) {
            return std::nullopt;
        }
        tokens[token.substr(0, equals)] = token.substr(equals + 1);
        if (space == std::string_view::npos) {
            break;
        }
        body = body.substr(space + 1);
    }
    auto const version = tokens.find("version");
    if (version == tokens.end() || version->second.empty()) {
        return std::nullopt;
    }
    // A missing key and a malformed number both give none, so either one makes the whole line
    // count as no stamp. Unknown keys are never looked up and do no harm.
    auto number = [&](std::string_view key) -> std::optional<uint32_t> {
        auto const found = tokens.find(key);
        return found == tokens.end() ? std::nullopt : read_stamp_number(found->second);
    };
    auto const protocol = number("protocol");
    auto const profile = number("profile");
    auto const sdk = number("sdk");
    if (!protocol || !profile || !sdk) {
        return std::nullopt;
    }
    return BundleStamp { std::string(version->second), *protocol, *profile, *sdk };
}

base::Result<void, std::string> check_bundle_stamp(std::string_view bundle_text, std::string_view bundle_name)
{
    BundleStamp const glue = glue_stamp();
    auto const stamp = parse_bundle_stamp(bundle_text);
    std::string message;
    if (!stamp) {
        message = base::fill_text(no_stamp_text, bundle_name, glue.describe());
    } else if (stamp->protocol == glue.protocol && stamp->profile == glue.profile && stamp->sdk == glue.sdk) {
        return {};
    } else {
        message = base::fill_text(mismatch_text, bundle_name, stamp->describe(), glue.describe());
    }
    // Only the two refusals get here, since matching numbers have already returned.
    message.append(release_hint);
    return message;
}

}
