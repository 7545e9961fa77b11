// start_orbane_daemon: runs the relay on the calling thread.
//
// Command line (sys.argv): item 1 is the pid-file directory, item 2 may be
// "--close-automatically" (end after 600 s without library activity).
// Ctrl-C ends the loop (checked five times a second) and raises
// KeyboardInterrupt. The interpreter lock stays held throughout.
#include "orbane/orbane.hpp"

#include "tavrin/orbane/relay.hpp"

#include <string>
#include <vector>

namespace tavrin::bindings {

namespace {

int start_orbane_daemon() {
    const auto argv = py::module_::import("sys").attr("argv").cast<std::vector<std::string>>();
    if (argv.size() < 2) return -1;
    const bool close_automatically = argv.size() >= 3 && argv[2] == "--close-automatically";
    bool interrupted = false;
    const int result = tavrin::orbane::run_relay(argv[1], close_automatically, [&interrupted] {
        interrupted = PyErr_CheckSignals() != 0;
        return interrupted;
    });
    if (interrupted) throw py::error_already_set();
    return result;
}

}  // namespace

void register_start_orbane_daemon(py::module_& m) { m.def("start_orbane_daemon", &start_orbane_daemon); }

}  // namespace tavrin::bindings
