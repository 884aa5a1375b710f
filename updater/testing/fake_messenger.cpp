// A stand-in for the messenger's executable, installed as "Korvane.exe" by tests and
// scenarios. With "--linger SECONDS" it stays alive that long (the parent to wait
// for); otherwise it appends its uid, working folder and arguments, one per line, to
// the file named by KORVANE_RECORD and exits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--linger") == 0) {
        ::sleep(static_cast<unsigned>(std::atoi(argv[2])));
        return 0;
    }
    char const* record = std::getenv("KORVANE_RECORD");
    if (record == nullptr) {
        return 0;
    }
    std::string out = "uid " + std::to_string(::getuid()) + "\n";
    char folder[4096];
    out += std::string("folder ") + (::getcwd(folder, sizeof folder) ? folder : "?") + "\n";
    for (int i = 1; i < argc; ++i) {
        out += std::string("arg ") + argv[i] + "\n";
    }
    out += "end\n";
    FILE* file = std::fopen(record, "ae");
    if (file == nullptr) {
        return 1;
    }
    std::fputs(out.c_str(), file);
    std::fclose(file);
    return 0;
}
