#include "updater/platform/linux_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace updater::platform {

namespace {

Code last_errno() { return errno == 0 ? EIO : static_cast<Code>(errno); }

std::optional<std::string> read_link(std::string const& path)
{
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) {
        return std::nullopt;
    }
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view end)
{
    if (text.size() < end.size()) {
        return false;
    }
    text = text.substr(text.size() - end.size());
    for (size_t i = 0; i < end.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(end[i])) {
            return false;
        }
    }
    return true;
}

// The user behind an elevated run: the one pkexec or sudo names, when that is not root.
// `named` tells whether either names anything at all, even a value that is no user id.
std::optional<uid_t> desktop_user(bool* named = nullptr)
{
    if (named != nullptr) {
        *named = false;
    }
    if (::getuid() != 0) {
        return std::nullopt;
    }
    for (char const* name : { "PKEXEC_UID", "SUDO_UID" }) {
        char const* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        char* end = nullptr;
        errno = 0;
        unsigned long uid = std::strtoul(value, &end, 10);
        bool const number = errno == 0 && *end == '\0' && *value >= '0' && *value <= '9';
        if (number && uid == 0) {
            continue;
        }
        if (named != nullptr) {
            *named = true;
        }
        if (number && uid < 0xFFFFFFFFul) {
            return static_cast<uid_t>(uid);
        }
    }
    return std::nullopt;
}

// The account of `uid`: its name, home, primary group and group list.
bool account_of(uid_t uid, DesktopShell& out, std::string& name, std::string& home)
{
    passwd account {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    std::vector<gid_t> groups(64);
    for (;;) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(account.pw_name, account.pw_gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<size_t>(count));
            break;
        }
        if (static_cast<size_t>(count) <= groups.size() || groups.size() >= 65536) {
            return false;
        }
        groups.resize(static_cast<size_t>(count));
    }
    out.user = uid;
    out.group = account.pw_gid;
    out.groups.assign(groups.begin(), groups.end());
    name = account.pw_name;
    home = account.pw_dir;
    return true;
}

bool starts_with(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

// The NUL-separated entries of a process's environment; nothing when unreadable.
std::optional<std::vector<std::string>> environment_of(std::string const& pid)
{
    int fd = ::open(("/proc/" + pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > (16u << 20)) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        if (end > start) {
            entries.push_back(bytes.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

// Field 22 of /proc/PID/stat (the start in ticks since boot), or nothing. The name
// (field 2) may hold blanks and parentheses; fields after it count from its last ")".
std::optional<uint64_t> start_ticks_of(std::string const& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    auto const close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

bool names_a_display(std::vector<std::string> const& environment)
{
    for (auto const& entry : environment) {
        for (std::string_view name : { "WAYLAND_DISPLAY=", "DISPLAY=" }) {
            if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0) {
                return true;
            }
        }
    }
    return false;
}

std::vector<char*> argument_pointers(std::vector<std::string> const& arguments)
{
    std::vector<char*> pointers;
    for (auto const& argument : arguments) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::pair<std::string, std::string>> read_entry_lines(std::string const& path, bool& exists)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
        auto const equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return lines;
}

class LinuxSystem final : public System {
public:
    std::optional<std::vector<std::string>> arguments() override
    {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string const all = bytes.str();
        std::vector<std::string> out;
        size_t start = 0;
        while (start < all.size()) {
            auto const end = all.find('\0', start);
            out.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        if (out.empty()) {
            return std::nullopt;
        }
        return out;
    }

    std::optional<std::string> own_path() override { return read_link("/proc/self/exe"); }
    uint32_t process_id() override { return static_cast<uint32_t>(::getpid()); }

    LocalTime local_time() override
    {
        time_t now = ::time(nullptr);
        tm local {};
        ::localtime_r(&now, &local);
        return { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec };
    }

    void sleep_milliseconds(uint32_t milliseconds) override
    {
        timespec left { static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000 };
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) { }
    }

    std::optional<std::string> environment(std::string_view name) override
    {
        char const* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    }

    std::optional<std::string> working_folder() override
    {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) == nullptr) {
            return std::nullopt;
        }
        return std::string(buffer);
    }

    std::optional<std::string> describe(Code code) override
    {
        char buffer[256];
        char const* text = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
        if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) {
            return std::nullopt;
        }
        return std::string(text);
    }

    BoxAnswer message_box(std::string_view text, std::string_view caption, BoxButtons buttons) override
    {
        // No window: the box is a block on standard error, and nobody is there to retry.
        std::string block = std::string(caption) + "\n" + std::string(text) + "\n";
        (void)!::write(2, block.data(), block.size());
        return buttons == BoxButtons::RetryCancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
    }

    Code open_process(uint32_t process_id, ProcessHandle& out) override
    {
        long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0);
        if (fd < 0) {
            return last_errno();
        }
        out = { static_cast<int>(fd), process_id };
        return 0;
    }

    Code creation_time(ProcessHandle process, uint64_t& out) override
    {
        auto const ticks = start_ticks_of(std::to_string(process.id));
        if (!ticks) {
            return ESRCH;
        }
        out = *ticks;
        // The stat file read must still be the opened process's: a process that ended
        // before the read may have left its id to another.
        if (::syscall(SYS_pidfd_send_signal, process.handle, 0, nullptr, 0) != 0) {
            return last_errno();
        }
        return 0;
    }

    std::optional<std::string> image_path(ProcessHandle process) override
    {
        return read_link("/proc/" + std::to_string(process.id) + "/exe");
    }

    WaitResult wait_process(ProcessHandle process, uint32_t milliseconds, Code& error) override
    {
        pollfd entry { process.handle, POLLIN, 0 };
        for (;;) {
            int n = ::poll(&entry, 1, static_cast<int>(milliseconds));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                error = last_errno();
                return WaitResult::Failed;
            }
            return n == 0 ? WaitResult::Timeout : WaitResult::Signalled;
        }
    }

    Code terminate_process(ProcessHandle process) override
    {
        return ::syscall(SYS_pidfd_send_signal, process.handle, SIGKILL, nullptr, 0) == 0 ? 0 : last_errno();
    }

    void close_process(ProcessHandle process) override
    {
        if (process.handle >= 0) {
            ::close(process.handle);
        }
    }

    Code start_process(
        std::string const& program, std::vector<std::string> const& arguments, std::string const& folder) override
    {
        auto argv = argument_pointers(arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!folder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        }
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid = 0;
        int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return static_cast<Code>(rc);
    }

    // The shell windows: the desktop user an elevated run serves. The desktop window:
    // that user's graphical session, the oldest of the user's processes whose
    // environment names a display. The browser: the user's account and groups. The
    // later steps have no counterpart here.
    ShellStep find_desktop_shell(DesktopShell& out) override
    {
        auto const uid = desktop_user();
        if (!uid) {
            return ShellStep::ShellWindows;
        }
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr) {
            return ShellStep::DesktopWindow;
        }
        std::optional<uint64_t> oldest;
        std::vector<std::string> environment;
        while (dirent* entry = ::readdir(proc)) {
            std::string const pid = entry->d_name;
            struct stat st { };
            if (pid.find_first_not_of("0123456789") != std::string::npos
                || ::fstatat(::dirfd(proc), pid.c_str(), &st, 0) != 0 || st.st_uid != *uid) {
                continue;
            }
            auto entries = environment_of(pid);
            auto const ticks = start_ticks_of(pid);
            if (!entries || !ticks || !names_a_display(*entries) || (oldest && *oldest <= *ticks)) {
                continue;
            }
            oldest = ticks;
            environment = std::move(*entries);
        }
        ::closedir(proc);
        if (!oldest) {
            return ShellStep::DesktopWindow;
        }
        std::string name;
        std::string home;
        if (!account_of(*uid, out, name, home)) {
            return ShellStep::Browser;
        }
        out.environment = std::move(environment);
        return ShellStep::Found;
    }

    InvokingUser invoking_user(DesktopShell& out) override
    {
        bool named = false;
        auto const uid = desktop_user(&named);
        if (!named) {
            return InvokingUser::None;
        }
        std::string name;
        std::string home;
        if (!uid || !account_of(*uid, out, name, home)) {
            return InvokingUser::Unknown;
        }
        out.environment.clear();
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string_view const variable = *entry;
            bool dropped = false;
            for (std::string_view prefix :
                { "HOME=", "USER=", "LOGNAME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XAUTHORITY=" }) {
                dropped = dropped || starts_with(variable, prefix);
            }
            if (!dropped) {
                out.environment.emplace_back(variable);
            }
        }
        out.environment.push_back("HOME=" + home);
        out.environment.push_back("USER=" + name);
        out.environment.push_back("LOGNAME=" + name);
        return InvokingUser::Found;
    }

    Code shell_execute(DesktopShell const& shell, std::string const& program, std::vector<std::string> const& arguments,
        std::string const& folder) override
    {
        auto argv = argument_pointers(arguments);
        auto envp = argument_pointers(shell.environment);
        std::vector<gid_t> const groups(shell.groups.begin(), shell.groups.end());
        // The child says through this pipe why it could not become the program; an exec
        // that succeeds closes it unsaid.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            return last_errno();
        }
        // The Updater has one thread here, so a plain fork may set the identity before exec.
        pid_t pid = ::fork();
        if (pid < 0) {
            Code code = last_errno();
            ::close(report[0]);
            ::close(report[1]);
            return code;
        }
        if (pid == 0) {
            ::close(report[0]);
            if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(shell.group) == 0
                && ::setuid(shell.user) == 0 && (folder.empty() || ::chdir(folder.c_str()) == 0)) {
                // Descriptors 0 to 2 only, and the report until the exec.
                if (report[1] > 3) {
                    ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
                }
                ::close_range(static_cast<unsigned>(report[1]) + 1, ~0u, 0);
                ::execve(program.c_str(), argv.data(), envp.data());
            }
            int const error = errno == 0 ? EIO : errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::close(report[1]);
        int error = 0;
        ssize_t n = 0;
        do {
            n = ::read(report[0], &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        ::close(report[0]);
        if (n == static_cast<ssize_t>(sizeof error)) {
            ::waitpid(pid, nullptr, 0);
            return static_cast<Code>(error);
        }
        return 0;
    }

    bool uninstall_entry_exists() override
    {
        auto const path = uninstall_entry_path();
        return !path.empty() && ::access(path.c_str(), F_OK) == 0;
    }

    std::optional<UninstallValue> read_uninstall_value(std::string_view name) override
    {
        bool exists = false;
        for (auto const& [key, value] : read_entry_lines(uninstall_entry_path(), exists)) {
            if (key == name) {
                // The Windows buffer holds 8192 bytes: 4095 characters and the end.
                return UninstallValue { value, value.size() > 4095 };
            }
        }
        return std::nullopt;
    }

    void write_uninstall_values(std::vector<std::pair<std::string, std::string>> const& values) override
    {
        auto const path = uninstall_entry_path();
        bool exists = false;
        auto lines = read_entry_lines(path, exists);
        for (auto const& [name, value] : values) {
            bool replaced = false;
            for (auto& line : lines) {
                if (line.first == name) {
                    line.second = value;
                    replaced = true;
                }
            }
            if (!replaced) {
                lines.emplace_back(name, value);
            }
        }
        std::string bytes;
        for (auto const& [name, value] : lines) {
            bytes += name + "=" + value + "\n";
        }
        std::string const temporary = path + ".~upd-write";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << bytes;
            if (!out) {
                return;
            }
        }
        ::rename(temporary.c_str(), path.c_str());
    }

    std::vector<std::string> library_files(std::string const& folder, Code& error) override
    {
        error = 0;
        std::vector<std::string> names;
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            error = errno == ENOENT ? 0 : last_errno();
            return names;
        }
        while (dirent* entry = ::readdir(dir)) {
            struct stat st { };
            if (!ends_with_ignoring_case(entry->d_name, ".dll") || ::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0
                || S_ISDIR(st.st_mode)) {
                continue;
            }
            names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        return names;
    }

    Code last_error() override { return static_cast<Code>(errno); }
    [[noreturn]] void abort_process() override { std::abort(); }
};

}

std::string uninstall_entry_path()
{
    if (char const* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return std::string(data) + "/Korvane Desktop/uninstall-entry";
    }
    if (char const* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/share/Korvane Desktop/uninstall-entry";
    }
    return {};
}

System& linux_system()
{
    static LinuxSystem system;
    return system;
}

}
