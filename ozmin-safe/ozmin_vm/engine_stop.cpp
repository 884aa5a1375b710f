#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm {

void engine_stop(std::string_view text) { throw EngineStop(std::string(text)); }

void engine_stop_index_out_of_bounds(std::string_view type_name)
{
    std::string text(type_name);
    text += " index out of bounds";
    throw EngineStop(std::move(text));
}

}
