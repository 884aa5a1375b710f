/*
 * Stops the program with a message box when a library lies beside the executable or when its
 * folder cannot be determined or listed. `check_dll_directory` goes from path to folder to
 * listing, and each failure ends in `fatal_error`, which does not return; the later steps rely on
 * that and use the results unguarded.
 */
#include "updater/library_check.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "updater/updater_texts.h"

namespace updater {

void restrict_dll_search(platform::System&)
{
    static std::once_flag once;
    // Nothing to do at run time: see the header.
    std::call_once(once, [] {});
}

void fatal_error(platform::System& system, std::string_view message, platform::Code code)
{
    // Read before any other call on `system` can change it. If it is zero too, the message carries
    // no code.
    if (code == 0) {
        code = system.last_error();
    }
    std::string text(message);
    if (code != 0) {
        text += texts::fatal_error_code;
        text += std::to_string(code);
    }
    system.message_box(text, texts::fatal_error_caption, platform::BoxButtons::Ok);
    system.abort_process();
    std::abort(); // Not reached: `abort_process` does not return.
}

void check_dll_directory(platform::System& system)
{
    auto const path = system.own_path();
    if (!path || path->empty() || path->size() > 32767) {
        fatal_error(system, texts::no_executable_path, 0);
    }
    auto const separator = path->find_last_of("/\\");
    if (separator == std::string::npos) {
        fatal_error(system, texts::no_executable_directory, 0);
    }
    // The folder keeps its separator: "/opt/k/Updater.exe" splits into "/opt/k/" and
    // "Updater.exe". The message drops it again.
    std::string const folder = path->substr(0, separator + 1);
    std::string const name = path->substr(separator + 1);
    platform::Code error = 0;
    auto const libraries = system.library_files(folder, error);
    if (error != 0) {
        fatal_error(system, texts::cannot_enumerate, error);
    }
    if (!libraries.empty()) {
        std::string message = std::string(texts::unknown_dll) + libraries.front()
            + std::string(texts::found_in_directory) + name + std::string(texts::dll_virus)
            + folder.substr(0, folder.size() - 1) + std::string(texts::dll_alternatively) + name
            + std::string(texts::dll_new_directory);
        fatal_error(system, message, 0);
    }
}

}
