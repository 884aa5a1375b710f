#pragma once

#include <string>
#include <string_view>

#include "updater/platform/files.h"
#include "updater/platform/system.h"

namespace updater {

// The debug log and the error reports. The log exists only after "-debug"; it is
// UTF-16LE without a byte-order mark, one entry per write, each ended by one line feed,
// and each entry reaches the disk before `write` returns. One thread.
class Log {
public:
    Log(platform::System& system, platform::Files& files)
        : m_system(system)
        , m_files(files)
    {
    }
    ~Log() { close(); }

    void set_debug() { m_debug = true; }
    bool is_debug() const { return m_debug; }
    bool is_open() const { return m_fd >= 0; }

    // Opens "DebugLogs/<date>_<time>_upd.txt" when the debug flag is set and no log is
    // open; a failure is shown in a box and leaves the log closed.
    void open();
    // Appends one entry; drops it while the log is closed. A failed write or flush is
    // shown once and closes the log for the rest of the run.
    void write(std::string_view entry);
    void close();

    // The message, "\nError code: ", the code in decimal, "\nError message: " and the
    // system's description (or "(Unknown error)").
    std::string error_text(std::string_view message, platform::Code code);
    // A modal "Update error!" box with `error_text`.
    void show_error(std::string_view message, platform::Code code);

private:
    platform::System& m_system;
    platform::Files& m_files;
    bool m_debug { false };
    int m_fd { -1 };
};

// UTF-8 to UTF-16LE bytes; an ill-formed byte becomes U+FFFD.
std::string utf16le_from_utf8(std::string_view text);

}
