#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::platform {

// An error code: 0 for success, else an errno value (the README's table maps the
// Windows codes the Updater's behaviour is written in).
using Code = uint32_t;

struct LocalTime {
    int year { 1970 };
    int month { 1 };
    int day { 1 };
    int hour { 0 };
    int minute { 0 };
    int second { 0 };
};

enum class BoxButtons { Ok, RetryCancel };
enum class BoxAnswer { Ok, Retry, Cancel };

enum class WaitResult { Signalled, Timeout, Failed };

// A process opened for waiting; `handle` is the system's (a pidfd on Linux).
struct ProcessHandle {
    int handle { -1 };
    uint32_t id { 0 };
};

// The desktop shell of the un-elevated start: the user whose session an elevated run
// serves, and that session's environment.
struct DesktopShell {
    uint32_t user { 0 };
    uint32_t group { 0 };
    std::vector<uint32_t> groups;
    std::vector<std::string> environment; // "NAME=value"
};

// Who a direct start runs as: the caller itself (None), the user root acts for (Found),
// or nobody, since root acts for a user who cannot be resolved (Unknown).
enum class InvokingUser { None, Found, Unknown };

// The steps of reaching the desktop shell, in order: the one that failed, or Found.
enum class ShellStep { Found, ShellWindows, DesktopWindow, Browser, View, AutomationObject, Application, Scriptable };

// The one value of the uninstall entry that is read.
struct UninstallValue {
    std::string text;
    // The stored text had no end of its own within the buffer (the Windows value
    // filled all 8192 bytes without a NUL).
    bool fills_buffer { false };
};

// Every system service the Updater uses besides its file operations (files.h), with
// the meaning of the Windows call it stands for. One thread; nothing is shared.
class System {
public:
    virtual ~System() = default;

    // CommandLineToArgvW(GetCommandLineW()): the arguments, the program's own first;
    // nothing when the command line cannot be split.
    virtual std::optional<std::vector<std::string>> arguments() = 0;
    // GetModuleFileNameW of the executable: an absolute path (/proc/self/exe).
    virtual std::optional<std::string> own_path() = 0;
    // GetCurrentProcessId, GetCurrentThreadId.
    virtual uint32_t process_id() = 0;
    // GetLocalTime.
    virtual LocalTime local_time() = 0;
    // Sleep.
    virtual void sleep_milliseconds(uint32_t milliseconds) = 0;
    // GetEnvironmentVariableW.
    virtual std::optional<std::string> environment(std::string_view name) = 0;
    // GetFullPathNameW("."): the working folder, absolute, without a final separator.
    virtual std::optional<std::string> working_folder() = 0;
    // The system's description of `code` (FormatMessageW), nothing when it has none.
    virtual std::optional<std::string> describe(Code code) = 0;

    // MessageBoxW: modal; answers which button closed it.
    virtual BoxAnswer message_box(std::string_view text, std::string_view caption, BoxButtons buttons) = 0;

    // OpenProcess: 0 and a handle, ESRCH when no such process, else the error.
    virtual Code open_process(uint32_t process_id, ProcessHandle& out) = 0;
    // GetProcessTimes' creation time of an opened process.
    virtual Code creation_time(ProcessHandle process, uint64_t& out) = 0;
    // The executable of an opened process (QueryFullProcessImageNameW); nothing when unknown.
    virtual std::optional<std::string> image_path(ProcessHandle process) = 0;
    // WaitForSingleObject; `error` takes the code of a failed wait.
    virtual WaitResult wait_process(ProcessHandle process, uint32_t milliseconds, Code& error) = 0;
    // TerminateProcess.
    virtual Code terminate_process(ProcessHandle process) = 0;
    // CloseHandle.
    virtual void close_process(ProcessHandle process) = 0;

    // ShellExecuteW of an absolute `program` with its argument vector (the program
    // first), started in `folder`; descriptors 0 to 2 only.
    virtual Code start_process(
        std::string const& program, std::vector<std::string> const& arguments, std::string const& folder)
        = 0;
    // The desktop shell's automation objects, reached step by step (find_shell_dispatch).
    virtual ShellStep find_desktop_shell(DesktopShell& out) = 0;
    // IShellDispatch2::ShellExecute: `program` started through `shell`, with its user's
    // identity and its environment; 0 once it runs, else why it could not.
    virtual Code shell_execute(DesktopShell const& shell, std::string const& program,
        std::vector<std::string> const& arguments, std::string const& folder)
        = 0;
    // Running as root for another user (the one pkexec or sudo names): Found and that
    // user's identity, with the caller's environment but for the user's HOME, USER and
    // LOGNAME and no display variables, to start with through shell_execute; Unknown
    // when the named user cannot be resolved. None otherwise (not root, or root itself).
    virtual InvokingUser invoking_user(DesktopShell& out) = 0;

    // RegOpenKeyExW of the current user's uninstall entry: false when there is none.
    virtual bool uninstall_entry_exists() = 0;
    // RegQueryValueExW: the value, or nothing when it is missing.
    virtual std::optional<UninstallValue> read_uninstall_value(std::string_view name) = 0;
    // RegSetValueExW of text values, in order; results are not examined.
    virtual void write_uninstall_values(std::vector<std::pair<std::string, std::string>> const& values) = 0;

    // FindFirstFileW(folder + "*.dll") with its directories skipped: the names of the
    // library files in `folder`; `error` takes a failure other than "none found".
    virtual std::vector<std::string> library_files(std::string const& folder, Code& error) = 0;
    // The thread's last error code (GetLastError; errno).
    virtual Code last_error() = 0;
    // abort().
    [[noreturn]] virtual void abort_process() = 0;
};

}
