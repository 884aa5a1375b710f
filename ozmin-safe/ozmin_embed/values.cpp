#include "ozmin-safe/ozmin_embed/values.h"

#include "base/failure_text_builder.h"
#include "base/utf8.h"
#include "ozmin-safe/ozmin_embed/embed_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm::embedding {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The bytes a sequence starting at `i` needs to be one valid character, with the permitted
// range of its second byte; 0 for a byte that cannot begin one.
struct Lead {
    uint32_t length;
    uint8_t second_low;
    uint8_t second_high;
};

Lead lead_of(uint8_t byte, bool surrogates_allowed)
{
    if (byte < 0x80) {
        return { 1, 0, 0 };
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        return { 2, 0x80, 0xBF };
    }
    if (byte == 0xE0) {
        return { 3, 0xA0, 0xBF };
    }
    if (byte == 0xED) {
        return { 3, 0x80, uint8_t(surrogates_allowed ? 0xBF : 0x9F) };
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return { 3, 0x80, 0xBF };
    }
    if (byte == 0xF0) {
        return { 4, 0x90, 0xBF };
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return { 4, 0x80, 0xBF };
    }
    if (byte == 0xF4) {
        return { 4, 0x80, 0x8F };
    }
    return { 0, 0, 0 };
}

// How many bytes at `i` form a valid prefix of one character (at least 1 when the lead byte
// is valid), and whether they complete it.
struct Scan {
    uint32_t valid_prefix;
    bool complete;
};

Scan scan_sequence(std::string_view bytes, size_t i, bool surrogates_allowed)
{
    Lead lead = lead_of(uint8_t(bytes[i]), surrogates_allowed);
    if (lead.length == 0) {
        return { 0, false };
    }
    uint32_t taken = 1;
    while (taken < lead.length) {
        if (i + taken >= bytes.size()) {
            return { taken, false };
        }
        auto byte = uint8_t(bytes[i + taken]);
        bool fits = taken == 1 ? byte >= lead.second_low && byte <= lead.second_high : is_continuation(byte);
        if (!fits) {
            return { taken, false };
        }
        ++taken;
    }
    return { taken, true };
}

uint32_t decode_three(std::string_view bytes, size_t i)
{
    return (uint32_t(uint8_t(bytes[i]) & 0x0F) << 12) | (uint32_t(uint8_t(bytes[i + 1]) & 0x3F) << 6)
        | uint32_t(uint8_t(bytes[i + 2]) & 0x3F);
}

bool is_valid_utf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        Scan scan = scan_sequence(bytes, i, false);
        if (!scan.complete) {
            return false;
        }
        i += scan.valid_prefix;
    }
    return true;
}

// WTF-8 bytes with every encoded surrogate replaced by U+FFFD.
std::string lossy_from_wtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        Scan scan = scan_sequence(bytes, i, true);
        if (scan.complete) {
            bool surrogate = scan.valid_prefix == 3 && uint8_t(bytes[i]) == 0xED && uint8_t(bytes[i + 1]) >= 0xA0;
            if (surrogate) {
                out.append(replacement_character);
            } else {
                out.append(bytes.substr(i, scan.valid_prefix));
            }
            i += scan.valid_prefix;
        } else {
            out.append(replacement_character);
            i += std::max<uint32_t>(scan.valid_prefix, 1);
        }
    }
    return out;
}

// The text of a string value, lossily.
std::string string_text(Agent& agent, Value string) { return lossy_from_wtf8(string_bytes(agent.heap, string)); }

// A thrown non-object (or an object without name and message) as text; a ToString that
// throws falls back to the kind tag.
std::string value_text(Agent& agent, Value value)
{
    if (value.tag() == ValueTag::Symbol) {
        return string_text(agent, symbol_descriptive_string(agent, value));
    }
    Rooted<Value> rooted(agent.scoped_roots, value);
    auto text = to_string(agent, value);
    if (!text.is_error()) {
        return string_text(agent, *text);
    }
    Value original = rooted.get();
    if (!original.is_object()) {
        // Only objects' ToString runs script, and only symbols refuse without it.
        return "[object Object]";
    }
    return string_text(agent, object_kind_tag_string(agent, original));
}

// A property of the thrown object that counts only when it reads as a string.
std::optional<std::string> string_property(Agent& agent, Rooted<Value> const& object, std::string_view name)
{
    PropertyKey key = property_key_from_str(agent.heap, name);
    auto read = get(agent, *Object::try_from(object.get()), key);
    if (read.is_error() || !read->is_string()) {
        return std::nullopt;
    }
    return string_text(agent, *read);
}

// Notes the termination state and sets it back to running with a full budget.
TerminationState take_termination(Agent& agent)
{
    agent.step_budget = step_budget_refill;
    agent.second_step_word = step_budget_refill;
    TerminationState state = agent.termination;
    agent.termination = TerminationState::Running;
    return state;
}

std::optional<EntryResult> termination_result(TerminationState state)
{
    switch (state) {
    case TerminationState::Interrupted:
        return EntryResult::of_kind(EntryResult::Kind::Interrupted);
    case TerminationState::OutOfMemory:
        return EntryResult::of_kind(EntryResult::Kind::OutOfMemory);
    case TerminationState::Running:
        break;
    }
    return std::nullopt;
}

}

EntryResult error_value_to_text(Agent& agent, Thrown thrown)
{
    // A script that was ending answers with its termination, whatever it threw.
    if (auto result = termination_result(take_termination(agent))) {
        return *result;
    }
    Value value = thrown.value;
    std::string text;
    if (!value.is_object()) {
        text = value_text(agent, value);
    } else {
        RootScope scope(agent.scoped_roots);
        Rooted<Value> object(agent.scoped_roots, value);
        auto name = string_property(agent, object, "name");
        auto message = string_property(agent, object, "message");
        auto stack = string_property(agent, object, "stack");
        if (name || message) {
            std::string_view shown_name = name ? std::string_view(*name) : texts::default_error_name;
            std::string_view shown_message = message ? std::string_view(*message) : std::string_view();
            text = stack ? base::fill_text(texts::error_with_stack, shown_name, shown_message, *stack)
                         : base::fill_text(texts::error_without_stack, shown_name, shown_message);
        } else {
            text = value_text(agent, object.get());
        }
    }
    // A termination while converting wins over the text.
    if (auto result = termination_result(take_termination(agent))) {
        return *result;
    }
    if (agent.heap_limit && text.starts_with(texts::over_heap_limit_failure)) {
        return EntryResult::of_kind(EntryResult::Kind::OutOfMemory);
    }
    return EntryResult::of_kind(EntryResult::Kind::ScriptFailure, std::move(text));
}

EntryResult completion_to_entry_result(Agent& agent, JsResult<Value> completion)
{
    if (completion.is_error()) {
        return error_value_to_text(agent, completion.error());
    }
    Value value = *completion;
    if (value.tag() == ValueTag::String) {
        uint64_t length = string_byte_length(agent.heap, value);
        if (length > 4096) {
            Rooted<Value> rooted(agent.scoped_roots, value);
            auto check = agent.check_heap_allocation(length);
            if (check.is_error()) {
                return error_value_to_text(agent, check.error());
            }
            value = rooted.get();
        }
        return EntryResult::of_value(HostValue::of_text(std::string(string_bytes(agent.heap, value))));
    }
    if (value.tag() == ValueTag::SmallString) {
        return EntryResult::of_value(HostValue::of_text(std::string(string_bytes(agent.heap, value))));
    }
    if (value.is_number()) {
        return EntryResult::of_value(HostValue::of_number(number_value(agent.heap, value)));
    }
    return EntryResult::of_value(HostValue::other());
}

EntryResult syntax_error_text(std::optional<std::string_view> first_message)
{
    return EntryResult::of_kind(EntryResult::Kind::ScriptFailure,
        base::fill_text(texts::syntax_error, first_message ? *first_message : texts::invalid_script));
}

std::string panic_payload_to_text(EngineStop const& stop)
{
    return stop.text().empty() ? std::string(texts::engine_panicked) : stop.text();
}

Value host_raw_text_to_string(Agent& agent, std::string_view bytes)
{
    // OPTIMIZATION: well-formed UTF-8 is already the string's WTF-8.
    if (is_valid_utf8(bytes)) {
        return agent.heap.string_from_str(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + 8);
    // The high surrogate appended last when it is the text's last character, else 0.
    uint32_t pending_high = 0;
    for (size_t i = 0; i < bytes.size();) {
        Scan scan = scan_sequence(bytes, i, true);
        if (!scan.complete) {
            pending_high = 0;
            out.append(replacement_character);
            if (i + scan.valid_prefix >= bytes.size() && scan.valid_prefix > 0) {
                // An incomplete sequence at the very end.
                break;
            }
            i += std::max<uint32_t>(scan.valid_prefix, 1);
            continue;
        }
        bool surrogate = scan.valid_prefix == 3 && uint8_t(bytes[i]) == 0xED && uint8_t(bytes[i + 1]) >= 0xA0;
        if (!surrogate) {
            pending_high = 0;
            out.append(bytes.substr(i, scan.valid_prefix));
        } else {
            uint32_t unit = decode_three(bytes, i);
            if (unit >= 0xDC00 && pending_high != 0) {
                // A low surrogate right after a high one: the pair becomes its one character.
                out.resize(out.size() - 3);
                base::append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
                pending_high = 0;
            } else {
                out.append(bytes.substr(i, 3));
                pending_high = unit < 0xDC00 ? unit : 0;
            }
        }
        i += scan.valid_prefix;
    }
    return agent.heap.string_from_str(out);
}

std::string repair_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        Scan scan = scan_sequence(bytes, i, false);
        if (scan.complete) {
            out.append(bytes.substr(i, scan.valid_prefix));
            i += scan.valid_prefix;
        } else {
            out.append(replacement_character);
            i += 1;
        }
    }
    return out;
}

}
