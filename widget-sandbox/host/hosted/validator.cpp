/*
 * Runs each call as a job on the validator thread and blocks for the answer, so these methods
 * touch the script context there and nowhere else. A job that gave no answer and a state without a
 * context look the same to the caller: an empty text or 0.
 */
#include "widget-sandbox/host/hosted/validator.h"

namespace widget_sandbox::host::hosted {

std::string ValidatorHandle::call(std::string_view name, std::vector<std::string> arguments)
{
    // The job owns its name and arguments, so it does not lean on the caller's view.
    auto answer = jobs::JobThread::call(*m_thread.shared(),
        [name = std::string(name), arguments = std::move(arguments)](ValidatorThreadState& state) -> std::string {
            if (!state.context) {
                return {};
            }
            return state.context->call(name, arguments);
        });
    return answer.value_or(std::string());
}

std::string ValidatorHandle::rewrite_media_query(std::string_view query)
{
    return call("__v_rewriteMediaQuery", { std::string(query) });
}

int32_t ValidatorHandle::node_count()
{
    auto answer = jobs::JobThread::call(*m_thread.shared(),
        [](ValidatorThreadState& state) -> int32_t { return state.context ? state.context->node_count() : 0; });
    return answer.value_or(0);
}

void ValidatorHandle::set_charge_hook(ChargeHook hook)
{
    (void)jobs::JobThread::call(*m_thread.shared(), [hook = std::move(hook)](ValidatorThreadState& state) mutable {
        // Without a context the hook is dropped, and the caller is not told.
        if (state.context) {
            state.context->set_charge_hook(std::move(hook));
        }
        return true;
    });
}

}
