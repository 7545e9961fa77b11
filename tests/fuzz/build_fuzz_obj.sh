#!/bin/sh
# Builds the OBJ reader fuzzer with clang (libFuzzer, ASan, UBSan) into
# build/fuzz/fuzz_obj_reader; see fuzz_obj_reader.cpp for how to run it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/fuzz"
mkdir -p "$out"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/core/include" -I"$root/core/src/geometry" -I/usr/include/eigen3 \
    "$root/tests/fuzz/fuzz_obj_reader.cpp" \
    "$root/core/src/geometry/obj_reader.cpp" \
    "$root/core/src/geometry/shapes.cpp" \
    "$root/core/src/common/error.cpp" \
    "$root/core/src/io/input_file.cpp" \
    -o "$out/fuzz_obj_reader"
echo "$out/fuzz_obj_reader"
