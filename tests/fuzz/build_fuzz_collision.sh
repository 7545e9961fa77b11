#!/bin/sh
# Builds the motion library with AddressSanitizer (build/asan) and the
# collision engine's randomised robustness run against it; see
# fuzz_collision.cpp for how to run it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/asan"
python=${TAVRIN_PYTHON:-$root/.venv/bin/python}
cmake -S "$root" -B "$out" -G Ninja -DTAVRIN_ASAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPython_EXECUTABLE="$python" >/dev/null
cmake --build "$out" --target tavrin-motion -- -j"${TAVRIN_FUZZ_JOBS:-4}"
g++ -std=c++23 -g -O1 -fsanitize=address -fno-omit-frame-pointer \
    -I"$root/core/include" -I"$root/core/src" -I/usr/include/eigen3 \
    "$root/tests/fuzz/fuzz_collision.cpp" -o "$out/fuzz_collision" \
    -L"$out" -ltavrin-motion -Wl,-rpath,"$out"
echo "$out/fuzz_collision"
