// The one place where GMP's memory functions are set: every big-integer digit buffer is
// charged to the current meter slot.
#include <mutex>

#include <gmp.h>

#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/ozmin_vm/src/heap/records.h"

namespace ozmin::vm {

void install_bigint_memory_functions()
{
    static std::once_flag once;
    std::call_once(once,
        [] { mp_set_memory_functions(ozmin::meter::gmp_alloc, ozmin::meter::gmp_realloc, ozmin::meter::gmp_free); });
}

}
