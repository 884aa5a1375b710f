#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/document/document_dump.h"
#include "brindle/patch/detached_records.h"
#include "brindle/patch/patch_entry.h"
#include "brindle/patch/testing/tree_check.h"

using namespace brindle;

namespace {

constexpr std::string_view master_sheet
    = "html, body, div, p, li { display: block } head, style { display: none } .on { color: red }";

}

// Up to eight HTML texts separated by NUL bytes: a document is built from the first and
// brought to each later one by the patch entry (built anew when it refuses). After every
// text the tree is whole, and an accepted text leaves the element tree a fresh build of
// that text would make; the records it cut off are recycled for the next text to take.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    std::vector<std::string_view> texts;
    while (texts.size() < 8) {
        auto cut = input.find('\0');
        texts.push_back(input.substr(0, cut));
        if (texts.back().size() > 4096) {
            return 0;
        }
        if (cut == std::string_view::npos) {
            break;
        }
        input.remove_prefix(cut + 1);
    }
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    auto document = document::Document::from_html(texts.front(), master_sheet, context);
    for (std::size_t i = 1; i < texts.size(); ++i) {
        std::uint8_t changed = 0;
        bool const taken = patch::patch_from_html(*document, context, texts[i], changed);
        patch::testing::check_tree(*document);
        patch::recycle_detached_records(*document, {});
        if (!taken) {
            document = document::Document::from_html(texts[i], master_sheet, context);
            continue;
        }
        auto rebuilt = document::Document::from_html(texts[i], master_sheet, context);
        if (document::dump_document(*document, *context.names, false)
            != document::dump_document(*rebuilt, *context.names, false)) {
            __builtin_trap();
        }
    }
    return 0;
}
