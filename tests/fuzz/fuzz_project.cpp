// libFuzzer target of the project reader: any input is written to a project
// file in a scratch folder and loaded; the reader must either return an
// environment or throw TavrinLoadProjectError, without crashing, hanging or
// reading out of bounds.
//
// Build and run (not part of the normal build; work on a copy of the corpus):
//   tests/fuzz/build_fuzz_project.sh
//   cp -r tests/fuzz/corpus_project build/fuzz/corpus_project_run
//   build/fuzz/fuzz_project -max_total_time=240 -rss_limit_mb=2048 \
//       -dict=tests/fuzz/project.dict build/fuzz/corpus_project_run
// The scratch folder holds a URDF robot (robots/tiny.urdf) and an OBJ mesh
// (meshes/part.obj) that inputs can name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"
#include "tavrin/project.hpp"

namespace {

std::filesystem::path scratch() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("fuzz_project_" + std::to_string(getpid()));
        std::filesystem::create_directories(p / "meshes");
        std::filesystem::create_directories(p / "robots");
        std::ofstream(p / "meshes" / "part.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\n";
        std::ofstream(p / "robots" / "tiny.urdf")
            << "<robot name=\"tiny\"><link name=\"base_link\"/><link name=\"flange\"/>"
               "<joint name=\"j1\" type=\"revolute\"><parent link=\"base_link\"/><child link=\"flange\"/>"
               "<axis xyz=\"0 0 1\"/><limit lower=\"-3\" upper=\"3\" velocity=\"2\" effort=\"1\"/></joint>"
               "</robot>";
        return p;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = scratch() / "project.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const tavrin::Project project = tavrin::load_project_file(file);
        // Read back what was loaded, as a caller would.
        for (const auto& obstacle : project.environment->get_obstacles()) (void)obstacle->name.size();
        for (const auto& point : project.environment->get_waypoints()) (void)point.index();
        (void)project.environment->get_robots().size();
    } catch (const tavrin::TavrinLoadProjectError&) {
        // refused: fine
    }
    return 0;
}
