/*
 * Turns the outcome of one shell run into a verdict with a reason. `judge` rules out runs that did
 * not exit normally, then engine stops, then compares the run with what the metadata expects: an
 * error type, a plain completion or an asynchronous completion signal. The order of these checks
 * is part of the result, since an earlier one hides the later ones. The helpers scan standard
 * error and standard output line by line and keep no state.
 */
#include "tools/test262/verdict.h"

namespace tools::test262 {

namespace {

// An empty line is blank too, and so is the lone carriage return that a CRLF line leaves after the
// split at the newline.
bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Whether the uncaught line names the error type: `Type: message` or the bare `Type`.
bool names_type(std::string_view line, std::string_view type)
{
    // `substr` shortens to what the line has, so a line shorter than the type compares unequal.
    if (line.substr(0, type.size()) != type) {
        return false;
    }
    // The name has to end here: "SyntaxErrorX: a" does not name `SyntaxError`.
    return line.size() == type.size() || line[type.size()] == ':';
}

// The line of `out` that begins with `prefix`, if one does.
std::string line_starting_with(std::string_view out, std::string_view prefix)
{
    size_t at = 0;
    while (at < out.size()) {
        auto end = out.find('\n', at);
        std::string_view line = out.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Compared at the start of a line only, so the same text in mid-line does not count.
        if (line.substr(0, prefix.size()) == prefix) {
            return std::string(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return {};
}

}

std::string first_line(std::string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!is_blank(line)) {
            // The split is at the newline, so a CRLF line still carries its carriage return.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            return std::string(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return {};
}

Judgement judge(FrontMatter const& front_matter, RunOutcome const& outcome)
{
    // `code` is an exit status only if the process exited. Without these two checks, a signal
    // number 1 would read as `exit_uncaught`.
    if (outcome.ending == Ending::TimedOut) {
        return { Verdict::Timeout, "timed out" };
    }
    if (outcome.ending == Ending::Signalled) {
        return { Verdict::Crash, "killed by signal " + std::to_string(outcome.code) };
    }
    std::string const error_line = first_line(outcome.err);
    // Checked before the negative expectation, so an engine stop is listed as such for negative
    // tests too.
    if (outcome.code == exit_engine_stop) {
        return { Verdict::EngineStop, error_line.empty() ? "engine stopped" : error_line };
    }
    if (front_matter.negative.has_value()) {
        std::string const& type = front_matter.negative->type;
        // The status and the type's name decide; the expected phase is not compared.
        if (outcome.code == exit_uncaught && names_type(error_line, type)) {
            return { Verdict::Pass, {} };
        }
        if (outcome.code == exit_completed) {
            return { Verdict::Fail, "expected " + type + " but the test completed" };
        }
        return { Verdict::Fail, "expected " + type + " but got: " + error_line };
    }
    if (outcome.code != exit_completed) {
        // For these two statuses the error line alone is the reason. Any other status is put in
        // front, as in "exit status 2: ozmin: x could not be read".
        if (outcome.code == exit_uncaught || outcome.code == exit_terminated) {
            return { Verdict::Fail, error_line.empty() ? "exit status " + std::to_string(outcome.code) : error_line };
        }
        return { Verdict::Fail, "exit status " + std::to_string(outcome.code) + ": " + error_line };
    }
    if (front_matter.has_flag("async")) {
        // Failure is looked for first, so it wins even if a completion line was printed as well.
        // Its prefix is cut off, which leaves the error text as the reason.
        std::string failure = line_starting_with(outcome.out, async_failure);
        if (!failure.empty()) {
            return { Verdict::Fail, failure.substr(async_failure.size()) };
        }
        // A normal exit is not enough for an asynchronous test: without the signal, its callbacks
        // may never have run.
        if (line_starting_with(outcome.out, async_complete).empty()) {
            return { Verdict::Fail, "the asynchronous test never signalled completion" };
        }
    }
    return { Verdict::Pass, {} };
}

std::string_view verdict_name(Verdict verdict)
{
    // There is no default label, so a compiler can warn when an enumerator has no case; the return
    // below serves values outside the enumeration.
    switch (verdict) {
    case Verdict::Pass:
        return "PASS";
    case Verdict::Fail:
        return "FAIL";
    case Verdict::Timeout:
        return "TIMEOUT";
    case Verdict::EngineStop:
        return "STOP";
    case Verdict::Crash:
        return "CRASH";
    }
    return "?";
}

}
