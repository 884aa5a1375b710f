#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script.h"

// The process-wide cache of compiled scripts: each distinct text under a name is compiled once
// per process in a throw-away engine and exported; every engine that runs it imports the record.
namespace ozmin::vm {

// How long one throw-away compilation may take before its interrupt poll stops it. A bundle
// that takes longer fails that compilation (its text then runs from source in the engine that
// asked) and the cache lock is released, so other engines' lookups go on.
inline constexpr std::chrono::milliseconds throwaway_compile_bound { 20000 };

// Parses and exports `text` in a fresh engine with no heap limit that is dropped with its whole
// heap before this returns. None when the text is not UTF-8, does not parse or compile, runs past
// `bound`, is refused by the export, or stops the engine.
std::shared_ptr<CompiledScript const> compile_in_throwaway_engine(
    std::string_view text, std::chrono::milliseconds bound = throwaway_compile_bound);

// Thread-safe: one lock guards the whole cache, held from the lookup through the compilation,
// so compilations run one at a time in the process.
class CompiledScriptCache {
public:
    // At most this many distinct texts per name; later texts are never compiled.
    static constexpr size_t texts_per_name = 4;

    // The cache of the process, made on first use and never dropped.
    static CompiledScriptCache& process();

    explicit CompiledScriptCache(std::chrono::milliseconds bound = throwaway_compile_bound)
        : m_bound(bound)
    {
    }

    // The compiled record of `text` under `name` (the name is only a key), compiling it on its
    // first lookup when the name holds fewer than four texts. None when the text could not be
    // compiled (remembered: it is tried once) or the name is full.
    std::shared_ptr<CompiledScript const> find_or_compile(std::string_view name, std::string_view text);

    // The throw-away compilations this cache has made.
    uint64_t compilations() const;

private:
    struct Entry {
        std::string text;
        // None: the text runs from source every time.
        std::shared_ptr<CompiledScript const> compiled;
    };

    std::chrono::milliseconds const m_bound;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    absl::flat_hash_map<std::string, std::vector<Entry>> m_entries;
    // Guarded by m_mutex.
    uint64_t m_compilations { 0 };
};

}
