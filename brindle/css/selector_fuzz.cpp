#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/interned_names.h"
#include "brindle/css/selector.h"
#include "brindle/css/selector_parser.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"

namespace {

using namespace brindle;
using namespace brindle::css;

std::string dump_list(std::span<Selector* const> list, string_id::DocumentNames& table);

// Every field of a chain, names as ids and texts, specificity included.
std::string dump(Selector const& rightmost, string_id::DocumentNames& table)
{
    std::string out;
    auto name = [&](std::uint32_t id) { return std::to_string(id) + '=' + *table.name_of(id); };
    for (auto const* node = &rightmost; node; node = node->left) {
        auto const& s = node->specificity;
        out += '<' + name(node->compound.namespace_id) + '|' + name(node->compound.tag) + ' '
            + std::to_string(s.leading) + ',' + std::to_string(s.ids) + ',' + std::to_string(s.classes) + ','
            + std::to_string(s.types) + " c" + std::to_string(static_cast<int>(node->combinator));
        for (auto const& c : node->compound.conditions) {
            out += " {" + std::to_string(static_cast<int>(c.kind)) + ' ' + name(c.name) + ' ' + name(c.namespace_id())
                + ' ' + std::to_string(static_cast<int>(c.op)) + ' ' + std::to_string(c.case_insensitive) + " '"
                + std::string(c.value()) + "' " + std::to_string(c.a()) + ' ' + std::to_string(c.b()) + " ["
                + dump_list(c.arguments(), table) + "]}";
        }
        out += '>';
    }
    return out;
}

std::string dump_list(std::span<Selector* const> list, string_id::DocumentNames& table)
{
    std::string out;
    for (auto const* selector : list) {
        out += dump(*selector, table) + ';';
    }
    return out;
}

std::string parse_and_dump(std::span<CssToken const> tokens, SelectorListMode mode, DocumentMode quirks,
    bool short_paths, string_id::DocumentNames& table)
{
    // As in a style-sheet parse: records from an arena, names through the parse's ids.
    TokenArenaScope arena;
    InternedNames names(table);
    SelectorParseContext context;
    SelectorParser parser { table, quirks, context, &names };
    parser.short_paths_for_testing = short_paths;
    auto list = parse_selector_list(tokens, mode, parser);
    for (auto& selector : list.selectors) {
        selector->compute_specificity();
    }
    if (context.depth != 0) {
        __builtin_trap();
    }
    return dump_list(list.selectors, table) + '#' + std::to_string(context.compounds);
}

}

// Any bytes as a selector list: the parser must absorb every malformation, and its short
// paths must give what its general steps give.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A fresh table once the names interned over a long run pile up.
    static auto table = string_id::StringIdTable::with_builtin_names();
    constexpr std::uint32_t max_names = 20000;
    if (table->size() > max_names) {
        table = string_id::StringIdTable::with_builtin_names();
    }
    // The tokenizer reads decoded text: every byte of 0x80 and above stands for the code
    // point of its value.
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        auto byte = data[i];
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    auto tokens = CssTokenizer(preprocess_css_text(text)).run();
    consume_component_values(tokens);
    SelectorListMode const modes[]
        = { SelectorListMode::StyleRule, SelectorListMode::Not, SelectorListMode::ForgivingNoPseudoElements };
    for (auto mode : modes) {
        for (auto quirks : { DocumentMode::NoQuirks, DocumentMode::Quirks }) {
            string_id::DocumentNames names(*table);
            auto fast = parse_and_dump(tokens, mode, quirks, true, names);
            auto general = parse_and_dump(tokens, mode, quirks, false, names);
            if (fast != general) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
