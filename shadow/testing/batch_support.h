/*
 * Lets tests write command batches as JSON text and see what a document asked of its host. The
 * apply function parses the text with parse_batch, runs it and hands back only the violation
 * details, while RecordingHost stores the calls made on the way. Malformed test input stops the
 * run through BASE_CHECK instead of passing as an empty batch.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "shadow/shadow_document.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace shadow::testing {

// A host that records what the document asks of it.
class RecordingHost : public ShadowHost {
public:
    struct Sent {
        uint32_t handle, width, height;
        size_t records;
        // The colour of each record's paint.
        std::vector<uint32_t> colours;
    };
    // Entries keep the order of the calls, so a test can check which canvas was sent first.
    std::vector<Sent> sent;
    std::vector<uint32_t> forgotten;
    std::vector<NodeId> unobserved;
    std::vector<std::pair<NodeId, std::string>> edit_values;
    std::vector<std::pair<NodeId, std::string>> methods;
    int discards { 0 };
    std::vector<std::string> messages;

    void send_canvas(
        uint32_t handle, uint32_t width, uint32_t height, std::vector<canvas::CanvasDrawRecord> const& records) override
    {
        // Only the count and the colours are copied out; the records are borrowed for the length
        // of the call.
        std::vector<uint32_t> colours;
        for (auto const& record : records) {
            colours.push_back(record.paint.colour);
        }
        sent.push_back({ handle, width, height, records.size(), std::move(colours) });
    }
    void forget_canvas(uint32_t handle) override { forgotten.push_back(handle); }
    void unobserve_resize(NodeId node) override { unobserved.push_back(node); }
    void set_edit_value(NodeId node, std::string_view text) override
    {
        edit_values.emplace_back(node, std::string(text));
    }
    void invoke_method(
        ShadowDocument&, NodeId node, std::string_view method, JsonValue const&, std::vector<JsonValue>&) override
    {
        methods.emplace_back(node, std::string(method));
    }
    void discard_pending() override { ++discards; }
    // Hands the messages over and leaves the list empty, so each one is delivered once.
    std::vector<std::string> take_messages() override { return std::exchange(messages, {}); }
};

inline std::vector<JsonValue> parse_batch(std::string_view text)
{
    auto value = widget_sandbox::json::json_parse_text(text, 128, widget_sandbox::json::LoneSurrogates::Replace);
    BASE_CHECK(value && value->is_array());
    return std::move(value->as_array());
}

// Applies a batch given as JSON text; returns the violation details.
inline std::vector<std::string> apply(ShadowDocument& document, ShadowHost& host, std::string_view text)
{
    std::vector<JsonValue> violations;
    document.apply_batch(parse_batch(text), host, violations);
    std::vector<std::string> details;
    for (auto const& v : violations) {
        // Relies on every violation being an object with a string under "detail".
        details.push_back(v.get("detail")->as_string());
    }
    return details;
}

// An unknown id stops the run. The reference points into the document, so read it before applying
// another batch.
inline ShadowNode const& node_of(ShadowDocument const& document, NodeId id)
{
    auto slot = document.slot_of(id);
    BASE_CHECK(slot.has_value());
    return live_node_at(document.slots, *slot);
}

// The serialisation's body element's content, for short expectations.
inline std::string body_html(ShadowDocument const& document)
{
    // For `<body class="x">hi</body>`, open_end is 15 and end is 18, so two characters from 16 are
    // returned: "hi". The last closing tag is the one used.
    std::string const html = serialize_shadow_html(document, {});
    auto const start = html.find("<body");
    auto const open_end = html.find('>', start);
    auto const end = html.rfind("</body>");
    BASE_CHECK(start != std::string::npos && end != std::string::npos);
    return html.substr(open_end + 1, end - open_end - 1);
}

}
