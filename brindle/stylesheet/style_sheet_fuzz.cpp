#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindle/string_id/string_id_table.h"
#include "brindle/stylesheet/style_sheet.h"

// Any bytes as a style sheet: the parser must absorb every malformation.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A fresh table per input, so that interned names do not pile up over a long run.
    auto table = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::css::DefaultDocumentContainer container;
    brindle::stylesheet::StyleSheetContext context { *table, container, std::nullopt,
        brindle::css::DocumentMode::NoQuirks, 800, 600, {} };
    brindle::stylesheet::CssStyleSheet sheet;
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    brindle::stylesheet::parse_style_sheet(
        sheet, bytes, "", context, nullptr, brindle::stylesheet::ImportsAllowed::Yes);
    for (auto const& selector : sheet.selectors) {
        if (!selector->style) {
            __builtin_trap();
        }
    }
    return 0;
}
