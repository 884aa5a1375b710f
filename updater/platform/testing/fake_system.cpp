/*
 * Answers system calls from scripted fields and records what the caller did, so a test needs no
 * real process, dialog or desktop. The process methods share one map keyed by id: opening hands
 * out a handle that carries the id, and later calls look the process up by that id, not by the
 * handle number. Queued waits and box answers are used up from the front, with a fixed answer once
 * a queue is empty. Waits return at once, and starts and terminations are only recorded.
 */
#include "updater/platform/testing/fake_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace updater::platform::testing {

std::optional<std::string> FakeSystem::environment(std::string_view name)
{
    auto it = variables.find(std::string(name));
    if (it == variables.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> FakeSystem::describe(Code code)
{
    // strerror has text even for 0 and for codes it does not know, so this range check is what
    // gives callers nothing.
    if (code == 0 || code > 133) {
        return std::nullopt;
    }
    return std::string(std::strerror(static_cast<int>(code)));
}

BoxAnswer FakeSystem::message_box(std::string_view text, std::string_view caption, BoxButtons buttons)
{
    boxes.push_back({ std::string(text), std::string(caption), buttons });
    if (answers.empty()) {
        return buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
    }
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

Code FakeSystem::open_process(uint32_t process_id, ProcessHandle& out)
{
    auto it = processes.find(process_id);
    if (it == processes.end()) {
        return ESRCH;
    }
    if (it->second.open_error != 0) {
        return it->second.open_error;
    }
    // Only a successful open is counted, so opened can be compared with closed; the first handle
    // is 1, the second 2.
    ++opened;
    out = { static_cast<int>(opened), process_id };
    return 0;
}

Code FakeSystem::creation_time(ProcessHandle process, uint64_t& out)
{
    auto it = processes.find(process.id);
    if (it == processes.end()) {
        return ESRCH;
    }
    out = it->second.creation_time;
    return 0;
}

std::optional<std::string> FakeSystem::image_path(ProcessHandle process)
{
    auto it = processes.find(process.id);
    if (it == processes.end()) {
        return std::nullopt;
    }
    return it->second.image;
}

WaitResult FakeSystem::wait_process(ProcessHandle process, uint32_t milliseconds, Code& error)
{
    // The timeout joins the same list as sleep_milliseconds, in call order, and no time passes.
    sleeps.push_back(milliseconds);
    auto it = processes.find(process.id);
    // A process no longer in the map counts as ended.
    if (it == processes.end()) {
        return WaitResult::Signalled;
    }
    if (it->second.waits.empty()) {
        return WaitResult::Timeout;
    }
    auto result = it->second.waits.front();
    it->second.waits.pop_front();
    if (result == WaitResult::Failed) {
        error = EACCES;
    }
    return result;
}

Code FakeSystem::terminate_process(ProcessHandle process)
{
    // Recorded even when the answer is an error; the process stays in the map, so later waits
    // still follow its script.
    terminated.push_back(process.id);
    auto it = processes.find(process.id);
    return it == processes.end() ? ESRCH : it->second.terminate_error;
}

Code FakeSystem::start_process(
    std::string const& program, std::vector<std::string> const& arguments, std::string const& folder)
{
    starts.push_back({ program, arguments, folder, StartAs::Caller, std::chrono::steady_clock::now() });
    return start_error;
}

ShellStep FakeSystem::find_desktop_shell(DesktopShell& out)
{
    // A failed step leaves the caller's out as it was.
    if (shell_step == ShellStep::Found) {
        out = shell;
    }
    return shell_step;
}

Code FakeSystem::shell_execute(DesktopShell const& through, std::string const& program,
    std::vector<std::string> const& arguments, std::string const& folder)
{
    starts.push_back({ program, arguments, folder, StartAs::DesktopUser, std::chrono::steady_clock::now() });
    shell_used = through.user;
    return shell_error;
}

InvokingUser FakeSystem::invoking_user(DesktopShell& out)
{
    if (!root || !user_named) {
        return InvokingUser::None;
    }
    if (!user_resolvable) {
        return InvokingUser::Unknown;
    }
    out = invoking;
    return InvokingUser::Found;
}

std::optional<UninstallValue> FakeSystem::read_uninstall_value(std::string_view name)
{
    auto it = uninstall_values.find(std::string(name));
    if (it == uninstall_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

void FakeSystem::abort_process()
{
    if (!boxes.empty()) {
        std::fprintf(stderr, "%s\n%s\n", boxes.back().caption.c_str(), boxes.back().text.c_str());
    }
    std::abort();
}

}
