#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"

#include <atomic>

namespace ozmin::vm {

namespace {

// One function for the whole process: every realm installs the same one.
std::atomic<BuiltinFastCall> installed { nullptr };

}

void install_builtin_fast_call(BuiltinFastCall entry) { installed.store(entry, std::memory_order_relaxed); }

BuiltinFastCall installed_builtin_fast_call() { return installed.load(std::memory_order_relaxed); }

}
