#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ozmin-safe/vellum/vellum_span/span.h"

namespace vellum::ast {

// A name with the span where it is written.
struct NameSpan {
    std::string_view name;
    Span span;
};

// ECMA-262 ImportEntry.
struct ImportEntry {
    enum class ImportName : std::uint8_t { Name, Default, NamespaceObject };
    NameSpan module_request;
    ImportName import_kind { ImportName::Name };
    NameSpan import_name; // empty name for namespace imports
    NameSpan local_name;
};

// ECMA-262 ExportEntry; absent fields are null in the standard's terms.
struct ExportEntry {
    enum class ImportName : std::uint8_t { Null, Name, All, AllButDefault };
    enum class ExportName : std::uint8_t { Null, Name, Default };
    enum class LocalName : std::uint8_t { Null, Name, Default };
    Span statement_span;
    std::optional<NameSpan> module_request;
    ImportName import_kind { ImportName::Null };
    NameSpan import_name;
    ExportName export_kind { ExportName::Null };
    NameSpan export_name;
    LocalName local_kind { LocalName::Null };
    NameSpan local_name;
    Span span;
};

struct RequestedModule {
    Span statement_span;
    Span specifier_span;
    bool is_import { true };
};

// The module's imports and exports, collected beside the tree.
struct ModuleRecord {
    bool has_module_syntax { false };
    // Specifier text to its requests, in first-request order.
    std::vector<std::pair<std::string_view, std::vector<RequestedModule>>> requested_modules;
    std::vector<ImportEntry> import_entries;
    std::vector<ExportEntry> local_export_entries;
    std::vector<ExportEntry> indirect_export_entries;
    std::vector<ExportEntry> star_export_entries;
    // Exported name to where it is exported, in order.
    std::vector<std::pair<std::string_view, Span>> exported_bindings;
    std::vector<Span> dynamic_imports;
    std::vector<Span> import_metas;
};

}
