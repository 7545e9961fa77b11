// libFuzzer target of the URDF loader: any input is written to a file in a
// scratch folder and loaded; the loader must either return a robot or throw
// TavrinError, without crashing, hanging or reading out of bounds.
//
// Build and run (not part of the normal build; work on a copy of the corpus):
//   tests/fuzz/build_fuzz_urdf.sh
//   cp -r tests/fuzz/corpus_urdf build/fuzz/corpus
//   build/fuzz/fuzz_urdf -max_total_time=240 -rss_limit_mb=2048 \
//       -dict=tests/fuzz/urdf.dict build/fuzz/corpus
// The scratch folder holds an OBJ, an STL and a COLLADA mesh that inputs can
// name (meshes/part.obj, meshes/part.stl, meshes/part.dae).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tavrin/error.hpp"
#include "tavrin/robots/custom_robot.hpp"

namespace {

std::filesystem::path scratch() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("fuzz_urdf_" + std::to_string(getpid()));
        std::filesystem::create_directories(p / "meshes");
        std::ofstream(p / "meshes" / "part.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\n";
        std::ofstream(p / "meshes" / "part.stl")
            << "solid p\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
               "endfacet\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\nendloop\n"
               "endfacet\nendsolid p\n";
        std::ofstream(p / "meshes" / "part.dae")
            << "<COLLADA version=\"1.4.1\"><asset><unit meter=\"0.01\"/><up_axis>Y_UP</up_axis></asset>"
               "<library_geometries><geometry id=\"g\"><mesh><source id=\"s\"><float_array id=\"a\" count=\"12\">"
               "0 0 0 1 0 0 0 1 0 0 0 1</float_array><technique_common><accessor source=\"#a\" count=\"4\" "
               "stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param "
               "name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices id=\"v\"><input "
               "semantic=\"POSITION\" source=\"#s\"/></vertices><triangles count=\"2\"><input semantic=\"VERTEX\" "
               "source=\"#v\" offset=\"0\"/><p>0 1 2 0 1 3</p></triangles></mesh></geometry></library_geometries>"
               "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\"><instance_geometry url=\"#g\"/>"
               "</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>"
               "</COLLADA>";
        return p;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = scratch() / "robot.urdf";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const char* end : {"flange", "tool"}) {
        try {
            auto robot = tavrin::robots::CustomRobot::load_from_urdf_file(file, "base_link", end);
            std::vector<double> q(robot->degrees_of_freedom, 0.1);
            (void)robot->calculate_tcp(q);
            (void)robot->inverse_kinematics(robot->calculate_tcp(q));
        } catch (const tavrin::TavrinError&) {
        }
    }
    return 0;
}
