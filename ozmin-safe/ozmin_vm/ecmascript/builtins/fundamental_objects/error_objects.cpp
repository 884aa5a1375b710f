/*
 * Builds JavaScript error objects and turns them into text. Seven constructors come from one macro
 * and pass straight to `error_constructor_common`; AggregateError runs the same body first and
 * then collects its iterable into an "errors" array. The shared body finds the prototype, then
 * sets the message, then the cause, and a throw at one step ends the construction before the later
 * ones run. Conversions and property reads can run script, so the objects and values used after
 * them are held in roots and read back from there.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/error_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/fundamental_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/iteration.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// Gives the intrinsic prototype to fall back on when the new target supplies none. There is no
// default case: a kind added to the enumeration without a case here would silently get Error's
// prototype.
ProtoIntrinsics prototype_kind(ExceptionType kind)
{
    switch (kind) {
    case ExceptionType::Error:
        return ProtoIntrinsics::Error;
    case ExceptionType::AggregateError:
        return ProtoIntrinsics::AggregateError;
    case ExceptionType::EvalError:
        return ProtoIntrinsics::EvalError;
    case ExceptionType::RangeError:
        return ProtoIntrinsics::RangeError;
    case ExceptionType::ReferenceError:
        return ProtoIntrinsics::ReferenceError;
    case ExceptionType::SyntaxError:
        return ProtoIntrinsics::SyntaxError;
    case ExceptionType::TypeError:
        return ProtoIntrinsics::TypeError;
    case ExceptionType::URIError:
        return ProtoIntrinsics::URIError;
    }
    return ProtoIntrinsics::Error;
}

// Defines a writable, configurable, not enumerable data property on a new error; a new
// error is extensible, so the definition cannot fail.
JsResult<void> define_error_property(Agent& agent, Value error, std::string_view key, Value value)
{
    // Both values are rooted before the key is made, since making it works on the heap, and the
    // definition reads them back from the roots.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    Rooted<Value> rooted_error(agent.scoped_roots, error);
    PropertyKey property_key = property_key_from_str(agent.heap, key);
    OZMIN_TRY(Object::try_from(rooted_error.get())
                  ->internal_define_own_property(
                      agent, property_key, PropertyDescriptor::data(rooted_value.get(), true, false, true)));
    return {};
}

// The body the eight constructors share: the error with its prototype from the new target
// (the active function when called), its "message" when one is given and its "cause" when
// the options carry one.
JsResult<Value> error_constructor_common(
    Agent& agent, ExceptionType kind, Value message, Value options, Value new_target)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_message(agent.scoped_roots, message);
    Rooted<Value> rooted_options(agent.scoped_roots, options);
    // TypeError("x") without `new` thus looks its prototype up on TypeError itself, just as new
    // TypeError("x") does.
    if (new_target.is_empty() || new_target.is_undefined()) {
        new_target = agent.execution_context_stack.back().function;
    }
    Rooted<Value> rooted_new_target(agent.scoped_roots, new_target);
    // The record starts without a message. The prototype is looked up here, before the message is
    // converted, so if both would throw, the caller sees the throw of the prototype lookup.
    Value made = agent.heap.create_error(kind, Value());
    Value error
        = OZMIN_TRY(ordinary_create_from_constructor(agent, made, rooted_new_target.get(), prototype_kind(kind)));
    Rooted<Value> rooted_error(agent.scoped_roots, error);
    // The backing object is made at once, so that the prototype is that of this realm and not
    // of whichever realm runs when the error is first read.
    (void)get_or_create_backing_object(agent, *Object::try_from(rooted_error.get()));
    // Undefined leaves the error with no own "message", so a read finds the inherited one. Other
    // values, null included, are converted: new Error(null) gets the message "null".
    if (!rooted_message.get().is_undefined()) {
        Value text = rooted_message.get();
        if (!text.is_string()) {
            text = OZMIN_TRY(to_string(agent, text));
        }
        OZMIN_TRY_VOID(define_error_property(agent, rooted_error.get(), "message", text));
    }
    // InstallErrorCause ( O, options ).
    if (rooted_options.get().is_object()) {
        Object object = *Object::try_from(rooted_options.get());
        PropertyKey cause_key = property_key_from_str(agent.heap, "cause");
        // Presence decides, not the value: the options { cause: undefined } still give the error
        // an own "cause" holding undefined, while {} gives none. Inherited properties count too.
        bool has_cause = OZMIN_TRY(object.internal_has_property(agent, cause_key));
        if (has_cause) {
            // The options are taken from the root again, because the presence test can run script
            // when they are a proxy.
            Value cause = OZMIN_TRY(get(agent, *Object::try_from(rooted_options.get()), cause_key));
            OZMIN_TRY_VOID(define_error_property(agent, rooted_error.get(), "cause", cause));
        }
    }
    return rooted_error.get();
}

}

// The this value is ignored, the message is the first argument and the options the second.
// AggregateError is written out below because its iterable comes first and moves both along by
// one.
#define OZMIN_ERROR_CONSTRUCTOR(function, kind)                                                                        \
    JsResult<Value> function(Agent& agent, Value, ArgumentsList arguments, Value new_target)                           \
    {                                                                                                                  \
        return error_constructor_common(agent, ExceptionType::kind, arguments.get(0), arguments.get(1), new_target);   \
    }
OZMIN_ERROR_CONSTRUCTOR(error_constructor, Error)
OZMIN_ERROR_CONSTRUCTOR(eval_error_constructor, EvalError)
OZMIN_ERROR_CONSTRUCTOR(range_error_constructor, RangeError)
OZMIN_ERROR_CONSTRUCTOR(reference_error_constructor, ReferenceError)
OZMIN_ERROR_CONSTRUCTOR(syntax_error_constructor, SyntaxError)
OZMIN_ERROR_CONSTRUCTOR(type_error_constructor, TypeError)
OZMIN_ERROR_CONSTRUCTOR(uri_error_constructor, URIError)
#undef OZMIN_ERROR_CONSTRUCTOR

JsResult<Value> aggregate_error_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // The iterable is rooted across the shared body, which may run script. That body comes first,
    // so for new AggregateError([1, 2], "m") the message "m" is in place before the array is
    // iterated, and a message that fails to convert leaves the iterable untouched.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> errors(agent.scoped_roots, arguments.get(0));
    Value made = OZMIN_TRY(
        error_constructor_common(agent, ExceptionType::AggregateError, arguments.get(1), arguments.get(2), new_target));
    Rooted<Value> error(agent.scoped_roots, made);
    IteratorRecord record = OZMIN_TRY(fundamental_get_iterator(agent, errors.get()));
    Rooted<Value> iterator(agent.scoped_roots, record.iterator);
    Rooted<Value> next_method(agent.scoped_roots, record.next_method);
    // Checked once, before the first step, so a bad `next` gives a TypeError even if the iterator
    // would have had nothing to yield.
    if (!is_callable(agent.heap, next_method.get())) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_function);
    }
    // IteratorToList: the iterator is never closed here.
    RootedVector<Value> values(agent.scoped_roots);
    for (;;) {
        // The record is a plain struct that is not rooted, so its two fields are refilled from the
        // roots before each step, which may run script.
        record.iterator = iterator.get();
        record.next_method = next_method.get();
        std::optional<Value> next = OZMIN_TRY(fundamental_iterator_step_value(agent, record));
        if (!next) {
            break;
        }
        values.push_back(*next);
    }
    Rooted<Value> list(agent.scoped_roots, array_create_or_oom(agent, values.elements()));
    // "errors" is defined last, from the finished list. A throw during iteration therefore
    // discards the error made above and reaches the caller in its place.
    OZMIN_TRY_VOID(define_error_property(agent, error.get(), "errors", list.get()));
    return error.get();
}

JsResult<Value> error_prototype_to_string(Agent& agent, Value this_value, ArgumentsList)
{
    // Any object passes, not just errors: { name: "A", message: "b" } gives "A: b".
    if (!this_value.is_object()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::this_not_an_object);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> object(agent.scoped_roots, this_value);
    Value name = OZMIN_TRY(get(agent, *Object::try_from(this_value), property_key_from_str(agent.heap, "name")));
    // Undefined alone selects the default; null becomes the text "null". The name is read and
    // converted in full before "message" is read, an order that script can observe through
    // getters.
    name = name.is_undefined() ? agent.heap.string_from_str("Error") : OZMIN_TRY(to_string(agent, name));
    Rooted<Value> rooted_name(agent.scoped_roots, name);
    Value message
        = OZMIN_TRY(get(agent, *Object::try_from(object.get()), property_key_from_str(agent.heap, "message")));
    message = message.is_undefined() ? Value::empty_string() : OZMIN_TRY(to_string(agent, message));
    Rooted<Value> rooted_message(agent.scoped_roots, message);
    // The separator appears only between two non-empty parts. The name is tested first, so when
    // both parts are empty the result is the message, itself empty.
    if (string_byte_length(agent.heap, rooted_name.get()) == 0) {
        return rooted_message.get();
    }
    if (string_byte_length(agent.heap, rooted_message.get()) == 0) {
        return rooted_name.get();
    }
    Value separator = Value::small_string(": ");
    // Each join is checked just before it is made, and a failed check returns its error without
    // making the string. The second check needs the real head, name and separator together, so it
    // cannot be moved up here.
    OZMIN_TRY_VOID(string_concat_check(agent, rooted_name.get(), separator));
    Rooted<Value> head(agent.scoped_roots, string_concat(agent, rooted_name.get(), separator));
    OZMIN_TRY_VOID(string_concat_check(agent, head.get(), rooted_message.get()));
    return string_concat(agent, head.get(), rooted_message.get());
}

}
