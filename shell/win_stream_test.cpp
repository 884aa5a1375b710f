/*
 * Checks the stream over an adopted descriptor, and the steps that turn a handle text into such a
 * stream. The stream tests give one end of a local socket pair to `adopt`, which passes its
 * ownership to the stream, and play the far end with raw system calls on the other. The shutdown
 * test needs its threads to be asleep in the kernel first, which it learns from Linux's /proc. The
 * adoption tests cover the parsing, the reserved values and who closes the descriptor after a
 * refusal or a success.
 */
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "shell/adoption.h"
#include "shell/win_stream.h"

namespace shell {
namespace {

// Closes only `theirs`, because `ours` goes to `adopt_channel`, whose stream closes it. Closing it
// here as well could hit an unrelated descriptor that had been given the same number.
struct Pair {
    int ours { -1 };
    int theirs { -1 };
    Pair()
    {
        int fds[2];
        BASE_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
        ours = fds[0];
        theirs = fds[1];
    }
    ~Pair()
    {
        if (theirs >= 0) {
            close(theirs);
        }
    }
};

// Waits until thread `tid` of this process sleeps in the kernel (blocked in a call).
void wait_until_blocked(std::atomic<pid_t> const& tid)
{
    // Zero means that the thread has not yet stored its id.
    while (tid.load() == 0) {
        std::this_thread::yield();
    }
    std::string const path = "/proc/self/task/" + std::to_string(tid.load()) + "/stat";
    // The file is opened anew each round to get the current state. The thread must really come to
    // block, since nothing else ends this loop.
    for (;;) {
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        // The line reads like "12 (name) S ...", and the name may itself hold spaces and
        // parentheses. Only the last ")" is sure to end it, and the state letter follows two
        // characters on.
        auto const close_paren = line.rfind(')');
        if (close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] == 'S') {
            return;
        }
        std::this_thread::yield();
    }
}

std::unique_ptr<WinStream> adopt(int fd)
{
    auto stream = adopt_channel(std::to_string(fd));
    BASE_CHECK(stream != nullptr);
    return stream;
}

TEST(WinStream, reads_and_writes_through_the_pipe)
{
    Pair pair;
    auto stream = adopt(pair.ours);
    uint8_t const message[] = { 1, 2, 3, 4, 5 };
    ASSERT_TRUE(stream->write(message));
    uint8_t received[8] = {};
    ASSERT_EQ(::read(pair.theirs, received, sizeof received), 5);
    EXPECT_EQ(received[4], 5);

    ASSERT_EQ(::write(pair.theirs, "abc", 3), 3);
    uint8_t buffer[16] = {};
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(buffer[2], 'c');
    // A read never gives more than asked.
    ASSERT_EQ(::write(pair.theirs, "wxyz", 4), 4);
    EXPECT_EQ(stream->read(buffer, 2), 2u);
    // The first read took "wx", so "yz" is left: asking for 16 gives 2, and the second of them is
    // 'z'.
    EXPECT_EQ(stream->read(buffer, 16), 2u);
    EXPECT_EQ(buffer[1], 'z');
}

TEST(WinStream, writes_large_ranges_whole)
{
    Pair pair;
    auto stream = adopt(pair.ours);
    std::vector<uint8_t> big(4 << 20);
    for (size_t i = 0; i < big.size(); ++i) {
        // As 7 is odd, the bytes run through all 256 values before they repeat (0, 7, 14, ... and
        // 37 * 7 = 259 gives 3), so pieces that are lost or out of order are likely to show.
        big[i] = static_cast<uint8_t>(i * 7);
    }
    std::vector<uint8_t> received;
    // The far end has to be drained while the write runs. 4 MiB is more than the socket buffers
    // normally hold, so the write would otherwise block for good.
    std::thread reader([&] {
        uint8_t chunk[65536];
        while (received.size() < big.size()) {
            ssize_t const count = ::read(pair.theirs, chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            received.insert(received.end(), chunk, chunk + count);
        }
    });
    EXPECT_TRUE(stream->write(big));
    reader.join();
    EXPECT_EQ(received, big);
}

TEST(WinStream, reports_the_far_end_closing)
{
    Pair pair;
    auto stream = adopt(pair.ours);
    close(pair.theirs);
    // Keeps the destructor from closing the same number again.
    pair.theirs = -1;
    uint8_t buffer[4];
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0u);
    uint8_t const byte[] = { 1 };
    EXPECT_FALSE(stream->write(byte)); // And no SIGPIPE ends the test.
}

TEST(WinStream, zero_byte_write_succeeds_only_while_open)
{
    Pair pair;
    auto stream = adopt(pair.ours);
    // With no bytes the loop in `write` is skipped and the result is just whether the stream is
    // still open.
    EXPECT_TRUE(stream->write({}));
    stream->shutdown();
    EXPECT_FALSE(stream->write({}));
}

TEST(WinStream, after_shutdown_reads_and_writes_fail_at_once)
{
    Pair pair;
    auto stream = adopt(pair.ours);
    ASSERT_EQ(::write(pair.theirs, "pending", 7), 7);
    stream->shutdown();
    uint8_t buffer[16];
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0u);
    uint8_t const byte[] = { 1 };
    EXPECT_FALSE(stream->write(byte));
    // The pending bytes were not consumed: the read did not touch the pipe.
    int available = 0;
    char peek[16];
    // Peeks at the stream's own descriptor, which is still open as `stream` is alive. Without
    // MSG_DONTWAIT the test would hang, not fail, if the bytes had been consumed.
    available = static_cast<int>(recv(pair.ours, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT));
    EXPECT_EQ(available, 7);
}

TEST(WinStream, shutdown_wakes_a_blocked_read_and_a_blocked_write)
{
    Pair pair;
    auto stream = adopt(pair.ours);
    // Fill the far side's buffer so that the next write blocks.
    int const small = 4096;
    setsockopt(pair.ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::vector<uint8_t> const block(1 << 20, 0xAB);

    std::atomic<int> finished { 0 };
    std::atomic<pid_t> reader_tid { 0 };
    std::atomic<pid_t> writer_tid { 0 };
    // Both start with values that a woken call doesn't give, so the checks below prove that the
    // results were really stored.
    size_t read_result = 99;
    bool write_result = true;
    std::thread reader([&] {
        reader_tid = gettid();
        uint8_t buffer[16];
        read_result = stream->read(buffer, sizeof buffer);
        ++finished;
    });
    std::thread writer([&] {
        writer_tid = gettid();
        write_result = stream->write(block);
        ++finished;
    });
    // Nothing arrives to read and nobody drains the writes: both block until the
    // shutdown wakes them.
    wait_until_blocked(reader_tid);
    wait_until_blocked(writer_tid);
    EXPECT_EQ(finished.load(), 0);
    stream->shutdown();
    reader.join();
    writer.join();
    // The joins come before this point, which makes it sound to read the two plain result
    // variables.
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(read_result, 0u);
    EXPECT_FALSE(write_result);
}

TEST(Adoption, parses_the_handle_value)
{
    struct Case {
        std::string_view text;
        std::optional<uint64_t> value;
    };
    Case const cases[] = {
        { "5", 5 },
        { "18446744073709551615", UINT64_MAX },
        { "18446744073709551616", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "0", std::nullopt },
        { "007", std::nullopt },
        { "+5", std::nullopt },
        { "-5", std::nullopt },
        { "12a", std::nullopt },
        { " 12", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_handle_value(c.text), c.value);
    }
}

TEST(Adoption, refuses_pseudo_handles)
{
    for (uint64_t minus : { 1, 2, 4, 5, 6 }) {
        SCOPED_TRACE(minus);
        // `~minus + 1` is the negative in two's complement: 1 becomes 18446744073709551615 and 5
        // becomes 18446744073709551611.
        EXPECT_TRUE(is_pseudo_handle(~minus + 1));
    }
    // -3 lies in a gap between refused values and -7 just past them, so a simple range check would
    // not pass.
    for (uint64_t minus : { 3, 7 }) {
        SCOPED_TRACE(minus);
        EXPECT_FALSE(is_pseudo_handle(~minus + 1));
    }
    EXPECT_FALSE(is_pseudo_handle(5));
}

// F_GETFD fails on a closed number. This holds only while nothing else has opened a descriptor in
// between, as the lowest free number is used again.
bool is_open(int fd) { return fcntl(fd, F_GETFD) >= 0; }

TEST(Adoption, closes_a_refused_handle_and_keeps_the_adopted_one_from_programs)
{
    struct Case {
        char const* name;
        std::function<int()> make;
    };
    Case const refused[] = {
        { "listening socket",
            [] {
                int const fd = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)); // Autobind.
                listen(fd, 1);
                return fd;
            } },
        { "message pipe",
            [] {
                int fds[2];
                socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
                close(fds[1]);
                return fds[0];
            } },
        { "regular file", [] { return open("/proc/self/status", O_RDONLY); } },
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.name);
        int const fd = c.make();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(adopt_channel(std::to_string(fd)), nullptr);
        // Adoption takes the descriptor over even when it refuses it, so a caller must not close
        // it afterwards.
        EXPECT_FALSE(is_open(fd));
    }

    Pair pair;
    // Clears close-on-exec explicitly, so that the flag found below can only have been set by the
    // adoption.
    fcntl(pair.ours, F_SETFD, 0);
    auto stream = adopt_channel(std::to_string(pair.ours));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(fcntl(pair.ours, F_GETFD) & FD_CLOEXEC);
    stream.reset();
    EXPECT_FALSE(is_open(pair.ours)); // The stream owned the handle.
}

}
}
