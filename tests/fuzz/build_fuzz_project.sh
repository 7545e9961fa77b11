#!/bin/sh
# Builds the project reader fuzzer with clang, libFuzzer and AddressSanitizer
# into build/fuzz (the motion library sources are compiled into the target).
set -e
cd "$(dirname "$0")/../.."
mkdir -p build/fuzz
flags="-std=c++23 -O1 -g -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer"
includes="-Icore/include -Icore/src -I/usr/include/eigen3"
clang++ $flags $includes tests/fuzz/fuzz_project.cpp $(find core/src -name '*.cpp') \
  -o build/fuzz/fuzz_project -lassimp -lqhull_r -lz -lpthread
