#include <algorithm>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

constexpr uint64_t max_output_bytes = 0x3FFFFFFF;

char const hex_digits[] = "0123456789abcdef";

// The JSON Serialization Record, with the output and the stack of open objects.
class Serializer {
public:
    // `replacer` is the replacer function, or empty.
    Serializer(Agent& agent, Value replacer)
        : m_agent(agent)
        , m_property_list(agent.scoped_roots)
        , m_replacer(agent.scoped_roots, replacer)
    {
    }

    Agent& m_agent;
    // The objects being serialized, each rooted by the level that serializes it.
    std::vector<Rooted<Value> const*> m_stack;
    RootedVector<PropertyKey> m_property_list;
    bool m_has_property_list { false };
    Rooted<Value> m_replacer;
    std::string m_gap;
    std::string m_indent;
    std::string m_out;

    // The output check after a piece was written: the length bound, then the heap limit at
    // each new 4 KiB block.
    JsResult<void> check_output(size_t before)
    {
        if (m_out.size() >= (uint64_t(1) << 30)) {
            return m_agent.throw_exception_with_message(ExceptionType::RangeError, json_texts::invalid_length);
        }
        if ((before ^ m_out.size()) >= 4096) {
            OZMIN_TRY_VOID(m_agent.take_step());
            OZMIN_TRY_VOID(m_agent.check_heap_allocation(m_out.size()));
        }
        return {};
    }

    JsResult<void> quote(Value string)
    {
        size_t before = m_out.size();
        Value local = string;
        std::string_view text = string_bytes(m_agent.heap, local);
        if (before + 6 * text.size() + 2 > max_output_bytes) {
            // The exact size decides before anything is written.
            uint64_t size = 2;
            for (size_t i = 0; i < text.size(); ++i) {
                uint8_t c = uint8_t(text[i]);
                size += c == '"' || c == '\\' || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 ? 2
                    : c < 0x20                                                                     ? 6
                                                                                                   : 1;
                if (c == 0xED && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0xA0) {
                    size += 3;
                    i += 2;
                }
            }
            if (before + size >= (uint64_t(1) << 30)) {
                return m_agent.throw_exception_with_message(ExceptionType::RangeError, json_texts::invalid_length);
            }
            OZMIN_TRY_VOID(m_agent.check_heap_allocation(before + size));
        }
        json_quote(m_out, text);
        return check_output(before);
    }

    // ECMA-262 SerializeJSONProperty ( state, key, holder ): false when the value does not
    // serialize (nothing is written then).
    JsResult<bool> serialize_property(PropertyKey key, Value holder)
    {
        RootScope scope(m_agent.scoped_roots);
        Rooted<PropertyKey> rooted_key(m_agent.scoped_roots, key);
        Rooted<Value> rooted_holder(m_agent.scoped_roots, holder);
        Value value = OZMIN_TRY(get(m_agent, *Object::try_from(holder), key));
        Rooted<Value> rooted_value(m_agent.scoped_roots, value);
        if (value.is_object() || value.is_bigint()) {
            Value to_json = OZMIN_TRY(get_v(m_agent, value, property_key_from_str(m_agent.heap, "toJSON")));
            if (is_callable(m_agent.heap, to_json)) {
                Value call_arguments[1] = { property_key_to_value(m_agent.heap, rooted_key.get()) };
                value = OZMIN_TRY(call(m_agent, to_json, rooted_value.get(), ArgumentsList(call_arguments, 1)));
                rooted_value.set(value);
            }
        }
        if (!m_replacer.get().is_empty()) {
            Value call_arguments[2] = { property_key_to_value(m_agent.heap, rooted_key.get()), rooted_value.get() };
            value = OZMIN_TRY(call(m_agent, m_replacer.get(), rooted_holder.get(), ArgumentsList(call_arguments, 2)));
            rooted_value.set(value);
        }
        value = rooted_value.get();
        if (value.tag() == ValueTag::PrimitiveObject) {
            Value held = m_agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(value.index())].value;
            if (held.is_number()) {
                value = OZMIN_TRY(to_number(m_agent, value));
            } else if (held.is_string()) {
                value = OZMIN_TRY(to_string(m_agent, value));
            } else if (held.is_boolean() || held.is_bigint()) {
                value = held;
            }
            rooted_value.set(value);
        }
        size_t before = m_out.size();
        if (value.is_null()) {
            m_out.append("null");
        } else if (value.is_boolean()) {
            m_out.append(value.boolean_value() ? "true" : "false");
        } else if (value.is_string()) {
            OZMIN_TRY_VOID(quote(value));
            return true;
        } else if (value.is_number()) {
            double d = number_value(m_agent.heap, value);
            if (std::isfinite(d)) {
                Value text = number_to_string(m_agent.heap, value);
                m_out.append(string_bytes(m_agent.heap, text));
            } else {
                m_out.append("null");
            }
        } else if (value.is_bigint()) {
            return m_agent.throw_exception_with_message(ExceptionType::TypeError, json_texts::bigint);
        } else if (value.is_object() && !is_callable(m_agent.heap, value)) {
            bool array = OZMIN_TRY(is_array(m_agent, value));
            if (array) {
                OZMIN_TRY_VOID(serialize_array(rooted_value));
            } else {
                OZMIN_TRY_VOID(serialize_object(rooted_value));
            }
            return true;
        } else {
            return false;
        }
        OZMIN_TRY_VOID(check_output(before));
        return true;
    }

    JsResult<void> enter(Rooted<Value> const& value)
    {
        if (m_agent.native_stack_exceeded()) {
            return m_agent.throw_stack_overflow();
        }
        for (Rooted<Value> const* open : m_stack) {
            if (open->get().bits() == value.get().bits()) {
                return m_agent.throw_exception_with_message(ExceptionType::TypeError, json_texts::cyclical);
            }
        }
        m_stack.push_back(&value);
        return {};
    }

    void open_line()
    {
        if (!m_gap.empty()) {
            m_out.push_back('\n');
            m_out.append(m_indent);
        }
    }

    JsResult<void> serialize_object(Rooted<Value> const& value)
    {
        OZMIN_TRY_VOID(enter(value));
        std::string stepback = m_indent;
        m_indent += m_gap;
        RootedVector<PropertyKey> keys(m_agent.scoped_roots);
        if (m_has_property_list) {
            for (PropertyKey key : m_property_list.elements()) {
                keys.push_back(key);
            }
        } else {
            Object object = *Object::try_from(value.get());
            auto own = OZMIN_TRY(object.internal_own_property_keys(m_agent));
            for (PropertyKey key : own) {
                if (key.tag() != uint8_t(ValueTag::Symbol)) {
                    keys.push_back(key);
                }
            }
        }
        m_out.push_back('{');
        bool any = false;
        for (size_t i = 0; i < keys.elements().size(); ++i) {
            PropertyKey key = keys.elements()[i];
            Object object = *Object::try_from(m_stack.back()->get());
            if (!m_has_property_list) {
                // EnumerableOwnProperties: only enumerable properties that still exist.
                auto descriptor = OZMIN_TRY(object.internal_get_own_property(m_agent, key));
                if (!descriptor || descriptor->enumerable != 1) {
                    continue;
                }
                key = keys.elements()[i];
                object = *Object::try_from(m_stack.back()->get());
            }
            size_t mark = m_out.size();
            if (any) {
                m_out.push_back(',');
            }
            open_line();
            OZMIN_TRY_VOID(quote(property_key_to_value(m_agent.heap, key)));
            m_out.push_back(':');
            if (!m_gap.empty()) {
                m_out.push_back(' ');
            }
            bool written = OZMIN_TRY(serialize_property(keys.elements()[i], m_stack.back()->get()));
            if (!written) {
                m_out.resize(mark);
                continue;
            }
            any = true;
        }
        m_indent = stepback;
        if (any) {
            open_line();
        }
        m_out.push_back('}');
        m_stack.pop_back();
        return {};
    }

    JsResult<void> serialize_array(Rooted<Value> const& value)
    {
        OZMIN_TRY_VOID(enter(value));
        std::string stepback = m_indent;
        m_indent += m_gap;
        Value length_value
            = OZMIN_TRY(get(m_agent, *Object::try_from(value.get()), property_key_from_str(m_agent.heap, "length")));
        int64_t n = OZMIN_TRY(to_integer_or_infinity(m_agent, length_value));
        uint64_t length = n < 0 ? 0 : std::min<uint64_t>(uint64_t(n), 9007199254740991);
        m_out.push_back('[');
        for (uint64_t i = 0; i < length; ++i) {
            if (i > 0) {
                m_out.push_back(',');
            }
            open_line();
            bool written = OZMIN_TRY(serialize_property(PropertyKey::integer(int64_t(i)), m_stack.back()->get()));
            if (!written) {
                m_out.append("null");
            }
            if ((i & 0xFFF) == 0xFFF) {
                OZMIN_TRY_VOID(m_agent.take_step());
            }
        }
        m_indent = stepback;
        if (length > 0) {
            open_line();
        }
        m_out.push_back(']');
        m_stack.pop_back();
        return {};
    }
};

}

void json_quote(std::string& out, std::string_view text)
{
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = uint8_t(text[i]);
        char const* escape = nullptr;
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case 0x08:
            escape = "\\b";
            break;
        case 0x09:
            escape = "\\t";
            break;
        case 0x0A:
            escape = "\\n";
            break;
        case 0x0C:
            escape = "\\f";
            break;
        case 0x0D:
            escape = "\\r";
            break;
        default:
            break;
        }
        bool lone = c == 0xED && i + 2 < text.size() && uint8_t(text[i + 1]) >= 0xA0;
        if (escape == nullptr && c >= 0x20 && !lone) {
            continue;
        }
        out.append(text.substr(run, i - run));
        if (escape != nullptr) {
            out.append(escape);
            run = i + 1;
        } else if (lone) {
            uint32_t unit = wtf8_decode_at(text, i);
            out.append("\\u");
            out.push_back(hex_digits[(unit >> 12) & 0xF]);
            out.push_back(hex_digits[(unit >> 8) & 0xF]);
            out.push_back(hex_digits[(unit >> 4) & 0xF]);
            out.push_back(hex_digits[unit & 0xF]);
            i += 2;
            run = i + 1;
        } else {
            out.append("\\u00");
            out.push_back(hex_digits[c >> 4]);
            out.push_back(hex_digits[c & 0xF]);
            run = i + 1;
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

JsResult<Value> json_stringify(Agent& agent, Value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> value(agent.scoped_roots, arguments.get(0));
    Rooted<Value> space(agent.scoped_roots, arguments.get(2));
    Value replacer = arguments.get(1);
    bool functional = is_callable(agent.heap, replacer);
    Serializer serializer(agent, functional ? replacer : Value());
    if (!functional && replacer.is_object()) {
        bool array = OZMIN_TRY(is_array(agent, replacer));
        if (array) {
            serializer.m_has_property_list = true;
            Rooted<Value> rooted_replacer(agent.scoped_roots, replacer);
            Value length_value
                = OZMIN_TRY(get(agent, *Object::try_from(replacer), property_key_from_str(agent.heap, "length")));
            int64_t n = OZMIN_TRY(to_integer_or_infinity(agent, length_value));
            uint64_t length = n < 0 ? 0 : uint64_t(n);
            for (uint64_t k = 0; k < length; ++k) {
                OZMIN_TRY_VOID(agent.take_step());
                Value v
                    = OZMIN_TRY(get(agent, *Object::try_from(rooted_replacer.get()), PropertyKey::integer(int64_t(k))));
                std::optional<Value> item;
                if (v.is_string()) {
                    item = v;
                } else if (v.is_number()) {
                    item = number_to_string(agent.heap, v);
                } else if (v.tag() == ValueTag::PrimitiveObject) {
                    Value held = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(v.index())].value;
                    if (held.is_string() || held.is_number()) {
                        item = OZMIN_TRY(to_string(agent, v));
                    }
                }
                if (!item) {
                    continue;
                }
                PropertyKey key = property_key_from_value(agent.heap, *item);
                bool seen = false;
                for (PropertyKey existing : serializer.m_property_list.elements()) {
                    seen = seen || existing == key;
                }
                if (!seen) {
                    serializer.m_property_list.push_back(key);
                }
            }
        }
    }
    Value gap_value = space.get();
    if (gap_value.tag() == ValueTag::PrimitiveObject) {
        Value held = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(gap_value.index())].value;
        if (held.is_number()) {
            gap_value = OZMIN_TRY(to_number(agent, gap_value));
        } else if (held.is_string()) {
            gap_value = OZMIN_TRY(to_string(agent, gap_value));
        }
    }
    if (gap_value.is_number()) {
        int64_t n = OZMIN_TRY(to_integer_or_infinity(agent, gap_value));
        serializer.m_gap.assign(size_t(std::clamp<int64_t>(n, 0, 10)), ' ');
    } else if (gap_value.is_string()) {
        // The first ten UTF-16 code units, unchanged.
        Value local = gap_value;
        std::string_view text = string_bytes(agent.heap, local);
        Wtf8Position cut = wtf8_position_of(text, 10);
        serializer.m_gap.assign(text.substr(0, cut.byte));
        if (cut.split) {
            uint32_t cp = wtf8_decode_at(text, cut.byte);
            wtf8_append_code_point(serializer.m_gap, 0xD800 | ((cp - 0x10000) >> 10));
        }
    }
    Value prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
    Rooted<OrdinaryObjectIndex> wrapper(agent.scoped_roots, ordinary_object_create_empty(agent.heap, prototype));
    (void)ordinary_create_data_property(
        agent, wrapper.get(), PropertyKey::from_string_value(Value::empty_string()), value.get());
    bool written = OZMIN_TRY(serializer.serialize_property(
        PropertyKey::from_string_value(Value::empty_string()), Value::heap(ValueTag::Object, wrapper.get().value())));
    if (!written) {
        return Value::undefined();
    }
    return serializer.m_out.size() <= 7 ? Value::small_string(serializer.m_out)
                                        : agent.heap.string_from_str(serializer.m_out);
}

namespace {

// clang-format off
constexpr NamedBehaviour behaviours[] = {
    { "JSON", "parse", json_parse },
    { "JSON", "stringify", json_stringify },
};
// clang-format on

}

std::span<NamedBehaviour const> json_behaviours() { return behaviours; }

}
