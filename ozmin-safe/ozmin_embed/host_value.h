#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace ozmin::vm::embedding {

// A value handed to the embedder: `Other` stands for every value that is neither a string nor
// a number (undefined, null, booleans, symbols, big integers, objects).
struct HostValue {
    enum class Kind : uint8_t { Other, Text, Number };
    Kind kind { Kind::Other };
    // The string's stored bytes (UTF-8, or WTF-8 with lone surrogates) for `Text`.
    std::string text;
    double number { 0 };

    static HostValue other() { return {}; }
    static HostValue of_text(std::string bytes) { return { Kind::Text, std::move(bytes), 0 }; }
    static HostValue of_number(double x) { return { Kind::Number, {}, x }; }
    bool operator==(HostValue const&) const = default;
};

// The embedder's answer to a host-function call.
struct HostResult {
    enum class Kind : uint8_t {
        Undefined = 0,
        Null = 1,
        Text = 2, // UTF-8 text.
        RawText = 3, // Bytes that may be WTF-8 or invalid UTF-8; repaired on the way in.
        Number = 4,
        Bytes = 5, // Becomes a new ArrayBuffer holding a copy.
        Error = 6, // Thrown into the script as a RangeError with this message.
    };
    Kind kind { Kind::Undefined };
    std::string bytes;
    double number { 0 };
};

// The outcome of one entry into an engine.
struct EntryResult {
    enum class Kind : uint8_t {
        Value, // `value` holds the result.
        ScriptFailure, // `text`: a thrown value or a syntax error as one line of text.
        Interrupted,
        OutOfMemory,
        NotAFunction, // `text`: the name that did not name a function.
        BrokenEngine, // `text`: the text that broke the engine.
        Refused, // `text`: the embedding layer's own failure message.
    };
    Kind kind { Kind::Value };
    HostValue value;
    std::string text;

    static EntryResult of_value(HostValue value) { return { Kind::Value, std::move(value), {} }; }
    static EntryResult of_kind(Kind kind, std::string text = {}) { return { kind, {}, std::move(text) }; }
    bool operator==(EntryResult const&) const = default;
};

}
