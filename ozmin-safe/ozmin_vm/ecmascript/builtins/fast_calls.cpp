#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"

#include <atomic>

namespace ozmin::vm {

namespace {

// One table for the whole process: every realm installs the same one.
std::atomic<BuiltinFastCallTable> installed_table { nullptr };

}

void install_builtin_fast_call_table(BuiltinFastCallTable table)
{
    installed_table.store(table, std::memory_order_relaxed);
}

BuiltinFastCallTable installed_builtin_fast_call_table() { return installed_table.load(std::memory_order_relaxed); }

}
