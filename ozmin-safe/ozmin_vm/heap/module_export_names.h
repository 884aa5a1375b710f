#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

// A module request: specifier, attribute pairs (key, value) in stored order, stored hash.
struct ModuleRequestRecord {
    Value specifier;
    std::vector<std::pair<Value, Value>> attributes;
    uint64_t hash { 0 };
};

// Same specifier and the same attributes in the same order (string values compared by
// identity: heap strings are interned).
bool module_requests_equal(ModuleRequestRecord const& a, ModuleRequestRecord const& b);

// What GetExportedNames reads of the source-text module records.
struct ModuleExportsView {
    virtual ~ModuleExportsView() = default;
    virtual std::span<Value const> local_export_names(uint32_t module) = 0;
    virtual std::span<Value const> indirect_export_names(uint32_t module) = 0;
    // The star export entries as 1-based module request numbers.
    virtual std::span<uint32_t const> star_export_requests(uint32_t module) = 0;
    // The module a request of `module` has loaded; stops the engine when there is none.
    virtual uint32_t loaded_module(uint32_t module, uint32_t request) = 0;
};

// ECMA-262 GetExportedNames ( [ exportStarSet ] ) over `view`, starting from `module` with the
// visited set `export_star_set`. Walks star exports with an explicit stack, so a long chain of
// modules cannot exhaust the native stack.
std::vector<Value> get_exported_names(ModuleExportsView& view, uint32_t module, std::vector<uint32_t>& export_star_set);

}
