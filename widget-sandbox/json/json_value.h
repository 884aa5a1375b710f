#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace widget_sandbox::json {

class JsonValue;

// One member of a JSON object. Objects keep their members in insertion order and
// allow repeated keys, so they are a list of these rather than a map.
struct JsonMember;

// The JSON value of the widget side: plain owned data, no sharing, no locking.
// A value owns everything below it. Thread affinity: none (a value may move between
// threads; concurrent use of one value needs the caller's own lock).
class JsonValue {
public:
    // In this order of declaration.
    enum class Kind : uint8_t { Null, Boolean, Number, String, Array, Object };

    using Array = std::vector<JsonValue>;
    using Object = std::vector<JsonMember>;

    // The builders and setters are defined below the class, where `JsonMember` is
    // complete (a value's destructor needs it).

    // The null value.
    JsonValue() = default;

    static JsonValue boolean(bool value);
    // Any double, infinities and NaN included; the writer turns those into "null".
    static JsonValue number(double value);
    // `text` holds UTF-8 (or generalized UTF-8 when the reader kept lone surrogates).
    static JsonValue string(std::string text);
    static JsonValue array();
    static JsonValue array(Array elements);
    static JsonValue object();
    static JsonValue object(Object members);

    // The one shared, immutable null value.
    static JsonValue const& null_value();

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Boolean; }
    bool is_number() const { return kind() == Kind::Number; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Typed access; the caller guarantees the kind (checked, ends the process otherwise).
    bool as_bool() const { return *checked<bool>(); }
    double as_number() const { return *checked<double>(); }
    std::string const& as_string() const { return *checked<std::string>(); }
    std::string& as_string() { return *checked<std::string>(); }
    Array const& as_array() const { return *checked<Array>(); }
    Array& as_array() { return *checked<Array>(); }
    Object const& as_object() const { return *checked<Object>(); }
    Object& as_object() { return *checked<Object>(); }

    // The value of the first member whose key has the same bytes, or null when there
    // is none or this value is no object.
    JsonValue const* get(std::string_view key) const;
    JsonValue* get(std::string_view key);
    // As `get`, but the shared null value when the member is missing.
    JsonValue const& member_or_null(std::string_view key) const;

    // The setter family. A value that is no object first becomes an empty object. The
    // first member with the same key gets the new value in place (it keeps its
    // position); without one, the member is appended.
    void set(std::string_view key, JsonValue value);
    void set_bool(std::string_view key, bool value);
    void set_str(std::string_view key, std::string_view value);
    void set_f64(std::string_view key, double value);
    void set_i32(std::string_view key, int32_t value);
    void set_i64(std::string_view key, int64_t value);

    // Appends to an array; a value that is no array first becomes an empty array.
    void push(JsonValue value);

    // Structural equality (numbers compare as doubles, so NaN is unequal to itself).
    friend bool operator==(JsonValue const&, JsonValue const&);

private:
    using Storage = std::variant<std::monostate, bool, double, std::string, Array, Object>;

    explicit JsonValue(Storage storage);

    template<typename T> T const* checked() const;
    template<typename T> T* checked();

    Storage m_storage;
};

struct JsonMember {
    std::string key;
    JsonValue value;

    friend bool operator==(JsonMember const&, JsonMember const&) = default;
};

inline JsonValue JsonValue::boolean(bool value) { return JsonValue(Storage(std::in_place_index<1>, value)); }

inline JsonValue JsonValue::number(double value) { return JsonValue(Storage(std::in_place_index<2>, value)); }

inline JsonValue JsonValue::string(std::string text)
{
    return JsonValue(Storage(std::in_place_index<3>, std::move(text)));
}

inline JsonValue::JsonValue(Storage storage)
    : m_storage(std::move(storage))
{
}

inline JsonValue JsonValue::array() { return JsonValue(Storage(std::in_place_index<4>)); }

inline JsonValue JsonValue::object() { return JsonValue(Storage(std::in_place_index<5>)); }

inline JsonValue JsonValue::array(Array elements)
{
    return JsonValue(Storage(std::in_place_index<4>, std::move(elements)));
}

inline JsonValue JsonValue::object(Object members)
{
    return JsonValue(Storage(std::in_place_index<5>, std::move(members)));
}

inline void JsonValue::set_bool(std::string_view key, bool value) { set(key, boolean(value)); }

inline void JsonValue::set_str(std::string_view key, std::string_view value) { set(key, string(std::string(value))); }

inline void JsonValue::set_f64(std::string_view key, double value) { set(key, number(value)); }

inline void JsonValue::set_i32(std::string_view key, int32_t value) { set(key, number(static_cast<double>(value))); }

inline void JsonValue::set_i64(std::string_view key, int64_t value) { set(key, number(static_cast<double>(value))); }

}
