#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "tools/ozmin/shell.h"

// Test support: a source run through a fresh shell, with its exit status and both streams.
namespace ozmin::shell::shell_testing {

struct Outcome {
    int status { 0 };
    std::string out;
    std::string err;
};

inline Outcome run(std::string_view source, Options const& options = {})
{
    std::ostringstream out;
    std::ostringstream err;
    Shell shell(options, out, err);
    int status = shell.run_source(source);
    return { status, out.str(), err.str() };
}

}
