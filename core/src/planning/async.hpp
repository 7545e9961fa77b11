// The library's pool of planning workers (async.cpp).
#pragma once

#include <functional>

namespace tavrin {

//! Runs `task` on a worker of the pool (started on first use).
void run_in_background(std::function<void()> task);

}  // namespace tavrin
