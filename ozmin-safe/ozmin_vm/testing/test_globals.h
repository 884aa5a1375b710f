#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm::testing {

// A global object and its global environment for the test realm, with one running script
// context whose lexical and variable environment is the global environment.
class TestGlobals {
public:
    TestGlobals(Agent& agent, TestRealm& realm)
        : m_agent(agent)
        , m_realm(realm.index())
    {
        global_object = realm.new_object();
        global = new_global_environment(agent, global_object, global_object);
        agent.heap.realms[m_realm].global_environment = global.as_global();
        push_context(global);
    }
    // Pushes a script context running in `lexical` (also its variable environment).
    void push_context(Environment lexical, bool strict = false)
    {
        ExecutionContext context;
        context.code = CodeState {};
        context.code->lexical_environment = lexical;
        context.code->variable_environment = lexical;
        context.code->strict = strict;
        context.realm = m_realm;
        m_agent.execution_context_stack.push_back(context);
    }
    void pop_context() { m_agent.execution_context_stack.pop_back(); }
    DeclarativeEnvironmentIndex declarative_record() const
    {
        return global_declarative_record(m_agent, global.as_global());
    }

    Value global_object;
    Environment global;

private:
    Agent& m_agent;
    RealmIndex m_realm;
};

}
