#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/module_records.h"

// Source text module records (ECMA-262 Source Text Module Records with the Cyclic Module
// Record fields): ParseModule, module requests, GetImportedModule, ResolveExport,
// GetExportedNames, InitializeEnvironment, LoadRequestedModules, Link, Evaluate and
// GetModuleNamespace. Every walk over a module graph keeps its own stack, so a chain or a
// cycle of any length needs no native recursion.
namespace ozmin::vm {

// The host's side of loading: HostLoadImportedModule with its FinishLoadingImportedModule, done
// at once. The answer is the module that `request` of `referrer` names (made with
// `parse_module`, in any status) or the error the load ends with. `referrer` is none for an
// `import()` of a script or of code outside every script and module.
class ModuleHost {
public:
    virtual ~ModuleHost() = default;
    virtual JsResult<SourceTextModuleIndex> load_imported_module(
        Agent& agent, SourceTextModuleIndex referrer, ModuleRequestIndex request)
        = 0;
};

// The host that loads nothing: every request ends with the error of the agent's host hooks
// (HostLoadImportedModule's refusal).
class RefusingModuleHost final : public ModuleHost {
public:
    JsResult<SourceTextModuleIndex> load_imported_module(
        Agent& agent, SourceTextModuleIndex referrer, ModuleRequestIndex request) override;
};

namespace module_texts {
inline constexpr std::string_view ambiguous_imports = "ambiguous imports";
inline constexpr std::string_view unresolvable_import = "resolution is null or ambiguous";
inline constexpr std::string_view missing_loaded_module = "Could not find loaded module for request";
inline constexpr std::string_view evaluated_once = "a module is evaluated once";
inline constexpr std::string_view unresolved_module = "Could not resolve module '{name}'.";
inline constexpr std::string_view import_options_type = "import: expected object or undefined, got ";
inline constexpr std::string_view unsupported_attributes = "Unsupported import attributes";
inline constexpr std::string_view attribute_value_type = "import: an import attribute value must be a string";
}

// ParseModule: the new record (status new) or the diagnostics' messages. A parse the host's
// interrupt poll stopped gives the one message "Script terminated: interrupted" and leaves the
// agent interrupted with a step budget of 1.
struct ParsedModule {
    SourceTextModuleIndex module;
    std::vector<std::string> diagnostics;
};
ParsedModule parse_module(Agent& agent, std::string_view source, RealmIndex realm, uint64_t host_defined);

// A module request {specifier, attributes}: the attributes sorted by the bytes of their keys,
// and a hash under the process's random keys that speeds up the comparisons.
ModuleRequestIndex module_request_create(
    Agent& agent, Value specifier, std::vector<std::pair<Value, Value>> attributes);

// GetImportedModule ( referrer, request ); a request that loading has not answered stops the
// engine.
SourceTextModuleIndex get_imported_module(Heap& heap, SourceTextModuleIndex referrer, ModuleRequestIndex request);

// The answer of ResolveExport: null, ambiguous, or a binding of a module (`binding_name` empty
// for the module's namespace).
struct ExportResolution {
    enum class Kind : uint8_t { Null, Ambiguous, Resolved };
    Kind kind { Kind::Null };
    SourceTextModuleIndex module;
    Value binding_name;

    bool is_resolved() const { return kind == Kind::Resolved; }
};
// ResolveExport ( exportName [ , resolveSet ] ) with an empty resolve set.
ExportResolution resolve_export(Heap& heap, SourceTextModuleIndex module, Value export_name);
// GetExportedNames ( [ exportStarSet ] ) with an empty set.
std::vector<Value> get_exported_names(Heap& heap, SourceTextModuleIndex module);

// GetModuleNamespace ( module ): its namespace object, made on first use with the exports
// that resolve, sorted by UTF-16 code units.
Value get_module_namespace(Agent& agent, SourceTextModuleIndex module);

// LoadRequestedModules with a host that answers at once: every module of the graph that is
// new becomes unlinked, or the first load's error is thrown and they stay new.
JsResult<void> load_requested_modules(Agent& agent, SourceTextModuleIndex module, ModuleHost& host);
// Link ( ): InnerModuleLinking with InitializeEnvironment; after a throw every module on the
// stack is unlinked again.
JsResult<void> link_module(Agent& agent, SourceTextModuleIndex module);
// Evaluate ( ): the promise of the graph's evaluation (one per cycle root, made on first use).
// The modules run in post-order, each once; a module with top-level await, and every module
// that depends on one, goes on in promise jobs (AsyncModuleExecutionFulfilled and
// AsyncModuleExecutionRejected). A throw becomes the evaluation error of every module left on
// the stack and of the later evaluations of each, and rejects the promise.
PromiseIndex evaluate_module(Agent& agent, SourceTextModuleIndex module);

// The reads of module namespace objects, the loader's promise reactions and `import()`, for
// `Agent::module_exports`: `host` answers the loads of `import()` (none: the refusing host).
class ModuleExportReads final : public ModuleNamespaceExports {
public:
    explicit ModuleExportReads(ModuleHost* host = nullptr)
        : m_host(host)
    {
    }
    JsResult<Value> read_export(Agent& agent, SourceTextModuleIndex module, Value name) const override;
    Value import_call(Agent& agent, Value specifier, Value options) const override;
    void module_reaction(Agent& agent, SourceTextModuleIndex module, uint32_t step, bool rejected, Value argument,
        Value capability) const override;

private:
    ModuleHost* m_host;
};
// The reads with the refusing host.
ModuleExportReads const& module_export_reads();

// ECMA-262 EvaluateImportCall after the arguments are evaluated: the promise of `import()`
// (`options` empty or undefined: none given). Every failure rejects the promise: ToString of
// the specifier, options or their "with" value that are not objects, a "with" object whose
// getters throw, an attribute value that is not a string or a key the host does not support,
// and the load, link or evaluation of the module; otherwise it is resolved with the module's
// namespace once the module is evaluated. The host loads the module at once.
Value evaluate_import_call(Agent& agent, ModuleHost& host, Value specifier, Value options);

// Orders two strings by their UTF-16 code units (ECMA-262 IsLessThan of two Strings).
bool less_by_code_units(std::string_view a, std::string_view b);

}
