/*
 * Starts the confine program and the probe as real child processes and checks what they print and
 * how they exit. A run goes either through run_confine, which executes the confine binary and
 * collects an Outcome, or through spawn for the unconfined case. The probe answers in "name value"
 * lines, which facts_of turns into a map that the tests compare name by name. The fixture skips
 * its tests where user namespaces cannot be created. CONFINE_PROGRAM and PROBE_PROGRAM are paths
 * that the build has to define.
 */
#include <map>
#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/confine/confine.h"

namespace confine {
namespace {

// A normal exit stores the exit status in code; death by a signal stores 128 plus the signal
// number, so SIGKILL (9) reads as 137.
struct Outcome {
    int code { -1 };
    std::string output;
    std::string error_output;
};

// Takes over fd: reads until end of file or an error, then closes it. End of file arrives only
// once all write ends are closed, so callers close their own copy first.
std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return text;
}

// Runs the confine program on `command`, collecting standard output and error.
Outcome run_confine(std::vector<std::string> const& command, std::vector<int> inherited = {})
{
    int out[2], err[2];
    BASE_CHECK(pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0);
    pid_t const child = fork();
    BASE_CHECK(child >= 0);
    if (child == 0) {
        // The copies made by dup2 do not carry close-on-exec, so 1 and 2 survive execv while the
        // original pipe ends close by themselves.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Clears close-on-exec in the child only; the parent's descriptors keep the flag.
        for (int fd : inherited) {
            fcntl(fd, F_SETFD, 0);
        }
        std::vector<char*> arguments { const_cast<char*>(CONFINE_PROGRAM) };
        for (auto const& part : command) {
            arguments.push_back(const_cast<char*>(part.c_str()));
        }
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        // Reached only if execv failed. _exit leaves without running the exit handlers or flushing
        // the stdio buffers copied from the test process.
        _exit(127);
    }
    // While the parent still held these write ends, drain would never see end of file.
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    outcome.output = drain(out[0]);
    outcome.error_output = drain(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

std::map<std::string, std::string> facts_of(std::string const& output)
{
    std::map<std::string, std::string> facts;
    std::istringstream lines(output);
    std::string name, value;
    while (lines >> name >> value) {
        facts[name] = value;
    }
    return facts;
}

// A skip in SetUp also keeps the test body from running.
class ConfineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string const unavailable = user_namespaces_unavailable();
        if (!unavailable.empty()) {
            GTEST_SKIP() << unavailable;
        }
    }
};

TEST_F(ConfineTest, gives_the_program_every_confinement_and_keeps_threads_and_descriptors)
{
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    auto const outcome = run_confine({ "--", PROBE_PROGRAM, std::to_string(channel[1]) }, { channel[1] });
    close(channel[1]);
    std::string const received = drain(channel[0]);
    ASSERT_EQ(outcome.code, 0) << outcome.error_output;
    auto facts = facts_of(outcome.output);
    struct Case {
        char const* name;
        char const* value;
    };
    Case const cases[] = {
        { "thread", "yes" },
        { "creation-refused", "yes" },
        { "execution-refused", "yes" },
        { "file-system-closed", "yes" },
        { "own-user", "yes" },
        { "own-net", "yes" },
        { "own-ipc", "yes" },
        { "own-mnt", "yes" },
        { "uid", "7004" },
        { "parent-death-kill", "yes" },
        { "no-new-privs", "yes" },
        { "preload-cleared", "yes" },
        { "inherited-write", "yes" },
    };
    // A fact the probe did not print is looked up as an empty string, so it fails here instead of
    // passing unnoticed.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(facts[c.name], c.value);
    }
    EXPECT_EQ(received, "inherited");
}

// The counterpart of the test above: the probe must answer "no" without confinement, which shows
// that its "yes" answers depend on the confinement.
TEST_F(ConfineTest, the_same_program_unconfined_has_none_of_it)
{
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    SpawnRequest request;
    request.program = PROBE_PROGRAM;
    request.confinement = Confinement::None;
    request.standard_output = out[1];
    auto child = spawn(request);
    close(out[1]);
    ASSERT_TRUE(child.has_value());
    std::string const output = drain(out[0]);
    int status = 0;
    waitpid(*child, &status, 0);
    auto facts = facts_of(output);
    for (char const* name : { "creation-refused", "execution-refused", "file-system-closed", "own-user", "own-net",
             "parent-death-kill", "no-new-privs" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(facts[name], "no");
    }
    EXPECT_EQ(facts["thread"], "yes");
}

// Exit code 2 means no program was named, with or without "--"; 125 means the named program could
// not be run. The whole of standard error is compared, final newline included.
TEST_F(ConfineTest, reports_its_own_failures_on_one_line)
{
    struct Case {
        std::vector<std::string> command;
        int code;
        std::string line;
    };
    Case const cases[] = {
        { {}, 2, "confine: usage: confine [--] PROGRAM [ARGS...]\n" },
        { { "--" }, 2, "confine: usage: confine [--] PROGRAM [ARGS...]\n" },
        { { "/no/such/program" }, 125, "confine: no such program: /no/such/program\n" },
        { { "--", "no-such-program-anywhere" }, 125, "confine: no such program: no-such-program-anywhere\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        auto const outcome = run_confine(c.command);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.error_output, c.line);
    }
}

// Uses no fixture, so it also runs where the others are skipped. rfind with position 0 tests for a
// prefix.
TEST(UserNamespaces, are_available_on_this_machine_or_say_why_not)
{
    std::string const unavailable = user_namespaces_unavailable();
    if (!unavailable.empty()) {
        EXPECT_EQ(unavailable.rfind("user namespaces are not available here: ", 0), 0u) << unavailable;
    }
}

}
}
