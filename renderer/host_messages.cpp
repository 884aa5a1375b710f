/*
 * Turns one parsed host message into renderer changes and returns the messages that came of it.
 * The entry point puts the name scope, the failure flags as they stood on entry and the output
 * list into one Call, picks a handler by the type string, and then runs a shared tail. Command
 * batches take the longest path: they may get by without layout, lay out at once, or leave the
 * layout pending for a later frame, query or batch. A failed link, checked before and after the
 * work, gives an empty list.
 */
#include "renderer/host_messages.h"

#include <string>

#include "animations/script_messages.h"
#include "renderer/frame_driver.h"
#include "renderer/frame_hooks.h"

namespace renderer {

namespace {

using widget_sandbox::json::JsonValue;

// Batches larger than this always wait for the next frame to lay out.
constexpr std::size_t deferred_batch = 999;
// Input up to this many seconds old counts as recent. With a frame due, a small batch 0.2 s after
// input need not wait, while one 0.3 s after it does.
constexpr double input_grace_s = 0.25;

// The animation event types among the listened ones: the layer update keeps their nodes
// on the slow road so the events fire.
std::set<std::string, std::less<>> listened_animation_types(events::InputState const& input)
{
    std::set<std::string, std::less<>> types;
    for (std::string_view name : { "animationstart", "animationiteration", "animationend", "transitionend" }) {
        if (input.listened_types.contains(std::string(name))) {
            types.emplace(name);
        }
    }
    return types;
}

// The first "type" member, when it is a string of 3 to 14 bytes.
std::string_view message_type(JsonValue const& message)
{
    // The empty view matches no handler, so such a message runs only the tail.
    if (!message.is_object()) {
        return {};
    }
    auto const* type = message.get("type");
    // The bounds are the lengths of the shortest and longest handled names, "ops" and
    // "preventDefault".
    if (!type || !type->is_string() || type->as_string().size() < 3 || type->as_string().size() > 14) {
        return {};
    }
    return type->as_string();
}

struct Call {
    Renderer& r;
    WorkScope names;
    bool was_fatal;
    bool was_paint_limited;
    Messages messages;
};

// Must not follow an apply_ops that gave false: that path has already checked the name scope and
// called discard_after_change.
void common_tail(Call& call)
{
    report_resizes(call.r, call.messages);
    call.r.engine.check_name_limit(call.r.shadow, call.r.shadow_host(), call.names);
    discard_after_change(call.r, call.was_fatal, call.was_paint_limited);
}

// Call this once the setting is stored. The sheet goes in before after_commands so that this pass
// sees it, and the size is taken last.
void restyle_after_setting(Call& call)
{
    call.r.engine.install_user_agent_sheet(call.r.shadow.theme_vars);
    after_commands(call.r, false);
    resize(call.r.engine, &call.messages);
}

// Gives false when the batch left early (its scope closed, nothing more to run).
bool apply_ops(Call& call, JsonValue const& message)
{
    Renderer& r = call.r;
    DocumentEngine& engine = r.engine;
    // A failed or paint-limited document takes nothing.
    if (is_paint_limited(r.shadow) || r.shadow.failed) {
        engine.check_name_limit(r.shadow, r.shadow_host(), call.names);
        discard_after_change(r, call.was_fatal, call.was_paint_limited);
        return false;
    }
    // A missing or non-array "ops" counts as an empty batch, which can still pay off a pending
    // relayout.
    static Commands const none;
    auto const* ops = message.get("ops");
    Commands const& commands = ops && ops->is_array() ? ops->as_array() : none;
    // DEVIATION: a refused batch fails the document, since dropping it would leave the
    // script's DOM and the mirror apart for good.
    if (commands.size() > max_batch_commands) {
        r.shadow.fail("ops limit: " + std::to_string(commands.size()) + " operations in one batch", ops_limit_reason,
            r.shadow_host());
        return true;
    }
    auto const fast = style_fast_path_nodes(r, commands);
    // The clock is read only when a frame is due or the back-off is on.
    bool defer = commands.size() > deferred_batch;
    if (!defer && (needs_frame(r) || engine.should_defer(r.pointer.last_input_s))) {
        defer = engine.clock_s() - r.pointer.last_input_s > input_grace_s;
    }
    // Cleared so that the flag speaks for this batch alone; older debt lives in relayout_pending.
    r.shadow.layout_dirty = false;
    Messages violations;
    r.shadow.apply_batch(commands, r.shadow_host(), violations);
    for (auto& violation : violations) {
        call.messages.push_back(std::move(violation));
    }
    dispatch_load_events(r, call.messages);
    bool fast_done = false;
    if (!fast) {
        track_hot_style_nodes(r, commands, engine.clock_s());
    } else if (apply_style_fast_path(r, *fast, commands)) {
        // The fast path took care of the change, so the layout below is skipped. fast_path_used
        // makes a later query ask for the full relayout.
        r.shadow.layout_dirty = false;
        engine.fast_path_used = 1;
        ++engine.fast_path_batches;
        refresh_paint_tracking(r, *fast);
        fast_done = true;
    } else {
        // The fast path declined after all; a zero key requests the layer update at the end.
        engine.layer_frame_key = 0;
    }
    if (!fast_done) {
        track_hot_svg_roots(r, commands);
        bool const dirty = r.shadow.layout_dirty;
        // A dirty batch that defers only records the debt. A clean one of up to 999 commands pays
        // off older debt even when defer is set; a larger clean one leaves it.
        if (dirty && defer) {
            r.shadow.relayout_pending = true;
        } else if (dirty || (commands.size() <= deferred_batch && r.shadow.relayout_pending)) {
            after_commands(r, true);
            resize(engine, &call.messages);
        }
    }
    if (engine.layer_frame_key == 0 && engine.layers_enabled && !r.shadow.relayout_pending) {
        run_layer_update(r, engine.clock_s());
    }
    return true;
}

void apply_anim(Call& call, JsonValue const& message)
{
    Renderer& r = call.r;
    // Flushed before the flags are read, so that a failure during the relayout also stops the
    // message.
    flush_relayout(r, &call.messages);
    if (is_stopped(r.shadow) || is_paint_limited(r.shadow) || r.shadow.failed) {
        return;
    }
    auto const* now = message.get("now");
    // The distance between the two clocks: a "now" of 1000 handled at 5000 ms gives 4000.
    double const offset = now && now->is_number() ? r.engine.clock_ms() - now->as_number() : 0;
    animations::apply_animation_message(r.engine.animation_store, message, offset);
    r.engine.animation_context = r.animation_context;
    sync_node_animations(r);
    resize(r.engine, &call.messages);
}

void apply_query(Call& call, JsonValue const& message)
{
    Renderer& r = call.r;
    // The query sees an up-to-date layout.
    if (r.engine.fast_path_used) {
        r.shadow.relayout_pending = true;
    }
    flush_relayout(r, &call.messages);
    // Emptied before and after the answer, so that binary data of one query can't end up in
    // another's reply.
    r.engine.pending_query_base64.clear();
    JsonValue reply = JsonValue::object();
    reply.set_str("type", "result");
    auto const* qid = message.get("qid");
    reply.set("qid", qid ? *qid : JsonValue());
    auto const* query = message.get("query");
    reply.set("result", query ? answer_query(r, *query) : json_error_object("no query"));
    if (!r.engine.pending_query_base64.empty()) {
        reply.set_str("binaryBase64", r.engine.pending_query_base64);
        r.engine.pending_query_base64.clear();
    }
    call.messages.push_back(std::move(reply));
}

}

Messages handle_host_message(Renderer& r, JsonValue const& message)
{
    if (r.link->has_failed()) {
        return {};
    }
    Call call { r, r.engine.open_name_scope(), r.shadow.fatal, is_paint_limited(r.shadow), {} };
    std::string_view const type = message_type(message);
    bool tail = true;
    if (type == "ops") {
        tail = apply_ops(call, message);
    } else if (type == "anim") {
        apply_anim(call, message);
    } else if (type == "theme") {
        if (r.shadow.apply_color_scheme(&message.member_or_null("theme"))) {
            restyle_after_setting(call);
        }
    } else if (type == "safeArea") {
        if (r.shadow.set_safe_area(&message.member_or_null("inset"))) {
            restyle_after_setting(call);
        }
    } else if (type == "query") {
        apply_query(call, message);
    } else if (type == "policy") {
        set_paint_policy(r, paint_policy_of(message));
    } else if (type == "listen") {
        r.input.apply_input_options(message);
        // Derived from the input state, so it has to follow apply_input_options.
        r.engine.listened_animation_types = listened_animation_types(r.input);
    } else if (type == "arbitrate" || type == "preventDefault") {
        r.input.apply_input_options(message);
    }
    if (tail) {
        common_tail(call);
    }
    // A failure recorded meanwhile takes the messages with it.
    if (r.link->has_failed()) {
        return {};
    }
    // A member of a local is not moved implicitly; without std::move the list would be copied.
    return std::move(call.messages);
}

}
