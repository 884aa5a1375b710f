/*
 * Holds the shared state of a hosted runtime and the steps that run on its host thread. Engine
 * output passes through send_to_renderer, which queues it within limits until the renderer is
 * ready; the host's own messages use send_host_message and bypass those limits. A query is
 * registered, sent with a number, and waited for until an answer, a close or the deadline ends it.
 * The host thread's data sits in HostThreadState, while values shared between threads have their
 * own locks. The pending lock may be held while the clock is read, so a clock must never call back
 * into the query methods.
 */
#include "widget-sandbox/host/hosted/hosted_runtime_state.h"

#include <chrono>
#include <cmath>

#include "widget-sandbox/host/hosted/host_messages.h"
#include "widget-sandbox/host/hosted/hosted_texts.h"

namespace widget_sandbox::host::hosted {

namespace {

// A raw pointer, so no destructor runs at thread exit; the state clears it itself.
thread_local HostThreadState* t_current_state = nullptr;

}

HostThreadState::HostThreadState(HostStartData data)
    : scheme(std::move(data.scheme))
    , theme(std::move(data.theme))
    , last_inner_width(data.config.inner_width)
    , last_inner_height(data.config.inner_height)
    , last_device_pixel_ratio(data.config.device_pixel_ratio)
    , config(std::move(data.config))
{
    // Recorded per thread, so current() finds this state only on the thread that constructed it.
    t_current_state = this;
}

HostThreadState::~HostThreadState()
{
    // A newer state on the same thread may have taken the slot; its entry must survive this
    // destructor.
    if (t_current_state == this) {
        t_current_state = nullptr;
    }
}

HostThreadState* HostThreadState::current() { return t_current_state; }

HostedRuntimeState::HostedRuntimeState(std::shared_ptr<service_api::PlatformServices> platform,
    std::shared_ptr<HostThreadShared> host_queue, HostNotices notices, double started_at)
    : m_platform(std::move(platform))
    , m_host_queue(std::move(host_queue))
    , m_notices(std::move(notices))
    , m_started_at(started_at)
    , m_stop_text(texts::default_stop_text)
{
}

HostedRuntimeState::~HostedRuntimeState() = default;

void HostedRuntimeState::set_engine(std::shared_ptr<ScriptEngine> engine)
{
    std::lock_guard lock(m_slots_lock);
    m_engine = std::move(engine);
}

std::shared_ptr<ScriptEngine> HostedRuntimeState::engine() const
{
    std::lock_guard lock(m_slots_lock);
    return m_engine;
}

void HostedRuntimeState::set_validator(std::shared_ptr<ValidatorHandle> validator)
{
    // Outlives the lock below, so a replaced validator is destroyed only after unlocking.
    std::shared_ptr<ValidatorHandle> old;
    std::unique_lock lock(m_validator_lock);
    old = std::exchange(m_validator, std::move(validator));
}

std::shared_ptr<ValidatorHandle> HostedRuntimeState::current_validator() const
{
    std::shared_lock lock(m_validator_lock);
    // The returned copy keeps the validator alive through a call even when close() empties the
    // slot meanwhile.
    return m_validator;
}

void HostedRuntimeState::set_clock(std::function<HostClockReading()> clock)
{
    std::lock_guard lock(m_slots_lock);
    m_clock = std::move(clock);
}

HostClockReading HostedRuntimeState::clock_reading() const
{
    std::function<HostClockReading()> clock;
    {
        std::lock_guard lock(m_slots_lock);
        // Copied out so that the clock, which may take locks of its own, runs without the slots
        // lock. Until a clock is set, the paused time reads as 0.
        clock = m_clock;
    }
    if (!clock) {
        return HostClockReading { m_platform->steady_seconds(), 0, false };
    }
    return clock();
}

void HostedRuntimeState::set_stop_text(std::string text)
{
    std::lock_guard lock(m_stop_text_lock);
    m_stop_text = std::move(text);
}

std::string HostedRuntimeState::stop_text() const
{
    std::lock_guard lock(m_stop_text_lock);
    return m_stop_text;
}

void HostedRuntimeState::set_ops_tap(std::function<void(std::string_view)> tap)
{
    std::lock_guard lock(m_slots_lock);
    m_ops_tap = std::move(tap);
}

void HostedRuntimeState::set_validator_busy(bool busy)
{
    std::lock_guard lock(m_busy_lock);
    m_validator_busy = busy;
}

bool HostedRuntimeState::is_validator_busy() const
{
    std::lock_guard lock(m_busy_lock);
    return m_validator_busy;
}

uint32_t HostedRuntimeState::node_count() const
{
    std::lock_guard lock(m_status_lock);
    return m_node_count;
}

std::optional<std::string> HostedRuntimeState::end_reason() const
{
    std::lock_guard lock(m_status_lock);
    return m_end_reason;
}

std::optional<double> HostedRuntimeState::load_time() const
{
    std::lock_guard lock(m_status_lock);
    return m_load_time;
}

// The newest query becomes the current one, and only the current one can be answered. Ids count up
// from the stored counter and are separate from the numbers the renderer sees.
uint64_t HostedRuntimeState::register_query()
{
    std::lock_guard lock(m_pending_lock);
    uint64_t const id = ++m_query_counter;
    m_pending.emplace(id, PendingQuery {});
    m_current_query = id;
    return id;
}

// Blocks until the query has an outcome and removes its entry on the way out. `start` is the clock
// reading from the query's beginning; differences from it give the paused time returned for an
// answer or a timeout. The order of the checks matters: an answer already stored wins over a
// close, and a close wins over the deadline.
LinkAnswer HostedRuntimeState::wait_for_query(uint64_t id, HostClockReading start)
{
    std::unique_lock lock(m_pending_lock);
    while (true) {
        // A query no longer registered answers null.
        auto it = m_pending.find(id);
        if (it == m_pending.end()) {
            return LinkAnswer { std::string(texts::query_null), std::nullopt, 0 };
        }
        // The answer has come: it carries the host's paused time since the start.
        if (it->second.answered) {
            LinkAnswer answer { std::move(it->second.result), std::move(it->second.binary),
                std::max(0.0, it->second.paused - start.paused) };
            m_pending.erase(it);
            return answer;
        }
        // NOTE: A query registered just after the close answered the current one would
        // otherwise wait for a host thread that is waiting for this thread to end.
        if (is_closed() || is_dead()) {
            if (m_current_query == id) {
                m_current_query.reset();
            }
            m_pending.erase(it);
            return LinkAnswer { std::string(texts::query_dead), std::nullopt, 0 };
        }
        // The host thread's time in messenger calls moves the deadline.
        HostClockReading const now = clock_reading();
        // Recomputed on each pass, since paused time grows. If the query began at 100 and the host
        // thread has since been blocked for 2 seconds, the deadline is 102 plus the allowance.
        double const deadline = start.now + query_deadline_seconds + (now.paused - start.paused);
        // Past the deadline the query answers the timeout text.
        if (now.now >= deadline) {
            if (m_current_query == id) {
                m_current_query.reset();
            }
            m_pending.erase(it);
            return LinkAnswer { std::string(texts::query_timeout), std::nullopt,
                std::max(0.0, now.paused - start.paused) };
        }
        // The deadline cannot pass while the host thread is inside a messenger call;
        // otherwise wake at the deadline at the latest.
        if (now.in_request) {
            // No timeout here: the waiter depends on a notification, from an answer or from
            // wake_queries, to look at the clock again.
            m_answered.wait(lock);
        } else {
            // Rounded up so that a remainder of 0.4 ms waits 1 ms instead of spinning on
            // zero-length waits. The cap keeps the value within range for the cast.
            double const millis = std::ceil((deadline - now.now) * 1000.0);
            m_answered.wait_for(lock, std::chrono::milliseconds(static_cast<int64_t>(std::min(millis, 4294967295.0))));
        }
    }
}

void HostedRuntimeState::complete_query(std::string_view text, std::optional<std::string> binary)
{
    complete_current(text, std::move(binary), std::nullopt);
}

void HostedRuntimeState::complete_query(
    std::string_view text, std::optional<std::string> binary, int32_t renderer_number)
{
    complete_current(text, std::move(binary), renderer_number);
}

// Stores the answer for the waiter, which does the erasing. Without a renderer number the answer
// fits whichever query is current; with one, a late answer to an earlier query is ignored and the
// current query goes on waiting.
void HostedRuntimeState::complete_current(
    std::string_view text, std::optional<std::string> binary, std::optional<int32_t> renderer_number)
{
    {
        std::lock_guard lock(m_pending_lock);
        // Only the current query takes an answer, and a renderer's answer only when its
        // number is that query's.
        if (!m_current_query) {
            return;
        }
        auto it = m_pending.find(*m_current_query);
        if (renderer_number && (it == m_pending.end() || it->second.renderer_number != *renderer_number)) {
            return;
        }
        // Cleared before the result is stored, so a second answer finds no current query and
        // cannot overwrite the first.
        m_current_query.reset();
        // Stored with the host's paused time, for the waiter to subtract.
        if (it != m_pending.end()) {
            it->second.result = std::string(text);
            it->second.binary = std::move(binary);
            it->second.paused = clock_reading().paused;
            it->second.answered = true;
        }
    }
    m_answered.notify_all();
}

// Makes waiters read the clock and the closed state again without answering them.
void HostedRuntimeState::wake_queries()
{
    {
        // Taken and released with nothing inside: a waiter that has just made its checks holds
        // this lock until it sleeps, so the notification cannot fall between the two and be lost.
        std::lock_guard lock(m_pending_lock);
    }
    m_answered.notify_all();
}

void HostedRuntimeState::report_diagnostic(std::string_view kind, std::string_view text)
{
    if (m_notices.diagnostic) {
        m_notices.diagnostic(kind, text);
    }
}

void HostedRuntimeState::on_engine_message(
    std::weak_ptr<HostedRuntimeState> const& weak, std::string kind, std::string text)
{
    auto host = weak.lock();
    if (!host) {
        return;
    }
    host->on_host_thread([host = host.get(), kind = std::move(kind), text = std::move(text)](HostThreadState&) {
        // NOTE: A host released meanwhile is dead and never closes; its reports are stale too.
        if (!host->is_closed() && !host->is_dead()) {
            host->report_diagnostic(kind, text);
        }
    });
}

void HostedRuntimeState::relay_diagnostic(
    std::weak_ptr<HostedRuntimeState> const& weak, std::string_view kind, std::string_view text)
{
    auto host = weak.lock();
    if (!host) {
        return;
    }
    // Read here on the reporting thread, because the validator call may be over by the time the
    // host thread runs the step.
    bool const busy = host->is_validator_busy();
    host->on_host_thread(
        [host = host.get(), busy, kind = std::string(kind), text = std::string(text)](HostThreadState& state) {
            // Inside a validator call of a closed or overflowed host the report is stale.
            if (busy && (host->is_closed() || state.overflowed)) {
                return;
            }
            host->report_diagnostic(kind, text);
        });
}

void HostedRuntimeState::charge_validator_time(std::weak_ptr<HostedRuntimeState> const& weak, double amount)
{
    auto host = weak.lock();
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // amounts.
    if (!host || !(amount > 0)) {
        return;
    }
    if (auto engine = host->engine()) {
        engine->charge_cpu(amount);
    }
}

void HostedRuntimeState::post_to_engine_terminate(std::string reason)
{
    if (auto engine = this->engine()) {
        engine->post_terminate(std::move(reason));
    }
}

// Theme and safe area.

void HostedRuntimeState::update_theme(Theme theme)
{
    // Normalised before the hand-over, so the host thread only ever stores a filtered theme from
    // here.
    on_host_thread([this, theme = normalize_theme(std::move(theme))](
                       HostThreadState& state) mutable { apply_theme(state, std::move(theme)); });
}

// Stores the theme, then tells the renderer, the validator and the engine in that order. The theme
// message goes out before the operations, so the renderer has the new colours when it receives the
// operations that follow from them.
void HostedRuntimeState::apply_theme(HostThreadState& state, Theme theme)
{
    if (is_dead()) {
        return;
    }
    // Kept even once closed, so that the state always holds the latest theme.
    state.scheme = theme.color_scheme;
    state.theme = std::move(theme);
    if (is_closed()) {
        return;
    }
    if (state.renderer) {
        state.renderer->set_theme(state.scheme);
    }
    send_host_message(state, theme_message(state.scheme, state.theme));
    // The validator answers the operations the new theme needs.
    if (!state.overflowed) {
        std::string ops;
        if (auto validator = current_validator()) {
            ops = validator->call(texts::v_set_theme, { state.scheme });
        }
        if (ops.empty()) {
            ops = "[]";
        }
        send_host_message(state, ops_message(ops));
        if (ops != "[]") {
            std::function<void(std::string_view)> tap;
            {
                std::lock_guard lock(m_slots_lock);
                // The tap is copied and called unlocked, so it may itself use methods that take
                // the slots lock.
                tap = m_ops_tap;
            }
            if (tap) {
                tap(ops);
            }
        }
    }
    if (auto engine = this->engine()) {
        engine->queue_theme(state.scheme, state.theme.params);
    }
}

// Unlike the renderer, the engine is told at once even before the set-up.
void HostedRuntimeState::apply_safe_area(HostThreadState& state, SafeArea const& area)
{
    if (is_dead() || is_closed()) {
        return;
    }
    // Kept for the set-up, which sends the latest area.
    state.config.content_safe_area = area;
    // Before the set-up the area waits for it.
    if (state.setup_sent) {
        send_host_message(state, safe_area_message(area));
    }
    if (auto engine = this->engine()) {
        engine->queue_safe_area(area);
    }
}

void HostedRuntimeState::push_initial_state(HostThreadState& state)
{
    if (state.setup_sent || is_dead()) {
        return;
    }
    // Set first, so the set-up goes out at most once and later safe areas are sent directly.
    state.setup_sent = true;
    send_host_message(state, theme_message(state.scheme, state.theme));
    send_host_message(state, safe_area_message(state.config.content_safe_area));
    send_host_message(state, policy_message(state.config.policy));
    if (state.renderer) {
        state.renderer->want_ready();
    }
}

// Sends the host's own messages. They ignore the overflow flag and are marked as not from the
// engine, so the frozen notice can still be sent after the engine's backlog is thrown away.
void HostedRuntimeState::send_host_message(HostThreadState& state, std::string text)
{
    if (is_dead() || is_closed() || !state.renderer) {
        return;
    }
    if (state.ready) {
        state.renderer->host_message(std::move(text));
        return;
    }
    // Host-own entries are few: no limit, no accounting.
    state.backlog.push_back(BacklogEntry { std::move(text), false });
}

// Host-thread steps behind the host sink.

bool HostedRuntimeState::send_to_renderer(HostThreadState& state, std::string text)
{
    if (is_dead() || state.overflowed || is_closed() || !state.renderer) {
        return false;
    }
    // A ready renderer takes the message at once; before that it waits in the backlog,
    // within its limits.
    if (state.ready) {
        state.renderer->host_message(std::move(text));
        return true;
    }
    uint64_t const length = text.size();
    // Comparing with the remaining room avoids an overflowing sum, and the check before it keeps
    // the subtraction from wrapping. With a limit of 100 bytes and 90 used, a text of 10 fits and
    // one of 11 overflows.
    if (state.backlog_count < max_backlog_entries && state.backlog_bytes <= max_backlog_bytes
        && length <= max_backlog_bytes - state.backlog_bytes) {
        state.backlog_bytes += length;
        ++state.backlog_count;
        state.backlog.push_back(BacklogEntry { std::move(text), true });
        return true;
    }
    // The overflow: the engine's messages are dropped and the widget is ended.
    state.overflowed = true;
    std::erase_if(state.backlog, [](BacklogEntry const& entry) { return entry.engine_origin; });
    state.ops_sent = 0;
    state.backlog_bytes = 0;
    state.backlog_count = 0;
    report_diagnostic(texts::backlog_limit_kind, texts::backlog_overflow);
    complete_query(texts::query_dead);
    post_to_engine_terminate(std::string(texts::backlog_overflow));
    return false;
}

// An empty list sends nothing but still updates the node count. When sending fails, the count
// stays as it was, because those operations never reached the renderer.
void HostedRuntimeState::deliver_ops(HostThreadState& state, std::string const& list, uint32_t count)
{
    if (state.overflowed || is_closed() || is_dead()) {
        return;
    }
    if (list != "[]") {
        if (!send_to_renderer(state, ops_message(list))) {
            return;
        }
        ++state.ops_sent;
        std::function<void(std::string_view)> tap;
        {
            std::lock_guard lock(m_slots_lock);
            tap = m_ops_tap;
        }
        if (tap) {
            tap(list);
        }
    }
    uint32_t old = 0;
    {
        std::lock_guard lock(m_status_lock);
        old = std::exchange(m_node_count, count);
    }
    // Called after the status lock is released, and only for a real change.
    if (old != count && m_notices.node_count) {
        m_notices.node_count(static_cast<int32_t>(count));
    }
}

void HostedRuntimeState::send_query(HostThreadState& state, std::optional<std::string> const& query, uint64_t id)
{
    if (is_dead() || state.overflowed || is_closed()) {
        complete_query(texts::query_dead);
        return;
    }
    if (!query) {
        complete_query(texts::query_invalid);
        return;
    }
    // The number wraps like the renderer's signed 32-bit "qid".
    state.query_number = static_cast<int32_t>(static_cast<uint32_t>(state.query_number) + 1u);
    int32_t const number = state.query_number;
    {
        std::lock_guard lock(m_pending_lock);
        auto it = m_pending.find(id);
        if (it != m_pending.end()) {
            // Recorded before the message is sent; an answer arriving earlier would not match and
            // would be dropped.
            it->second.renderer_number = number;
        }
    }
    (void)send_to_renderer(state, query_message(number, *query));
}

void HostedRuntimeState::send_anim(HostThreadState& state, std::string_view list)
{
    if (state.overflowed || is_closed()) {
        return;
    }
    (void)send_to_renderer(state, anim_message(m_platform->steady_seconds() * 1000.0, list));
}

void HostedRuntimeState::loaded(HostThreadState& state, double milliseconds)
{
    if (state.overflowed || is_closed()) {
        return;
    }
    {
        std::lock_guard lock(m_status_lock);
        m_loaded = true;
        m_load_time = milliseconds;
    }
    m_status_changed.notify_all();
    // The host's own viewport query, told apart by its number -1.
    (void)send_to_renderer(state, query_message(-1, "{\"q\":\"viewport\"}"));
}

// The first reason is kept and later calls do nothing. After an overflow the given reason is
// replaced before it is stored. Ending with the plain terminated reason sends no frozen message.
void HostedRuntimeState::end(HostThreadState& state, std::string reason)
{
    if (state.overflowed) {
        reason = texts::backlog_overflow;
    }
    {
        std::unique_lock lock(m_status_lock);
        if (m_end_reason) {
            return;
        }
        m_end_reason = reason;
    }
    m_status_changed.notify_all();
    complete_query(texts::query_dead);
    if (reason != texts::terminated) {
        send_host_message(state, frozen_message(stop_text()));
    }
}

void HostedRuntimeState::close()
{
    // The exchange lets a single caller through. The flag is up before the query is answered, so a
    // query registered afterwards sees the close in its own wait.
    if (is_dead() || m_closed.exchange(true)) {
        return;
    }
    // A waiting query answers dead.
    complete_query(texts::query_dead);

    if (auto engine = this->engine()) {
        engine->stop();
    }
    std::shared_ptr<ValidatorHandle> validator;
    {
        std::unique_lock lock(m_validator_lock);
        validator = std::exchange(m_validator, nullptr);
    }
    if (validator) {
        // Others may still hold the validator, so the hook is cleared as well as the slot, outside
        // the lock.
        validator->set_charge_hook({});
    }
}

void HostedRuntimeState::install_renderer(HostThreadState& state, std::shared_ptr<RendererHandle> renderer)
{
    // The old handle lives until the end of this function, so it is released with the new one
    // already in place.
    auto old = std::exchange(state.renderer, std::move(renderer));
}

}
