/*
 * Turns batches of JSON commands from a widget script into edits of a node tree kept in numbered
 * slots. Script ids reach slots through two hash maps, one for created nodes and one for the
 * adopted html, head and body, while parents and children refer to each other by slot. A command
 * passes the failure check and the size budget before it is dispatched by its kind. The host
 * pointer is held just while commands run, and work is counted only while it is set. Going over
 * the size or work budget fails the whole document for good, whereas an oversized text is refused
 * on its own with a violation.
 */
#include "shadow/shadow_document.h"

#include <algorithm>
#include <cmath>

#include "base/check.h"
#include "css/color.h"
#include "css/declarations.h"
#include "css/theme_variables.h"
#include "css/value_text.h"
#include "widget-sandbox/json/json_writer.h"

namespace shadow {

// These defaults do nothing or report "no result" (no image, font handle 0, width 0), so a host
// overrides just the services it has.
void ShadowHost::send_canvas(uint32_t, uint32_t, uint32_t, std::vector<canvas::CanvasDrawRecord> const&) { }
void ShadowHost::forget_canvas(uint32_t) { }
void ShadowHost::flush_backlog() { }
void ShadowHost::mark_canvas_changed(uint32_t) { }
std::optional<canvas::CanvasImageSource> ShadowHost::load_image(std::string_view) { return std::nullopt; }
uint32_t ShadowHost::create_font(std::string_view, canvas::FontMetrics&) { return 0; }
float ShadowHost::measure_text(uint32_t, std::string_view) { return 0; }
// Unlike its neighbours this default does real work, so colours parse even with a host that
// overrides nothing.
std::optional<uint32_t> ShadowHost::parse_color(std::string_view text)
{
    auto const colour = css::css_parse_color(text);
    return colour ? std::optional<uint32_t>(colour->packed()) : std::nullopt;
}
void ShadowHost::unobserve_resize(NodeId) { }
void ShadowHost::set_edit_value(NodeId, std::string_view) { }
void ShadowHost::invoke_method(ShadowDocument&, NodeId, std::string_view, JsonValue const&, std::vector<JsonValue>&) { }
void ShadowHost::discard_pending() { }
std::vector<std::string> ShadowHost::take_messages() { return {}; }

// Each step is reversible, so with a 64-bit size_t two different ids never share a full hash;
// clashes come only from the reduction to buckets. Negative ids wrap to large unsigned values
// first.
size_t KeyedIdHash::operator()(NodeId id) const
{
    // A keyed mix (splitmix64's finaliser over the id and the key).
    uint64_t x = static_cast<uint64_t>(id) ^ key;
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return static_cast<size_t>(x ^ (x >> 31));
}

void push_violation(std::vector<JsonValue>& violations, std::string detail)
{
    JsonValue record = JsonValue::object();
    record.set_str("type", "violation");
    record.set("detail", JsonValue::string(std::move(detail)));
    violations.push_back(std::move(record));
}

NodeId convert_node_id(JsonValue const* value)
{
    if (value == nullptr || !value->is_number()) {
        return 0;
    }
    double const number = value->as_number();
    // NaN needs its own test because it compares false with both bounds; infinities fall to the
    // bounds. The bounds are exclusive so that fractions at the edge still truncate into range:
    // 2147483647.9 gives 2147483647 and -2147483648.5 gives -2147483648. A value such as 0.5
    // becomes 0 and so names nothing.
    if (std::isnan(number) || number >= 2147483648.0 || number <= -2147483649.0) {
        return 0;
    }
    return static_cast<NodeId>(std::trunc(number));
}

ShadowNode const& live_node_at(std::vector<std::optional<ShadowNode>> const& slots, Slot slot)
{
    // Freed slots stay in the vector as empty optionals, so being in range is not enough to prove
    // that a node is there.
    if (slot >= slots.size() || !slots[slot]) [[unlikely]] {
        base::check_failed("a live node");
    }
    return *slots[slot];
}

ShadowNode& live_node_at_mut(std::vector<std::optional<ShadowNode>>& slots, Slot slot)
{
    if (slot >= slots.size() || !slots[slot]) [[unlikely]] {
        base::check_failed("a live node");
    }
    return *slots[slot];
}

// Climbs the parent links. The top of a detached subtree has no parent, which is what tells it
// from the html node in slot 0.
bool is_connected(std::vector<std::optional<ShadowNode>> const& slots, Slot slot)
{
    // Bounded by the tree depth: "ins" never nests deeper than 1024 levels.
    while (slot != 0) {
        auto const& node = live_node_at(slots, slot);
        if (!node.parent) {
            return false;
        }
        slot = *node.parent;
    }
    return true;
}

// "ab cd" has 3 runs: a word, a space, a word. A lone three-byte UTF-8 character such as the euro
// sign counts 2, one for the run and one for its lead byte, since lead bytes of three- and
// four-byte sequences start at 224. Empty text has none.
uint64_t count_text_runs(std::string_view text)
{
    uint64_t runs = 0;
    int previous = -1;
    for (char c : text) {
        // Without the unsigned cast, bytes of 128 and more would be negative where char is signed,
        // and would be classed with the spaces.
        auto const byte = static_cast<unsigned char>(c);
        int const cls = byte < 33 ? 0 : 1;
        if (cls != previous) {
            ++runs;
        }
        if (byte >= 224) {
            ++runs;
        }
        previous = cls;
    }
    return runs;
}

// The view points into the command, so it must not outlive it; callers copy what they store.
std::string_view string_member(JsonValue const& command, std::string_view key)
{
    auto const* value = command.get(key);
    return value != nullptr && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

bool is_event_handler_name(std::string_view name)
{
    return name.size() >= 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N');
}

namespace {

// An "attrs" pair of two strings whose name is not an event handler, as name and value.
std::optional<std::pair<std::string_view, std::string_view>> mirrored_attribute(JsonValue const& pair)
{
    // Items after the second are ignored. The returned views point into the pair.
    if (!pair.is_array() || pair.as_array().size() < 2 || !pair.as_array()[0].is_string()
        || !pair.as_array()[1].is_string()) {
        return std::nullopt;
    }
    std::string const& name = pair.as_array()[0].as_string();
    if (is_event_handler_name(name)) {
        return std::nullopt;
    }
    return std::pair<std::string_view, std::string_view>(name, pair.as_array()[1].as_string());
}

// The id stays 0 until a script adopts the node, so no id reaches it before then.
ShadowNode fixed_element(std::string_view name, std::optional<Slot> parent)
{
    ShadowNode node;
    node.name = std::string(name);
    node.parent = parent;
    return node;
}

uint64_t count_semicolons(std::string_view text)
{
    return static_cast<uint64_t>(std::count(text.begin(), text.end(), ';'));
}

}

// The positions are fixed: html must be slot 0, head 1 and body 2, because adoption, connection
// checks and slot freeing rely on these numbers. The second map gets a different key, so the two
// maps do not share one hash order.
ShadowDocument::ShadowDocument(uint64_t hash_key)
    : node_ids(16, KeyedIdHash { hash_key })
    , adopted_ids(4, KeyedIdHash { hash_key ^ 0x5bd1e995u })
{
    slots.emplace_back(fixed_element("html", std::nullopt));
    slots.emplace_back(fixed_element("head", Slot(0)));
    slots.emplace_back(fixed_element("body", Slot(0)));
    slots[0]->children = { 1, 2 };
    auto const safe_area = css::safe_area_variables(nullptr);
    safe_area_vars.assign(safe_area.begin(), safe_area.end());
    JsonValue light = JsonValue::object();
    light.set_str("colorScheme", "light");
    apply_color_scheme(&light);
}

// The two maps are meant to be disjoint: creation refuses an id that either map knows, and
// adoption removes the id from the first before adding it to the second.
std::optional<Slot> ShadowDocument::slot_of(NodeId id) const
{
    if (auto found = node_ids.find(id); found != node_ids.end()) {
        return found->second;
    }
    if (auto found = adopted_ids.find(id); found != adopted_ids.end()) {
        return found->second;
    }
    return std::nullopt;
}

// Empties the slot without shrinking the vector, so the other slot numbers stay valid. The caller
// must drop the id entry that led here, or it would later name whichever node reuses the slot.
void ShadowDocument::free_slot(Slot slot)
{
    BASE_CHECK(slot > 2);
    slots[slot].reset();
    free_slots.push_back(slot);
}

// Reuses the most recently freed slot, else grows the vector. Growing can move every node, so a
// node reference taken before this call must not be used after it.
void ShadowDocument::insert_node(NodeId id, ShadowNode node)
{
    Slot slot = 0;
    if (!free_slots.empty()) {
        slot = free_slots.back();
        free_slots.pop_back();
        slots[slot] = std::move(node);
    } else {
        slot = static_cast<Slot>(slots.size());
        slots.emplace_back(std::move(node));
    }
    auto [entry, inserted] = node_ids.try_emplace(id, slot);
    // The id was taken, so it is pointed at the new node and the old slot is freed. Freeing comes
    // last, which keeps the old slot from being reused by this same insertion.
    if (!inserted) {
        Slot const old = entry->second;
        entry->second = slot;
        if (old > 2) {
            free_slot(old);
        }
    }
}

bool ShadowDocument::charge_work(uint64_t steps)
{
    if (failed) {
        return false;
    }
    // Work outside a batch (the renderer's event code) is not counted.
    if (m_host == nullptr) {
        return true;
    }
    // Reaching the limit exactly still passes. The figure in the failure text is
    // limits::batch_work written out, so the two must change together.
    batch_work += steps;
    if (batch_work <= limits::batch_work) {
        return true;
    }
    fail("work limit: more than 67108864 steps in one batch", texts::document_limit, *m_host);
    return false;
}

// The old text must be what was counted for the node before, otherwise the unsigned subtraction
// could wrap. Nothing is stored on refusal.
bool ShadowDocument::charge_text(std::string_view old_text, std::string_view new_text)
{
    uint64_t const old_runs = count_text_runs(old_text);
    uint64_t const new_runs = count_text_runs(new_text);
    uint64_t const bytes = text_bytes - old_text.size() + new_text.size();
    uint64_t const runs = text_runs - old_runs + new_runs;
    // A total over its limit is refused only if it also grows, so shrinking a text always passes.
    // With 4194300 bytes counted, replacing 10 bytes by 20 gives 4194310, over 4194304, and is
    // refused.
    if ((bytes > limits::text_bytes && bytes > text_bytes) || (runs > limits::text_runs && runs > text_runs)) {
        return false;
    }
    text_bytes = bytes;
    text_runs = runs;
    return true;
}

uint64_t ShadowDocument::recount_size() const
{
    uint64_t total = 0;
    auto count_node = [&](ShadowNode const& node) {
        total += node.text.size() + limits::record_bytes;
        for (auto const& a : node.attributes) {
            total += a.name.size() + a.value.size() + limits::record_bytes;
        }
        for (auto const& d : node.declarations) {
            total += d.property.size() + d.value.size() + limits::record_bytes;
        }
    };
    for (Slot fixed = 0; fixed < 3; ++fixed) {
        count_node(live_node_at(slots, fixed));
    }
    // Going through the id map rather than the child lists also counts detached nodes, which take
    // memory all the same.
    for (auto const& [id, slot] : node_ids) {
        count_node(live_node_at(slots, slot));
    }
    return total;
}

// Estimates from the command alone what it may add, before anything is stored. A text command with
// data "hello" costs 5 + 32 = 37. The running estimate only rises here, even for commands later
// ignored, until a recount replaces it with the true total.
bool ShadowDocument::charge_size(JsonValue const& command, std::string_view op)
{
    uint64_t count = 0;
    for (std::string_view key : { "data", "text", "name", "value" }) {
        auto const* value = command.get(key);
        if (value != nullptr && value->is_string()) {
            count += value->as_string().size();
        }
    }
    if (op == "text" || op == "comment" || op == "el") {
        count += limits::record_bytes;
    }
    if (op == "attr" || op == "style") {
        count += limits::record_bytes;
        if (op == "attr" && string_member(command, "name") == "style") {
            // A style text with n semicolons can yield n + 1 declarations; the record charged
            // above covers the first. For "color:red;top:0" the charge is 5 + 15 + 32 + 32 = 84,
            // while the two stored declarations count 76.
            count += limits::record_bytes * count_semicolons(string_member(command, "value"));
        }
    }
    if (auto const* attrs = command.get("attrs"); attrs != nullptr && attrs->is_array()) {
        for (auto const& pair : attrs->as_array()) {
            if (!pair.is_array()) {
                continue;
            }
            auto const& items = pair.as_array();
            count += limits::record_bytes;
            if (!items.empty() && items[0].is_string()) {
                count += items[0].as_string().size();
            }
            if (items.size() > 1 && items[1].is_string()) {
                count += items[1].as_string().size();
                if (items[0].is_string() && items[0].as_string() == "style") {
                    count += limits::record_bytes * count_semicolons(items[1].as_string());
                }
            }
        }
    }
    // The first test guards the subtraction, which would wrap if the estimate were above the
    // limit.
    if (size_estimate <= limits::size_estimate && count <= limits::size_estimate - size_estimate) {
        size_estimate += count;
        return true;
    }
    uint64_t const total = recount_size();
    // A recount walks every node; it counts as work so that a flood of commands that
    // never fit cannot make each batch quadratic.
    if (!charge_work(node_ids.size() + 3)) {
        return false;
    }
    size_estimate = total;
    // The two limits add up to limits::size_estimate (50331648 + 16777216 = 67108864), so the new
    // estimate cannot exceed it. Both must hold: with a total of 50000000, a command of 17000000
    // fails although the sum would fit.
    if (count <= limits::size_one_command && total <= limits::size_exact) {
        size_estimate += count;
        return true;
    }
    std::string detail = "tree limit: ";
    detail += std::to_string(total);
    detail += " bytes of text, attributes and styles, ";
    detail += std::to_string(count);
    detail += " more in one op";
    // Dereferencing the host relies on apply_command having set it before charging.
    fail(std::move(detail), texts::document_limit, *m_host);
    return false;
}

void ShadowDocument::fail(std::string detail, std::string_view reason, ShadowHost& host)
{
    // The first failure wins, so one detail is queued however many commands follow.
    if (failed) {
        return;
    }
    failed = true;
    pending_violations.push_back(std::move(detail));
    // A document that was already frozen keeps its earlier reason and fatal flag; the failure
    // still marks it failed and asks for a relayout.
    if (!frozen) {
        frozen = true;
        freeze_reason = std::string(reason);
        fatal = true;
        host.discard_pending();
    }
    relayout_pending = true;
}

// Later calls change nothing, so the first reason stays. Freezing does not set the failed flag,
// which is the one apply_command tests before ignoring commands.
void ShadowDocument::freeze(std::string_view reason, bool fatal_flag, ShadowHost& host)
{
    if (frozen) {
        return;
    }
    frozen = true;
    freeze_reason = std::string(reason);
    fatal = fatal_flag;
    host.discard_pending();
}

void ShadowDocument::apply_batch(
    std::vector<JsonValue> const& commands, ShadowHost& host, std::vector<JsonValue>& violations)
{
    m_host = &host;
    m_violations = &violations;
    batch_work = 0;

    // The first position of every canvas id.
    std::unordered_map<NodeId, size_t, KeyedIdHash> canvas_position(16, node_ids.hash_function());
    for (size_t i = 0; i < commands.size(); ++i) {
        auto const& command = commands[i];
        if (string_member(command, "op") == "canvas") {
            // try_emplace keeps the earliest position when an id has several canvas commands; the
            // later ones stay in batch order.
            canvas_position.try_emplace(convert_node_id(command.get("id")), i);
        }
    }
    // Fewer than two canvases: in order.
    if (canvas_position.size() < 2) {
        for (auto const& command : commands) {
            apply_command(command, host, violations);
        }
        m_host = nullptr;
        m_violations = nullptr;
        return;
    }
    // Dependency order: a canvas that a later-drawn one copies with drawImage is drawn
    // first, with its "attr" and "el" commands. Positions of those commands per id, so
    // that a visit looks them up instead of scanning the batch.
    std::unordered_map<NodeId, std::vector<size_t>, KeyedIdHash> setup_positions(16, node_ids.hash_function());
    for (size_t i = 0; i < commands.size(); ++i) {
        auto const op = string_member(commands[i], "op");
        if (op == "attr" || op == "el") {
            // Positions are added in ascending order, which the binary search below needs.
            setup_positions[convert_node_id(commands[i].get("id"))].push_back(i);
        }
    }
    std::vector<bool> applied(commands.size(), false);
    // Applies one command after the canvases it draws from. If command 0 draws canvas 7 into
    // canvas 5, command 1 sets an attribute of 7 and command 2 draws 7, the order becomes 1, 2, 0.
    auto visit = [&](auto& self, size_t position, int depth) -> void {
        // Marked before the recursion, so canvases that copy each other cannot send the visit
        // round in circles.
        applied[position] = true;
        auto const& command = commands[position];
        // At depth 64 the search for sources stops, which bounds the recursion; the command itself
        // is still applied.
        if (depth < 64 && string_member(command, "op") == "canvas") {
            auto const* cmds = command.get("cmds");
            if (cmds != nullptr && cmds->is_array()) {
                for (auto const& draw : cmds->as_array()) {
                    if (!draw.is_array() || draw.as_array().size() < 3) {
                        continue;
                    }
                    auto const& items = draw.as_array();
                    if (!items[1].is_string() || items[1].as_string() != "drawImage" || !items[2].is_object()) {
                        continue;
                    }
                    auto const* n = items[2].get("n");
                    if (n == nullptr || !n->is_number()) {
                        continue;
                    }
                    NodeId const source = convert_node_id(n);
                    auto found = canvas_position.find(source);
                    // Only a source whose first drawing comes later needs moving. This also skips
                    // a canvas that copies itself.
                    if (found == canvas_position.end() || found->second <= position || applied[found->second]) {
                        continue;
                    }
                    size_t const source_position = found->second;
                    if (auto setups = setup_positions.find(source); setups != setup_positions.end()) {
                        auto const& list = setups->second;
                        // Takes the source's setup commands between the current position and its
                        // drawing. Those after the drawing stay put, since they were meant to
                        // follow it.
                        for (auto it = std::upper_bound(list.begin(), list.end(), position);
                             it != list.end() && *it < source_position; ++it) {
                            if (!applied[*it]) {
                                self(self, *it, depth + 1);
                            }
                        }
                    }
                    if (!applied[source_position]) {
                        self(self, source_position, depth + 1);
                    }
                }
            }
        }
        apply_command(command, host, violations);
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!applied[i]) {
            visit(visit, i, 0);
        }
    }
    m_host = nullptr;
    m_violations = nullptr;
}

// Runs inside a batch or alone. Every exit must restore the saved host, or work outside a batch
// would be counted against a host that may be gone.
void ShadowDocument::apply_command(JsonValue const& command, ShadowHost& host, std::vector<JsonValue>& violations)
{
    ShadowHost* const saved_host = m_host;
    // A command applied on its own is a batch of one for the work limit.
    if (saved_host == nullptr) {
        batch_work = 0;
    }
    m_host = &host;
    // The kind and the id.
    std::string_view const op = string_member(command, "op");
    NodeId const id = convert_node_id(command.get("id"));
    // A failed document ignores everything.
    if (failed) {
        m_host = saved_host;
        return;
    }
    // The size budget.
    if (!charge_size(command, op)) {
        m_host = saved_host;
        return;
    }
    // What layout sees.
    if (op != "canvas" && op != "call") {
        auto const name = string_member(command, "name");
        // Scroll positions move content without changing its layout. Other kinds set the flag even
        // if the command is then ignored.
        if (!(op == "prop" && (name == "scrollTop" || name == "scrollLeft"))) {
            layout_dirty = true;
        }
    }
    // Dispatch.
    if (id != 0) {
        if (op == "text") {
            create_text(id, command, NodeKind::Text, violations);
        } else if (op == "comment") {
            create_text(id, command, NodeKind::Comment, violations);
        } else if (op == "el") {
            // The creating kinds come before the lookup because their id is normally unknown; an
            // edit of an unknown id is dropped silently.
            create_element(id, command, violations);
        } else if (auto slot = slot_of(id)) {
            apply_edit(op, *slot, command, host, violations);
        }
    }
    m_host = saved_host;
}

void ShadowDocument::create_text(NodeId id, JsonValue const& command, NodeKind kind, std::vector<JsonValue>& violations)
{
    // Tested before the text is charged, since a charge for a node that is never stored would stay
    // in the totals.
    if (slot_of(id) || node_ids.size() >= limits::created_nodes) {
        return;
    }
    std::string_view const data = string_member(command, "data");
    // Comments do not count against the text budget, only against the size budget.
    if (kind == NodeKind::Text && !charge_text({}, data)) {
        push_violation(violations, std::string(texts::text_limit));
        return;
    }
    ShadowNode node;
    node.text = std::string(data);
    node.id = id;
    node.kind = kind;
    insert_node(id, std::move(node));
}

void ShadowDocument::replace_declarations(ShadowNode& node, std::string_view style_text)
{
    // The new text replaces the whole list, so an empty one removes every declaration.
    // Declarations beyond the limit are dropped without a violation.
    node.declarations.clear();
    // Repeated properties stay, in text order, as the cascade would see them.
    for (auto& d : css::css_split_declarations(style_text)) {
        if (node.declarations.size() >= limits::declarations) {
            break;
        }
        if (d.important) {
            d.value += " !important";
        }
        node.declarations.push_back({ std::move(d.name), std::move(d.value) });
    }
}

void ShadowDocument::create_element(NodeId id, JsonValue const& command, std::vector<JsonValue>& violations)
{
    // Adoption of a fixed node.
    if (auto const* adopt = command.get("adopt");
        adopt != nullptr && adopt->is_string() && !adopt->as_string().empty()) {
        std::string_view const name = adopt->as_string();
        Slot fixed = 0;
        if (name == "html") {
            fixed = 0;
        } else if (name == "head") {
            fixed = 1;
        } else if (name == "body") {
            fixed = 2;
        } else {
            return;
        }
        // An id that already names another node is refused; adopting the same fixed node again is
        // allowed and merges its attributes.
        if (auto known = slot_of(id); known && *known != fixed) {
            return;
        }
        // Adoption changes an id and attributes without noting them in the change record, so the
        // batch cannot be shown as a patch.
        patchable = false;
        adopt_fixed_node(id, fixed, command.get("attrs"));
        return;
    }
    // Known ids and the node limit.
    if (slot_of(id) || node_ids.size() >= limits::created_nodes) {
        return;
    }
    // The name.
    std::string_view const tag = string_member(command, "tag");
    if (!css::is_valid_tag_name(tag)) {
        push_violation(violations, std::string(texts::element_name));
        return;
    }
    ShadowNode node;
    // Lower-casing lets the "img" test below match any spelling. It applies to svg names too.
    node.name = css::ascii_lowercase_copy(tag);
    node.id = id;
    node.kind = NodeKind::Element;
    // The namespace.
    node.svg = string_member(command, "ns") == "svg" ? 1 : 0;
    // The attributes.
    if (auto const* attrs = command.get("attrs"); attrs != nullptr && attrs->is_array()) {
        for (auto const& pair : attrs->as_array()) {
            auto const attribute = mirrored_attribute(pair);
            if (!attribute) {
                continue;
            }
            auto const& [name, value] = *attribute;
            if (name == "style") {
                // With several "style" pairs the last one wins, whereas other repeated names are
                // all kept.
                replace_declarations(node, value);
            } else if (node.attributes.size() < limits::attributes) {
                node.attributes.push_back({ std::string(name), std::string(value) });
            }
        }
    }
    // Images to check.
    if (node.name == "img" && node.svg == 0) {
        pending_images.push_back(id);
    }
    // Stored detached.
    insert_node(id, std::move(node));
}

void ShadowDocument::adopt_fixed_node(NodeId id, Slot fixed, JsonValue const* attrs)
{
    auto& node = live_node_at_mut(slots, fixed);
    // The old id goes.
    if (node.id != 0 && node.id != id) {
        adopted_ids.erase(node.id);
    }
    // The new id.
    node.id = id;
    // slot_of looks in this map first, so an entry left here would hide the adoption.
    if (auto found = node_ids.find(id); found != node_ids.end()) {
        Slot const old = found->second;
        node_ids.erase(found);
        if (old > 2) {
            free_slot(old);
        }
    }
    adopted_ids[id] = fixed;
    // Merge the attributes: a present name takes the new value everywhere.
    if (attrs == nullptr || !attrs->is_array()) {
        return;
    }
    // free_slot above only empties another slot, so `node` is still the fixed node.
    auto& target = node;
    for (auto const& pair : attrs->as_array()) {
        auto const attribute = mirrored_attribute(pair);
        if (!attribute) {
            continue;
        }
        auto const& [name, value] = *attribute;
        if (name == "style") {
            // Style is replaced as a whole, not merged by property.
            replace_declarations(target, value);
            continue;
        }
        // Each pair scans the whole list, so its length is charged. Once the limit fails the
        // document, the remaining pairs do not matter.
        if (!charge_work(target.attributes.size())) {
            return;
        }
        bool present = false;
        // No early exit on a match, because a name may occur more than once in the list.
        for (auto& a : target.attributes) {
            if (a.name == name) {
                a.value = value;
                present = true;
            }
        }
        if (!present && target.attributes.size() < limits::attributes) {
            target.attributes.push_back({ std::string(name), std::string(value) });
        }
    }
}

// Moves the noted changes out, then checks them against the nodes as they are now, so it belongs
// after the batches it reports.
ChangeRecord ShadowDocument::take_change_record()
{
    ChangeRecord record;
    record.changed_attributes = std::move(changed_attributes);
    record.changed_texts = std::move(changed_texts);
    record.patchable = patchable;
    // A moved-from map has unspecified contents, so the explicit clear is what guarantees an empty
    // record for the next batch.
    changed_attributes.clear();
    changed_texts.clear();
    patchable = true;
    // An entry whose id now names another node (or none) cannot be patched by id.
    auto names_its_slot = [&](NodeId id, Slot slot) {
        // If text 9 was noted in slot 4, then removed and created again in slot 6, the lookup
        // gives 6 and the record becomes unpatchable.
        auto const found = slot_of(id);
        return found && *found == slot && slot < slots.size() && slots[slot] && slots[slot]->id == id;
    };
    for (auto const& [id, entry] : record.changed_attributes) {
        if (!names_its_slot(id, entry.slot)) {
            record.patchable = false;
        }
    }
    for (auto const& [id, slot] : record.changed_texts) {
        if (!names_its_slot(id, slot)) {
            record.patchable = false;
        }
    }
    return record;
}

}
