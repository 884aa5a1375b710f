/*
 * Joins the prototype and constructor table of the RegExp built-ins with the table of their symbol
 * methods into one list, prototype entries first, copied so the caller owns it.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_prototype.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_symbol_methods.h"

namespace ozmin::vm {

std::vector<NamedBehaviour> regexp_object_behaviours()
{
    std::vector<NamedBehaviour> all;
    for (auto list : { regexp_prototype_behaviours(), regexp_symbol_behaviours() }) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

}
