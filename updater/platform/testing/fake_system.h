#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "updater/platform/system.h"

namespace updater::platform::testing {

// Whose identity a recorded start had.
enum class StartAs { Caller, DesktopUser };

// A scripted system: every answer is a public field, every call is recorded.
class FakeSystem final : public System {
public:
    struct FakeProcess {
        uint64_t creation_time { 0 };
        std::string image;
        // Answers of successive waits on this process (Timeout once the list runs out).
        std::deque<WaitResult> waits;
        Code open_error { 0 };
        Code terminate_error { 0 };
    };
    struct Start {
        std::string program;
        std::vector<std::string> arguments;
        std::string folder;
        StartAs as;
        std::chrono::steady_clock::time_point at {};
    };
    struct Box {
        std::string text;
        std::string caption;
        BoxButtons buttons;
    };

    std::optional<std::vector<std::string>> argument_list { std::vector<std::string> { "Updater.exe" } };
    std::optional<std::string> own { "/opt/korvane/Updater.exe" };
    uint32_t own_process_id { 4242 };
    LocalTime now { 2031, 3, 7, 9, 5, 2 };
    std::map<std::string, std::string> variables;
    std::optional<std::string> working { "/opt/korvane" };
    std::map<uint32_t, FakeProcess> processes;
    // Box answers in order; Cancel (or Ok) once the list runs out.
    std::deque<BoxAnswer> answers;
    Code start_error { 0 };
    // The desktop shell: the step at which it cannot be reached (none when Found), the
    // shell found, and the answer of a start through it.
    ShellStep shell_step { ShellStep::ShellWindows };
    DesktopShell shell { 1000, 1000, { 1000, 27 }, { "DISPLAY=:0", "HOME=/home/user" } };
    Code shell_error { 0 };
    // The caller: root or not, whether it acts for a named user, whether that user can
    // be resolved, and the identity it resolves to.
    bool root { false };
    bool user_named { false };
    bool user_resolvable { true };
    DesktopShell invoking { 1000, 1000, { 1000, 27 }, { "HOME=/home/user", "USER=user", "LOGNAME=user" } };
    bool has_uninstall_entry { false };
    std::map<std::string, UninstallValue> uninstall_values;
    std::vector<std::string> libraries;
    Code library_error { 0 };
    Code last { 0 };

    std::vector<uint32_t> sleeps;
    std::vector<Box> boxes;
    std::vector<Start> starts;
    // The user of the shell a start went through.
    uint32_t shell_used { 0 };
    std::vector<uint32_t> terminated;
    std::vector<std::pair<std::string, std::string>> written_values;

    std::optional<std::vector<std::string>> arguments() override { return argument_list; }
    std::optional<std::string> own_path() override { return own; }
    uint32_t process_id() override { return own_process_id; }
    LocalTime local_time() override { return now; }
    void sleep_milliseconds(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
    std::optional<std::string> environment(std::string_view name) override;
    std::optional<std::string> working_folder() override { return working; }
    std::optional<std::string> describe(Code code) override;
    BoxAnswer message_box(std::string_view text, std::string_view caption, BoxButtons buttons) override;
    Code open_process(uint32_t process_id, ProcessHandle& out) override;
    Code creation_time(ProcessHandle process, uint64_t& out) override;
    std::optional<std::string> image_path(ProcessHandle process) override;
    WaitResult wait_process(ProcessHandle process, uint32_t milliseconds, Code& error) override;
    Code terminate_process(ProcessHandle process) override;
    void close_process(ProcessHandle) override { ++closed; }
    Code start_process(
        std::string const& program, std::vector<std::string> const& arguments, std::string const& folder) override;
    ShellStep find_desktop_shell(DesktopShell& out) override;
    Code shell_execute(DesktopShell const& shell, std::string const& program, std::vector<std::string> const& arguments,
        std::string const& folder) override;
    InvokingUser invoking_user(DesktopShell& out) override;
    bool uninstall_entry_exists() override { return has_uninstall_entry; }
    std::optional<UninstallValue> read_uninstall_value(std::string_view name) override;
    void write_uninstall_values(std::vector<std::pair<std::string, std::string>> const& values) override
    {
        written_values = values;
    }
    std::vector<std::string> library_files(std::string const&, Code& error) override
    {
        error = library_error;
        return libraries;
    }
    Code last_error() override { return last; }
    // Prints the last box's caption and text on standard error, then aborts (for death tests).
    [[noreturn]] void abort_process() override;

    int opened { 0 };
    int closed { 0 };
};

}
