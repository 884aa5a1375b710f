// Runs the real `wickhelm` program with prepared descriptors and checks what it
// prints on standard error and how it exits.
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/confine/confine.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

namespace shell {
namespace {

// The code stays -1 until `Started::finish` fills it. A program ended by signal N is reported as
// 128 + N, for example 137 for signal 9, so a crash can't pass for the exit codes 0 and 1 that the
// tests expect.
struct Outcome {
    int code { -1 };
    std::string error_output;
};

// Sole owner of one file descriptor, where -1 means that it holds none. Declaring the move
// operations removes the copying ones, so a vector of these closes each descriptor exactly once.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // Without this check a self-move would close the descriptor in `reset` and then keep -1.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
        // Forgetting the number lets `reset` run again, as the destructor does after an explicit
        // reset, without closing a number that may by then belong to something else.
        m_fd = -1;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A started program whose standard error is collected.
class Started {
public:
    Started(std::vector<std::string> arguments, std::vector<int> inherited,
        confine::Confinement confinement = confine::Confinement::None)
    {
        int error_pipe[2];
        // Close-on-exec keeps the two original pipe ends out of executed programs. The helper gets
        // the write end only through the request's `standard_error`.
        BASE_CHECK(pipe2(error_pipe, O_CLOEXEC) == 0);
        m_error = Descriptor(error_pipe[0]);
        confine::SpawnRequest request;
        request.program = WICKHELM_PROGRAM;
        request.arguments = std::move(arguments);
        request.inherited = std::move(inherited);
        request.standard_error = error_pipe[1];
        request.confinement = confinement;
        auto child = confine::spawn(request);
        // `finish` reads until end of file, which comes only when no write end is open. If this
        // copy stayed open, that read would never end.
        close(error_pipe[1]);
        BASE_CHECK(child.has_value());
        m_child = *child;
    }

    // Drains standard error first and reaps the child second. In the other order, a child that
    // filled the pipe would block on its write while this process blocked in `waitpid`. Call it
    // once, as the child can be reaped only once.
    Outcome finish()
    {
        Outcome outcome;
        char buffer[8192];
        ssize_t count = 0;
        while ((count = read(m_error.get(), buffer, sizeof buffer)) > 0) {
            outcome.error_output.append(buffer, static_cast<size_t>(count));
        }
        int status = 0;
        // A signal can interrupt the wait before the child has ended, and `status` would then hold
        // nothing useful, so only EINTR repeats the call.
        while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) { }
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return outcome;
    }

private:
    Descriptor m_error;
    pid_t m_child { -1 };
};

// For runs that need nothing done between start and end. With the default empty list, no
// descriptor is handed over, so a number in the arguments names nothing that was meant for the
// helper.
Outcome run_with(std::vector<std::string> arguments, std::vector<int> inherited = {})
{
    Started run(std::move(arguments), std::move(inherited));
    return run.finish();
}

// These are compared with the whole of standard error, so an extra line from the helper fails a
// test as well.
std::string const unexpected = "Widget helper: unexpected arguments\n";
std::string const not_adopted = "Widget helper: the channel could not be adopted\n";

TEST(Wickhelm, refuses_any_argument_count_but_one)
{
    // The pair of empty strings separates the count from the content: it must give the message
    // about the arguments, while a single empty string in the next test gives the one about the
    // channel.
    std::vector<std::string> const cases[] = { {}, { "3", "4" }, { "", "" }, { "5", "6", "7" } };
    for (auto const& arguments : cases) {
        SCOPED_TRACE(arguments.size());
        auto const outcome = run_with(arguments);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.error_output, unexpected);
    }
}

TEST(Wickhelm, refuses_handle_texts_that_name_no_inherited_pipe)
{
    // The texts fail at different stages. Some aren't plain decimal numbers, and
    // 18446744073709551616 is 2^64, one more than 64 bits hold. The five values just below it are
    // -1, -2, -4, -5 and -6 as unsigned 64-bit numbers, which `is_pseudo_handle` recognises. 999
    // is a well-formed number that was not handed over, and 2147483648 is 2^31, one past the
    // largest 32-bit `int`.
    char const* const cases[] = { "0", "007", "+5", "-5", "12a", "", " 3", "18446744073709551616",
        "18446744073709551615", "18446744073709551614", "18446744073709551612", "18446744073709551611",
        "18446744073709551610", "999", "2147483648" };
    for (char const* text : cases) {
        SCOPED_TRACE(text);
        auto const outcome = run_with({ text });
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.error_output, not_adopted);
    }
}

TEST(Wickhelm, adopts_only_the_connected_end_of_a_local_stream_socket)
{
    struct Case {
        char const* name;
        std::function<std::vector<Descriptor>()> make; // The first is handed over.
        bool adopted;
    };
    // Both ends are returned so that the peer stays open while the helper is started. The socket
    // type is the only thing that differs between the three pair cases.
    auto pair_of = [](int type) {
        int fds[2];
        BASE_CHECK(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) == 0);
        std::vector<Descriptor> result;
        result.emplace_back(fds[0]);
        result.emplace_back(fds[1]);
        return result;
    };
    Case const cases[] = {
        { "stream socket pair", [&] { return pair_of(SOCK_STREAM); }, true },
        { "message socket pair", [&] { return pair_of(SOCK_SEQPACKET); }, false },
        { "datagram socket pair", [&] { return pair_of(SOCK_DGRAM); }, false },
        { "listening socket",
            [] {
                int const fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                // Passing only the family's size makes Linux choose a free abstract address. No
                // file is left behind, and runs side by side can't collide on a name.
                BASE_CHECK(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)) == 0);
                BASE_CHECK(listen(fd, 1) == 0);
                std::vector<Descriptor> result;
                result.emplace_back(fd);
                return result;
            },
            false },
        { "unconnected stream socket",
            [] {
                std::vector<Descriptor> result;
                // Same family and type as the accepted case; only the missing peer sets it apart.
                result.emplace_back(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
                return result;
            },
            false },
        { "network socket",
            [] {
                std::vector<Descriptor> result;
                result.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
                return result;
            },
            false },
        { "pipe",
            [] {
                int fds[2];
                BASE_CHECK(pipe2(fds, O_CLOEXEC) == 0);
                std::vector<Descriptor> result;
                // The read end is the one handed over, and the write end is kept open beside it,
                // so the refusal isn't caused by a pipe whose far end has gone.
                result.emplace_back(fds[0]);
                result.emplace_back(fds[1]);
                return result;
            },
            false },
        { "regular file",
            [] {
                std::vector<Descriptor> result;
                result.emplace_back(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
                return result;
            },
            false },
        { "character device",
            [] {
                std::vector<Descriptor> result;
                result.emplace_back(open("/dev/null", O_RDWR | O_CLOEXEC));
                return result;
            },
            false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto descriptors = c.make();
        // The number is taken now because `clear` below destroys the owner, while the helper was
        // told this number.
        int const handed = descriptors[0].get();
        // Several of the makers don't check their system call, so a failed `socket` or `open`
        // shows up here as -1 instead of as a refusal by the helper.
        ASSERT_GE(handed, 0);
        // The text and the inherited list have to name the same descriptor: the first tells the
        // helper the number, the second makes it available there.
        Started run({ std::to_string(handed) }, { handed });
        // The far end closes at once: an adopted pipe ends before any opening, which
        // is a clean end of the service.
        descriptors.clear();
        auto const outcome = run.finish();
        if (c.adopted) {
            EXPECT_EQ(outcome.code, 0);
            EXPECT_EQ(outcome.error_output, "");
        } else {
            EXPECT_EQ(outcome.code, 1);
            EXPECT_EQ(outcome.error_output, not_adopted);
        }
    }
}

// The messenger's side of the pipe: frames of a 32-bit size, a 32-bit runtime id, a
// kind byte and the fields.
class Messenger {
public:
    // Borrows the descriptor and never closes it. `Connection::ours` remains the owner, so
    // resetting that one is what ends the stream.
    explicit Messenger(int fd)
        : m_fd(fd)
    {
    }

    // The size counts everything after itself: 4 bytes of runtime id, 1 of kind and the fields.
    // For the build "7004007" the fields take 8 + (4 + 7) + 3 * 4 = 31 bytes, so the size is 36
    // and the whole frame is 40 bytes.
    void send_opening(std::string_view build)
    {
        std::string fields;
        put_u64(fields, 1); // Stream version.
        // Each text is preceded by its 32-bit length. The three empty ones still add four zero
        // bytes each, which keeps the number of fields fixed.
        for (std::string_view text : { build, std::string_view(), std::string_view(), std::string_view() }) {
            put_u32(fields, static_cast<uint32_t>(text.size()));
            fields += text;
        }
        std::string frame;
        put_u32(frame, static_cast<uint32_t>(5 + fields.size()));
        put_u32(frame, 0);
        frame.push_back(1);
        frame += fields;
        // A failed assertion here returns only from this function, so the calling test records the
        // failure and still goes on to `receive`.
        ASSERT_EQ(write(m_fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    struct Answer {
        uint8_t kind { 0 };
        std::string fields;
    };
    // The next frame, or nothing when the program closed the pipe first.
    std::optional<Answer> receive()
    {
        // Size (4), runtime id (4) and kind (1) make 9 bytes. Fewer means that the stream ended
        // before a whole header came.
        std::string header = read_exactly(9);
        if (header.size() != 9) {
            return std::nullopt;
        }
        uint32_t size = 0;
        std::memcpy(&size, header.data(), 4);
        Answer answer;
        answer.kind = static_cast<uint8_t>(header[8]);
        // The size includes the runtime id and the kind, 5 bytes that were already read with the
        // header. A size of 36 therefore leaves 31 bytes of fields.
        answer.fields = read_exactly(size - 5);
        return answer;
    }

private:
    // The bytes go out in the machine's own order, and `receive` copies the size back in the same
    // way.
    static void put_u32(std::string& out, uint32_t value) { out.append(reinterpret_cast<char*>(&value), 4); }
    static void put_u64(std::string& out, uint64_t value) { out.append(reinterpret_cast<char*>(&value), 8); }

    // A stream socket may deliver a frame in pieces, so this loops until `count` bytes are there.
    // It never asks for more than is still missing, which leaves the next frame in the socket. End
    // of stream and errors both stop it early, and the caller sees that as a short result.
    std::string read_exactly(size_t count)
    {
        std::string bytes;
        while (bytes.size() < count) {
            char buffer[4096];
            ssize_t const got = read(m_fd, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (got <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }

    int m_fd;
};

// Gives the first length-prefixed text of the fields. Under 4 bytes there is no length and the
// result is empty; a length beyond the end is cut to what is there by `substr`.
std::string text_field(std::string const& fields)
{
    uint32_t length = 0;
    if (fields.size() < 4) {
        return {};
    }
    std::memcpy(&length, fields.data(), 4);
    return fields.substr(4, length);
}

// Both ends are close-on-exec, so the helper receives only the end listed as inherited. If it also
// held a copy of `ours`, closing `ours` in the test would not end its stream.
struct Connection {
    Descriptor ours;
    Descriptor theirs;
    Connection()
    {
        int fds[2];
        BASE_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        ours = Descriptor(fds[0]);
        theirs = Descriptor(fds[1]);
    }
};

// The service's refusal reaches the messenger as kind 65 and the process's exit as
// the same text on standard error with exit code 1.
TEST(Wickhelm, passes_the_service_refusal_to_the_pipe_and_to_its_exit)
{
    // The helper runs here without confinement and so as the test's own user. The number in its
    // refusal differs between root and other users.
    std::string const integrity = geteuid() == 0 ? "0x4000" : "0x2000";
    struct Case {
        char const* name;
        std::string_view build;
        std::string text;
    };
    // Both cases run unconfined, yet the first expects only the build message. This fixes the
    // order as well: the build is compared before the confinement is judged.
    Case const cases[] = {
        // The build reaches the service, which compares it with its own.
        { "another build", "1", "build \"1\", this end's is \"7004007\"" },
        { "no confinement", "7004007",
            "the widget helper is not sandboxed: the token's integrity " + integrity + " is not Low" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection;
        Started run({ std::to_string(connection.theirs.get()) }, { connection.theirs.get() });
        // With the test's copy gone, a helper that exits without answering ends the stream, and
        // `receive` returns nothing instead of waiting forever.
        connection.theirs.reset();
        Messenger messenger(connection.ours.get());
        messenger.send_opening(c.build);
        auto answer = messenger.receive();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->kind, kind::refused);
        EXPECT_EQ(text_field(answer->fields), c.text);
        auto const outcome = run.finish();
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.error_output, "Widget helper: " + c.text + "\n");
    }
}

TEST(Wickhelm, serves_when_started_under_the_confinement)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the confined helper owns nothing outside only when confine starts as root";
    }
    std::string const unavailable = confine::user_namespaces_unavailable();
    // Root is expected to have user namespaces, so their absence fails the test here, where the
    // test below skips.
    ASSERT_EQ(unavailable, "") << "confinement needs user namespaces";
    Connection connection;
    Started run(
        { std::to_string(connection.theirs.get()) }, { connection.theirs.get() }, confine::Confinement::Confined);
    connection.theirs.reset();
    Messenger messenger(connection.ours.get());
    messenger.send_opening("7004007");
    auto answer = messenger.receive();
    ASSERT_TRUE(answer.has_value());
    // If the helper refuses instead, the first text of its answer is printed with the failure.
    EXPECT_EQ(answer->kind, kind::accepted) << text_field(answer->fields);
    connection.ours.reset(); // The messenger goes: the service ends cleanly.
    auto const outcome = run.finish();
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.error_output, "");
}

}
}

namespace shell {
namespace {

TEST(Wickhelm, confined_helper_dies_with_the_process_that_started_it)
{
    if (!confine::user_namespaces_unavailable().empty()) {
        GTEST_SKIP() << "confinement needs user namespaces";
    }
    Connection connection;
    int const handed = connection.theirs.get();
    pid_t const starter = fork();
    ASSERT_GE(starter, 0);
    // This branch is the process whose death is tested. It must leave through `_exit`: returning
    // would run the remaining tests a second time in the copy, and `exit` would run the handlers
    // and flush the buffers inherited from the test program.
    if (starter == 0) {
        confine::SpawnRequest request;
        request.program = WICKHELM_PROGRAM;
        request.arguments = { std::to_string(handed) };
        request.inherited = { handed };
        auto child = confine::spawn(request);
        // Wait until the helper runs (its end of the pipe is adopted), then go away.
        _exit(child.has_value() ? 0 : 1);
    }
    // The starter's copies vanish when it exits, so after this line only the helper can keep the
    // far end open. That is what makes end of stream a proof of its death.
    connection.theirs.reset();
    int status = 0;
    waitpid(starter, &status, 0);
    // Checks that the spawn itself succeeded. Otherwise the stream would end because no helper
    // ever ran, and the test would pass for the wrong reason.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The helper blocks reading the pipe until it is killed with its parent; then its
    // end closes. The timeout only bounds a failing run.
    pollfd ready { connection.ours.get(), POLLIN, 0 };
    ASSERT_EQ(poll(&ready, 1, 20000), 1);
    char byte = 0;
    // A result of 0 is end of stream. A byte here would mean that `poll` woke for data and not for
    // the closing.
    EXPECT_EQ(read(connection.ours.get(), &byte, 1), 0);
}

}
}
