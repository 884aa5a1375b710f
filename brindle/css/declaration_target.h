#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"

namespace brindle::css {

// Whether a value is known to pass `css_is_any_value`: the declaration reader finds out
// while it builds the value, which spares walking it once more.
enum class AnyValue { Unknown, Yes, No };

// Whether whitespace tokens were kept, at the top level of a list or inside its blocks
// and functions.
enum class Whitespace : std::uint8_t { Dropped, Kept };

// Where tokens read straight from a tokenizer came from: their bytes in the preprocessed
// text (from the first token on, comments included, up to where the reader stopped) and
// the number of blocks open around them. Tokenizing
// those bytes again with that many blocks open and the same whitespace handling gives
// the tokens back.
struct TokenSource {
    std::string_view text;
    std::int32_t open_blocks { 0 };
    Whitespace top_whitespace { Whitespace::Dropped };
    Whitespace nested_whitespace { Whitespace::Dropped };
};

// What a declaration block is parsed into: the property-value parser of a style. This
// layer reads the declarations (names lowercased, filtered and interned, whitespace
// gone); what a property's value means is the target's business.
class DeclarationTarget {
public:
    // The flag that the "-bn-anim" marker sets for the rest of its block; the block
    // restores it at its end.
    virtual std::uint8_t& skip_raw_copies() = 0;
    // One declaration, in order: `property` is its interned name, `value` (taken over) its
    // value tokens, `source` where they were read from when known (else null).
    // `filtering_container` is the container whose filter the declaration passed, null for
    // none.
    virtual void add_declaration(std::uint32_t property, CssTokenList&& value, std::string_view base_url,
        bool important, DocumentContainer* filtering_container, AnyValue any_value, TokenSource const* source)
        = 0;

    // OPTIMIZATION: style sheets repeat declarations word for word, so a target may take a
    // declaration again by how it is written, without its value being read.
    // `take_written` is offered each declaration read straight from a text, with its name
    // lowercased, the text from its value's first byte on and the blocks open around it;
    // it gives the number of bytes of the value it took (the reader goes on after them),
    // or 0 when the value is to be read. What it stores must equal what `add_declaration`
    // would store of the value those bytes are read into (`filtering_container` included).
    virtual std::size_t take_written(
        std::string_view name, std::string_view text, std::int32_t open_blocks, DocumentContainer* filtering_container)
    {
        (void)name;
        (void)text;
        (void)open_blocks;
        (void)filtering_container;
        return 0;
    }
    // Just before `add_declaration` of a value read straight from a text and ended there by
    // ";" or "}": its name and the value's bytes up to that stop (comments and whitespace
    // at its end included), as `take_written` would be offered them.
    virtual void note_written(std::string_view name, std::string_view value_text, std::int32_t open_blocks)
    {
        (void)name;
        (void)value_text;
        (void)open_blocks;
    }
    // OPTIMIZATION: style sheets repeat whole blocks word for word too. `take_written_block`
    // is offered each {}-block read straight from a text, before its contents are read: the
    // text from just after its "{" on, and the blocks open inside it. It gives the number of
    // bytes of contents it took (a "}" stands right after them and closes the block), or 0
    // when the contents are to be read; what it stores must equal what reading them would.
    virtual std::size_t take_written_block(
        std::string_view text, std::int32_t open_blocks, DocumentContainer* filtering_container)
    {
        (void)text;
        (void)open_blocks;
        (void)filtering_container;
        return 0;
    }
    // After the contents of a block offered to `take_written_block` were read, when `take_written`
    // took every declaration of them and a "}" closes them: their bytes from just after the
    // "{" up to that "}". (What else the contents held reached neither the target nor the
    // container.)
    virtual void note_written_block(std::string_view contents, std::int32_t open_blocks)
    {
        (void)contents;
        (void)open_blocks;
    }

protected:
    ~DeclarationTarget() = default;
};

}
