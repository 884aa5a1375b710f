/*
 * Typed access, member lookup and mutation for a JSON value held in one variant. The typed
 * accessors go through `checked`, which ends the process on a kind mismatch, whereas `get` answers
 * a mismatch with a null pointer. Both `get` overloads share one linear search, and
 * `member_or_null` builds on it so that lookups can be chained through absent members. `set` and
 * `push` drop the old content when the value has another kind.
 */
#include "widget-sandbox/json/json_value.h"

#include "base/check.h"

namespace widget_sandbox::json {

JsonValue const& JsonValue::null_value()
{
    static JsonValue const null;
    return null;
}

template<typename T> T const* JsonValue::checked() const
{
    auto const* payload = std::get_if<T>(&m_storage);
    BASE_CHECK(payload);
    return payload;
}

template<typename T> T* JsonValue::checked()
{
    auto* payload = std::get_if<T>(&m_storage);
    BASE_CHECK(payload);
    return payload;
}

// The template bodies are visible only here, so the header's inline accessors link only against
// these instantiations. A new typed accessor needs its own line.
template bool const* JsonValue::checked<bool>() const;
template double const* JsonValue::checked<double>() const;
template std::string const* JsonValue::checked<std::string>() const;
template std::string* JsonValue::checked<std::string>();
template JsonValue::Array const* JsonValue::checked<JsonValue::Array>() const;
template JsonValue::Array* JsonValue::checked<JsonValue::Array>();
template JsonValue::Object const* JsonValue::checked<JsonValue::Object>() const;
template JsonValue::Object* JsonValue::checked<JsonValue::Object>();

JsonValue const* JsonValue::get(std::string_view key) const
{
    auto const* members = std::get_if<Object>(&m_storage);
    if (!members) {
        return nullptr;
    }
    for (auto const& member : *members) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

// `std::as_const` selects the const overload; without it this function would call itself forever.
JsonValue* JsonValue::get(std::string_view key) { return const_cast<JsonValue*>(std::as_const(*this).get(key)); }

JsonValue const& JsonValue::member_or_null(std::string_view key) const
{
    auto const* found = get(key);
    return found ? *found : null_value();
}

void JsonValue::set(std::string_view key, JsonValue value)
{
    if (!is_object()) {
        m_storage.emplace<Object>();
    }
    auto& members = std::get<Object>(m_storage);
    for (auto& member : members) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    // Growing the vector may move the members, so pointers from an earlier `get` do not survive an
    // append.
    members.push_back(JsonMember { std::string(key), std::move(value) });
}

void JsonValue::push(JsonValue value)
{
    if (!is_array()) {
        m_storage.emplace<Array>();
    }
    std::get<Array>(m_storage).push_back(std::move(value));
}

bool operator==(JsonValue const& a, JsonValue const& b) { return a.m_storage == b.m_storage; }

}
