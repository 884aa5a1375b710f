#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/string_id/document_names.h"
#include "brindle/stylesheet/style_sheet.h"

namespace {

using namespace brindle;

// Every field of the tokens, nested ones included.
std::string fields_of(std::span<css::CssToken const> tokens)
{
    std::string out;
    for (auto const& token : tokens) {
        out += std::to_string(token.kind) + '/' + std::to_string(token.number) + '/' + std::to_string(token.non_integer)
            + std::to_string(token.hash_is_id) + '[' + token.text.str() + "][" + token.source_text.str() + ']';
        if (token.has_children()) {
            out += '{' + fields_of(token.children) + '}';
        }
        out += ' ';
    }
    return out;
}

// The tag of a typed value, with its tokens or its text where it holds them.
std::string value_fields(style::PropertyValue const& value)
{
    std::string out = std::to_string(static_cast<int>(value.tag()));
    if (auto const* tokens = value.get_if<css::CssTokenList>()) {
        out += '(' + fields_of(*tokens) + ')';
    } else if (auto const* text = value.get_if<std::string>()) {
        out += '[' + *text + ']';
    } else if (auto const* word = value.get_if<style::PropertyValue::Enum>()) {
        out += '=' + std::to_string(word->value);
    }
    return out;
}

// Whether a dump holds each rule's hash of its declarations as written (the same for one
// road whether declarations are remembered or not; not across roads).
enum class WithHash { No, Yes };

// Every selector with its binding and its rule's declarations, names as texts.
std::string dump(stylesheet::CssStyleSheet const& sheet, string_id::DocumentNames& table, WithHash with_hash)
{
    std::string out;
    for (auto const& selector : sheet.selectors) {
        if (!selector->style) {
            __builtin_trap();
        }
        if (with_hash == WithHash::Yes) {
            out += std::to_string(selector->style->written_hash) + ' ';
        }
        out += *table.name_of(selector->compound.tag);
        out += ' ' + std::to_string(selector->order) + ' ' + std::to_string(selector->in_layer) + ' '
            + std::to_string(selector->style->media ? selector->style->media->lists.size() : 0) + ' '
            + fields_of(selector->style->prelude.unpack()) + " {";
        for (auto const& [property, declared] : selector->style->style.properties) {
            out += *table.name_of(property);
            out += declared.important ? "!:" : ":";
            out += std::to_string(declared.order) + '/' + std::to_string(declared.has_var) + '/'
                + value_fields(declared.value);
            out += ';';
        }
        out += "}\n";
    }
    return out;
}

std::string parse_and_dump(stylesheet::StyleSheetInput input, WithHash with_hash,
    style::RememberWritten remember = style::RememberWritten::Yes)
{
    // A fresh table once the names interned over a long run pile up (building one per
    // input would cost more than the parse).
    static auto table = string_id::StringIdTable::with_builtin_names();
    constexpr std::uint32_t max_names = 20000;
    if (table->size() > max_names) {
        table = string_id::StringIdTable::with_builtin_names();
    }
    css::DefaultDocumentContainer container;
    string_id::DocumentNames names(*table);
    stylesheet::StyleSheetContext context { names, container, std::nullopt, css::DocumentMode::NoQuirks, 800, 600, {},
        remember };
    stylesheet::CssStyleSheet sheet;
    stylesheet::parse_style_sheet(sheet, input, "", context, nullptr, stylesheet::ImportsAllowed::Yes);
    if (sheet.layer_depth != 0) {
        __builtin_trap();
    }
    return dump(sheet, names, with_hash);
}

}

// Any bytes as a style sheet: the parser must absorb every malformation. Rules read
// straight from the tokenizer must come out as they do from component values built first,
// and declarations taken again as remembered as they do when read anew.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    auto from_bytes = parse_and_dump(bytes, WithHash::No);
    auto tokens = css::CssTokenizer(css::preprocess_css_text(stylesheet::decode_style_sheet_bytes(bytes))).run();
    css::consume_component_values(tokens);
    auto from_values = parse_and_dump(std::span<css::CssToken const>(tokens), WithHash::No);
    if (from_bytes != from_values) {
        __builtin_trap();
    }
    if (parse_and_dump(bytes, WithHash::Yes) != parse_and_dump(bytes, WithHash::Yes, style::RememberWritten::No)) {
        __builtin_trap();
    }
    return 0;
}
