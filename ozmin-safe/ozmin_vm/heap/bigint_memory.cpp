// The one place where GMP's memory functions are set: every big-integer digit buffer is
// charged to the current meter slot.
#include <mutex>

#include <gmp.h>

#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/ozmin_vm/heap/records.h"

namespace ozmin::vm {

void install_bigint_memory_functions()
{
    static std::once_flag once;
    std::call_once(once,
        [] { mp_set_memory_functions(ozmin::meter::gmp_alloc, ozmin::meter::gmp_realloc, ozmin::meter::gmp_free); });
}

}

namespace ozmin::vm {

namespace {

// Before main as well: a block that GMP allocated with its default functions must never
// reach the metered free function, so every program that links the heap sets them first.
struct InstallAtStart {
    InstallAtStart() { install_bigint_memory_functions(); }
};
InstallAtStart const install_at_start;

}

}
