/*
 * Boots a script context from the validator bundle and carries named calls into it under time
 * limits. Boot defines the diagnostic function, checks the bundle stamps, runs the bundle and its
 * wrapper and creates the validator, in that order. Later calls pass through invoke, which sets
 * and lifts the deadlines in the context's state; call adds CPU charging and error relaying, and
 * node_count reads a number. After boot, a failed call shows as an empty text or 0, not as an
 * error.
 */
#include "widget-sandbox/engine/validator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "widget-sandbox/bundle_stamp/bundle_stamp.h"
#include "widget-sandbox/bundle_stamp/bundle_stamp_texts.h"
#include "widget-sandbox/engine/engine_texts.h"
#include "widget-sandbox/engine/sandbox_start.h"
#include "widget-sandbox/host/runtime_entry.h"

namespace widget_sandbox::engine {

namespace {

// 256 MiB, in bytes.
constexpr uint64_t validator_heap_limit = 268435456;
// The boot's bundle run has a wall-clock limit only, as the widget's own bundle run.
constexpr double boot_wall_seconds = 5;

// The calls made for the script's own requests, whose CPU time is charged to the widget.
constexpr std::string_view timed_functions[] = { "__v_processOps", "__v_validateQuery", "__v_rewriteMediaQuery",
    "__v_validateListen", "__v_validatePreventDefault", "__v_validateAnim" };

// Matches the full name exactly; a name that is not listed still runs but is not charged.
bool is_timed(std::string_view name)
{
    return std::find(std::begin(timed_functions), std::end(timed_functions), name) != std::end(timed_functions);
}

}

Validator::Validator(std::unique_ptr<ScriptContext> context, std::shared_ptr<service_api::PlatformServices> platform,
    host::hosted::DiagnosticRelay relay)
    : m_context(std::move(context))
    , m_platform(std::move(platform))
    , m_relay(std::move(relay))
{
}

// Has three ends: an error when the context can't be set up or the scripts fail, a validator
// without globals when a stamp doesn't match, and a working validator.
base::Result<std::unique_ptr<Validator>> Validator::boot(std::string_view scheme,
    std::shared_ptr<service_api::PlatformServices> platform, std::shared_ptr<host::hosted::FatalSlot> fatal,
    host::OpeningRecord const& opening, host::hosted::DiagnosticRelay relay)
{
    auto created = ScriptContext::create(validator_heap_limit, platform);
    if (created.is_error()) {
        return base::Error(created.release_error());
    }
    auto context = created.release_value();
    // Captures its own copies of `fatal` and `relay`, because scripts can call it in runs long
    // after boot has returned.
    auto failed = context->define_host_function("__diag", [fatal, relay](std::vector<std::string> const& arguments) {
        // A script may pass fewer than two arguments; a missing one reads as the empty text.
        std::string const kind = arguments.size() > 0 ? arguments[0] : std::string();
        std::string const detail = arguments.size() > 1 ? arguments[1] : std::string();
        // Only the first limit is kept: it names what stopped the validator.
        if (kind == "limit" && fatal && !fatal->get()) {
            fatal->set(detail);
        }
        if (relay) {
            relay(kind, detail);
        }
        return HostAnswer::undefined();
    });
    if (failed) {
        return base::Error(std::move(*failed));
    }
    std::unique_ptr<Validator> validator(new Validator(std::move(context), platform, relay));
    auto& state = validator->m_context->state();

    BundleTexts const bundles = opening_bundle_texts(opening);
    std::pair<std::string_view, std::string_view> const stamped[] = {
        { bundles.sandbox, bundle_stamp::sandbox_bundle_name },
        { bundles.validator, bundle_stamp::validator_bundle_name },
        { bundles.renderer, bundle_stamp::renderer_bundle_name },
    };
    for (auto const& [text, name] : stamped) {
        // Only the renderer bundle may be absent. An empty sandbox or validator text still goes
        // through the stamp check.
        if (name == bundle_stamp::renderer_bundle_name && text.empty()) {
            continue;
        }
        auto checked = bundle_stamp::check_bundle_stamp(text, name);
        if (checked.is_error()) {
            // A validator without globals: every later call fails and answers the empty
            // text, while the widget's own boot stops the widget for the same mismatch.
            if (relay) {
                relay("bundle-mismatch", checked.error());
            }
            return validator;
        }
    }

    state.tripped = false;
    // One deadline covers the bundle, the wrapper and __v_create together: if the clock reads 1000
    // s here, all three must be done by 1005 s. The stamp checks above don't use up this time.
    state.wall_deadline = platform->steady_seconds() + boot_wall_seconds;
    state.cpu_deadline = std::numeric_limits<double>::infinity();
    auto bundle = validator->m_context->run_compiled_script(bundles.validator, bundle_stamp::validator_bundle_name);
    validator->m_bundle_compiled = bundle.ran_compiled;
    // No error from the bundle run gives a default outcome, which lets the next steps go on. Each
    // later step runs only if the one before succeeded, so the first failure supplies the error
    // text.
    ScriptOutcome outcome = bundle.error.value_or(ScriptOutcome {});
    if (!outcome.is_error()) {
        outcome = validator->m_context->run_script(texts::validator_wrapper);
    }
    if (!outcome.is_error()) {
        std::string const theme[] = { std::string(scheme) };
        outcome = validator->m_context->call("__v_create", theme);
    }
    // Lifted so that the boot limit can't stop a later run; invoke sets its own.
    state.wall_deadline = std::numeric_limits<double>::infinity();
    if (outcome.is_error()) {
        return base::Error(outcome.text.value_or(std::string(texts::unknown_error)));
    }
    return validator;
}

// Gives the call a fresh CPU budget and a wall limit of ten times that. The CPU clock stands still
// while the thread isn't running, so the wall limit is what ends a call that gets little processor
// time.
ScriptOutcome Validator::invoke(std::string_view name, std::vector<std::string> const& arguments)
{
    auto& state = m_context->state();
    // Cleared so that a call stopped by its deadline leaves no mark on this one.
    state.tripped = false;
    state.cpu_deadline = m_platform->thread_cpu_seconds() + validator_call_cpu_ms / 1000;
    state.wall_deadline = m_platform->steady_seconds() + 10 * validator_call_cpu_ms / 1000;
    ScriptOutcome outcome = m_context->call(name, arguments);
    state.cpu_deadline = std::numeric_limits<double>::infinity();
    state.wall_deadline = std::numeric_limits<double>::infinity();
    return outcome;
}

std::string Validator::call(std::string_view name, std::vector<std::string> const& arguments)
{
    bool const timed = m_charge && is_timed(name);
    double const start = timed ? m_platform->thread_cpu_seconds() : 0;
    ScriptOutcome const outcome = invoke(name, arguments);
    if (timed) {
        // Charged before the outcome is looked at, so a failed or interrupted call costs the
        // widget its time too. Seconds become milliseconds: 0.25 s is charged as 250.
        m_charge((m_platform->thread_cpu_seconds() - start) * 1000);
    }
    if (outcome.is_error()) {
        if (m_relay) {
            m_relay("validator-error", std::string(name) + ": " + outcome.text.value_or(std::string()));
        }
        return {};
    }
    // A result without text, such as undefined, gives the same empty answer as a failure; only the
    // relay tells the two apart.
    if (outcome.kind == ScriptOutcome::Kind::Value && outcome.text) {
        return *outcome.text;
    }
    return {};
}

int32_t Validator::node_count()
{
    // Goes straight to invoke, so the time is not charged and a failure is not relayed; it just
    // counts as 0.
    ScriptOutcome const outcome = invoke("__v_nodeCount", {});
    if (outcome.kind != ScriptOutcome::Kind::Number || std::isnan(outcome.number)) {
        return 0;
    }
    // Clamped before the cast, which is undefined outside the int32_t range: 3.7 gives 3 and 1e10
    // gives 2147483647. NaN had to go first, as clamping leaves it unchanged.
    double const count = std::trunc(std::clamp(
        outcome.number, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
    return static_cast<int32_t>(count);
}

host::hosted::ValidatorBooter validator_booter()
{
    return [](std::string_view scheme, std::shared_ptr<service_api::PlatformServices> platform,
               std::shared_ptr<host::hosted::FatalSlot> fatal, std::shared_ptr<host::OpeningRecord const> opening,
               host::hosted::DiagnosticRelay relay) -> base::Result<std::unique_ptr<host::hosted::ValidatorContext>> {
        // Checked here because boot takes the record by reference and the pointer is dereferenced
        // below.
        if (!opening) {
            return base::Error(std::string(texts::no_opening));
        }
        // An error from boot is returned from here. A stamp mismatch is not one, so the caller
        // then still gets a validator, whose calls answer the empty text.
        auto booted
            = BASE_TRY(Validator::boot(scheme, std::move(platform), std::move(fatal), *opening, std::move(relay)));
        return std::unique_ptr<host::hosted::ValidatorContext>(std::move(booted));
    };
}

}
