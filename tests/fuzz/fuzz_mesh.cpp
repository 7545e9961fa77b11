// libFuzzer target of the collision mesh reader of robot descriptions (STL,
// COLLADA, OBJ through the convex hull): the first byte of the input picks the
// format, the rest is the file. The reader must return hulls or throw
// TavrinError, without crashing, hanging or growing without bound.
//
// Build and run (not part of the normal build; work on a copy of the corpus):
//   tests/fuzz/build_fuzz_urdf.sh      (builds fuzz_mesh beside fuzz_urdf)
//   cp -r tests/fuzz/corpus_mesh build/fuzz/corpus_mesh
//   ASAN_OPTIONS=detect_leaks=0 build/fuzz/fuzz_mesh -max_total_time=240 \
//       -rss_limit_mb=2048 build/fuzz/corpus_mesh
// Corpus files are named by their format (part.stl, part.dae, ...); their
// first byte is the selector: 's' STL, 'd' COLLADA, anything else OBJ.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "geometry/mesh_import.hpp"
#include "tavrin/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* ext = data[0] == 's' ? ".stl" : data[0] == 'd' ? ".dae" : ".obj";
    static const auto folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("fuzz_mesh_" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    const auto file = folder / (std::string("part") + ext);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    try {
        (void)tavrin::detail::load_mesh_hulls(file, Eigen::Vector3d(1.0, 1.0, 1.0));
    } catch (const tavrin::TavrinError&) {
    }
    return 0;
}
