#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

// The edges of interpreter state that lives outside the record vectors (a suspended body's
// frame, a parked interpreter state): each is passed by reference, so that the collector can
// mark it and rewrite it in place. Values of inline kinds, none handles and empty environments
// are passed too.
class FrameEdges {
public:
    virtual void value(Value& value) = 0;
    // A [[ScriptOrModule]] value: an inline integer naming a script or a module record.
    virtual void script_or_module(Value& script_or_module) = 0;
    virtual void key(PropertyKey& key) = 0;
    virtual void environment(Environment& environment) = 0;
    virtual void executable(ExecutableIndex& executable) = 0;
    virtual void realm(RealmIndex& realm) = 0;
    virtual void source_code(SourceCodeIndex& source_code) = 0;
    virtual void private_environment(PrivateEnvironmentIndex& private_environment) = 0;

protected:
    ~FrameEdges() = default;
};

}
