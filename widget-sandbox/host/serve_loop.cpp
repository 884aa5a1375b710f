#include "widget-sandbox/host/serve_loop.h"

#include <string_view>
#include <vector>

#include "base/failure_text.h"
#include "base/failure_text_builder.h"
#include "widget-sandbox/host/host_texts.h"
#include "widget-sandbox/jobs/thread.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_reader.h"

namespace widget_sandbox::host {

using base::fill_text;
using stream::Frame;
using stream::FrameField;
namespace kind = stream::kind;

namespace {

constexpr int64_t this_stream_version = 1;
constexpr size_t stamp_bound = 4096;

// Starts a probe or reaper thread (8 MiB stack), or answers the system's refusal text.
base::Result<WorkerThread> start_job_thread(std::string_view name)
{
    return jobs::JobThread::start<jobs::NoContext>(
        std::string(name), [](auto const&) { return std::make_unique<jobs::NoContext>(); });
}

template<typename F> bool post_job(WorkerThread& thread, F job)
{
    return jobs::JobThread::post(*thread.shared(), [job = std::move(job)](jobs::NoContext&) mutable { job(); });
}

void refuse(ServeContext& context, std::string_view text)
{
    (void)context.writer->send_frame(0, kind::refused, { FrameField::text(text) });
}

// The checks of the opening frame: its kind, version, build and stamps. An empty
// answer accepts it.
std::string check_opening(ServeContext const& context, Frame const& frame)
{
    unsigned const k = frame.kind;
    bool const is_opening
        = k == kind::open_engine_stream || (k == kind::open_hosting_stream && context.runtime_factory.has_value());
    if (!is_opening) {
        return fill_text(texts::not_the_opening, k);
    }
    if (frame.integer != this_stream_version) {
        return fill_text(texts::stream_version, frame.integer, this_stream_version);
    }
    std::string_view const build = frame.strings[0];
    if (build != context.build) {
        return fill_text(texts::build_mismatch, base::quoted(build), base::quoted(context.build));
    }
    struct Stamp {
        std::string_view name;
        std::string_view text;
    };
    std::vector<Stamp> stamps;
    if (k == kind::open_engine_stream) {
        stamps.push_back({ texts::validator_stamp_name, frame.strings[2] });
    }
    stamps.push_back({ texts::renderer_stamp_name, frame.strings[3] });
    for (auto const& stamp : stamps) {
        if (stamp.text.size() > stamp_bound) {
            return fill_text(
                texts::stamp_too_long, stamp.name, uint64_t { stamp.text.size() }, uint64_t { stamp_bound });
        }
        if (stamp.text.find('\n') != std::string_view::npos) {
            return fill_text(texts::stamp_lines, stamp.name);
        }
    }
    return {};
}

// Does the role of the connection take this kind? Answers the error text when not.
std::string check_role(ServeContext const& context, Frame const& frame)
{
    unsigned const k = frame.kind;
    bool const hosting_kind = k >= kind::hosted_start && k <= kind::platform_answer;
    if (context.hosting) {
        bool const taken = k == kind::open_runtime || k == kind::safe_area || k == kind::chat_data
            || k == kind::visibility || k == kind::end_widget || k == kind::request_answer || k == kind::probe
            || k == kind::report_answer || k == kind::close_runtime || hosting_kind;
        if (!taken) {
            return fill_text(texts::hosting_does_not_take, k, frame.runtime_id);
        }
    } else if (hosting_kind) {
        return fill_text(texts::only_hosting_takes, k, frame.runtime_id);
    }
    return {};
}

// Closes a runtime: every waiting request wakes with no answer, then the runtime itself.
void close_entry(RuntimeEntry& entry)
{
    entry.link->close_link();
    if (auto hosted = entry.hosted.get()) {
        hosted->close();
    }
    if (auto engine = entry.engine.get()) {
        engine->close();
    }
}

// The destroy job's work: ends the probe worker (waiting for it) and releases the
// runtimes, which end their own threads as they go.
void destroy_entry(RuntimeEntry& entry)
{
    if (auto probe = entry.probe.take()) {
        probe->release();
    }
    entry.engine.take().reset();
    entry.hosted.take().reset();
}

// One probe's answer, owed from the moment the probe is taken: sent with the reply
// of the probe job, or with "ERROR no runtime" when the job is dropped unrun (its
// worker had stopped, or a job before it failed and ended the worker) or ends without
// a reply, so that no kind 18 goes unanswered. Movable, not copyable.
class ProbeAnswer {
public:
    ProbeAnswer(std::shared_ptr<RuntimeEntry> entry, int64_t sequence)
        : m_entry(std::move(entry))
        , m_sequence(sequence)
    {
    }
    ProbeAnswer(ProbeAnswer&&) = default;
    ProbeAnswer& operator=(ProbeAnswer&&) = delete;
    ProbeAnswer(ProbeAnswer const&) = delete;
    ~ProbeAnswer()
    {
        if (m_entry) {
            send(texts::no_runtime);
        }
    }

    RuntimeEntry& entry() const { return *m_entry; }
    // The link cuts the reply to one byte past 1 MiB, and sends nothing once closed.
    void send(std::string_view reply)
    {
        auto const entry = std::move(m_entry);
        (void)entry->link->probe_answer(m_sequence, reply);
    }

private:
    std::shared_ptr<RuntimeEntry> m_entry; // Empty once the answer went.
    int64_t m_sequence;
};

void run_probe(ProbeAnswer& answer, std::string const& text)
{
    RuntimeEntry& entry = answer.entry();
    if (auto hosted = entry.hosted.get()) {
        answer.send(hosted->probe(text));
    } else if (auto engine = entry.engine.get()) {
        answer.send(engine->probe(text));
    } else {
        answer.send(texts::no_runtime);
    }
}

void probe(std::shared_ptr<RuntimeEntry> const& entry, Frame const& frame)
{
    std::string text(frame.strings[0]);
    ProbeAnswer answer(entry, frame.integer);
    std::string start_error;
    auto worker = entry->probe.with_lock([&](std::shared_ptr<WorkerThread>& slot) -> std::shared_ptr<WorkerThread> {
        if (!slot) {
            auto started = start_job_thread(texts::probe_thread_name);
            if (started.is_error()) {
                start_error = started.error().text();
                return nullptr;
            }
            slot = std::make_shared<WorkerThread>(started.release_value());
        }
        return slot;
    });
    if (!worker) {
        std::string const reason = fill_text(texts::probe_thread_failed, start_error);
        if (auto hosted = entry->hosted.get()) {
            hosted->end_widget(reason);
        } else if (auto engine = entry->engine.get()) {
            engine->end_widget(reason);
        }
        answer.send(texts::no_runtime);
        return;
    }
    // Probes of one runtime are answered one at a time, in arrival order. A post the
    // stopped worker refuses drops the job, whose owed answer then goes at once.
    (void)post_job(
        *worker, [answer = std::move(answer), text = std::move(text)]() mutable { run_probe(answer, text); });
}

class ServeLoop {
public:
    explicit ServeLoop(ServeContext& context)
        : m_context(context)
        , m_reader(context.stream, stream::ReaderSide::In)
    {
    }

    std::string run()
    {
        // Opening. A connection that ends here skips the shutdown: no runtime exists yet.
        auto opening = m_reader.read_frame(stream::opening_frame_cap);
        if (opening.is_error()) {
            refuse(m_context, opening.error().text());
            return opening.error().text();
        }
        if (!*opening) {
            return {};
        }
        Frame const& frame = **opening;
        if (auto refusal = check_opening(m_context, frame); !refusal.empty()) {
            refuse(m_context, refusal);
            return refusal;
        }
        m_context.hosting = frame.kind == kind::open_hosting_stream;
        m_context.opening = std::make_shared<OpeningRecord const>(OpeningRecord {
            std::string(frame.strings[1]), std::string(frame.strings[2]), std::string(frame.strings[3]) });
        if (m_context.lockdown != nullptr) {
            std::string const refusal = (*m_context.lockdown)();
            if (!refusal.empty()) {
                refuse(m_context, refusal);
                return refusal;
            }
        }
        (void)m_context.writer->send_frame(0, kind::accepted, { FrameField::integer(this_stream_version) });

        std::string const error = frame_loop();
        shutdown();
        return error;
    }

private:
    std::string frame_loop()
    {
        while (true) {
            auto next = m_reader.read_frame(stream::frame_cap);
            if (next.is_error()) {
                return next.error().text();
            }
            if (!*next) {
                return {};
            }
            if (auto error = handle(**next); !error.empty()) {
                return error;
            }
        }
    }

    std::string handle(Frame const& frame)
    {
        unsigned const k = frame.kind;
        if (k == kind::open_engine_stream || k == kind::open_hosting_stream) {
            return fill_text(texts::after_the_opening, k);
        }
        if (auto error = check_role(m_context, frame); !error.empty()) {
            return error;
        }
        if (k == kind::open_runtime) {
            return open(frame.runtime_id);
        }
        auto found = m_context.runtimes.find(frame.runtime_id);
        if (found == m_context.runtimes.end()) {
            if (frame.runtime_id > m_context.last_opened_id) {
                return fill_text(texts::never_opened, k, frame.runtime_id);
            }
            return {}; // A frame for a closed runtime is dropped.
        }
        std::shared_ptr<RuntimeEntry> entry = found->second;
        switch (k) {
        case kind::probe:
            probe(entry, frame);
            return {};
        case kind::report_answer:
            entry->link->deliver_answer(
                ReplySlot::Script, RequestCode::Report, LinkAnswer { std::string(frame.strings[0]), std::nullopt, 0 });
            return {};
        case kind::close_runtime:
            return close(found);
        default: {
            auto const& deliver = m_context.hosting ? m_context.deliver_hosted_frame : m_context.deliver_engine_frame;
            return deliver ? deliver(*entry, frame) : std::string();
        }
        }
    }

    std::string open(uint32_t id)
    {
        if (id <= m_context.last_opened_id) {
            return fill_text(texts::open_not_above, id, m_context.last_opened_id);
        }
        m_context.last_opened_id = id;
        auto entry = std::make_shared<RuntimeEntry>();
        entry->link = std::make_shared<EngineProcessLink>(m_context.writer, id);
        if (m_context.hosting) {
            entry->hosted.set((*m_context.runtime_factory)(entry->link, m_context.opening));
        } else if (m_context.engine_runtime_factory) {
            entry->engine.set(m_context.engine_runtime_factory(entry->link, m_context.opening, m_context.platform));
        }
        m_context.runtimes.emplace(id, std::move(entry));
        return {};
    }

    std::string close(std::map<uint32_t, std::shared_ptr<RuntimeEntry>>::iterator found)
    {
        std::shared_ptr<RuntimeEntry> entry = found->second;
        close_entry(*entry);
        if (!m_context.reaper) {
            auto started = start_job_thread(texts::reaper_thread_name);
            if (started.is_error()) {
                return fill_text(texts::reaper_thread_failed, started.error().text());
            }
            m_context.reaper.emplace(started.release_value());
        }
        // The runtime's threads are joined on the reaper, never on this thread.
        (void)post_job(*m_context.reaper, [entry] { destroy_entry(*entry); });
        // Its id stays at or below the last opened id, so later frames for it are dropped.
        m_context.runtimes.erase(found);
        return {};
    }

    void shutdown()
    {
        // From here no frame leaves the process.
        m_context.writer->mark_broken();
        m_context.stream->shutdown();
        // Every waiting request wakes; every runtime is told to end.
        for (auto& [id, entry] : m_context.runtimes) {
            close_entry(*entry);
        }
        // The reaper finishes the destroy jobs posted before its stop.
        if (m_context.reaper) {
            m_context.reaper->release();
            m_context.reaper.reset();
        }
        // What is left is destroyed here, in id order.
        for (auto& [id, entry] : m_context.runtimes) {
            destroy_entry(*entry);
        }
        m_context.runtimes.clear();
    }

    ServeContext& m_context;
    stream::FrameReader m_reader;
};

}

std::string serve_connection(ServeContext& context) { return ServeLoop(context).run(); }

}
