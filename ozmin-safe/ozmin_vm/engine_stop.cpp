/*
 * Throws the engine's stop with its own copy of the text, so the caller's view need not outlive
 * the unwinding.
 */
#include "ozmin-safe/ozmin_vm/engine_stop.h"

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

void engine_stop(std::string_view text) { throw EngineStop(std::string(text)); }

void engine_stop_index_out_of_bounds(std::string_view type_name)
{
    throw EngineStop(base::fill_text(texts::index_out_of_bounds, type_name));
}

}
