#pragma once

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

class Agent;

// An Iterator Record: the iterator object, its `next` method and whether it is done.
struct IteratorRecord {
    Value iterator;
    Value next_method;
    bool done { false };
};

// The iteration protocol as the iterator built-ins provide it (ECMA-262 GetIterator,
// IteratorStepValue, IteratorClose). The engine reaches it through `Agent::iteration`.
class IterationServices {
public:
    virtual ~IterationServices() = default;
    // GetIterator ( obj, sync ).
    virtual JsResult<IteratorRecord> get_iterator(Agent& agent, Value items) = 0;
    // IteratorStepValue ( iteratorRecord ): the next value, or none when done.
    virtual JsResult<std::optional<Value>> step_value(Agent& agent, IteratorRecord& record) = 0;
    // IteratorClose ( iteratorRecord, completion ) with a throw completion: gives it back.
    virtual Thrown close_with_error(Agent& agent, IteratorRecord const& record, Thrown error) = 0;
};

}
