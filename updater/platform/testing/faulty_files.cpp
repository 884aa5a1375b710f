/*
 * Counts mutating calls and faults only the fail_at-th, so later calls go through again.
 */
#include "updater/platform/testing/faulty_files.h"

#include <unistd.h>

namespace updater::platform::testing {

Code FaultyFiles::mutate()
{
    ++mutations;
    if (fail_at == 0 || mutations != fail_at) {
        return 0;
    }
    if (stop) {
        ::_exit(86);
    }
    return code;
}

}
