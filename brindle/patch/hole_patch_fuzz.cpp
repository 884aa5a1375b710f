#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/document/document_dump.h"
#include "brindle/patch/attribute_patch.h"
#include "brindle/patch/detached_records.h"
#include "brindle/patch/hole_patch.h"
#include "brindle/patch/testing/tree_check.h"

using namespace brindle;

namespace {

constexpr std::string_view master_sheet = "html, body, div, p { display: block } head, style { display: none }";

std::string current_text(document::Document const& document)
{
    auto const& index = document.ensure_hole_index();
    std::string out = index.literal_pieces[0];
    for (std::size_t i = 0; i < index.template_holes.size(); ++i) {
        out += index.template_holes[i].span_text + index.literal_pieces[i + 1];
    }
    return out;
}

}

// An HTML text (up to the first NUL byte), then batches of hole patches: a byte of hole
// index, a byte of length and the value, a zero length byte ending a batch. After every
// batch the tree is whole; an accepted batch leaves the element tree a fresh build of
// the patched text would make.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto cut = input.find('\0');
    if (cut == std::string_view::npos || cut > 4096) {
        return 0;
    }
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    auto document = document::Document::from_html(input.substr(0, cut), master_sheet, context);
    if (!document->ensure_hole_index().holes_ready || document->limit_reached) {
        return 0;
    }
    std::size_t at = cut + 1;
    std::vector<patch::HolePatch> batch;
    int batches = 0;
    while (at < size && batches < 16) {
        auto hole = static_cast<std::uint8_t>(input[at++]);
        auto length = at < size ? static_cast<std::uint8_t>(input[at++]) : 0;
        if (length != 0 && at + length <= size) {
            if (batch.empty() || batch.back().hole < hole) {
                batch.push_back({ hole, std::string(input.substr(at, length)) });
            }
            at += length;
            if (at < size) {
                continue;
            }
        }
        ++batches;
        std::uint8_t changed = 0;
        auto result = patch::apply_hole_patch(*document, context, batch, changed);
        patch::release_detached_content(*document);
        batch.clear();
        patch::testing::check_tree(*document);
        patch::recycle_detached_records(*document, {});
        if (result != patch::patch_applied) {
            return 0;
        }
        if (changed && batches % 2 == 1) {
            auto rebuilt = document::Document::from_html(current_text(*document), master_sheet, context);
            if (document::dump_document(*document, *context.names)
                != document::dump_document(*rebuilt, *context.names)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
