#!/bin/sh
# Builds the URDF loader fuzzer and the mesh reader fuzzer with clang,
# libFuzzer and AddressSanitizer into build/fuzz (the motion library sources
# are compiled into each target).
set -e
cd "$(dirname "$0")/../.."
mkdir -p build/fuzz
flags="-std=c++23 -O1 -g -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer"
includes="-Icore/include -Icore/src -I/usr/include/eigen3"
for target in fuzz_urdf fuzz_mesh; do
  clang++ $flags $includes tests/fuzz/$target.cpp $(find core/src -name '*.cpp') \
    -o build/fuzz/$target -lassimp -lqhull_r -lz -lpthread
done
