// The typed parse of a style sheet: the 256 KiB widget sheet through `parse_style_sheet`,
// which types every declaration by its property's parser, beside a floor measured in the
// same run: the same rules and selectors read from the same text with each declaration
// kept as its packed tokens, and nothing typed (what the sheet parse once did).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/css_sheets.h"
#include "brindle/css/component_values.h"
#include "brindle/css/css_rule.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/interned_names.h"
#include "brindle/css/packed_tokens.h"
#include "brindle/css/selector.h"
#include "brindle/css/selector_parser.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/style/style.h"
#include "brindle/stylesheet/style_sheet.h"

namespace {

using namespace brindle;

// Both benchmarks parse this one string, so their figures rest on identical bytes. It is built on
// the first call and kept for the rest of the process; the size asked for is 256 << 10, which is
// 262,144 bytes.
std::string const& sheet_text()
{
    static std::string const text = bench::css::widget_style_sheet_text(std::size_t { 256 } << 10);
    return text;
}

// The floor's reading of a block: every declaration whose value is well-formed CSS, packed.
class PackedDeclarations final : public css::DeclarationTarget {
public:
    struct Declared {
        std::uint32_t property;
        css::PackedTokens value;
        bool important;
    };
    std::uint8_t& skip_raw_copies() override { return m_skip; }
    // The value arrives as an rvalue reference, but the parameter is still the caller's own list.
    // It is packed into a compact copy and then emptied here, whether or not the declaration was
    // kept.
    void add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view, bool important,
        css::DocumentContainer*, css::AnyValue any_value, css::TokenSource const* source) override
    {
        // Unknown means that the caller has not settled whether the value is well-formed, so the
        // tokens are checked here. With Yes or No that verdict is taken as it stands and the
        // tokens are not walked again.
        bool usable
            = any_value == css::AnyValue::Unknown ? css::css_is_any_value(value) : any_value == css::AnyValue::Yes;
        if (usable) {
            // With a source, the packed form is made from the source and the token count; without
            // one, it is made from the list itself. Either way this has to come before the clear
            // below, which would make the count 0.
            declared.push_back(Declared { property,
                source ? css::PackedTokens::from_source(*source, value.size()) : css::PackedTokens(value), important });
        }
        value.clear();
    }

    std::vector<Declared> declared;

private:
    std::uint8_t m_skip { 0 };
};

// The floor: the rules of a cursor read as `parse_style_sheet` reads them (selectors
// parsed, preludes and declarations packed), "@media" and "@supports" blocks entered
// without their conditions, every other at-rule skipped.
struct FloorParse {
    FloorParse(string_id::DocumentNames& table, css::DocumentContainer& container)
        : table(table)
        , container(container)
    {
    }

    string_id::DocumentNames& table;
    css::DocumentContainer& container;
    css::InternedNames names { table };
    css::SelectorParseContext selector_context;
    // The initialiser uses `table`, `selector_context` and the address of `names`. Members are
    // initialised in the order of their declaration, so those three must stay above this one.
    css::SelectorParser selector_parser { table, css::DocumentMode::NoQuirks, selector_context, &names };
    PackedDeclarations declarations;
    std::vector<css::PackedTokens> preludes;
    std::size_t selectors { 0 };

    // Reads rule heads until none is left before the end or the cursor's fence. For a nested block
    // this is called again by `block`, so inner and outer rules add to the same preludes,
    // declarations and selector count.
    void rules(css::CssTokenCursor& cursor, css::TopLevel top_level)
    {
        // Tells whether the head just read is followed by a block that has not been consumed.
        // Whoever handles the rule must then consume that block, or the next head would be read
        // from inside it.
        bool block_pending = false;
        while (auto next = css::consume_next_rule_head(cursor, top_level, block_pending)) {
            auto& rule = *next;
            if (!rule.is_at_rule) {
                style_rule(rule, cursor, block_pending);
                continue;
            }
            // At-rule names match without regard to case, so "@MEDIA" is entered just as "@media"
            // is.
            auto name = css::ascii_lowercase(rule.name);
            if (block_pending && (name == "media" || name == "supports")) {
                block(cursor);
            } else if (block_pending) {
                // Steps over the opening brace, then reads up to the matching close and drops the
                // result.
                cursor.skip();
                (void)css::consume_simple_block(cursor, css::delim_open_brace);
            }
            block_pending = false;
        }
    }

    void style_rule(css::CssRule& rule, css::CssTokenCursor& cursor, bool block_pending)
    {
        // Cleared in place, because the selector parser was constructed with this very object;
        // nothing gathered for one rule's selectors carries over to the next.
        selector_context = {};
        auto list = css::parse_selector_list(rule.prelude, css::SelectorListMode::StyleRule, selector_parser);
        // A rule without a usable selector, or without a block, leaves no prelude and no
        // declarations behind. Its pending block is still consumed, so that reading resumes after
        // it.
        if (list.selectors.empty() || !block_pending) {
            if (block_pending) {
                cursor.skip();
                (void)css::consume_simple_block(cursor, css::delim_open_brace);
            }
            return;
        }
        // The prelude is packed while the rule still owns its tokens; the move below takes them
        // away.
        preludes.push_back(rule.prelude_source
                ? css::PackedTokens::from_source(*rule.prelude_source, rule.prelude.size())
                : css::PackedTokens(rule.prelude));
        {
            // Moving the list into a local of this small scope destroys its tokens here, before
            // the declarations are parsed, instead of keeping them until the caller's rule goes
            // away.
            auto dropped = std::move(rule.prelude);
        }
        // The brace is not skipped first, unlike in the other paths: this call takes the cursor
        // with the block still ahead and hands its declarations to `declarations`.
        css::parse_declaration_block_at(declarations, names, cursor, "", &container);
        for (auto* node : list.selectors) {
            node->compute_specificity();
            ++selectors;
        }
    }

    // Expects the cursor at the opening brace. The fence is set to the new depth, so that the
    // nested `rules` call ends with this block. For "@supports" inside "@media", depth and fence
    // go from 1 to 2 and come back to 1 afterwards.
    void block(css::CssTokenCursor& cursor)
    {
        cursor.skip();
        ++cursor.open_blocks;
        auto outer_fence = cursor.fence();
        cursor.set_fence(cursor.open_blocks);
        rules(cursor, css::TopLevel::No);
        cursor.set_fence(outer_fence);
        // The outer fence is already back, so this test looks past the inner block's end. The
        // closing brace is skipped if there is one; a block that the text ends without closing
        // leaves nothing to skip. The depth drops only after that, so the brace still counts as
        // part of the block.
        auto* tokenizer = cursor.direct_tokenizer();
        if ((tokenizer && tokenizer->next_byte() == '}') || !cursor.at_end()) {
            cursor.skip();
        }
        --cursor.open_blocks;
    }
};

// The floor: the sheet's rules with their declarations kept as tokens.
void bench_style_sheet_tokens_only(benchmark::State& state)
{
    // The table of built-in names is made once, outside the timing, while the document's names
    // start anew in each iteration.
    auto table = string_id::StringIdTable::with_builtin_names();
    css::DefaultDocumentContainer container;
    std::size_t selectors = 0;
    for (auto _ : state) {
        string_id::DocumentNames names(*table);
        // Declared before the parse, the tokenizer and the cursor, and so destroyed after them:
        // the arena scope is still open while they are torn down.
        css::TokenArenaScope arena;
        FloorParse parse(names, container);
        css::CssTokenizer tokenizer(css::preprocess_css_text(sheet_text()));
        css::CssTokenCursor cursor(tokenizer);
        parse.rules(cursor, css::TopLevel::Yes);
        selectors += parse.selectors;
        benchmark::DoNotOptimize(parse.declarations.declared.data());
    }
    benchmark::DoNotOptimize(selectors);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet_text().size()));
}
BENCHMARK(bench_style_sheet_tokens_only);

// The sheet's parse, every rule typed.
void bench_style_sheet_typed(benchmark::State& state)
{
    auto table = string_id::StringIdTable::with_builtin_names();
    css::DefaultDocumentContainer container;
    std::size_t stored = 0;
    for (auto _ : state) {
        string_id::DocumentNames names(*table);
        stylesheet::CssStyleSheet sheet;
        stylesheet::StyleSheetContext context { names, container, std::nullopt, css::DocumentMode::NoQuirks, 390, 844,
            {} };
        stylesheet::parse_style_sheet(
            sheet, std::string_view(sheet_text()), "", context, nullptr, stylesheet::ImportsAllowed::Yes);
        // Reads one result of the typed parse, the property count of the last selector's style, so
        // that the work is used. The test for an empty list is needed because `back()` on an empty
        // vector is undefined.
        stored += sheet.selectors.empty() ? 0 : sheet.selectors.back()->style->style.properties.size();
        benchmark::DoNotOptimize(sheet.selectors.data());
    }
    benchmark::DoNotOptimize(stored);
    // Same formula as in the floor, so the two throughputs can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet_text().size()));
}
BENCHMARK(bench_style_sheet_typed);

}

BENCHMARK_MAIN();
