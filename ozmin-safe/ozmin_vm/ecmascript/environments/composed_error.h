#pragma once

#include <initializer_list>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// One piece of a composed error message: a fixed text, or a string value, shown with every
// unpaired surrogate replaced by U+FFFD.
struct MessagePiece {
    // Implicit on purpose: pieces are written as a brace list of texts and values.
    MessagePiece(std::string_view text)
        : fixed(text)
    {
    }
    // Implicit on purpose: see above.
    MessagePiece(Value string)
        : value(string)
    {
    }
    std::string_view fixed;
    Value value;
};

// An error of `kind` whose message joins the pieces. A shown name or key can be any string a
// script made, so the message size is checked against the heap limit before it is built; a
// refusal is thrown instead.
Thrown throw_composed_error(Agent& agent, ExceptionType kind, std::initializer_list<MessagePiece> pieces);

}
