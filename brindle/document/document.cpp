#include "brindle/document/document.h"

#include "base/check.h"

namespace brindle::document {

Document::Document(std::string_view master_sheet_text)
{
    master_sheet.sheet_tag = master_sheet_number;
    document_sheet.sheet_tag = document_sheet_number;
    extra_sheet.sheet_tag = extra_sheet_number;
    patching.master_sheet_text = std::string(master_sheet_text);
}

Document::~Document() = default;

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
