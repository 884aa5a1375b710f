#include <string>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

namespace {

[[noreturn]] void invalid_handle(std::string_view printed_name, uint32_t handle)
{
    std::string text(texts::invalid_handle_prefix);
    text += printed_name;
    text += '(';
    text += std::to_string(handle - 1); // The 0-based position; handle 0 wraps like the check does.
    text += ')';
    throw EngineStop(std::move(text));
}

}

#define OZMIN_VM_DEFINE_INVALID_HANDLE(suffix, name)                                                                   \
    void invalid_handle_##suffix(uint32_t handle) { invalid_handle(#name, handle); }
OZMIN_VM_HANDLE_KINDS(OZMIN_VM_DEFINE_INVALID_HANDLE)
#undef OZMIN_VM_DEFINE_INVALID_HANDLE

void invalid_handle_string_iterator() { engine_stop(texts::string_iterator_use_after_free); }

}
