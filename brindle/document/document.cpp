#include "brindle/document/document.h"

#include <atomic>
#include <memory>

#include "base/check.h"
#include "brindle/element/record_release.h"

namespace brindle::document {

namespace {

std::uint64_t next_document_identity()
{
    static std::atomic<std::uint64_t> made { 0 };
    return ++made;
}

}

Document::Document(std::string_view master_sheet_text)
    : identity(next_document_identity())
    , element_style_allocator(css::TokenArena::create_confined())
{
    std::construct_at(&elements);
    // The allocator took its own reference; the one `create` gave goes.
    element_style_allocator.arena()->release();
    master_sheet.sheet_tag = master_sheet_number;
    document_sheet.sheet_tag = document_sheet_number;
    extra_sheet.sheet_tag = extra_sheet_number;
    patching.master_sheet_text = std::string(master_sheet_text);
}

Document::~Document()
{
    // The lists are destroyed after this; closed, the arena takes no block back one by one
    // and frees its chunks once the last list is gone.
    element_style_allocator.arena()->close();
    // OPTIMIZATION: the render items first: the build's last pass left the last items in
    // the cache beside the last records, and the few lines the items' end reads push out
    // only lines the records' end would miss anyway; after the records' end, every item
    // line it read was a miss.
    render.items.reset();
    // Here, before the members: before the arenas its records give their blocks back to.
    element::end_records(elements, &child_lists);
}

void Document::raise_media_generation()
{
    media_generation = media_generation == UINT32_MAX ? 1 : media_generation + 1;
}

StyleSheet& Document::sheet(std::uint32_t number)
{
    switch (number) {
    case master_sheet_number:
        return master_sheet;
    case document_sheet_number:
        return document_sheet;
    case extra_sheet_number:
        return extra_sheet;
    default:
        BASE_UNREACHABLE();
    }
}

}
