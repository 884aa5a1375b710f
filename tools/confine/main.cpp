#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/confine/confine.h"
#include "tools/confine/confine_texts.h"

// confine [--] PROGRAM [ARGS...]: runs PROGRAM confined, with the inherited file
// descriptors passed through.
int main(int argc, char** argv)
{
    std::vector<std::string> command(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!command.empty() && command.front() == "--") {
        command.erase(command.begin());
    }
    base::Error const error = confine::confine_and_run(command);
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(confine::text::prefix.size()), confine::text::prefix.data(),
        error.text().c_str());
    return command.empty() ? 2 : 125;
}
