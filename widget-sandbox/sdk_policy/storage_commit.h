#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "widget-sandbox/json/json_value.h"

namespace widget_sandbox::sdk_policy {

// The "storage-rejected" texts.
inline constexpr std::string_view commit_too_long_text = "a commit of {} bytes cannot be within the quota";
inline constexpr std::string_view commit_shape_text = "a storage commit that is not { local?, session? } objects of "
                                                      "strings within {} bytes each; the client keeps the previous "
                                                      "content";
inline constexpr std::string_view preload_rejected_text = "the preload is not { local, session } objects of strings "
                                                          "within {} bytes each; the widget starts with empty storage";

// Key and value bytes allowed per storage kind.
inline constexpr size_t storage_budget_bytes = 4096;
// The longest commit text that is parsed at all: 24 bytes per budget byte, plus 64.
inline constexpr size_t max_commit_text_bytes = 98368;

// One storage kind's content, ordered by key bytes.
using StorageContent = std::map<std::string, std::string>;

// What a commit hands to the host: each kind the commit names ("local" first).
struct StorageCommit {
    std::optional<StorageContent> local;
    std::optional<StorageContent> session;
};

// The storage record of the boot configuration.
struct StoragePreload {
    std::optional<StorageContent> local;
    std::optional<StorageContent> session;
};

// Key bytes plus value bytes over every entry.
size_t storage_size(StorageContent const& content);

// Checks a commit text: at most 98,368 bytes, a JSON object with the optional members "local"
// and "session", each an object of strings within 4096 bytes (repeated keys count by their last
// occurrence). Fails with the "storage-rejected" text; a failure hands over neither kind.
base::Result<StorageCommit, std::string> check_storage_commit(std::string_view text);

// One string member per entry, in key order.
json::JsonValue storage_map_to_json(StorageContent const& content);

// {"local": {...}, "session": {...}} (an absent kind as {}) when both kinds fit their budget;
// otherwise none, and the boot starts with "storage" set to {} and reports `preload_rejected_text`.
std::optional<json::JsonValue> storage_preload_to_json(StoragePreload const& preload);

// `preload_rejected_text` with the budget filled in.
std::string preload_rejected_message();

}
