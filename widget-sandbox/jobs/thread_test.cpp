/*
 * Checks the job threads on real system threads, and the time arithmetic and the refusal text by
 * plain calls. The thread tests start a thread whose context is a list of what ran, queue work on
 * it, and read the list back through a job on the same thread, so the list needs no lock. Except
 * in one test, which runs on the system clock, time comes from a fake clock that stands still
 * until the test moves it, so deadlines are exact. Where the order of queued work matters, a
 * blocking job parks the thread first, the test fills the queue behind it, and then opens it.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "widget-sandbox/jobs/testing/fake_clock.h"
#include "widget-sandbox/jobs/thread.h"

namespace widget_sandbox::jobs {
namespace {

using testing::FakeClock;

// A context that records what ran, in order, on its own thread.
struct Recorder {
    std::vector<std::string> ran;
};

// Releasing the handle empties its pointer to the shared state, so `shared()` must not be called
// after that; tests that look at the queue after a release copy the `shared_ptr` first. Locals
// declared after a `Started` are destroyed before its destructor joins the thread, so a job that
// captures one by reference has to have run by then.
struct Started {
    std::shared_ptr<FakeClock> clock;
    JobThreadHandle<Recorder> handle;
    JobThreadShared<Recorder>& shared() { return *handle.shared(); }
};

// The fake clock starts at 1 s, so a timer set with a delay of 1 is due at 2 s. The thread's queue
// shares ownership of the clock, and the test keeps its own pointer to move it.
Started start_recorder(std::string name = "widget.test")
{
    auto clock = std::make_shared<FakeClock>();
    auto handle = JobThread::start<Recorder>(
        std::move(name), [](auto const&) { return std::make_unique<Recorder>(); }, clock);
    BASE_CHECK(handle.has_value());
    return Started { clock, handle.release_value() };
}

// Every entry the thread recorded, read on the thread after the jobs before it.
std::vector<std::string> ran(JobThreadShared<Recorder>& shared)
{
    // The read queues behind the jobs already posted and so waits for them, but not for timers,
    // which yield to jobs. `value()` throws if the thread has stopped, so this is for running
    // threads.
    return JobThread::call(shared, [](Recorder& recorder) { return recorder.ran; }).value();
}

auto record(std::string what)
{
    return [what = std::move(what)](Recorder& recorder) { recorder.ran.push_back(what); };
}

// Holds the thread inside a job until the test lets it go.
struct Gate {
    std::promise<void> entered;
    std::promise<void> open;
    // Must stay declared after `open`, because its initialiser takes the future from that promise.
    std::shared_future<void> opened { open.get_future().share() };
    auto job()
    {
        // The job points back at the gate, so the gate must outlive it. One gate serves one job: a
        // second `set_value` on `entered` would throw and end the thread as failed.
        return [this](Recorder& recorder) {
            entered.set_value();
            opened.wait();
            recorder.ran.push_back("gate");
        };
    }
};

TEST(JobThread, runs_jobs_in_posting_order_from_any_thread)
{
    auto started = start_recorder();
    auto& shared = started.shared();
    Gate gate;
    ASSERT_TRUE(JobThread::post(shared, gate.job()));
    // Once this returns, the gate job has left the queue and occupies the thread, so what is
    // posted next stays queued until the gate opens.
    gate.entered.get_future().wait();
    EXPECT_TRUE(JobThread::post(shared, record("a")));
    EXPECT_TRUE(JobThread::post(shared, [&shared](Recorder& recorder) {
        recorder.ran.push_back("b");
        EXPECT_TRUE(shared.is_current());
        // Posting from inside a job does not deadlock, because the loop gives up the queue lock
        // before it calls the job.
        EXPECT_TRUE(JobThread::post(shared, record("d"))); // From the thread itself.
    }));
    EXPECT_TRUE(JobThread::post(shared, record("c")));
    EXPECT_FALSE(shared.is_current());
    gate.open.set_value();
    (void)ran(shared); // "d" is queued by the time this answers.
    // The first read may have been queued before "b" ran, leaving c, read, d in the queue. This
    // second read is posted after that one answered, so it lands behind "d".
    EXPECT_EQ(ran(shared), (std::vector<std::string> { "gate", "a", "b", "c", "d" }));
}

TEST(JobThread, runs_timers_by_deadline_then_setting_order_and_jobs_first)
{
    auto started = start_recorder();
    auto& shared = started.shared();
    Gate gate;
    ASSERT_TRUE(JobThread::post(shared, gate.job()));
    gate.entered.get_future().wait();
    // While the thread is held: timers already due, a later one, and a job.
    JobThread::set_timer(shared, 0.002, record("t2 first"));
    // Its deadline of 1.001 s puts it ahead of "t2 first" at 1.002 s, although it was set later.
    // The two timers at 1.002 s keep their setting order through the sequence number in the key.
    JobThread::set_timer(shared, 0.001, record("t1"));
    JobThread::set_timer(shared, 0.002, record("t2 second"));
    JobThread::set_timer(shared, 0, record("zero"));
    // A negative delay and NaN count as 0, so these share the 1 s deadline of "zero" and run after
    // it in setting order.
    JobThread::set_timer(shared, -5, record("negative"));
    JobThread::set_timer(shared, NAN, record("nan"));
    JobThread::set_timer(shared, 10, record("later"));
    JobThread::post(shared, record("job"));
    started.clock->advance_seconds(0.002);
    gate.open.set_value();

    std::promise<void> done;
    // Set at 1.002 s with the highest sequence number so far, this timer sorts behind the other
    // due ones; when it runs, they have all run.
    JobThread::set_timer(shared, 0, [&done](Recorder&) { done.set_value(); });
    done.get_future().wait();
    EXPECT_EQ(ran(shared),
        (std::vector<std::string> { "gate", "job", "zero", "negative", "nan", "t1", "t2 first", "t2 second" }));
    EXPECT_EQ(shared.timer_count_for_testing(), 1u); // "later"

    started.clock->advance_seconds(10);
    // Moving the fake clock notifies nobody. The loop may be asleep for a span worked out from the
    // old time, 11 s - 1.002 s = 9,998 ms, and has to be woken to read the clock again.
    shared.wake();
    std::promise<void> later;
    JobThread::set_timer(shared, 0, [&later](Recorder&) { later.set_value(); });
    later.get_future().wait();
    EXPECT_EQ(ran(shared).back(), "later");
}

TEST(JobThread, never_runs_a_cancelled_timer)
{
    auto started = start_recorder();
    auto& shared = started.shared();
    auto cancelled = JobThread::set_timer(shared, 1, record("cancelled"));
    auto kept = JobThread::set_timer(shared, 1, record("kept"));
    cancelled.cancel();
    EXPECT_TRUE(cancelled.is_cancelled());
    EXPECT_FALSE(kept.is_cancelled());
    started.clock->advance_seconds(1);
    std::promise<void> done;
    JobThread::set_timer(shared, 0, [&done](Recorder&) { done.set_value(); });
    done.get_future().wait();
    EXPECT_EQ(ran(shared), (std::vector<std::string> { "kept" }));
    // The cancelled timer left the queue when it came due: the loop takes it out, sees the flag
    // and skips its job. No sweep is involved with so few timers.
    EXPECT_EQ(shared.timer_count_for_testing(), 0u);
    EXPECT_FALSE(kept.is_cancelled()); // A timer that ran is not marked.
}

TEST(JobThread, sweeps_cancelled_timers_when_the_queue_reaches_its_threshold)
{
    auto started = start_recorder();
    auto& shared = started.shared();
    std::vector<TimerHandle> handles;
    for (int i = 0; i < 64; ++i) {
        handles.push_back(JobThread::set_timer(shared, 100, record("t")));
    }
    for (int i = 0; i < 60; ++i) {
        handles[i].cancel();
    }
    EXPECT_EQ(shared.timer_count_for_testing(), 64u);
    // The size is checked before the insertion, so the 65th timer is the first to find 64 queued.
    // The sweep removes 60 and leaves 4, the threshold becomes max(64, 2 * 4) = 64, and the new
    // timer makes 5.
    JobThread::set_timer(shared, 100, record("t"));
    EXPECT_EQ(shared.timer_count_for_testing(), 5u);
    EXPECT_EQ(shared.sweep_threshold_for_testing(), 64u);

    // With nothing to sweep the threshold follows twice the live count.
    for (int i = 0; i < 59; ++i) {
        // Dropping the returned handle does not cancel the timer, so these 59 count as live and
        // bring the queue from 5 to 64.
        JobThread::set_timer(shared, 100, record("t"));
    }
    EXPECT_EQ(shared.timer_count_for_testing(), 64u);
    // This sweep finds nothing to remove, so the threshold becomes max(64, 2 * 64) = 128 before
    // the 65th timer goes in.
    JobThread::set_timer(shared, 100, record("t"));
    EXPECT_EQ(shared.timer_count_for_testing(), 65u);
    EXPECT_EQ(shared.sweep_threshold_for_testing(), 128u);
}

TEST(JobThread, refuses_work_after_the_stop_and_drops_what_was_queued_behind_it)
{
    auto started = start_recorder();
    auto shared = started.handle.shared();
    Gate gate;
    ASSERT_TRUE(JobThread::post(*shared, gate.job()));
    gate.entered.get_future().wait();
    // The stop job waits behind the gate; work posted after it is accepted but never runs.
    ASSERT_TRUE(shared->post_stop());
    auto captured = std::make_shared<int>(0);
    EXPECT_TRUE(JobThread::post(*shared, [captured](Recorder& recorder) { recorder.ran.push_back("x"); }));
    auto queued_timer = JobThread::set_timer(*shared, 0, [captured](Recorder&) {});
    // Asking for the stop cancels nothing yet; timers are cancelled when the loop has run the stop
    // job and empties the queue.
    EXPECT_FALSE(queued_timer.is_cancelled());
    gate.open.set_value();
    started.handle.release();
    EXPECT_TRUE(shared->is_stopped());
    // The count is exact here because `release` joined the thread, and the loop destroys the
    // dropped jobs before it returns.
    EXPECT_EQ(captured.use_count(), 1) << "the work behind the stop is released unrun";
    EXPECT_TRUE(queued_timer.is_cancelled());

    EXPECT_FALSE(JobThread::post(*shared, [captured](Recorder&) {}));
    auto timer = JobThread::set_timer(*shared, 0, [captured](Recorder&) {});
    EXPECT_TRUE(timer.is_cancelled());
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(shared->timer_count_for_testing(), 0u);
    EXPECT_EQ(JobThread::call(*shared, [](Recorder&) { return 1; }), std::nullopt);
    EXPECT_EQ(shared->failure(), std::nullopt);
}

TEST(JobThread, releases_from_its_own_thread_without_waiting)
{
    auto started = start_recorder();
    auto shared = started.handle.shared();
    // The test and the job share the handle, so either may drop it last. By then it has been
    // released and its destructor finds nothing to do.
    auto handle = std::make_shared<std::optional<JobThreadHandle<Recorder>>>(std::move(started.handle));
    std::promise<void> released;
    ASSERT_TRUE(JobThread::post(*shared, [handle, &released](Recorder&) {
        (*handle)->release();
        // Signalled after the release, when the thread is already listed as detached. Waiting
        // earlier could find the list empty and return too soon.
        released.set_value();
    }));
    released.get_future().wait();
    handle.reset();
    // The stop job still ends the thread after the releasing job.
    detail::wait_for_self_released_threads_for_testing();
    EXPECT_TRUE(shared->is_stopped());
}

// The address space the process has reserved, in bytes.
uint64_t reserved_bytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    // The first number in this Linux file is the total virtual size in pages, which includes stack
    // space reserved but not touched.
    statm >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The threads of the process.
size_t live_threads()
{
    auto const tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(JobThread, a_thread_released_from_itself_gives_its_stack_back_once_it_returns)
{
    // One thread first, joined as usual: a sanitizer may start a helper thread of its own
    // with the first thread of the process.
    start_recorder().handle.release();
    size_t const threads_before = live_threads();
    // 48 threads of 8 MiB stacks each, one after the other: kept until the process ends,
    // their stacks would hold 384 MiB; given back, they are reused.
    uint64_t const before = reserved_bytes();
    for (int i = 0; i < 48; ++i) {
        auto started = start_recorder();
        auto shared = started.handle.shared();
        auto handle = std::make_shared<std::optional<JobThreadHandle<Recorder>>>(std::move(started.handle));
        std::promise<void> released;
        ASSERT_TRUE(JobThread::post(*shared, [handle, &released](Recorder&) {
            (*handle)->release();
            released.set_value();
        }));
        released.get_future().wait();
        handle.reset();
        detail::wait_for_self_released_threads_for_testing();
        // Until the system has ended the thread, its stack cannot be reused; the bound only
        // stops a failing run.
        for (int wait = 0; live_threads() > threads_before && wait < 10000; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(live_threads(), threads_before);
    }
    // The bound equals 16 stacks: far below the 384 MiB that 48 kept stacks would add, with room
    // for other growth of the process.
    EXPECT_LT(reserved_bytes() - before, uint64_t { 128 } << 20);
}

TEST(JobThread, a_job_that_fails_stops_its_thread_and_wakes_every_caller)
{
    auto started = start_recorder();
    auto& shared = started.shared();
    Gate gate;
    ASSERT_TRUE(JobThread::post(shared, gate.job()));
    gate.entered.get_future().wait();
    // The exception leaves `run_loop` with the queue lock not held, so `run` can catch it and take
    // the lock again to record the text and drop the queue.
    ASSERT_TRUE(JobThread::post(shared, [](Recorder&) { throw std::runtime_error("the engine stopped"); }));
    // A caller whose job is queued behind the failing one.
    auto waiting
        = std::async(std::launch::async, [&shared] { return JobThread::call(shared, [](Recorder&) { return 7; }); });
    auto timer = JobThread::set_timer(shared, 0, record("never"));
    while (shared.timer_count_for_testing() == 0) {
        std::this_thread::yield();
    }
    gate.open.set_value();
    // The answer is none whichever way the race goes: a queued job is dropped and breaks its
    // promise, and a late post is refused.
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_TRUE(shared.is_stopped());
    EXPECT_EQ(shared.failure(), "the engine stopped");
    // The timer was due, but jobs go first and the failing job ended the loop before timers got a
    // turn.
    EXPECT_TRUE(timer.is_cancelled());
    EXPECT_FALSE(JobThread::post(shared, record("after")));
    EXPECT_EQ(JobThread::call(shared, [](Recorder&) { return 1; }), std::nullopt);
    started.handle.release(); // Returns at once.
}

TEST(JobThread, a_context_that_cannot_be_made_stops_the_thread)
{
    // Starting still succeeds, because the thread reports that it runs before it makes its
    // context. The thrown `int` carries no text, so the fixed text is recorded as the failure.
    auto handle = JobThread::start<Recorder>(
        "widget.test", [](auto const&) -> std::unique_ptr<Recorder> { throw 5; }, std::make_shared<FakeClock>());
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(JobThread::call(*handle->shared(), [](Recorder&) { return 1; }), std::nullopt);
    EXPECT_EQ(handle->shared()->failure(), std::string(job_failed_without_text));
}

TEST(JobThread, makes_and_drops_its_context_on_its_own_thread_under_its_full_name)
{
    struct Context {
        explicit Context(std::shared_ptr<std::promise<std::string>> dropped_on)
            : made_on(platform::current_thread_name())
            , dropped_on(std::move(dropped_on))
        {
        }
        ~Context() { dropped_on->set_value(platform::current_thread_name()); }
        std::string made_on;
        std::shared_ptr<std::promise<std::string>> dropped_on;
    };
    auto dropped_on = std::make_shared<std::promise<std::string>>();
    auto dropped_name = dropped_on->get_future();
    auto handle = JobThread::start<Context>(
        "widget.validator", [dropped_on](auto const&) { return std::make_unique<Context>(dropped_on); });
    ASSERT_TRUE(handle.has_value());
    // The name has 16 characters, one more than Linux keeps in its own thread name, so a shortened
    // name would fail here.
    EXPECT_EQ(JobThread::call(*handle->shared(), [](Context& context) { return context.made_on; }), "widget.validator");
    handle->release();
    EXPECT_EQ(dropped_name.get(), "widget.validator");
}

TEST(MonotonicClock, sleeps_up_to_the_next_whole_millisecond)
{
    struct Case {
        Instant now;
        Instant deadline;
        std::optional<uint32_t> expected;
    };
    // Rounding up keeps the loop from waking before the deadline: 3,000,400 ns gives 4 ms. The
    // longest limited sleep is 4,294,967,294 ms; one nanosecond more rounds up past it and gives
    // no limit.
    Case const cases[] = {
        { { 5, 0 }, { 5, 3'000'400 }, 4 },
        { { 5, 0 }, { 5, 3'000'000 }, 3 },
        { { 5, 999'999'999 }, { 6, 0 }, 1 },
        { { 5, 10 }, { 5, 10 }, 0 },
        { { 9, 0 }, { 5, 0 }, 0 },
        { { 0, 0 }, { 4'294'967, 294'000'000 }, 4'294'967'294u },
        { { 0, 0 }, { 4'294'967, 294'000'001 }, std::nullopt },
        { { 0, 0 }, max_instant, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.deadline.seconds << "." << c.deadline.nanos);
        EXPECT_EQ(sleep_millis(c.now, c.deadline), c.expected);
    }
}

TEST(MonotonicClock, adds_delays_with_their_limits)
{
    struct Case {
        double delay;
        Instant expected;
    };
    Instant const now { 100, 900'000'000 };
    // Nanoseconds carry into the seconds: 100.9 s + 0.25 s = 101.15 s. For the capped delays,
    // 900,000,000 + 999,999,999 ns carries one second and leaves 899,999,999 ns.
    Case const cases[] = {
        { 0, now },
        { -1, now },
        { NAN, now },
        { 0.25, { 101, 150'000'000 } },
        { 2, { 102, 900'000'000 } },
        { INFINITY, { 100 + 9'223'372'036'854'775'807u + 1, 899'999'999 } },
        { 18446744073709551616.0, { 100 + 9'223'372'036'854'775'807u + 1, 899'999'999 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(instant_after(now, c.delay), c.expected);
    }
    // Unchecked, the 64-bit sum of seconds would wrap round to 3, a deadline long past; it stays
    // at the maximum instead.
    EXPECT_EQ(instant_after({ UINT64_MAX - 1, 0 }, 5), max_instant);
}

TEST(JobThread, frames_a_refused_thread_with_its_name)
{
    // `start` returns this text as its error when the system refuses the thread. The builder is
    // called directly, so no thread is started here.
    EXPECT_EQ(thread_refused_text("widget.sandbox", "Resource temporarily unavailable"),
        "JSThread widget.sandbox: Resource temporarily unavailable");
}

}
}
