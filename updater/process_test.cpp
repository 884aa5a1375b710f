// The Updater against real processes: the parent wait, the start as another user, the
// crash dump, a full disk, and the program itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updater/context.h"
#include "updater/crash_dump.h"
#include "updater/parent_wait.h"
#include "updater/platform/files.h"
#include "updater/platform/linux_system.h"
#include "updater/platform/testing/fake_system.h"
#include "updater/testing/staged_tree.h"

extern char** environ;

namespace updater {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeSystem;
using testing::StagedTree;

// Starts a child of the test itself, which the caller has to reap with waitpid. The argv entries
// point into `program` and `arguments`, which outlive the call; the closing null pointer is what
// ends the list.
pid_t spawn(std::string const& program, std::vector<std::string> const& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto const& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Reads the start time, field 22 of /proc/<pid>/stat, in clock ticks since boot. The program's
// name, field 2, may itself hold spaces and parentheses, so the line is cut after its last ')'.
// What remains starts at field 3, and the loop from 3 to 22 leaves field 22 in `field`. An ended
// child keeps this entry until it is reaped; after that the line is empty and stoull throws.
uint64_t start_time_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        fields >> field;
    }
    return std::stoull(field);
}

// waitpid with WNOHANG answers 0 only while the child still runs. It works for the test's own
// children alone, and it reaps a child that has ended, so a second call then gets an error, which
// also reads as not alive.
bool is_alive(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Runs the wait against the real system and files, while the log gets a fake system. The order of
// the fields matters: `log` is built from `quiet`, and `context` from `log`. The target folder and
// program name set here describe the messenger that the wait may kill.
struct ParentWait : ::testing::Test {
    StagedTree tree;
    FakeSystem quiet;
    Log log { quiet, platform::linux_files() };
    Context context { platform::linux_system(), platform::linux_files(), log };
    void SetUp() override
    {
        fs::copy_file(KORVANE_TEST_PROGRAM, tree.install() + "Korvane.exe");
        fs::permissions(tree.install() + "Korvane.exe", fs::perms(0755));
        context.target_folder = tree.install();
        context.options.exe_name = "Korvane.exe";
        // Short, so that the tests whose parent lingers for 30 s reach the timeout quickly.
        context.parent_wait_milliseconds = 300;
    }
};

TEST_F(ParentWait, a_parent_exiting_within_the_wait_is_left_to_go)
{
    pid_t pid = spawn(tree.install() + "Korvane.exe", { "--linger", "0" });
    // Safe to read even if the child has already ended, since it is not reaped until the waitpid
    // below.
    uint64_t const created = start_time_of(pid);
    // Ample time for a parent that ends by itself, so a slow machine does not turn this into the
    // timeout case.
    context.parent_wait_milliseconds = 5000;
    EXPECT_EQ(wait_for_parent(context, static_cast<uint32_t>(pid), created), 0u);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An exit rather than a death by signal shows that the parent was not killed.
    EXPECT_TRUE(WIFEXITED(status));
}

TEST_F(ParentWait, a_lingering_messenger_is_killed_and_another_image_left_alone)
{
    pid_t messenger = spawn(tree.install() + "Korvane.exe", { "--linger", "30" });
    pid_t other = spawn("/bin/sleep", { "30" });
    // Let both finish their exec, so their executables are what they will be.
    for (int i = 0; i < 200
         && (fs::read_symlink("/proc/" + std::to_string(other) + "/exe").filename() != "sleep"
             || fs::read_symlink("/proc/" + std::to_string(messenger) + "/exe").filename() != "Korvane.exe");
         ++i) {
        ::usleep(10000);
    }
    // Its creation time matches, but its executable is `sleep`, not the messenger's, so it has to
    // survive although it outlasts the 300 ms.
    EXPECT_EQ(wait_for_parent(context, static_cast<uint32_t>(other), start_time_of(other)), 0u);
    EXPECT_TRUE(is_alive(other));
    // This one matches in creation time and image, so the timeout ends in a kill, and the result
    // is still 0.
    EXPECT_EQ(wait_for_parent(context, static_cast<uint32_t>(messenger), start_time_of(messenger)), 0u);
    int status = 0;
    ASSERT_EQ(::waitpid(messenger, &status, 0), messenger);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // The wrong creation time is another process: not waited for.
    EXPECT_EQ(wait_for_parent(context, static_cast<uint32_t>(other), start_time_of(other) + 1), 0u);
    ::kill(other, SIGKILL);
    ::waitpid(other, &status, 0);
}

// The real system, with the parent's end (and, where it can be forced, its id taken by
// another run of the same program) put at one chosen instant of the wait.
class RacingSystem final : public platform::System {
public:
    // Each instant lies just after the real call has returned, so the Updater goes on with an
    // answer from before the parent's end. At FirstOpen, for example, it holds a handle to a
    // process that is gone by the time it asks for the creation time.
    enum class At { FirstOpen, CreationTime, FirstWait };
    RacingSystem(At at, std::function<void()> race)
        : m_at(at)
        , m_race(std::move(race))
    {
    }
    platform::System& real = platform::linux_system();

    std::optional<std::vector<std::string>> arguments() override { return real.arguments(); }
    std::optional<std::string> own_path() override { return real.own_path(); }
    uint32_t process_id() override { return real.process_id(); }
    platform::LocalTime local_time() override { return real.local_time(); }
    void sleep_milliseconds(uint32_t milliseconds) override { real.sleep_milliseconds(milliseconds); }
    std::optional<std::string> environment(std::string_view name) override { return real.environment(name); }
    std::optional<std::string> working_folder() override { return real.working_folder(); }
    std::optional<std::string> describe(platform::Code code) override { return real.describe(code); }
    // Nobody is there to press a button, so no box is shown and the answer is one that does not
    // ask for a retry.
    platform::BoxAnswer message_box(std::string_view, std::string_view, platform::BoxButtons buttons) override
    {
        return buttons == platform::BoxButtons::Ok ? platform::BoxAnswer::Ok : platform::BoxAnswer::Cancel;
    }
    platform::Code open_process(uint32_t id, platform::ProcessHandle& out) override
    {
        auto code = real.open_process(id, out);
        race(At::FirstOpen);
        return code;
    }
    platform::Code creation_time(platform::ProcessHandle process, uint64_t& out) override
    {
        auto code = real.creation_time(process, out);
        race(At::CreationTime);
        return code;
    }
    std::optional<std::string> image_path(platform::ProcessHandle process) override { return real.image_path(process); }
    platform::WaitResult wait_process(platform::ProcessHandle process, uint32_t ms, platform::Code& error) override
    {
        // The real wait is over before the race runs. With a 300 ms timeout the caller is
        // therefore told Timeout about a parent that has since ended.
        auto result = real.wait_process(process, ms, error);
        race(At::FirstWait);
        return result;
    }
    platform::Code terminate_process(platform::ProcessHandle process) override
    {
        // Counted before the real call, so an attempt shows even if it fails because the process
        // has gone.
        ++terminations;
        return real.terminate_process(process);
    }
    void close_process(platform::ProcessHandle process) override { real.close_process(process); }
    platform::Code start_process(
        std::string const& program, std::vector<std::string> const& arguments, std::string const& folder) override
    {
        return real.start_process(program, arguments, folder);
    }
    platform::ShellStep find_desktop_shell(platform::DesktopShell& out) override
    {
        return real.find_desktop_shell(out);
    }
    platform::Code shell_execute(platform::DesktopShell const& shell, std::string const& program,
        std::vector<std::string> const& arguments, std::string const& folder) override
    {
        return real.shell_execute(shell, program, arguments, folder);
    }
    platform::InvokingUser invoking_user(platform::DesktopShell& out) override { return real.invoking_user(out); }
    // The three uninstall calls do nothing here, so the test neither reads nor changes an entry of
    // the machine it runs on.
    bool uninstall_entry_exists() override { return false; }
    std::optional<platform::UninstallValue> read_uninstall_value(std::string_view) override { return std::nullopt; }
    void write_uninstall_values(std::vector<std::pair<std::string, std::string>> const&) override { }
    std::vector<std::string> library_files(std::string const& folder, platform::Code& error) override
    {
        return real.library_files(folder, error);
    }
    platform::Code last_error() override { return real.last_error(); }
    [[noreturn]] void abort_process() override { std::abort(); }

    int terminations { 0 };

private:
    // Runs the race once, at the first call that reaches the chosen instant. A moved-from
    // std::function has no specified content, so m_race is cleared by hand; without that a second
    // open or wait could kill and spawn again.
    void race(At at)
    {
        if (at == m_at && m_race) {
            auto race = std::move(m_race);
            m_race = nullptr;
            race();
        }
    }
    At m_at;
    std::function<void()> m_race;
};

// Starts the program so that it gets the id `wanted` (the kernel hands out the id after
// the last one given; as root that can be set). The id it got.
pid_t spawn_at(pid_t wanted, std::string const& program, std::vector<std::string> const& arguments)
{
    // Another process may take the id between the write and the spawn, so a miss is killed, reaped
    // and tried again, up to 20 times.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::getuid() == 0) {
            // To get id 5000, 4999 is written. The temporary stream is closed at the end of this
            // statement, so the value reaches the kernel before the spawn.
            std::ofstream("/proc/sys/kernel/ns_last_pid") << wanted - 1;
        }
        pid_t pid = spawn(program, arguments);
        // Without root the id cannot be steered, so the first process is taken whatever its id.
        if (pid == wanted || ::getuid() != 0) {
            return pid;
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // After 20 misses any id will do; the caller compares it with the one it wanted.
    return spawn(program, arguments);
}

// Six cases: three instants, each with and without a successor. In each one the wait has to report
// success and send no termination, because the process it was asked about has already ended.
TEST_F(ParentWait, a_parent_ending_at_any_instant_of_the_wait_gives_success_and_its_successor_is_left_alone)
{
    using At = RacingSystem::At;
    std::string const messenger = tree.install() + "Korvane.exe";
    for (At at : { At::FirstOpen, At::CreationTime, At::FirstWait }) {
        for (bool reuse : { false, true }) {
            SCOPED_TRACE("race at " + std::to_string(static_cast<int>(at)) + (reuse ? ", id reused" : ""));
            pid_t const parent = spawn(messenger, { "--linger", "30" });
            // Up to 2 s for the exec to finish, since until then the link still names the test's
            // own executable.
            for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(parent) + "/exe") != messenger; ++i) {
                ::usleep(10000);
            }
            // Has to be read before the race, while the id still belongs to the parent.
            uint64_t const created = start_time_of(parent);
            pid_t successor = -1;
            // The parent is reaped as well as killed: an id stays taken while its ended process is
            // unreaped, so a successor could not get it.
            RacingSystem system(at, [&] {
                ::kill(parent, SIGKILL);
                ::waitpid(parent, nullptr, 0);
                if (reuse) {
                    // The same program, started later, under the same id where that can be forced.
                    successor = spawn_at(parent, messenger, { "--linger", "30" });
                }
            });
            // A context of its own per case, since the racing system can fire only once.
            Context racing { system, platform::linux_files(), log };
            racing.target_folder = context.target_folder;
            racing.options.exe_name = context.options.exe_name;
            // The race at the first wait needs that wait to time out; elsewhere the wait is long, so
            // a wait for a parent that has gone shows as 20 s, far above any delay of a loaded machine.
            racing.parent_wait_milliseconds = at == At::FirstWait ? 300 : 20000;
            auto const begun = std::chrono::steady_clock::now();
            EXPECT_EQ(wait_for_parent(racing, static_cast<uint32_t>(parent), created), 0u);
            // Matters most at the first wait with the id reused: the timeout has been reported,
            // and the id now names a live run of the same program. Killing by id and image name
            // alone would hit the successor.
            EXPECT_EQ(system.terminations, 0);
            if (at != At::FirstWait) {
                // Nothing was waited for once the parent had gone.
                EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
            }
            // Stays -1 in the cases without reuse, where there is nothing to check or clean up.
            if (successor > 0) {
                // Tells a failure under the reused id from one where the id could not be forced.
                SCOPED_TRACE(successor == parent ? "successor under the parent's id" : "successor under another id");
                EXPECT_TRUE(is_alive(successor));
                ::kill(successor, SIGKILL);
                ::waitpid(successor, nullptr, 0);
            }
        }
    }
}

TEST(UpdaterCrashDump, a_crash_writes_the_named_dump_and_then_dies)
{
    // The child crashes in a fork, so the test process keeps running and reads the dump
    // afterwards. The page is mapped before the fork, which gives both processes the same address
    // and lets the test compare it with the one in the dump.
    StagedTree tree;
    // A page nothing may touch: a real fault, which the sanitizers do not stop first.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    // The messenger's key is in the crashing process's memory, in both encodings.
    std::string const key = "crash-dump-key-8f3a1c";
    std::string key_utf16;
    // The key is plain ASCII, so its UTF-16 little-endian form is each character followed by a
    // zero byte: "ab" becomes 61 00 62 00.
    for (char c : key) {
        key_utf16 += c;
        key_utf16 += '\0';
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FakeSystem system;
        // The dump is looked for beside this path, under the tree's install folder.
        system.own = tree.install() + "Updater.exe";
        system.argument_list = std::vector<std::string> { system.own.value(), "-key", key };
        // Installed in the child only, so the test runner's own signal handling is untouched.
        install_crash_filter(system);
        *static_cast<int volatile*>(page) = 1;
        ::_exit(0);
    }
    ::munmap(page, 4096);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 0 would mean that the write to the page went through or that the crash was
    // swallowed. A death by signal and a non-zero exit both pass.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_directory(tree.install() + "kdata"));
    std::vector<std::string> dumps;
    for (auto const& entry : fs::directory_iterator(tree.install() + "dumps")) {
        dumps.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(dumps.size(), 1u);
    std::string const prefix = "Updater-0.1.0-";
    EXPECT_EQ(dumps[0].substr(0, prefix.size()), prefix);
    // The name carries the child's real id twice, not the 4242 that the fake system answers.
    EXPECT_NE(dumps[0].find("-" + std::to_string(child) + "-" + std::to_string(child) + ".dmp"), std::string::npos);
    // The length rules out anything extra in the name. With the id 4321 it is 14 for the prefix, 8
    // + 1 + 6, twice 5 for the ids with their dashes, and 4 for the extension: 43.
    EXPECT_EQ(dumps[0].size(), prefix.size() + 8 + 1 + 6 + 2 * (1 + std::to_string(child).size()) + 4);
    std::string const dump = tree.read("install/dumps/" + dumps[0]);
    char address[32];
    std::snprintf(address, sizeof address, "%lx", reinterpret_cast<unsigned long>(page));
    // rfind with position 0 matches only at the start, so these have to be the first lines of the
    // dump. Signal 11 is SIGSEGV, and the address is that of the page.
    EXPECT_EQ(dump.rfind("Updater crash dump\nsignal 11\naddress 0x" + std::string(address) + "\npid ", 0), 0u);
    EXPECT_NE(dump.find("\nmaps\n"), std::string::npos);
    // The child held the key in its argument list and in the strings copied by the fork, so a dump
    // of raw memory would contain it.
    EXPECT_EQ(dump.find(key), std::string::npos);
    EXPECT_EQ(dump.find(key_utf16), std::string::npos);
}

// Runs the real program as "install/Updater.exe" in the working folder; its exit code.
int run_program(
    StagedTree const& tree, std::vector<std::string> const& arguments, std::vector<std::string> environment = {})
{
    std::string const program = tree.install() + "Updater.exe";
    // Copied once per tree, so a test can run the program several times in the same folder.
    if (!fs::exists(program)) {
        fs::copy_file(UPDATER_PROGRAM, program);
        fs::permissions(program, fs::perms(0755));
    }
    // The folder, the environment and standard error are changed in the child only. Its exit codes
    // 125 and 126 mark a failed chdir and a failed exec.
    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(tree.work().c_str()) != 0) {
            ::_exit(125);
        }
        // Only a test that names a user acts for one.
        ::unsetenv("SUDO_UID");
        ::unsetenv("PKEXEC_UID");
        // putenv keeps the pointer instead of copying the text, so the strings have to live until
        // the exec; the by-value parameter sees to that. This comes after the unsets, so a test
        // can still name a user.
        for (auto& variable : environment) {
            ::putenv(variable.data());
        }
        std::vector<char*> argv { const_cast<char*>(program.c_str()) };
        for (auto const& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(126);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A death by signal gives -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The messenger is started by the Updater, not by the test, so it cannot be waited for with
// waitpid. Its record is polled instead, up to 500 times 10 ms, and counts as whole once its "end"
// line is there; a half-written file is read again. On timeout the empty text fails the caller's
// comparison.
std::string wait_for_record(std::string const& path)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find("end\n") != std::string::npos) {
            return text;
        }
        ::usleep(10000);
    }
    return {};
}

TEST(UpdaterProgram, updates_and_restarts_the_messenger_with_each_argument_whole)
{
    StagedTree tree;
    fs::copy_file(KORVANE_TEST_PROGRAM, tree.install() + "Korvane.exe");
    fs::permissions(tree.install() + "Korvane.exe", fs::perms(0755));
    // The staged messenger is the same program as the installed one, so it can still run and write
    // its record after the update.
    std::string const messenger = tree.read("install/Korvane.exe");
    tree.stage({ { "Korvane.exe", messenger }, { "readme.txt", "new" } });
    // The mode is set and the tree signed only after staging, so both apply to the final files.
    fs::permissions(tree.work() + "kupdates/ready/Korvane.exe", fs::perms(0755));
    tree.sign();
    std::string const record = tree.root() + "/record";
    // Spaces, quotes, a dash and a final backslash are what a joined and re-split command line
    // tends to break. The value has to arrive as one argument.
    std::string const work_dir = "C:\\a b\\\"q\" -x\\";
    // It begins with a dash, yet it has to be taken as the value of -key, not as an option.
    std::string const key = "-key with \"quotes\" \\ and spaces";
    EXPECT_EQ(
        run_program(tree, { "-update", "-debug", "-workdir", work_dir, "-key", key }, { "KORVANE_RECORD=" + record }),
        0);
    EXPECT_EQ(tree.read("install/readme.txt"), "new");
    // The messenger gets -noupdate first and no -update, then the other arguments in their order.
    // It starts in the install folder, whose final separator is cut off for the comparison.
    EXPECT_EQ(wait_for_record(record),
        "uid " + std::to_string(::getuid()) + "\nfolder " + tree.install().substr(0, tree.install().size() - 1)
            + "\narg -noupdate\narg -debug\narg -workdir\narg " + work_dir + "\narg -key\narg " + key + "\nend\n");
    std::string raw;
    testing::read_log(tree, &raw);
    // The run had -debug and passed the key on, but the log must not show it.
    EXPECT_EQ(raw.find(key), std::string::npos);
}

TEST(UpdaterProgram, as_root_with_sudo_uid_the_write_protected_messenger_runs_in_that_users_session)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root: the start as the desktop user changes identity";
    }
    StagedTree tree;
    // The tree is opened to others because the messenger runs as user 65534, which has to reach
    // and execute the program and write its record.
    fs::permissions(tree.root(), fs::perms(0755));
    fs::permissions(tree.install(), fs::perms(0755));
    fs::copy_file(KORVANE_TEST_PROGRAM, tree.install() + "Korvane.exe");
    fs::permissions(tree.install() + "Korvane.exe", fs::perms(0755));
    std::string const record_folder = tree.root() + "/records";
    fs::create_directories(record_folder);
    fs::permissions(record_folder, fs::perms(0777));
    std::string const folder = tree.install().substr(0, tree.install().size() - 1);

    // Without a session of that user there is no shell to ask: the direct start, still
    // as that user, never as root.
    std::string const direct = record_folder + "/direct";
    EXPECT_EQ(run_program(tree, { "-writeprotected", tree.install(), "-autostart", "-debug" },
                  { "KORVANE_RECORD=" + direct, "SUDO_UID=65534", "PKEXEC_UID=" }),
        0);
    EXPECT_EQ(
        wait_for_record(direct), "uid 65534\nfolder " + folder + "\narg -noupdate\narg -autostart\narg -debug\nend\n");
    EXPECT_NE(testing::read_log(tree).find("Error: could not find the desktop window.\n"), std::string::npos);
    // Cleared so that the next read_log sees the next run alone.
    fs::remove_all(tree.work() + "DebugLogs");

    // A named user without an account: nothing starts, and the log says why.
    std::string const nobody = record_folder + "/nobody";
    EXPECT_EQ(run_program(tree, { "-writeprotected", tree.install(), "-debug" },
                  { "KORVANE_RECORD=" + nobody, "SUDO_UID=3999999999", "PKEXEC_UID=" }),
        0);
    EXPECT_NE(testing::read_log(tree).find(
                  "Refusing to start the messenger as root: the invoking user cannot be resolved.\n"),
        std::string::npos);
    ::usleep(100000);
    // The pause before this gives a messenger started by mistake time to leave its record.
    EXPECT_FALSE(fs::exists(nobody));
    fs::remove_all(tree.work() + "DebugLogs");

    // A process of the user on a display is the session: the messenger gets its
    // identity and its environment (the record's name is only there).
    std::string const shell = record_folder + "/shell";
    std::string const display = "DISPLAY=:97";
    std::string const variable = "KORVANE_RECORD=" + shell;
    // Stands in for the user's session: a process of user 65534 whose environment holds just these
    // two variables.
    pid_t session = ::fork();
    ASSERT_GE(session, 0);
    if (session == 0) {
        std::string const program = tree.install() + "Korvane.exe";
        char* argv[]
            = { const_cast<char*>(program.c_str()), const_cast<char*>("--linger"), const_cast<char*>("30"), nullptr };
        char* envp[] = { const_cast<char*>(display.c_str()), const_cast<char*>(variable.c_str()), nullptr };
        // The groups go first and the user last, since after setuid the process may no longer
        // change its groups.
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            ::execve(program.c_str(), argv, envp);
        }
        ::_exit(127);
    }
    // Until the exec is done the process still shows the test's own image and environment, so the
    // Updater must not look for the session yet.
    for (int i = 0;
         i < 200 && fs::read_symlink("/proc/" + std::to_string(session) + "/exe").filename() != "Korvane.exe"; ++i) {
        ::usleep(10000);
    }
    // KORVANE_RECORD is not given to the Updater here, so a record at this path shows that the
    // session's environment was used.
    EXPECT_EQ(
        run_program(tree, { "-writeprotected", tree.install(), "-autostart" }, { "SUDO_UID=65534", "PKEXEC_UID=" }), 0);
    EXPECT_EQ(wait_for_record(shell), "uid 65534\nfolder " + folder + "\narg -autostart\nend\n");
    ::kill(session, SIGKILL);
    ::waitpid(session, nullptr, 0);
}

TEST(UpdaterProgram, a_full_disk_fails_the_copy_rolls_back_and_keeps_the_staged_tree)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root: a 1 MiB tmpfs in a mount namespace of its own";
    }
    StagedTree tree;
    std::string const small = tree.root() + "/small";
    fs::create_directories(small);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A failed expectation in a forked child does not reach the parent's test results, so the
    // checks are gathered into booleans and handed over as an exit code.
    if (child == 0) {
        // The mounts are made private before the tmpfs is added; otherwise it could spread to the
        // other namespace. It goes away with the child.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
            ::_exit(77);
        }
        tree.write("small/Korvane.exe", "old");
        // The old 200 KiB and the new 900 KiB fit in 1 MiB one at a time, but not together: 1100
        // KiB against 1024. The copy runs out of space while the old file is still in place.
        tree.write("small/other", std::string(200 * 1024, 'o'));
        auto const before = tree.snapshot("small");
        tree.stage({ { "Korvane.exe", "new" }, { "other", std::string(900 * 1024, 'n') } });
        // No answers are queued, so an error box is closed with Ok or Cancel and does not lead to
        // a retry.
        FakeSystem system;
        int const code
            = testing::run_updater(tree, system, { "-update", "-writeprotected", small }, platform::linux_files());
        bool const rolled_back = tree.snapshot("small") == before;
        bool const kept = tree.exists("work/kupdates/ready/other");
        // Exactly one box, opening with the failed step. Code 28 is ENOSPC, and its text comes
        // from the fake system's describe.
        bool const boxed = system.boxes.size() == 1
            && system.boxes[0].text.find("\nError code: 28\nError message: No space left on device")
                != std::string::npos
            && system.boxes[0].text.rfind("Failed to update Korvane :(\nCould not copy:\n", 0) == 0;
        ::_exit(code == 1 && rolled_back && kept && boxed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal stops
    // the test here.
    ASSERT_TRUE(WIFEXITED(status));
    // 77 is the child's own code for a setup that was refused, which skips the test instead of
    // failing it.
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "a mount namespace with a tmpfs is not permitted here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}
}
