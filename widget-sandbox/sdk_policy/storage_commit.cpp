/*
 * Turns the text of a storage commit into checked key/value maps, and such maps back into JSON for
 * the boot configuration. The commit check goes from the outside in (length, syntax, root object,
 * then each kind through `read_content`) and stops at the first failure. Both directions measure
 * with `storage_size`, one kind at a time, so a full "local" takes nothing from "session".
 */
#include "widget-sandbox/sdk_policy/storage_commit.h"

#include "base/failure_text_builder.h"
#include "widget-sandbox/json/json_reader.h"

namespace widget_sandbox::sdk_policy {

namespace {

// The members of an object by key, a repeated key counting by its last occurrence.
std::map<std::string_view, json::JsonValue const*> members_by_key(json::JsonValue const& object)
{
    // Keys and values borrow from `object`, so the map is usable only while that object lives
    // unchanged.
    std::map<std::string_view, json::JsonValue const*> members;
    for (auto const& member : object.as_object()) {
        members[member.key] = &member.value;
    }
    return members;
}

std::optional<StorageContent> read_content(json::JsonValue const& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    StorageContent content;
    // Only the last value of a repeated key is type-checked: {"a":1,"a":"x"} passes.
    for (auto const& [key, entry] : members_by_key(value)) {
        if (!entry->is_string()) {
            return std::nullopt;
        }
        content.emplace(key, entry->as_string());
    }
    // Measured on decoded text after repeated keys have collapsed: {"k":"a","k":"b"} costs 2
    // bytes, not 4.
    if (storage_size(content) > storage_budget_bytes) {
        return std::nullopt;
    }
    return content;
}

}

size_t storage_size(StorageContent const& content)
{
    size_t size = 0;
    for (auto const& [key, value] : content) {
        size += key.size() + value.size();
    }
    return size;
}

base::Result<StorageCommit, std::string> check_storage_commit(std::string_view text)
{
    if (text.size() > max_commit_text_bytes) {
        return base::fill_text(commit_too_long_text, text.size());
    }
    auto shape_error = [] { return base::fill_text(commit_shape_text, storage_budget_bytes); };
    auto const root = json::json_parse_text(text, 128, json::LoneSurrogates::Keep);
    if (!root || !root->is_object()) {
        return shape_error();
    }
    StorageCommit commit;
    for (auto const& [key, value] : members_by_key(*root)) {
        // Names match exactly, so one unknown member, "Local" included, refuses the whole commit.
        auto* into = key == "local" ? &commit.local : key == "session" ? &commit.session : nullptr;
        if (into == nullptr) {
            return shape_error();
        }
        auto content = read_content(*value);
        if (!content) {
            return shape_error();
        }
        *into = std::move(*content);
    }
    return commit;
}

json::JsonValue storage_map_to_json(StorageContent const& content)
{
    json::JsonValue::Object members;
    members.reserve(content.size());
    for (auto const& [key, value] : content) {
        members.push_back(json::JsonMember { key, json::JsonValue::string(value) });
    }
    return json::JsonValue::object(std::move(members));
}

std::optional<json::JsonValue> storage_preload_to_json(StoragePreload const& preload)
{
    // Has to outlive both references below, which bind to it without a copy when a kind is absent.
    StorageContent const empty;
    StorageContent const& local = preload.local ? *preload.local : empty;
    StorageContent const& session = preload.session ? *preload.session : empty;
    if (storage_size(local) > storage_budget_bytes || storage_size(session) > storage_budget_bytes) {
        return std::nullopt;
    }
    json::JsonValue object = json::JsonValue::object();
    object.set("local", storage_map_to_json(local));
    object.set("session", storage_map_to_json(session));
    return object;
}

std::string preload_rejected_message() { return base::fill_text(preload_rejected_text, storage_budget_bytes); }

}
