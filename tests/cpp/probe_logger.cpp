// Writes log records given on the command line, for the logger tests:
//   probe_logger <level> <component> <message> [<level> <component> <message> ...]
// <level> is debug, warn or error. "threads:<n>:<count>" as level starts n
// threads that each log <count> numbered warn lines of the given component.
// A first argument --unbuffered leaves standard output unbuffered, as a Python
// process run with -u (or PYTHONUNBUFFERED) has it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tavrin/logger.hpp"

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--unbuffered") {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        first = 2;
    }
    for (int i = first; i + 2 < argc; i += 3) {
        const std::string level = argv[i];
        const std::string component = argv[i + 1];
        const std::string message = argv[i + 2];
        if (level == "debug") {
            tavrin::log_debug(component, message);
        } else if (level == "warn") {
            tavrin::log_warn(component, message);
        } else if (level == "error") {
            tavrin::log_error(component, message);
        } else if (level.rfind("threads:", 0) == 0) {
            const auto colon = level.find(':', 8);
            const int n = std::atoi(level.substr(8, colon - 8).c_str());
            const int count = std::atoi(level.substr(colon + 1).c_str());
            std::vector<std::thread> threads;
            for (int t = 0; t < n; ++t) {
                threads.emplace_back([&, t] {
                    for (int k = 0; k < count; ++k) {
                        tavrin::log_warn(component,
                                         message + " " + std::to_string(t) + " " + std::to_string(k));
                    }
                });
            }
            for (auto& th : threads) th.join();
        }
    }
    return 0;  // records still queued are written out at exit
}
