/*
 * Gives engine tests a platform with adjustable clocks, a sink that writes host calls down as
 * lines, a small script bundle and timers that run on demand. Recorded lines are added under a
 * lock and wake waiters, so a test can wait for a call made on another thread and then answer a
 * stored request by its index. The timer setter and poster add to one list shared with
 * ManualTimers, and nothing in it runs before fire_all.
 */
#include "widget-sandbox/engine/testing/engine_doubles.h"

#include <ctime>

#include "widget-sandbox/host/engine_stream/request_texts.h"

namespace widget_sandbox::engine::testing {

double TestPlatform::thread_cpu_seconds()
{
    if (m_cpu_frozen) {
        // Any fixed value will do: a CPU deadline set as now plus a budget is then never reached.
        return 100.0;
    }
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void TestPlatform::random(std::span<uint8_t> buffer)
{
    // The clock moves before the bytes are filled; the step is 0 until advance_on_random sets one.
    advance(m_random_step.load());
    for (auto& byte : buffer) {
        byte = 7;
    }
}

double TestPlatform::steady_seconds()
{
    if (m_frozen) {
        // The offset starts at 1000, so a frozen clock reads 1000 until the test advances it.
        return m_offset.load();
    }
    auto const since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() + m_offset.load();
}

void RecordingSink::add(std::string line)
{
    {
        std::lock_guard guard(m_lock);
        m_lines.push_back(std::move(line));
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    m_changed.notify_all();
}

std::vector<std::string> RecordingSink::lines() const
{
    std::lock_guard guard(m_lock);
    return m_lines;
}

std::vector<std::string> RecordingSink::lines_starting(std::string_view prefix) const
{
    std::vector<std::string> out;
    // lines() gives a copy, so moving strings out of it leaves the record whole.
    for (auto& line : lines()) {
        if (line.starts_with(prefix)) {
            out.push_back(std::move(line));
        }
    }
    return out;
}

bool RecordingSink::wait_for(std::string_view prefix, size_t count) const
{
    std::unique_lock guard(m_lock);
    // Counts the whole record on each wake, so lines written before the call count too. The answer
    // is false if the time runs out first.
    return m_changed.wait_for(guard, std::chrono::seconds(20), [&] {
        size_t seen = 0;
        for (auto const& line : m_lines) {
            seen += line.starts_with(prefix) ? 1 : 0;
        }
        return seen >= count;
    });
}

host::LinkAnswer RecordingSink::query(host::CallingEngine&, std::string_view text)
{
    add("query " + std::string(text));
    // The line is already written and the lock released, so the hook may use the sink itself.
    if (during_query) {
        during_query();
    }
    return query_answer;
}

void RecordingSink::cpu_report(host::CallingEngine&, host::CpuReport const& report)
{
    // Replaces the previous report without adding a line, so wait_for can't wait for it.
    std::lock_guard guard(m_lock);
    m_last_report = report;
}

host::CpuReport RecordingSink::last_report() const
{
    std::lock_guard guard(m_lock);
    return m_last_report;
}

void RecordingSink::log(host::CallingEngine&, std::string_view level, std::string_view message)
{
    add("log " + std::string(level) + " " + std::string(message));
}

void RecordingSink::diagnostic(host::CallingEngine&, std::string_view kind, std::string_view message)
{
    add("diag " + std::string(kind) + " " + std::string(message));
}

void RecordingSink::commit_storage(host::CallingEngine&, std::string_view area, host::TextMap const& content)
{
    std::string line = "storage " + std::string(area);
    for (auto const& [key, value] : content) {
        line += " " + key + "=" + value;
    }
    add(std::move(line));
}

void RecordingSink::bridge_request(host::CallingEngine&, host::BridgeRequest request, host::AnswerCallback answer)
{
    {
        std::lock_guard guard(m_lock);
        // Stored before the line is added: a test woken by that line can call `answer` right away.
        m_answers.push_back(std::move(answer));
    }
    add("request " + request.text + (request.flag ? " wallet" : ""));
}

void RecordingSink::wallet_request(host::CallingEngine&, host::WalletRequest request, host::AnswerCallback answer)
{
    {
        std::lock_guard guard(m_lock);
        // Shares the list with bridge requests, so a request followed by a wallet call have the
        // indexes 0 and 1.
        m_answers.push_back(std::move(answer));
    }
    add("wallet " + host::wallet_request_text(request));
}

bool RecordingSink::answer(size_t index, host::RequestResult result)
{
    host::AnswerCallback callback;
    {
        std::lock_guard guard(m_lock);
        if (index >= m_answers.size()) {
            return false;
        }
        // Copied so that it runs without the lock, which the callback would need if it calls the
        // sink. The entry stays in the list, keeping later indexes unchanged.
        callback = m_answers[index];
    }
    callback(std::move(result));
    return true;
}

std::string_view test_stamp() { return "/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */\n"; }

std::string test_bundle(std::string_view extra)
{
    // The stamp has to come first. A handler the widget defined wins over the built-in answers,
    // even for 'boot'; without one, the three bookkeeping events answer an empty text and log
    // nothing.
    return std::string(test_stamp()) + R"(var H = __host;
var HB = __hostBinary;
var handlers = {};
globalThis.__kwDispatch = function (name, payload) {
  var handler = handlers[name];
  if (handler) return handler(payload);
  if (name === 'endTick' || name === 'nextScript' || name === 'scriptDone') return '';
  if (name === 'boot') { H('log', 'info:boot ' + JSON.parse(payload).html); return; }
  H('log', 'info:' + name + ' ' + payload);
};
)" + std::string(extra);
}

EngineTimerSetter ManualTimers::setter()
{
    // Captures the shared list, not the object, so the setter still works after ManualTimers is
    // gone. The returned handle is a copy of the stored one, through which fire_all sees a cancel.
    return [timers = m_timers](double delay, std::function<void()> work) {
        jobs::TimerHandle handle;
        timers->push_back(Timer { delay, std::move(work), handle });
        return handle;
    };
}

EnginePoster ManualTimers::poster()
{
    return [timers = m_timers](std::function<void()> work) {
        timers->push_back(Timer { 0, std::move(work), jobs::TimerHandle() });
        return true;
    };
}

size_t ManualTimers::fire_all()
{
    size_t ran = 0;
    // Timers set while these run wait for the next call.
    size_t const count = m_timers->size();
    for (size_t i = 0; i < count; ++i) {
        auto& timer = (*m_timers)[i];
        if (timer.ran || timer.handle.is_cancelled()) {
            continue;
        }
        timer.ran = true;
        // The work may set new timers and make the vector reallocate, which would destroy the
        // function while it runs. So a copy is called, and `timer` is not touched afterwards;
        // `ran` is set beforehand for the same reason.
        auto work = timer.work;
        work();
        ++ran;
    }
    return ran;
}

size_t ManualTimers::pending() const
{
    size_t count = 0;
    for (auto const& timer : *m_timers) {
        count += !timer.ran && !timer.handle.is_cancelled() ? 1 : 0;
    }
    return count;
}

std::vector<double> ManualTimers::delays() const
{
    std::vector<double> out;
    for (auto const& timer : *m_timers) {
        if (!timer.ran && !timer.handle.is_cancelled()) {
            // Posted jobs appear here with a delay of 0.
            out.push_back(timer.delay);
        }
    }
    return out;
}

}
