#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "canvas/canvas_context.h"
#include "widget-sandbox/json/json_value.h"

namespace shadow {

using widget_sandbox::json::JsonValue;

// A node id chosen by the script; 0 names nothing.
using NodeId = int64_t;
using Slot = uint32_t;

enum class NodeKind : uint8_t { Element = 0, Text = 1, Comment = 2 };

struct Attribute {
    std::string name;
    std::string value;

    friend bool operator==(Attribute const&, Attribute const&) = default;
};

// One inline declaration; an important one's value ends with " !important".
struct Declaration {
    std::string property;
    std::string value;

    friend bool operator==(Declaration const&, Declaration const&) = default;
};

using NamedText = std::pair<std::string, std::string>;

struct ShadowNode {
    // Lower-cased tag name of an element; empty for text and comments.
    std::string name;
    // In insertion order; repeated names allowed.
    std::vector<Attribute> attributes;
    std::vector<Declaration> declarations;
    // A text's or comment's data, a textarea's value, a style element's sheet.
    std::string text;
    std::vector<Slot> children;
    std::optional<Slot> parent;
    NodeId id { 0 };
    uint8_t svg { 0 };
    NodeKind kind { NodeKind::Element };

    bool is_element() const { return kind == NodeKind::Element; }
};

// What the shadow document asks of its renderer during a batch.
class ShadowHost {
public:
    virtual ~ShadowHost() = default;
    virtual void send_canvas(
        uint32_t handle, uint32_t width, uint32_t height, std::vector<canvas::CanvasDrawRecord> const& records);
    virtual void forget_canvas(uint32_t handle);
    // Sends the renderer's waiting outgoing records when more than 64 wait.
    virtual void flush_backlog();
    virtual void mark_canvas_changed(uint32_t handle);
    // Runs a canvas's work that allocates what the canvas keeps (its context, its size
    // changes, its command streams), charged to the widget's memory account.
    virtual void run_canvas_work(std::function<void()> const& work) { work(); }
    virtual std::optional<canvas::CanvasImageSource> load_image(std::string_view url);
    // The canvas text services: a font handle for a CSS font text (0 = none) with its
    // metrics, and the advance width of a text in it.
    virtual uint32_t create_font(std::string_view font, canvas::FontMetrics& metrics);
    virtual float measure_text(uint32_t font, std::string_view text);
    // A CSS colour text as a canvas colour; none when it does not parse.
    virtual std::optional<uint32_t> parse_color(std::string_view text);
    virtual void unobserve_resize(NodeId node);
    virtual void set_edit_value(NodeId node, std::string_view text);
    virtual void invoke_method(struct ShadowDocument& document, NodeId node, std::string_view method,
        JsonValue const& args, std::vector<JsonValue>& violations);
    // The failure hook: the renderer drops its queued work.
    virtual void discard_pending();
    // The document container's queued diagnostic texts, leaving its queue empty.
    virtual std::vector<std::string> take_messages();
};

// The ids hash with a per-document key, so a script cannot aim its ids at one bucket.
struct KeyedIdHash {
    uint64_t key { 0 };
    size_t operator()(NodeId id) const;
};
using IdMap = std::unordered_map<NodeId, Slot, KeyedIdHash>;

struct ChangedAttributes {
    Slot slot { 0 };
    std::set<std::string> names;

    friend bool operator==(ChangedAttributes const&, ChangedAttributes const&) = default;
};

// What one or more batches changed, as the document engine takes it.
struct ChangeRecord {
    std::map<NodeId, ChangedAttributes> changed_attributes;
    std::map<NodeId, Slot> changed_texts;
    bool patchable { true };
};

// The caller's overlay for inline styles: animated declarations per node and the focused
// text control.
struct StyleOverlay {
    std::map<NodeId, std::vector<NamedText>> const* animated { nullptr };
    NodeId focused { 0 };
};

namespace limits {
constexpr size_t created_nodes = 50000;
constexpr uint64_t size_estimate = 67108864;
constexpr uint64_t size_exact = 50331648;
constexpr uint64_t size_one_command = 16777216;
// Each node, attribute and declaration is charged this much beside its bytes.
constexpr uint64_t record_bytes = 32;
constexpr uint64_t text_bytes = 4194304;
constexpr uint64_t text_runs = 100000;
constexpr size_t attributes = 4096;
constexpr size_t declarations = 4096;
constexpr uint64_t stylesheet_rules = 16384;
constexpr size_t tree_depth = 1024;
constexpr size_t canvases = 64;
// List scans and tree walks of one batch.
constexpr uint64_t batch_work = uint64_t(1) << 26;
constexpr size_t subtree_ids = 100000;
}

namespace texts {
constexpr std::string_view element_name = "element name";
constexpr std::string_view text_limit = "text limit";
constexpr std::string_view attribute_count = "attribute count";
constexpr std::string_view attribute_prefix = "attribute ";
constexpr std::string_view declaration_count = "declaration count";
constexpr std::string_view property_name = "property name";
constexpr std::string_view stylesheet_limit = "stylesheet limit";
constexpr std::string_view tree_depth = "tree depth";
constexpr std::string_view document_limit = "Document limit exceeded";
}

// Appends {"type":"violation","detail":detail}.
void push_violation(std::vector<JsonValue>& violations, std::string detail);

// A JSON value as a node id: a non-number, NaN and values outside the signed 32-bit range
// give 0; others are truncated toward zero.
NodeId convert_node_id(JsonValue const* value);

// A command's string member, empty when missing or not a string.
std::string_view string_member(JsonValue const& command, std::string_view key);
// Whether an attribute name starts with "on" in any case (an event handler, never mirrored).
bool is_event_handler_name(std::string_view name);

// The node in a slot; an empty or missing slot is a broken invariant ("a live node").
ShadowNode const& live_node_at(std::vector<std::optional<ShadowNode>> const& slots, Slot slot);
ShadowNode& live_node_at_mut(std::vector<std::optional<ShadowNode>>& slots, Slot slot);
// Whether the chain of parents ends at slot 0 (slot 0 itself is connected).
bool is_connected(std::vector<std::optional<ShadowNode>> const& slots, Slot slot);

// Runs of a text for the text budget: a change of byte class (below 33, or not) starts a
// run, and every byte of 224 or more counts once more.
uint64_t count_text_runs(std::string_view text);

struct ShadowDocument {
    std::vector<std::optional<ShadowNode>> slots;
    std::vector<Slot> free_slots;
    std::vector<NodeId> pending_images;
    std::vector<NamedText> theme_vars;
    std::vector<NamedText> safe_area_vars;
    std::vector<NamedText> root_vars;
    std::string freeze_reason;
    std::vector<std::string> pending_violations;
    std::map<NodeId, ChangedAttributes> changed_attributes;
    std::map<NodeId, Slot> changed_texts;
    bool patchable { true };
    IdMap node_ids;
    IdMap adopted_ids;
    std::map<NodeId, canvas::CanvasContext> canvases;
    uint64_t size_estimate { 0 };
    uint64_t text_bytes { 0 };
    uint64_t text_runs { 0 };
    uint64_t stylesheet_rules { 0 };
    bool layout_dirty { false };
    bool prefers_dark { false };
    bool theme_pinned { false };
    bool frozen { false };
    bool fatal { false };
    bool failed { false };
    bool paused { false };
    bool relayout_pending { false };

    // Steps of list scans and tree walks in the batch under way.
    uint64_t batch_work { 0 };

    // The fixed html, head and body in slots 0 to 2, the light theme and zero insets.
    // `hash_key` keys the id maps (a random value from the caller).
    explicit ShadowDocument(uint64_t hash_key);

    // Batches and commands.
    void apply_batch(std::vector<JsonValue> const& commands, ShadowHost& host, std::vector<JsonValue>& violations);
    void apply_command(JsonValue const& command, ShadowHost& host, std::vector<JsonValue>& violations);
    // Fails the document once: every later command is ignored and the serialiser writes
    // the failure page.
    void fail(std::string detail, std::string_view reason, ShadowHost& host);
    // Freezes once on the host's request.
    void freeze(std::string_view reason, bool fatal_flag, ShadowHost& host);

    // Node store.
    std::optional<Slot> slot_of(NodeId id) const;
    void insert_node(NodeId id, ShadowNode node);

    // Change record.
    void note_attribute_change(Slot slot, std::string_view name);
    void note_child_change(std::optional<Slot> parent, Slot slot);
    // Takes the change record, leaving it empty and patchable; an entry whose id no longer
    // names its slot makes the taken record unpatchable.
    ChangeRecord take_change_record();

    // Text budget: whether a change from `old_text` to `new_text` fits; stores the totals.
    bool charge_text(std::string_view old_text, std::string_view new_text);

    // Tree edits.
    void detach(Slot slot);
    void remove_subtree(Slot slot, ShadowHost& host);

    // Theme.
    bool apply_color_scheme(JsonValue const* theme);
    bool set_safe_area(JsonValue const* inset);
    bool set_system_dark(bool dark);
    void set_inline_style(Slot slot, StyleOverlay const& overlay, std::string& out) const;

    // Queries.
    bool live_node(NodeId ancestor, NodeId node) const;
    std::vector<NodeId> ancestor_ids(NodeId node) const;
    void collect_subtree_ids(Slot slot, bool deep, std::vector<NodeId>& ids) const;
    void collect_style_sheets(Slot slot, std::vector<Slot>& sheet_slots, std::string& sheet_text) const;

    // Events.
    NodeId editable_control(NodeId node) const;
    std::string control_value(Slot slot) const;

    // Canvases.
    bool ensure_canvas(Slot slot, ShadowHost& host);
    void run_canvas_commands(NodeId id, JsonValue const& commands, ShadowHost& host);
    int64_t canvas_pixel_budget(uint32_t handle) const;

    // The exact size that the budget counts: bytes of text, attributes and declarations
    // plus `limits::record_bytes` for every node, attribute and declaration.
    uint64_t recount_size() const;

private:
    ShadowHost* m_host { nullptr };
    std::vector<JsonValue>* m_violations { nullptr };

    bool charge_work(uint64_t steps);
    // `is_connected`, with the walk counted as work (false once the work limit failed).
    bool connected_charged(Slot slot);
    bool charge_size(JsonValue const& command, std::string_view op);
    void create_text(NodeId id, JsonValue const& command, NodeKind kind, std::vector<JsonValue>& violations);
    void create_element(NodeId id, JsonValue const& command, std::vector<JsonValue>& violations);
    void adopt_fixed_node(NodeId id, Slot fixed, JsonValue const* attrs);
    void apply_edit(
        std::string_view op, Slot slot, JsonValue const& command, ShadowHost& host, std::vector<JsonValue>& violations);
    void edit_attr(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations);
    void edit_rattr(Slot slot, JsonValue const& command);
    void edit_style(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations);
    void edit_css(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations);
    void edit_data(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations);
    void edit_ins(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations);
    void edit_rm(Slot slot, ShadowHost& host);
    void edit_prop(Slot slot, JsonValue const& command, ShadowHost& host, std::vector<JsonValue>& violations);
    void edit_call(Slot slot, JsonValue const& command, ShadowHost& host, std::vector<JsonValue>& violations);
    void edit_canvas(Slot slot, JsonValue const& command, ShadowHost& host);
    void resize_canvas_from_attribute(Slot slot, std::string_view name, std::string_view value, ShadowHost& host);
    void replace_declarations(ShadowNode& node, std::string_view style_text);
    void free_slot(Slot slot);
};

// Attribute list helpers.
void set_attribute(ShadowNode& node, std::string_view name, std::string_view value);
void remove_attribute(ShadowNode& node, std::string_view name);

// Appends `name:value` (light-dark() resolved) to an inline style text.
void append_declaration(std::string& buffer, bool dark, std::string_view name, std::string_view value);
// prefers-color-scheme features become width conditions that are always or never true.
std::string rewrite_color_scheme_queries(std::string_view text, bool dark);

// Serialisation.
void escape_attribute_value(std::string_view text, std::string& out);
void escape_html_text(std::string_view text, std::string& out);
// Appends the HTML of the node in `slot` and its subtree; the root's children are at
// depth 2, and elements deeper than 128 are left out.
void write_node(
    ShadowDocument const& document, Slot slot, StyleOverlay const& overlay, std::string& out, int32_t depth);
// The HTML text of the whole document: node ids as "data-kwid", drawn canvases as
// "kw-canvas:" sources, effective inline styles, resolved colour schemes, escaped sheets;
// scripts, templates, comments and malformed names left out; the badge of a frozen
// document, or the fixed failure page of a failed one.
std::string serialize_shadow_html(ShadowDocument const& document, StyleOverlay const& overlay);

// One change of a change record as the serialisation writes it: an attribute's new value
// (`is_text` 0, `name` the attribute) or the new text of the element of `node` (`is_text`
// 1, `name` empty).
struct SerializedChange {
    std::string name;
    std::string value;
    NodeId node { 0 };
    std::uint8_t is_text { 0 };
};
// The attribute changes of `record` (by node, in the order of each node's names), then its
// text changes (by node), each written as `serialize_shadow_html` writes it. Nothing when
// one cannot be shown by changing that value alone: a negative node id, a removed
// attribute or one with a malformed name, a canvas source of a canvas not drawn, a style
// attribute the node no longer has (no declaration, no animation, not focused), a text of
// a script or style, a text area with children or without text, or an element whose
// children are not one non-empty text.
std::optional<std::vector<SerializedChange>> serialized_changes(
    ShadowDocument const& document, ChangeRecord const& record, StyleOverlay const& overlay);

}
