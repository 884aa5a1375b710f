#pragma once

#include <memory>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/scoped.h"

namespace ozmin::vm {

class Agent;

// An Iterator Record: the iterator object, its `next` method and whether it is done.
struct IteratorRecord {
    Value iterator;
    Value next_method;
    bool done { false };
};

// An iterator record held across steps that can allocate or run script. Its fields live off
// the native stack, in storage linked into the root list that the collector visits and
// renumbers in place, so a step updates them where they are (an engine-internal iterator
// keeps its position in them) and a read after it answers what the step and the collector
// left there. Lives on the native stack.
class RootedIteratorRecord final : public RootedVectorBase {
public:
    RootedIteratorRecord(ScopedRoots& roots, IteratorRecord const& record)
        : RootedVectorBase(&visit_fields)
        , m_roots(roots)
        , m_record(std::make_unique<IteratorRecord>(record))
    {
        roots.link_rooted_vector(*this);
    }
    ~RootedIteratorRecord() { m_roots.unlink_rooted_vector(*this); }
    RootedIteratorRecord(RootedIteratorRecord const&) = delete;
    RootedIteratorRecord& operator=(RootedIteratorRecord const&) = delete;

    // The record itself, for the steps and the close; valid while this lives.
    IteratorRecord& get() { return *m_record; }

private:
    static void visit_fields(RootedVectorBase& self, RootedElementVisitor& visitor)
    {
        IteratorRecord& record = *static_cast<RootedIteratorRecord&>(self).m_record;
        visitor.visit(record.iterator);
        visitor.visit(record.next_method);
    }

    ScopedRoots& m_roots;
    std::unique_ptr<IteratorRecord> m_record;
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
