// Intrinsics and Camera, and the intrinsics file (docs/intrinsics-json.md).
#include <cmath>
#include <string>

#include "../io/files.hpp"
#include "../io/input_file.hpp"
#include "../io/json_place.hpp"
#include "intrinsics_json.hpp"
#include "tavrin/camera.hpp"
#include "tavrin/error.hpp"

namespace tavrin {

namespace {

// Reads and writes a camera calibration as a small JSON file and builds the camera matrix from it.
// Loading goes from the file text through the parser to places in the document, and the keys, the
// format name and the version are checked before intrinsics_from_json reads the numbers. Saving
// goes the other way, through intrinsics_to_json. Both converters handle only the inner object, so
// the format and version fields belong to the load and save code here.
constexpr const char* format_name = "tavrin-intrinsics";
// The version must match exactly: a file with version 0 or 2 is refused. save writes the same
// constant, which keeps its files readable by load_from_file.
constexpr std::uint64_t format_version = 1;

}  // namespace

Intrinsics::Intrinsics(double focal_length_x_, double focal_length_y_, double optical_center_x_,
                       double optical_center_y_, unsigned long width_, unsigned long height_)
    : focal_length_x(focal_length_x_),
      focal_length_y(focal_length_y_),
      optical_center_x(optical_center_x_),
      optical_center_y(optical_center_y_),
      width(width_),
      height(height_) {}

Eigen::Matrix3d Intrinsics::as_matrix() const {
    Eigen::Matrix3d k;
    // Filled row by row, with zero skew. For a point at x = 0.1, z = 1, a focal length of 600 and
    // a centre of 320 give the pixel column 600 * 0.1 / 1 + 320 = 380.
    k << focal_length_x, 0.0, optical_center_x,  //
        0.0, focal_length_y, optical_center_y,   //
        0.0, 0.0, 1.0;
    return k;
}

Intrinsics Intrinsics::load_from_file(const std::filesystem::path& file) {
    const std::string prefix = "intrinsics file ";
    const std::string text = io::InputFile(file, "intrinsics", prefix).read_all();
    // The parser and the places report through this one function, so their messages carry the file
    // path. It captures locals by reference and must not outlive this call.
    const io::JsonFail fail = [&](const std::string& message) {
        throw TavrinError("intrinsics", prefix + "'" + file.string() + "' " + message);
    };
    const io::Json document = io::parse_json(text, fail);
    const io::JsonPlace root(document, "", fail);
    root.only_keys({"format", "version", "intrinsics"});
    if (root.at("format").string() != format_name) {
        root.at("format").fail(std::string("expected \"") + format_name + "\"");
    }
    const std::uint64_t version = root.at("version").unsigned_integer();
    if (version != format_version) {
        root.at("version").fail("unsupported version " + std::to_string(version) +
                                " (this library reads version " + std::to_string(format_version) + ")");
    }
    return scene::intrinsics_from_json(root.at("intrinsics"));
}

void Intrinsics::save(const std::filesystem::path& file) const {
    io::Json document;
    document["format"] = format_name;
    document["version"] = format_version;
    try {
        // Converted before anything is written, so a value that is not finite leaves a file
        // already at that path as it was.
        document["intrinsics"] = scene::intrinsics_to_json(*this);
    } catch (const TavrinError& e) {
        // The converter names only the field, so the path is added here.
        throw TavrinError("intrinsics", "cannot save '" + file.string() + "': " + e.message);
    }
    io::write_file_atomically(file, document.dump(2) + "\n", "intrinsics", "intrinsics file ");
}

Camera::Camera(const std::string& model_, const std::string& name_, const Frame& origin_,
               const Intrinsics& intrinsics_)
    : model(model_), intrinsics(intrinsics_) {
    name = name_;
    origin = origin_;
}

namespace scene {

io::Json intrinsics_to_json(const Intrinsics& k) {
    const std::pair<const char*, double> values[] = {{"focal_length_x", k.focal_length_x},
                                                     {"focal_length_y", k.focal_length_y},
                                                     {"optical_center_x", k.optical_center_x},
                                                     {"optical_center_y", k.optical_center_y}};
    io::Json out = io::Json::object();
    for (const auto& [key, value] : values) {
        // JSON has no number for NaN or infinity. The first such value in table order ends the
        // call, and its key names it in the message.
        if (!std::isfinite(value)) {
            throw TavrinError("intrinsics", std::string(key) + " is not finite");
        }
        out[key] = value;
    }
    out["width"] = k.width;
    out["height"] = k.height;
    return out;
}

Intrinsics intrinsics_from_json(const io::JsonPlace& place) {
    place.only_keys({"focal_length_x", "focal_length_y", "optical_center_x", "optical_center_y",
                     "width", "height"});
    return Intrinsics(place.at("focal_length_x").number(), place.at("focal_length_y").number(),
                      place.at("optical_center_x").number(), place.at("optical_center_y").number(),
                      place.at("width").unsigned_integer(), place.at("height").unsigned_integer());
}

}  // namespace scene

}  // namespace tavrin
