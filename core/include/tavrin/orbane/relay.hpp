// The relay daemon between the Orbane application and library clients.
//
// Routes: HEAD "/ping" (200), WebSocket "/library" for library clients and
// "/*" for the application. Port from TAVRIN_ORBANE_PORT (default 8768), host
// from TAVRIN_ORBANE_HOST (default 127.0.0.1). The pid file "orbane.pid" in
// `pid_directory` guards against a second daemon.
#pragma once

#include <filesystem>
#include <functional>

namespace tavrin::orbane {

//! Runs the relay on the calling thread until it closes. Returns 1 when a live
//! daemon holds the pid file, the pid file cannot be written or the port cannot
//! be opened, and 0 once the loop has ended. `should_stop` is called on the
//! loop thread five times a second; once it returns true every socket is
//! closed and the loop ends. With `close_automatically` the relay also ends
//! 600 s after the last library activity.
int run_relay(const std::filesystem::path& pid_directory, bool close_automatically,
              const std::function<bool()>& should_stop);

}  // namespace tavrin::orbane
