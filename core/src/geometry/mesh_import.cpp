#include "mesh_import.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "../io/input_file.hpp"
#include "../io/xml_reader.hpp"
#include "tavrin/error.hpp"

namespace tavrin::detail {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t collada_max_depth = 256;
constexpr std::size_t collada_max_nodes = 100000;     // nodes after instancing
constexpr std::size_t max_points = 20'000'000;        // vertices placed by the node tree

[[noreturn]] void fail(const fs::path& path, const std::string& problem) {
    throw TavrinError("mesh", "mesh file '" + path.string() + "' " + problem);
}

std::string lower_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// --- STL --------------------------------------------------------------------

// Refuses what assimp's STL reader must not see: a binary file whose
// triangle count disagrees with its size (its own check multiplies in 32 bits).
void check_stl(const fs::path& path, std::string_view data) {
    std::size_t start = 0;
    while (start < data.size() && std::isspace(static_cast<unsigned char>(data[start]))) ++start;
    const bool solid = data.substr(start, 5) == "solid";
    if (data.size() >= 84) {
        std::uint32_t count = 0;
        std::memcpy(&count, data.data() + 80, 4);  // little-endian on every supported host
        const std::uint64_t expected = 84 + 50 * static_cast<std::uint64_t>(count);
        if (expected == data.size()) {
            if (count == 0) fail(path, "is a binary STL file without triangles");
            return;
        }
        const bool text = std::none_of(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), 4096)),
                                       [](char c) { return c == '\0'; });
        if (!solid || !text) {
            fail(path, "is a binary STL file that declares " + std::to_string(count) + " triangles (" +
                           std::to_string(expected) + " bytes) but has " + std::to_string(data.size()) + " bytes");
        }
    } else if (!solid) {
        fail(path, "is too short for a binary STL file and is no ASCII STL file");
    }
}

// --- COLLADA ------------------------------------------------------------------

struct ColladaFrame {
    double meter{1.0};
    char up{'Y'};  // COLLADA's default
};

std::uint64_t parse_count(const fs::path& path, std::string_view text, std::string_view what, std::size_t line) {
    std::uint64_t value = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size()) {
        fail(path, "line " + std::to_string(line) + ": " + std::string(what) + " '" + std::string(text) + "' is not a count");
    }
    return value;
}

// Reads the document once, without building it, for what assimp's reader
// must not meet (deep nesting, cyclic or exploding node instancing, counts
// that reserve more than the file holds) and for its unit and up axis.
ColladaFrame check_collada(const fs::path& path, std::string_view text) {
    ColladaFrame frame;
    struct Node {
        std::vector<std::size_t> children;
        std::vector<std::string_view> instances;  // ids without '#'
        bool top{true};
    };
    std::vector<Node> nodes;
    std::unordered_map<std::string_view, std::size_t> ids;
    std::vector<std::size_t> open_nodes;
    const std::size_t size = text.size();
    std::uint64_t vcount_total = 0;
    bool in_vcount = false, in_up_axis = false, in_p = false;
    // The primitive element being read: its kind, declared count, number of
    // index offsets and the indices its <p> elements hold.
    std::string_view primitive;
    std::uint64_t primitive_count = 0, offsets = 1, indices = 0, primitive_vcount = 0;
    std::size_t primitive_offset = 0;
    auto line = [&](std::size_t offset) { return "line " + std::to_string(io::line_of(text, offset)) + ": "; };
    // Data arrays by id with their declared counts, and the accessors that
    // read them: the importer indexes an array through an accessor unchecked.
    struct Accessor {
        std::string_view source;
        std::uint64_t count, stride, offset;
        std::size_t at;
    };
    std::unordered_map<std::string_view, std::uint64_t> arrays;
    std::vector<Accessor> accessors;
    std::string up_text;
    io::XmlReader reader(text, collada_max_depth);
    try {
        for (auto kind = reader.next(); kind != io::XmlReader::Kind::Done; kind = reader.next()) {
            if (kind == io::XmlReader::Kind::Text) {
                if (in_up_axis) up_text += reader.raw_text();
                if (in_p) {
                    // The importer reads indices until the text ends, one
                    // integer at a time: anything else would never end.
                    const std::string_view t = reader.raw_text();
                    for (std::size_t i = 0; i < t.size();) {
                        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
                        const std::size_t s = i;
                        if (i < t.size() && t[i] == '-') ++i;
                        const std::size_t digits = i;
                        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
                        if (i == t.size() && i == s) break;
                        if (i == digits || i - digits > 10 || (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i])))) {
                            fail(path, line(reader.offset()) + "<p> holds an entry that is not an index");
                        }
                        ++indices;
                    }
                }
                if (in_vcount) {
                    const std::string_view t = reader.raw_text();
                    for (std::size_t i = 0; i < t.size();) {
                        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
                        const std::size_t s = i;
                        while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i]))) ++i;
                        if (i > s) {
                            vcount_total += parse_count(path, t.substr(s, i - s), "vertex count", io::line_of(text, reader.offset()));
                            if (vcount_total > size) fail(path, "declares polygons of more vertices than the file can hold");
                        }
                    }
                }
                continue;
            }
            const std::string_view name = reader.name();
            if (kind == io::XmlReader::Kind::End) {
                if (name == "node" && !open_nodes.empty()) open_nodes.pop_back();
                if (name == "vcount") in_vcount = false;
                if (name == "p") in_p = false;
                if (!primitive.empty() && name == primitive) {
                    const std::uint64_t per = primitive == "triangles" ? 3 * primitive_count
                                              : primitive == "lines"   ? 2 * primitive_count
                                              : primitive == "polylist" ? vcount_total - primitive_vcount
                                                                        : 0;
                    if (primitive_count > 0 && per > 0 && indices != per * offsets) {
                        fail(path, line(primitive_offset) + "<" + std::string(primitive) + "> declares " +
                                       std::to_string(per * offsets) + " indices but holds " + std::to_string(indices));
                    }
                    primitive = {};
                }
                if (name == "up_axis") in_up_axis = false;
                continue;
            }
            const std::size_t line_offset = reader.offset();
            if (reader.depth() == 1 && name != "COLLADA") fail(path, "is no COLLADA document (its root is <" + std::string(name) + ">)");
            if (reader.depth() == 3 && name == "unit") {
                if (const auto meter = reader.attribute("meter")) {
                    char* end = nullptr;
                    const double m = std::strtod(meter->c_str(), &end);
                    if (end == meter->c_str() || *end != '\0' || !std::isfinite(m) || m <= 0.0) {
                        fail(path, "line " + std::to_string(io::line_of(text, line_offset)) + ": unit '" + *meter + "' is not a positive length");
                    }
                    frame.meter = m;
                }
            }
            if (reader.depth() == 3 && name == "up_axis") in_up_axis = true;
            if (name == "vcount") in_vcount = true;
            if (name == "p") in_p = true;
            const bool is_primitive = name == "triangles" || name == "polylist" || name == "polygons" || name == "lines" ||
                                      name == "linestrips" || name == "tristrips" || name == "trifans";
            if (is_primitive) {
                primitive = name;
                primitive_offset = line_offset;
                primitive_count = 0;
                offsets = 1;
                indices = 0;
                primitive_vcount = vcount_total;
            }
            const bool is_array = name == "float_array" || name == "int_array" || name == "Name_array" ||
                                  name == "IDREF_array" || name == "bool_array" || name == "SIDREF_array";
            if ((is_array || is_primitive || name == "accessor") && !reader.raw_attribute("count")) {
                fail(path, line(line_offset) + "<" + std::string(name) + "> has no count");
            }
            if (is_array) {
                if (const auto id = reader.raw_attribute("id")) {
                    arrays[*id] = parse_count(path, *reader.raw_attribute("count"), "count", io::line_of(text, line_offset));
                }
            }
            if (name == "accessor") {
                auto value = [&](const char* attribute, std::uint64_t fallback) {
                    const auto v = reader.raw_attribute(attribute);
                    return v ? parse_count(path, *v, attribute, io::line_of(text, line_offset)) : fallback;
                };
                std::string_view source = reader.raw_attribute("source").value_or("");
                if (source.starts_with("#")) source.remove_prefix(1);
                accessors.push_back({source, value("count", 0), value("stride", 1), value("offset", 0), line_offset});
            }
            if (const auto count = reader.raw_attribute("count")) {
                const std::uint64_t n = parse_count(path, *count, "count", io::line_of(text, line_offset));
                if (is_primitive) primitive_count = n;
                if ((is_primitive && n > size / 6) || n > size / 2) {
                    fail(path, "line " + std::to_string(io::line_of(text, line_offset)) + ": <" + std::string(name) +
                                   "> declares " + std::to_string(n) + " elements, more than the file can hold");
                }
            }
            for (const char* bounded : {"offset", "stride"}) {
                if (const auto v = reader.raw_attribute(bounded)) {
                    const std::uint64_t value = parse_count(path, *v, bounded, io::line_of(text, line_offset));
                    if (value > 1024) {
                        fail(path, "line " + std::to_string(io::line_of(text, line_offset)) + ": " + bounded + " '" + std::string(*v) + "' is too large");
                    }
                    if (name == "input" && !primitive.empty() && std::string_view(bounded) == "offset") {
                        offsets = std::max<std::uint64_t>(offsets, value + 1);
                    }
                }
            }
            if (name == "node") {
                const std::size_t index = nodes.size();
                nodes.emplace_back();
                if (!open_nodes.empty()) {
                    nodes[open_nodes.back()].children.push_back(index);
                    nodes[index].top = false;
                }
                if (const auto id = reader.raw_attribute("id")) ids.emplace(*id, index);
                open_nodes.push_back(index);
            } else if (name == "instance_node" && !open_nodes.empty()) {
                if (const auto url = reader.raw_attribute("url"); url && url->starts_with("#")) {
                    nodes[open_nodes.back()].instances.push_back(url->substr(1));
                }
            }
        }
    } catch (const io::XmlError& e) {
        fail(path, "line " + std::to_string(io::line_of(text, e.offset)) + ": " + e.what());
    }
    for (const Accessor& a : accessors) {
        const auto it = arrays.find(a.source);
        if (it == arrays.end()) fail(path, line(a.at) + "<accessor> reads the unknown array '" + std::string(a.source) + "'");
        if (a.count > 0 && (a.stride == 0 || a.offset + a.count * a.stride > it->second)) {
            fail(path, line(a.at) + "<accessor> reads past the end of its array");
        }
    }
    // Expanded node counts, depth first without recursion; a node met again
    // while it is open closes a cycle.
    enum : unsigned char { unseen, open, done };
    std::vector<unsigned char> state(nodes.size(), unseen);
    std::vector<std::uint64_t> expanded(nodes.size(), 0);
    auto successors = [&](std::size_t n) {
        std::vector<std::size_t> out = nodes[n].children;
        for (std::string_view id : nodes[n].instances) {
            if (const auto it = ids.find(id); it != ids.end()) out.push_back(it->second);
        }
        return out;
    };
    std::uint64_t total = 0;
    for (std::size_t root = 0; root < nodes.size(); ++root) {
        if (state[root] != unseen) continue;
        std::vector<std::pair<std::size_t, std::vector<std::size_t>>> stack;
        stack.emplace_back(root, successors(root));
        state[root] = open;
        while (!stack.empty()) {
            auto& [n, next] = stack.back();
            if (!next.empty()) {
                const std::size_t s = next.back();
                next.pop_back();
                if (state[s] == open) fail(path, "has nodes that instance each other in a cycle");
                if (state[s] == unseen) {
                    state[s] = open;
                    stack.emplace_back(s, successors(s));
                }
                continue;
            }
            std::uint64_t count = 1;
            for (std::size_t s : successors(n)) count = std::min<std::uint64_t>(count + expanded[s], collada_max_nodes + 1);
            expanded[n] = count;
            state[n] = done;
            stack.pop_back();
        }
    }
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (nodes[n].top) total = std::min<std::uint64_t>(total + expanded[n], collada_max_nodes + 1);
    }
    if (total > collada_max_nodes) {
        fail(path, "expands to more than " + std::to_string(collada_max_nodes) + " nodes");
    }
    std::string up;
    for (char c : up_text) {
        if (!std::isspace(static_cast<unsigned char>(c))) up += c;
    }
    if (up == "X_UP") frame.up = 'X';
    else if (up == "Z_UP") frame.up = 'Z';
    else if (up.empty() || up == "Y_UP") frame.up = 'Y';
    else fail(path, "has the unknown up axis '" + up + "'");
    return frame;
}

// --- assimp -------------------------------------------------------------------

std::vector<Convex::Vertex> import_points(const fs::path& path, const std::string& data, const std::string& ext,
                                          const Eigen::Matrix3d& to_link) {
    Assimp::Importer importer;
    // Only the reader of the file's own format may see it: the importer would
    // otherwise hand a file that its reader refuses to any other that claims it.
    Assimp::BaseImporter* own = importer.GetImporter(ext.c_str() + 1);
    if (!own) fail(path, "has no reader");
    std::vector<std::unique_ptr<Assimp::BaseImporter>> others;
    for (std::size_t i = importer.GetImporterCount(); i-- > 0;) {
        Assimp::BaseImporter* other = importer.GetImporter(i);
        if (other && other != own && importer.UnregisterLoader(other) == AI_SUCCESS) others.emplace_back(other);
    }
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
    const aiScene* scene = importer.ReadFileFromMemory(data.data(), data.size(), 0, ext.c_str() + 1);
    if (!scene || !scene->mRootNode) {
        fail(path, std::string("cannot be read: ") + importer.GetErrorString());
    }
    std::vector<Convex::Vertex> points;
    struct Item {
        const aiNode* node;
        aiMatrix4x4 transform;
        std::size_t depth;
    };
    std::vector<Item> stack{{scene->mRootNode, scene->mRootNode->mTransformation, 0}};
    std::size_t visited = 0;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (++visited > collada_max_nodes || item.depth > 4 * collada_max_depth) fail(path, "has too many nodes");
        for (unsigned m = 0; m < item.node->mNumMeshes; ++m) {
            const unsigned index = item.node->mMeshes[m];
            if (index >= scene->mNumMeshes || !scene->mMeshes[index]) continue;
            const aiMesh& mesh = *scene->mMeshes[index];
            if (points.size() + mesh.mNumVertices > max_points) {
                fail(path, "places more than " + std::to_string(max_points) + " vertices");
            }
            for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
                const aiVector3D p = item.transform * mesh.mVertices[v];
                const Convex::Vertex q = to_link * Eigen::Vector3d(p.x, p.y, p.z);
                if (!q.allFinite()) fail(path, "holds a vertex that is not finite");
                points.push_back(q);
            }
        }
        for (unsigned c = 0; c < item.node->mNumChildren; ++c) {
            const aiNode* child = item.node->mChildren[c];
            if (child) stack.push_back({child, item.transform * child->mTransformation, item.depth + 1});
        }
    }
    if (points.empty()) fail(path, "holds no vertices");
    return points;
}

}  // namespace

Convex convex_hull(const std::vector<Convex::Vertex>& points) {
    if (points.size() < 4) return Convex(points, {});
    std::vector<coordT> coords;
    coords.reserve(points.size() * 3);
    for (const auto& p : points) coords.insert(coords.end(), {p.x(), p.y(), p.z()});
    qhT qh_storage;
    qhT* qh = &qh_storage;
    FILE* errors = std::fopen("/dev/null", "w");
    qh_zero(qh, errors);
    char options[] = "qhull Qt";
    const int code = qh_new_qhull(qh, 3, static_cast<int>(points.size()), coords.data(), False, options, nullptr, errors);
    std::vector<Convex::Vertex> vertices;
    std::vector<Convex::Triangle> triangles;
    if (code == 0) {
        std::unordered_map<int, std::size_t> index;
        vertexT* vertex;
        FORALLvertices {
            const int id = qh_pointid(qh, vertex->point);
            index.emplace(id, vertices.size());
            vertices.push_back(points[static_cast<std::size_t>(id)]);
        }
        facetT* facet;
        FORALLfacets {
            vertexT** vertexp;
            std::vector<std::size_t> corners;
            FOREACHvertex_(facet->vertices) corners.push_back(index.at(qh_pointid(qh, vertex->point)));
            if (corners.size() != 3) continue;
            const Eigen::Vector3d a = vertices[corners[0]], b = vertices[corners[1]], c = vertices[corners[2]];
            const Eigen::Vector3d normal(facet->normal[0], facet->normal[1], facet->normal[2]);
            if ((b - a).cross(c - a).dot(normal) < 0.0) std::swap(corners[1], corners[2]);
            triangles.push_back(Convex::Triangle{{corners[0], corners[1], corners[2]}});
        }
    }
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    if (errors) std::fclose(errors);
    if (code != 0 || triangles.empty()) return Convex(points, {});
    return Convex(std::move(vertices), std::move(triangles));
}

std::vector<Convex> load_mesh_hulls(const fs::path& path, const Eigen::Vector3d& scale) {
    const std::string ext = lower_extension(path);
    std::vector<Convex> hulls;
    if (ext == ".obj") {
        for (const Convex& part : Convex::load_from_file(path)) {
            std::vector<Convex::Vertex> points = part.vertices();
            for (auto& v : points) v = v.cwiseProduct(scale);
            if (!points.empty()) hulls.push_back(convex_hull(points));
        }
        if (hulls.empty()) fail(path, "holds no faces");
        return hulls;
    }
    if (ext != ".stl" && ext != ".dae") fail(path, "is not an OBJ, STL or COLLADA (.dae) file");
    const std::string data = io::InputFile(path, "mesh", "mesh file ").read_all();
    Eigen::Matrix3d to_link = Eigen::Matrix3d::Identity();
    if (ext == ".stl") {
        check_stl(path, data);
    } else {
        const ColladaFrame frame = check_collada(path, data);
        // The reader is told to keep the document's axes; turn its up axis
        // into z. Its unit is applied by the reader already.
        if (frame.up == 'Y') to_link << 1, 0, 0, 0, 0, -1, 0, 1, 0;       // y -> z
        else if (frame.up == 'X') to_link << 0, -1, 0, 0, 0, -1, 1, 0, 0;  // x -> z
    }
    std::vector<Convex::Vertex> points = import_points(path, data, ext, to_link);
    for (auto& v : points) v = v.cwiseProduct(scale);
    hulls.push_back(convex_hull(points));
    return hulls;
}

}  // namespace tavrin::detail
