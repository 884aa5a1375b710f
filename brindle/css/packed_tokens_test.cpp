#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/packed_tokens.h"
#include "brindle/css/token_arena.h"

namespace brindle::css {
namespace {

// Every field of every token, nested ones included.
std::string fields_of(std::span<CssToken const> tokens)
{
    std::string out;
    for (auto const& token : tokens) {
        out += std::to_string(token.kind) + '/' + std::to_string(token.number) + '/' + std::to_string(token.non_integer)
            + '/' + std::to_string(token.hash_is_id) + '[' + token.text.str() + "][" + token.source_text.str() + ']';
        if (token.has_children()) {
            out += '{' + fields_of(token.children) + '}';
        }
        out += ' ';
    }
    return out;
}

CssTokenList values_of(std::string_view text)
{
    auto tokens = CssTokenizer(preprocess_css_text(text)).run();
    consume_component_values(tokens);
    return tokens;
}

TEST(PackedTokens, give_back_every_field_of_every_token)
{
    std::string const long_text(300, 'x');
    std::string const cases[] = { "", "a", "red", "#fff #123 #-x", "1 -2.5 +3e2 4px 50% 1.0",
        "\"s\" 'q' url(a b) url(c)", "f(g(h(1, [2]), {3})) (a) [b] {c}", "a\\62 c \\1F600",
        "@kw <!-- --> ~= | ! , ; :", long_text, "\xFF\xFE\x80", "1e1000 -0 0.0", "\"unterminated\n x" };
    for (auto const& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        auto tokens = values_of(text);
        PackedTokens packed(tokens);
        EXPECT_EQ(packed.size(), tokens.size());
        EXPECT_EQ(fields_of(packed.unpack()), fields_of(tokens));
        // Copies and moves keep the tokens.
        auto copy = packed;
        auto moved = std::move(packed);
        EXPECT_EQ(fields_of(copy.unpack()), fields_of(tokens));
        EXPECT_EQ(fields_of(moved.unpack()), fields_of(tokens));
        // In a parse the bytes come from its kept arena, and outlive it.
        std::optional<PackedTokens> kept;
        {
            TokenArenaScope scope;
            kept.emplace(tokens);
        }
        EXPECT_EQ(fields_of(kept->unpack()), fields_of(tokens));
    }
}

TEST(PackedTokens, give_back_a_million_tokens_and_a_deep_nest)
{
    // A flat list of a million tokens.
    CssTokenList flat;
    for (int i = 0; i < 1000000; ++i) {
        auto& token = flat.emplace_back();
        token.kind = i % 2 ? kind_ident : kind_number;
        token.number = static_cast<float>(i);
        token.text = std::string_view("abc").substr(0, static_cast<std::size_t>(i % 4));
    }
    PackedTokens packed_flat(flat);
    auto flat_again = packed_flat.unpack();
    ASSERT_EQ(flat_again.size(), flat.size());
    EXPECT_EQ(flat_again[999999].number, 999999.0f);
    EXPECT_EQ(flat_again[999999].text.view(), "abc");
    // Blocks nested ten thousand deep: packing and unpacking walk them without recursion
    // (the records themselves are freed recursively, which bounds the depth here).
    CssTokenList nest;
    auto* level = &nest;
    for (int i = 0; i < 10000; ++i) {
        auto& token = level->emplace_back();
        token.kind = kind_paren_block;
        level = &token.children;
    }
    level->emplace_back().kind = kind_ident;
    PackedTokens packed_nest(nest);
    auto nest_again = packed_nest.unpack();
    // Compared level by level, as a recursive dump would not fit the stack under ASan.
    CssTokenList const* again = &nest_again;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(again->size(), 1u);
        ASSERT_EQ(again->front().kind, kind_paren_block);
        again = &again->front().children;
    }
    ASSERT_EQ(again->size(), 1u);
    EXPECT_EQ(again->front().kind, kind_ident);
}

}
}
