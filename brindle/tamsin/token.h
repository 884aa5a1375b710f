#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/tamsin/node_arena.h"
#include "brindle/tamsin/tag_id.h"

namespace brindle::tamsin {

// Where something starts in the input: line and column from 1 (tab stops of 8),
// byte offset from 0.
struct TextPosition {
    std::uint32_t line { 0 };
    std::uint32_t column { 0 };
    std::uint32_t offset { 0 };

    bool operator==(TextPosition const&) const = default;
};

// A range of input bytes. Spans index the caller's input, which outlives the parse
// output; nothing is copied.
struct SourceSpan {
    std::size_t start { 0 };
    std::size_t length { 0 };

    bool operator==(SourceSpan const&) const = default;
};

using OptionalSpan = std::optional<SourceSpan>;

enum class TokenType : std::uint32_t {
    Doctype = 0,
    StartTag = 1,
    EndTag = 2,
    Comment = 3,
    Whitespace = 4,
    Character = 5,
    Cdata = 6,
    Nul = 7,
    EndOfFile = 8,
    // OPTIMIZATION: a run of plain ASCII characters and whitespace in the text states,
    // each of which would otherwise be its own Character or Whitespace token; in the
    // data state it may also hold well-formed UTF-8 of allowed code points and the
    // commonest named references with their ";" (each one Character token). The
    // tokenizer makes one only when the tree builder has said it can take runs
    // (`Tokenizer::set_runs_allowed`), and the tree builder handles it exactly as the
    // tokens it stands for. Never counted under its own code.
    TextRun = 9,
};

inline constexpr std::uint32_t token_type_count = 9;

// Attribute namespaces: the tokenizer makes every attribute with `none`.
enum class AttributeNamespace : std::uint32_t { None = 0, XLink = 1, Xml = 2, Xmlns = 3 };

struct Attribute {
    // OPTIMIZATION: user-provided, so that a new entry of an array (`emplace_back()`)
    // only takes the initializers below instead of being zeroed whole first.
    Attribute() { }
    // An attribute with every field given, built in one step instead of being
    // initialized first and then assigned field by field.
    Attribute(std::string_view attribute_name, SourceSpan name_at, std::string_view attribute_value,
        SourceSpan value_at, TextPosition name_begin, TextPosition name_end, TextPosition value_begin,
        TextPosition value_end)
        : name(attribute_name)
        , name_span(name_at)
        , value(attribute_value)
        , value_span(value_at)
        , name_begin_pos(name_begin)
        , name_end_pos(name_end)
        , value_begin_pos(value_begin)
        , value_end_pos(value_end)
    {
    }

    AttributeNamespace ns { AttributeNamespace::None };
    std::string name; // ASCII letters lowered
    SourceSpan name_span;
    std::string value; // character references already replaced
    SourceSpan value_span;
    TextPosition name_begin_pos;
    TextPosition name_end_pos;
    TextPosition value_begin_pos;
    TextPosition value_end_pos;
};

// The attributes of a start tag or an element; in a parse, in the memory of its node
// array's arena, so that an element takes its tag's list whole.
using AttributeList = std::vector<Attribute, ArenaAllocator<Attribute>>;

struct DoctypeRecord {
    std::string name;
    std::string public_identifier;
    std::string system_identifier;
    bool force_quirks { false };
    bool public_id_present { false };
    bool system_id_present { false };
};

// One token. Only the fields of its type carry meaning; the tokenizer reuses one
// token's buffers from call to call, so characters cost no allocation.
struct Token {
    Token() = default;
    // A token whose attribute lists come from `arena` (the heap when it is null).
    explicit Token(NodeArena* arena)
        : attributes(ArenaAllocator<Attribute>(arena))
    {
    }

    OptionalSpan source_span;
    TokenType type { TokenType::EndOfFile };
    TextPosition position;

    // Start and end tags.
    TagId tag { tag_none };
    // Start tags only: in source order, no two with the same name.
    AttributeList attributes;
    bool self_closing { false };

    DoctypeRecord doctype;
    std::string comment;

    // Character-like types (-1 for end of file).
    std::int32_t code_point { -1 };

    // TextRun only: where its bytes start (they end where its span ends), and the
    // counts of its whitespace and other characters (code points, a reference one).
    std::size_t run_start { 0 };
    std::uint32_t run_whitespace { 0 };
    std::uint32_t run_characters { 0 };
    // TextRun only: whether the run holds references; then its characters are
    // `run_decoded`, else its bytes.
    bool run_has_references { false };
    std::string run_decoded;

    // Accessors that check the type; a wrong type is a broken invariant of the tree
    // builder and stops the process.
    Token& as_start_tag();
    Token const& as_start_tag() const;
    // The variant used where only a start tag can be current ("a token read as a start tag").
    Token& expect_start_tag();
    TagId end_tag_id() const;
    DoctypeRecord& as_doctype();

    bool is_tag(bool is_start, TagId id) const
    {
        return type == (is_start ? TokenType::StartTag : TokenType::EndTag) && tag == id;
    }
    bool is_start(TagId id) const { return is_tag(true, id); }
    bool is_end(TagId id) const { return is_tag(false, id); }
    bool is_character_like() const
    {
        return type >= TokenType::Whitespace && type <= TokenType::EndOfFile && type != TokenType::EndOfFile;
    }
    // TextRun only: its characters; `input` is the text the tokenizer read.
    std::string_view run_text(std::string_view input) const
    {
        if (run_has_references) {
            return run_decoded;
        }
        auto end = source_span ? source_span->start + source_span->length : run_start;
        return input.substr(run_start, end - run_start);
    }
    // True when a start tag has an attribute named `name` (ASCII case-insensitive).
    bool has_attribute(std::string_view name) const;
};

}
