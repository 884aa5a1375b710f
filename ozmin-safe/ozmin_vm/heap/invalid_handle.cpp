#include <string>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

namespace {

[[noreturn]] void invalid_handle(std::string_view printed_name, uint32_t handle)
{
    // The 0-based position; handle 0 wraps like the check does.
    throw EngineStop(base::fill_text(texts::invalid_handle, printed_name, uint32_t(handle - 1)));
}

}

#define OZMIN_VM_DEFINE_INVALID_HANDLE(                                                                                \
    suffix, Kind, printed, TagName, tag, storage, member, Record, charge, backing, stop)                               \
    OZMIN_VM_STOP_##stop(void invalid_handle_##suffix(uint32_t handle) { invalid_handle(#printed, handle); })
OZMIN_VM_HEAP_KINDS(OZMIN_VM_DEFINE_INVALID_HANDLE)
#undef OZMIN_VM_DEFINE_INVALID_HANDLE

// A String iterator past its vector is a use after free rather than a bad handle.
void invalid_handle_string_iterator(uint32_t) { engine_stop(texts::string_iterator_use_after_free); }

}
