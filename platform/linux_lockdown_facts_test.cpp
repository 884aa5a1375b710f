/*
 * Checks the Linux lockdown answers by asking for them, confining the process and asking again.
 * Seccomp filters, namespaces, personality and lowered limits stay with a process, so the tests
 * that change them do so in a forked child and leave the test runner as it was. The child reports
 * through its exit status, because a failed gtest assertion inside it would not reach the parent.
 * Tests that only read facts run in the runner itself and fit their expectations to its user and
 * its kernel settings.
 */
#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux_lockdown_facts.h"
#include "platform/pipe.h"
#include "platform/random.h"

namespace platform {
namespace {

// Runs `body` in a child process, which may change itself freely, and answers what
// the body answered (false when the child died).
bool in_child(std::function<bool()> const& body)
{
    pid_t const child = fork();
    BASE_CHECK(child >= 0);
    if (child == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the runner, so nothing is
        // torn down or printed twice.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Loads an allow-by-default filter that answers `action` to the calls that create a process or run
// a program. A loaded filter cannot be removed, so call this only in a child. Once a step fails,
// `ok` short-circuits the later ones, and a null filter never reaches the rule calls.
bool refuse_process_creation(uint32_t action)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    bool ok = filter != nullptr;
    for (int call : { SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(clone3), SCMP_SYS(execve), SCMP_SYS(execveat) }) {
        ok = ok && seccomp_rule_add(filter, action, call, 0) == 0;
    }
    // clone is refused only when the CLONE_THREAD bit of its first argument is clear: flags of
    // just SIGCHLD match the rule, a new thread's flags do not. clone3 passes its flags through a
    // pointer, which a filter cannot follow, so it is refused outright above.
    ok = ok && seccomp_rule_add(filter, action, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;
    // Without CAP_SYS_ADMIN the kernel takes a filter only from a process with no_new_privs set,
    // so the prctl comes first.
    ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

TEST(LinuxLockdownFacts, sees_process_creation_refused_only_under_a_filter)
{
    EXPECT_TRUE(in_child([] {
        LinuxLockdownFacts facts;
        return !linux_facts::process_creation_refused() && !linux_facts::program_execution_refused()
            && *facts.is_process_in_job() == false && (facts.job_limits()->limit_flags & 0x8) == 0
            && *facts.mitigation_policy(4, 4) == 0 && *facts.mitigation_policy(13, 4) == 0;
    }));
    // Either error must count as a refusal; a probe that knew only EPERM would take the ENOSYS
    // filter for an open door.
    for (uint32_t action : { SCMP_ACT_ERRNO(EPERM), SCMP_ACT_ERRNO(ENOSYS) }) {
        SCOPED_TRACE(action);
        EXPECT_TRUE(in_child([action] {
            if (!refuse_process_creation(action)) {
                return false;
            }
            LinuxLockdownFacts facts;
            auto limits = facts.job_limits();
            return linux_facts::process_creation_refused() && linux_facts::program_execution_refused()
                && *facts.is_process_in_job() && (limits->limit_flags & 0x8) != 0 && limits->active_process_limit == 1
                && (limits->limit_flags & 0x800) == 0 && *facts.mitigation_policy(4, 4) == 1
                && *facts.mitigation_policy(13, 4) == 1;
        }));
    }
}

// With clone and clone3 refused, the plain fork call is still a way to make a process, so one open
// route must be enough to answer "not refused".
TEST(LinuxLockdownFacts, a_filter_that_lets_fork_through_is_no_job_limit)
{
    EXPECT_TRUE(in_child([] {
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 0);
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone3), 0);
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        bool const loaded = seccomp_load(filter) == 0;
        seccomp_release(filter);
        // The fork probe really forks here; its child leaves at once.
        return loaded && !linux_facts::process_creation_refused();
    }));
}

TEST(LinuxLockdownFacts, reads_the_job_limits_from_the_death_signal_and_core_limit)
{
    EXPECT_TRUE(in_child([] {
        LinuxLockdownFacts facts;
        // The child starts without a death signal, since fork clears it. The final comparison with
        // 0x2400 demands both bits, 0x2000 and 0x400, so one setting alone would not pass.
        uint32_t const before = facts.job_limits()->limit_flags;
        rlimit const no_core { 0, 0 };
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        setrlimit(RLIMIT_CORE, &no_core);
        uint32_t const after = facts.job_limits()->limit_flags;
        return (before & 0x2400) == 0 && (after & 0x2400) == 0x2400;
    }));
}

TEST(LinuxLockdownFacts, lowers_address_space_randomisation_for_a_process_without_it)
{
    auto const level = linux_facts::address_space_randomisation();
    ASSERT_TRUE(level.has_value());
    LinuxLockdownFacts facts;
    // The expected word follows the level of the machine running the test: 2 gives 0x7, 1 gives
    // 0x3 and 0 gives 0.
    uint32_t const expected = *level >= 2 ? 0x7 : *level == 1 ? 0x3 : 0;
    EXPECT_EQ(*facts.mitigation_policy(1, 4), expected);
    EXPECT_TRUE(in_child([] {
        // The personality flag belongs to this process and leaves the system-wide level alone, so
        // an answer of 0 shows that the flag was consulted too.
        personality(ADDR_NO_RANDOMIZE);
        LinuxLockdownFacts facts;
        return *linux_facts::address_space_randomisation() == 0 && *facts.mitigation_policy(1, 4) == 0;
    }));
}

TEST(LinuxLockdownFacts, an_injected_library_fails_the_extension_point_and_image_rows)
{
    EXPECT_TRUE(in_child([] {
        // Variables inherited from the runner would spoil the first answer, so they go before it
        // is taken.
        unsetenv("LD_PRELOAD");
        unsetenv("LD_AUDIT");
        LinuxLockdownFacts facts;
        bool const clean = *facts.mitigation_policy(6, 4) == 1;
        // The dynamic loader reads these at program start, so nothing is loaded now and the path
        // need not exist; only the answers have to follow the changed environment.
        setenv("LD_PRELOAD", "/nowhere/inject.so", 1);
        setenv("LD_LIBRARY_PATH", "/tmp", 1);
        return clean && *facts.mitigation_policy(6, 4) == 0 && *facts.mitigation_policy(10, 4) == 0;
    }));
}

TEST(LinuxLockdownFacts, tells_own_namespaces_from_shared_ones)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make namespaces without a user namespace first";
    }
    EXPECT_TRUE(in_child([] {
        LinuxLockdownFacts facts;
        bool const shared = !*linux_facts::has_own_user_namespace() && facts.token_is_app_container()->value == 0
            && !facts.token_app_container_sid()->value;
        // One call is enough: the kernel makes the user namespace first, and the network and IPC
        // namespaces are then owned by it. A new user namespace also requires a single-threaded
        // caller, which a freshly forked child is.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWIPC) != 0) {
            return false;
        }
        // Own user, network and IPC namespaces; the mount namespace is still shared.
        bool const own = *linux_facts::has_own_user_namespace() && *linux_facts::owns_namespace("net")
            && *linux_facts::owns_namespace("ipc") && !*linux_facts::owns_namespace("mnt")
            && facts.token_is_app_container()->value == 1 && facts.token_capabilities()->value == 0;
        auto const attributes = facts.token_security_attributes();
        uint32_t count = 1;
        // The count sits at byte 4, after the 16-bit version and the 16-bit reserved field.
        std::memcpy(&count, attributes->bytes.data() + 4, 4);
        return shared && own && count == 0;
    }));
}

TEST(LinuxLockdownFacts, counts_root_and_capabilities_against_the_integrity_and_privileges)
{
    LinuxLockdownFacts facts;
    auto const label = facts.token_integrity_label();
    ASSERT_TRUE(label.has_value());
    ASSERT_EQ(label->sub_authorities.size(), 1u);
    auto const privileges = facts.token_privileges();
    ASSERT_TRUE(privileges.has_value());
    ASSERT_FALSE(privileges->empty());
    EXPECT_EQ((*privileges)[0].low, 23u); // Traversal, the one allowed privilege.
    EXPECT_EQ((*privileges)[0].high, 0);
    if (geteuid() == 0) {
        EXPECT_GE(label->sub_authorities[0], 0x3000u);
        EXPECT_GT(privileges->size(), 1u);
        for (size_t i = 1; i < privileges->size(); ++i) {
            // With high 1, a later entry can never equal the allowed privilege (low 23, high 0),
            // even if its low word were 23 as well.
            EXPECT_EQ((*privileges)[i].high, 1);
        }
    }
}

TEST(LinuxLockdownFacts, an_open_file_system_is_no_restricting_sid)
{
    LinuxLockdownFacts facts;
    EXPECT_FALSE(linux_facts::file_system_closed());
    EXPECT_TRUE(facts.token_restricted_sids()->empty());
    EXPECT_EQ(*facts.mitigation_policy(9, 4), 0u);
    // A policy number without an answer must be an error, because a 0 would read like a policy
    // that is merely off.
    EXPECT_TRUE(facts.mitigation_policy(99, 4).is_error());
}

// Two sets followed by one reset must leave the event clear, so sets are not counted. Resetting an
// event that is already clear also succeeds.
TEST(Event, stays_set_until_reset)
{
    auto event = Event::create();
    ASSERT_TRUE(event.has_value());
    EXPECT_FALSE(event->is_set());
    EXPECT_TRUE(event->set());
    EXPECT_TRUE(event->set());
    EXPECT_TRUE(event->is_set());
    EXPECT_TRUE(event->reset());
    EXPECT_FALSE(event->is_set());
    EXPECT_TRUE(event->reset());
}

}
}

namespace platform {
namespace {

// Makes getrandom fail with ENOSYS for the rest of the process's life, so it too belongs in a
// child.
bool refuse_getrandom()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    bool const ok = filter != nullptr && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(getrandom), 0) == 0
        && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

TEST(LinuxLockdownFacts, a_refused_random_generator_fails_the_preparation_draw)
{
    EXPECT_TRUE(in_child([] {
        LinuxLockdownFacts facts;
        uint8_t buffer[16];
        // The draw must work before the filter and fail after it, which also shows that readiness
        // is not remembered from the earlier success.
        bool const works = facts.generate_random(buffer) == 0 && random_source_ready();
        return works && refuse_getrandom() && facts.generate_random(buffer) < 0 && !random_source_ready();
    }));
}

// Forks by hand because in_child would turn the expected SIGABRT into a plain false. Exit code 2
// means the filter did not load and 0 that fill_random returned; both fail the check, and the
// printed status tells them apart.
TEST(Random, a_generator_that_cannot_fill_the_buffer_ends_the_process)
{
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!refuse_getrandom()) {
            _exit(2);
        }
        uint8_t buffer[32] = {};
        fill_random(buffer);
        _exit(0); // Never reached: unfilled bytes are not handed out as random.
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
}

}
}
