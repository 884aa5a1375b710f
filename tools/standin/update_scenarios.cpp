/*
 * Checks Updater.exe from the outside: each scenario builds a throwaway installation in a
 * temporary folder, runs the real program on it and compares file digests, exit codes, logs and
 * what the restarted messenger recorded. An Installation owns that folder and supplies the shared
 * steps. Its set_up must come first, since it makes the key pair that stage signs with, and damage
 * to the staged tree has to come after stage. run_update_scenario picks the scenario function by
 * name, and the first expectation that fails ends it with an error.
 */
#include "tools/standin/update_scenarios.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace standin {

namespace {

namespace fs = std::filesystem;

// run_update_scenario compares these names as text. A new entry needs a branch there, since a name
// without one ends up in hostile_arguments.
constexpr UpdateScenario table[] = {
    { "update", "a signed update replaces the messenger's files and the messenger restarts" },
    { "update-tampered", "a file changed after signing: refused, the installation byte-identical" },
    { "update-truncated", "a file cut short after signing: refused, the installation byte-identical" },
    { "update-disk-full", "a 1 MiB disk fills during the copy: rolled back, the staged tree kept (root only)" },
    { "update-crash", "the Updater killed mid-copy: the next run rolls back, the one after updates" },
    { "update-hostile-args", "-workdir and -key with blanks, quotes, backslashes and a leading '-' arrive whole" },
};

// A file that is missing or cannot be opened reads as an empty string. wait_for_record relies on
// this while the record does not exist yet.
std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so a program started afterwards
// finds the bytes in the file.
void write_file(std::string const& path, std::string_view bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs `argv` in `folder` with `environment` added; its exit code (-1 when it did not
// exit). With `mount_small`, first unshares the mount namespace and mounts a 1 MiB tmpfs
// there (exit 77 when that is refused).
int run(std::vector<std::string> const& argv, std::string const& folder, std::vector<std::string> environment,
    std::string const& mount_small = {}, pid_t* started = nullptr)
{
    pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    // The child leaves through _exit and not exit, so that it neither flushes stdio buffers copied
    // from the parent nor runs the parent's exit handlers.
    if (child == 0) {
        if (!mount_small.empty()
            && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", mount_small.c_str(), "tmpfs", 0, "size=1m") != 0)) {
            ::_exit(77);
        }
        // Setup failures get codes of their own, 125 for the folder and 126 for a program that
        // cannot be executed, so they don't pass for the Updater's 1.
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(125);
        }
        // putenv keeps the pointer it is given instead of copying the text. The strings belong to
        // this function's own vector, which stays alive until execv replaces the process.
        for (auto& variable : environment) {
            ::putenv(variable.data());
        }
        std::vector<char*> pointers;
        for (auto const& a : argv) {
            pointers.push_back(const_cast<char*>(a.c_str()));
        }
        pointers.push_back(nullptr);
        ::execv(argv[0].c_str(), pointers.data());
        ::_exit(126);
    }
    // With `started` the call returns at once, and 0 says only that the fork worked. The caller
    // then owns the child and has to wait for it.
    if (started != nullptr) {
        *started = child;
        return 0;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the command through the shell and keeps its standard output only; the exit status is not
// reported. When the pipe cannot be opened the answer is empty.
std::string command_output(std::string const& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// A temporary folder with install/ (the Updater and its public key), work/ (the staged tree and
// the debug logs), keys/ and the record file. It is removed with the object, so paths into it must
// not be used after that.
class Installation {
public:
    Installation(std::string bin, Printer const& print)
        : m_bin(std::move(bin))
        , m_print(print)
    {
        // mkdtemp replaces the X's in the string itself. On failure `root` stays empty, which
        // set_up reports and the destructor takes as nothing to remove.
        std::string pattern = (fs::temp_directory_path() / "standin-update-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            root = pattern;
        }
    }
    ~Installation()
    {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code error;
        if (!root.empty()) {
            fs::remove_all(root, error);
        }
    }

    std::string root;
    std::string install() const { return root + "/install/"; }
    std::string work() const { return root + "/work/"; }
    std::string record() const { return root + "/record"; }

    // `target` is where the messenger's files go, with a trailing slash. The Updater and its key
    // go to install() in any case; for most scenarios that is the same folder, while disk_full
    // passes one that is later covered by a small disk.
    base::Result<void> set_up(std::string const& target)
    {
        if (root.empty()) {
            return base::Error("cannot make a temporary folder");
        }
        fs::create_directories(install());
        fs::create_directories(work());
        std::error_code error;
        fs::copy_file(m_bin + "/Updater.exe", install() + "Updater.exe", error);
        if (error) {
            return base::Error("no Updater.exe next to the stand-in: " + error.message());
        }
        // A fresh key pair for each run: the public half goes next to the Updater, the secret half
        // stays in keys/ for stage to sign with.
        fs::create_directories(root + "/keys");
        if (run({ m_bin + "/update-sign", "keygen", root + "/keys" }, root, {}) != 0) {
            return base::Error("update-sign keygen failed");
        }
        fs::copy_file(root + "/keys/update-key.pub", install() + "update-key.pub", error);
        fs::create_directories(target);
        fs::copy_file(m_bin + "/korvane-test-messenger", target + "Korvane.exe", error);
        if (error) {
            return base::Error("no korvane-test-messenger next to the stand-in: " + error.message());
        }
        write_file(target + "lib/data.txt", "old data\n");
        write_file(target + "lib/notes.txt", "old notes\n");
        return {};
    }

    // Stages a new tree with a version file and signs it.
    base::Result<void> stage(std::string const& big_file = {})
    {
        // The version file below is 18 bytes: two 4-byte numbers, the second being the text's
        // length of 10, and 5 characters of 2 bytes. Its length is passed because a zero byte
        // would otherwise end the string. The literal is split so that no digit follows "\0"
        // directly: "\02" would be read as one octal escape.
        std::string const tree = work() + "kupdates/ready/";
        std::error_code error;
        fs::create_directories(tree);
        fs::copy_file(m_bin + "/korvane-test-messenger", tree + "Korvane.exe", error);
        write_file(tree + "lib/data.txt", "new data, version 1.2.3\n");
        write_file(tree + "lib/added/readme.txt", "added in 1.2.3\n");
        // Scenarios pass a big file to make the copy overflow a small disk or last long enough to
        // be interrupted.
        if (!big_file.empty()) {
            write_file(tree + "lib/big.bin", big_file);
        }
        // Version 7, "1.2.3" in UTF-16LE.
        write_file(tree + "kdata/version",
            std::string("\x07\0\0\0\x0a\0\0\0"
                        "1\0.\0"
                        "2\0.\0"
                        "3\0",
                18));
        // Signing comes last, so that it covers the files written above. A scenario that wants a
        // bad tree alters it after this returns.
        if (run({ m_bin + "/update-sign", "sign", root + "/keys/update-key.sec", tree }, root, {}) != 0) {
            return base::Error("update-sign sign failed");
        }
        return {};
    }

    // One line per file with its hash and relative path, sorted bytewise whatever the locale, so
    // two snapshots can be compared as plain strings. A file added or removed shows up as well as
    // a changed one. The folder is put in single quotes and must not contain one itself.
    std::string digests(std::string const& folder) const
    {
        return command_output("cd '" + folder + "' && find . -type f | LC_ALL=C sort | xargs -d '\\n' sha256sum");
    }

    void print_block(std::string_view title, std::string const& text) const
    {
        m_print("standin: " + std::string(title));
        size_t at = 0;
        while (at < text.size()) {
            auto end = text.find('\n', at);
            // A last line without a newline is still printed. Empty text prints the title alone.
            if (end == std::string::npos) {
                end = text.size();
            }
            m_print("  " + text.substr(at, end - at));
            at = end + 1;
        }
    }

    // The newest debug log as text (its UTF-16LE read back).
    std::string log() const
    {
        // The newest log is taken to be the path that sorts last, not the one with the latest file
        // time. Without a DebugLogs folder the loop does not run and the answer is empty.
        std::string newest;
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(work() + "DebugLogs", error)) {
            newest = std::max(newest, entry.path().string());
        }
        std::string const bytes = newest.empty() ? std::string() : read_file(newest);
        std::string out;
        // Two bytes make one character, low byte first: 46 00 becomes 'F', while FF FE becomes
        // 0xFEFF and so '?'. The casts to uint8_t keep bytes above 7F from turning negative. An
        // odd last byte is dropped.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            unsigned unit = static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
            out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        return out;
    }

    std::string wait_for_record() const
    {
        for (int i = 0; i < 500; ++i) {
            std::string text = read_file(record());
            if (text.find("end\n") != std::string::npos) {
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    // Waits for the Updater to finish. It runs in work(), where stage puts kupdates and log()
    // looks for DebugLogs, and the environment tells a messenger it restarts where to write its
    // record. The printed count leaves out the program path.
    int run_updater(std::vector<std::string> arguments, std::string const& mount_small = {}) const
    {
        arguments.insert(arguments.begin(), install() + "Updater.exe");
        m_print("standin: running Updater.exe with " + std::to_string(arguments.size() - 1) + " arguments");
        return run(arguments, work(), { "KORVANE_RECORD=" + record() }, mount_small);
    }

    std::string const& bin() const { return m_bin; }

private:
    std::string m_bin;
    // Held by reference: the printer has to outlive this object.
    Printer const& m_print;
};

base::Result<void> expect(bool condition, std::string_view what)
{
    if (!condition) {
        return base::Error(std::string(what));
    }
    return {};
}

// The full path of a good update: a running messenger to wait for, the copy, the cleared staging
// folder and the restart.
base::Result<void> updated(Installation& in, Printer const& print)
{
    BASE_TRY_VOID(in.set_up(in.install()));
    BASE_TRY_VOID(in.stage());
    auto const before = in.digests(in.install());
    in.print_block("installation before:", before);
    pid_t parent = 0;
    // Stands in for the messenger that asked for the update and is still closing. It is given no
    // record path, unlike the restarted one.
    run({ in.bin() + "/korvane-test-messenger", "--linger", "1" }, in.root, {}, {}, &parent);
    std::string stat = read_file("/proc/" + std::to_string(parent) + "/stat");
    std::string created;
    {
        // The name in the second field may itself hold blanks or parentheses, so counting starts
        // behind the last ')'. Skipping ") " lands on field 3, and 19 steps from there reach field
        // 22, the process start time. Together with the pid it identifies the process even if the
        // number is used again. It is set at the fork, so it doesn't matter whether execv has run
        // yet.
        auto fields = stat.substr(stat.rfind(')') + 2);
        size_t at = 0;
        for (int field = 3; field < 22; ++field) {
            at = fields.find(' ', at) + 1;
        }
        created = fields.substr(at, fields.find(' ', at) - at);
    }
    int const code
        = in.run_updater({ "-update", "-debug", "-finishprocess", std::to_string(parent), created, "-autostart" });
    // Reaped only after the Updater has returned. Until then an ended messenger stays a zombie,
    // which keeps its pid from going to another process.
    int status = 0;
    ::waitpid(parent, &status, 0);
    print("standin: Updater.exe exited with " + std::to_string(code));
    auto const after = in.digests(in.install());
    in.print_block("installation after:", after);
    in.print_block("log:", in.log());
    auto const record = in.wait_for_record();
    in.print_block("the restarted messenger recorded:", record);
    BASE_TRY_VOID(expect(code == 0, "the update did not succeed"));
    BASE_TRY_VOID(
        expect(before != after && after.find("lib/added/readme.txt") != std::string::npos, "nothing was updated"));
    BASE_TRY_VOID(expect(!fs::exists(in.work() + "kupdates"), "the staged tree was not cleared"));
    // Matching through "end" shows that these three were the last arguments, with nothing after
    // them.
    BASE_TRY_VOID(expect(record.find("arg -noupdate\narg -autostart\narg -debug\nend\n") != std::string::npos,
        "the messenger was not restarted with its arguments"));
    return {};
}

base::Result<void> refused(Installation& in, Printer const& print, bool truncate)
{
    BASE_TRY_VOID(in.set_up(in.install()));
    BASE_TRY_VOID(in.stage());
    std::string const file = in.work() + "kupdates/ready/lib/data.txt";
    // The changed text has the same 24 bytes in length as the signed one, so size alone cannot
    // give it away; the short one is its first 8 bytes.
    write_file(file, truncate ? std::string("new data") : std::string("NEW DATA, VERSION 1.2.3\n"));
    print(truncate ? "standin: lib/data.txt cut short after signing" : "standin: lib/data.txt changed after signing");
    auto const before = in.digests(in.install());
    in.print_block("installation before:", before);
    int const code = in.run_updater({ "-update", "-debug" });
    print("standin: Updater.exe exited with " + std::to_string(code));
    auto const after = in.digests(in.install());
    in.print_block("installation after:", after);
    in.print_block("log:", in.log());
    // Exactly 1 is wanted: a crash gives -1 and a failed start 125 or 126, and neither counts as a
    // refusal.
    BASE_TRY_VOID(expect(code == 1, "the update was not refused"));
    BASE_TRY_VOID(expect(before == after, "the installation changed"));
    BASE_TRY_VOID(
        expect(in.log().find("Failed to verify the update :(") != std::string::npos, "no refusal in the log"));
    return {};
}

base::Result<void> disk_full(Installation& in, Printer const& print)
{
    // A skipped scenario returns success, so the printed line is the only sign that nothing was
    // checked.
    if (::getuid() != 0) {
        print("standin: skipped: a 1 MiB tmpfs in a mount namespace needs root");
        return {};
    }
    std::string const small = in.root + "/small/";
    BASE_TRY_VOID(in.set_up(small));
    // 1200 KiB is 1,228,800 bytes, more than the 1,048,576 of the whole disk, so the copy must run
    // out of space even before the old files are counted.
    BASE_TRY_VOID(in.stage(std::string(1200 * 1024, 'b')));
    // The target lives on the small disk, so the whole run happens in its namespace.
    std::string const script = "set -e; mount -t tmpfs -o size=1m tmpfs '" + small + "'; cp -a '" + in.root
        + "/small-copy/.' '" + small + "'; cd '" + small
        + "' && find . -type f | LC_ALL=C sort | xargs -d '\\n' sha256sum > '" + in.root + "/before'; cd '" + in.work()
        + "'; set +e; KORVANE_RECORD='" + in.record() + "' '" + in.install()
        + "Updater.exe' -update -debug -writeprotected '" + small + "' 2>'" + in.root + "/boxes'; echo $? > '" + in.root
        + "/code'; cd '" + small + "' && find . -type f | LC_ALL=C sort | xargs -d '\\n' sha256sum > '" + in.root
        + "/after'";
    // The tmpfs mounted on small/ would hide what set_up put there. The files are moved aside, and
    // the script copies them onto the disk once it is mounted.
    fs::rename(small, in.root + "/small-copy");
    fs::create_directories(small);
    // The mount disappears with the shell's namespace, so the script takes both digests itself and
    // leaves them, with the Updater's exit code, in files outside the small disk.
    int const status
        = run({ "/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script }, in.root, {});
    // Under "set -e" a failed mount or copy ends the script with an error, which lands here. The
    // Updater's own failure does not, since its code goes to a file and the script carries on.
    if (status != 0) {
        print("standin: skipped: a mount namespace with a tmpfs is not permitted here");
        return {};
    }
    // A missing file gives 0, which the check for 1 below turns down.
    int const code = std::atoi(read_file(in.root + "/code").c_str());
    std::string const before = read_file(in.root + "/before");
    std::string const after = read_file(in.root + "/after");
    in.print_block("installation before (1 MiB disk):", before);
    print("standin: Updater.exe exited with " + std::to_string(code));
    in.print_block("installation after:", after);
    in.print_block("message boxes:", read_file(in.root + "/boxes"));
    in.print_block("log:", in.log());
    BASE_TRY_VOID(expect(code == 1, "the update did not fail"));
    BASE_TRY_VOID(expect(before == after, "the installation was not rolled back"));
    // 28 is ENOSPC on Linux. The script sends the Updater's standard error to this file.
    BASE_TRY_VOID(expect(read_file(in.root + "/boxes").find("Error code: 28") != std::string::npos, "no ENOSPC box"));
    BASE_TRY_VOID(expect(fs::exists(in.work() + "kupdates/ready/lib/big.bin"), "the staged tree was not kept"));
    return {};
}

base::Result<void> crashed(Installation& in, Printer const& print)
{
    BASE_TRY_VOID(in.set_up(in.install()));
    // 16 MiB, so that the copy lasts long enough for the polling below to catch it.
    BASE_TRY_VOID(in.stage(std::string(16 << 20, 'c')));
    auto const before = in.digests(in.install());
    in.print_block("installation before:", before);
    pid_t updater = 0;
    run({ in.install() + "Updater.exe", "-update", "-debug", "-justupdate" }, in.work(), {}, {}, &updater);
    // Killed as soon as its journal exists: in the middle of the copy.
    bool killed = false;
    // Looks every 200 microseconds, for at least 4 seconds in all, until the journal appears or
    // the Updater ends by itself.
    for (int i = 0; i < 20000; ++i) {
        if (fs::exists(in.install() + ".~upd-journal")) {
            ::kill(updater, SIGKILL);
            killed = true;
            break;
        }
        int status = 0;
        if (::waitpid(updater, &status, WNOHANG) == updater) {
            // This waitpid has already reaped the process; 0 keeps the code below from waiting for
            // it again.
            updater = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // SIGKILL takes effect on its own time, so the process is reaped before the folder is read. If
    // the journal never showed up, this waits for the Updater to end normally.
    if (updater != 0) {
        int status = 0;
        ::waitpid(updater, &status, 0);
    }
    print(
        killed ? "standin: Updater.exe killed with SIGKILL mid-copy" : "standin: Updater.exe finished before the kill");
    in.print_block("installation as the kill left it:", in.digests(in.install()));
    // Runs without -update, so a rollback seen after it comes from the journal left behind and not
    // from a new update.
    int const code = in.run_updater({ "-debug", "-justupdate" });
    print("standin: the next run (no -update) exited with " + std::to_string(code));
    auto const recovered = in.digests(in.install());
    in.print_block("installation after it:", recovered);
    in.print_block("log:", in.log());
    // If the Updater finished before the kill there is nothing to roll back, and these checks
    // would not apply.
    if (killed) {
        BASE_TRY_VOID(expect(recovered == before, "the interrupted update was not rolled back"));
        BASE_TRY_VOID(expect(fs::exists(in.work() + "kupdates/ready/lib/big.bin"), "the staged tree was not kept"));
    }
    int const again = in.run_updater({ "-update", "-debug", "-justupdate" });
    print("standin: the run after it (-update) exited with " + std::to_string(again));
    auto const after = in.digests(in.install());
    in.print_block("installation after the update:", after);
    BASE_TRY_VOID(expect(again == 0 && after.find("lib/big.bin") != std::string::npos, "the update did not complete"));
    return {};
}

// Stages nothing and leaves out -update: what counts is how the arguments reach the restarted
// messenger.
base::Result<void> hostile_arguments(Installation& in, Printer const& print)
{
    BASE_TRY_VOID(in.set_up(in.install()));
    std::string const work_dir = "C:\\Program Files\\K \"q\"\\";
    std::string const key = "-key \" -debug \" a\\\\\"b\\";
    int const code = in.run_updater({ "-debug", "-workdir", work_dir, "-key", key });
    print("standin: Updater.exe exited with " + std::to_string(code));
    in.print_block("log:", in.log());
    auto const record = in.wait_for_record();
    in.print_block("the restarted messenger recorded:", record);
    // The record has each argument on a line of its own, so a value that was split, shortened or
    // escaped once too often breaks the match.
    BASE_TRY_VOID(expect(
        record.find("arg -noupdate\narg -debug\narg -workdir\narg " + work_dir + "\narg -key\narg " + key + "\nend\n")
            != std::string::npos,
        "an argument did not arrive whole"));
    BASE_TRY_VOID(expect(in.log().find(key) == std::string::npos, "the key reached the log"));
    return {};
}

}

std::span<UpdateScenario const> update_scenarios() { return table; }

// Null for an unknown name, which main uses to move on to the other kinds of scenario. The pointer
// leads into the static table and stays valid.
UpdateScenario const* find_update_scenario(std::string_view name)
{
    for (auto const& scenario : table) {
        if (scenario.name == name) {
            return &scenario;
        }
    }
    return nullptr;
}

base::Result<void> run_update_scenario(
    UpdateScenario const& scenario, std::string const& bin_folder, Printer const& print)
{
    // Local to this call, so the temporary folder goes away on failure as well as on success.
    Installation in(bin_folder, print);
    std::string_view const name = scenario.name;
    if (name == "update") {
        return updated(in, print);
    }
    if (name == "update-tampered" || name == "update-truncated") {
        return refused(in, print, name == "update-truncated");
    }
    if (name == "update-disk-full") {
        return disk_full(in, print);
    }
    if (name == "update-crash") {
        return crashed(in, print);
    }
    return hostile_arguments(in, print);
}

}
