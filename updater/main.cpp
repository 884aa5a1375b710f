/*
 * Runs the updater on the Linux system and file layers, installing the crash filter before
 * updater_main starts.
 */
#include "updater/crash_dump.h"
#include "updater/platform/files.h"
#include "updater/platform/linux_system.h"
#include "updater/updater_main.h"

int main()
{
    auto& system = updater::platform::linux_system();
    updater::install_crash_filter(system);
    return updater::updater_main(system, updater::platform::linux_files());
}
