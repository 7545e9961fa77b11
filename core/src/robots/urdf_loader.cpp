// URDF loading of custom robots: the serial chain between two links.
//
// The document is read once without building it: its links and joints are
// indexed by name with the place of their element, the chain is walked from
// the end link up to the base link, and only the chain's joints and links are
// then read in full. Memory stays a small multiple of the file, and nesting
// is bounded before anything recursive could meet it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "../geometry/mesh_import.hpp"
#include "../io/input_file.hpp"
#include "../io/xml_reader.hpp"
#include "tavrin/error.hpp"
#include "tavrin/logger.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robots/custom_robot.hpp"

namespace tavrin::robots {
namespace {

namespace fs = std::filesystem;
using io::XmlReader;

// Robot descriptions nest a handful of levels (robot, link, collision,
// geometry, mesh); plug-in blocks of simulators a few more.
constexpr std::size_t max_depth = 256;
// Half-width of the position range of a continuous joint: read_joint gives it -2π to +2π, about
// -6.28 to +6.28 rad, whatever its <limit> says.
constexpr double continuous_window = 2.0 * M_PI;
constexpr double default_velocity = 1.0;  // that of CustomRobot(joint_types)

[[noreturn]] void fail(const fs::path& file, const std::string& problem) {
    throw TavrinError("urdf", "URDF file '" + file.string() + "': " + problem);
}

std::string read_text(const fs::path& file) {
    io::InputFile in(file, "urdf", "URDF file ");
    return in.read_all();
}

// Borrows both the path and the text. The names in the index are views into the same text, so the
// string behind it has to outlive the Document and the Index; load_from_urdf_file keeps it as a
// local for the whole load.
struct Document {
    const fs::path& file;
    std::string_view text;

    // Offsets count from the start of the whole text, also for readers that begin in the middle of
    // it. The line number is worked out here, on failure, so the index needs to store nothing but
    // offsets.
    [[noreturn]] void fail_at(std::size_t offset, const std::string& problem) const {
        fail(file, "line " + std::to_string(io::line_of(text, offset)) + ": " + problem);
    }
};

// --- values ---------------------------------------------------------------------

template <std::size_t N>
std::array<double, N> numbers(const Document& doc, std::size_t offset, std::string_view raw, const std::string& what) {
    // Splits on white space and demands exactly N tokens. With N = 3, "0 0 1" gives {0, 0, 1},
    // while "0 0" leaves the loop with k = 2 and fails below. The words "inf" and "nan" are valid
    // input for from_chars, so callers have to check for finite values themselves.
    std::array<double, N> out{};
    std::size_t i = 0, k = 0;
    while (true) {
        while (i < raw.size() && std::isspace(static_cast<unsigned char>(raw[i]))) ++i;
        if (i >= raw.size()) break;
        std::size_t end = i;
        while (end < raw.size() && !std::isspace(static_cast<unsigned char>(raw[end]))) ++end;
        std::string_view token = raw.substr(i, end - i);
        // from_chars takes a leading minus but no plus, so "+0.5" is cut to "0.5" first. A lone
        // "+" is left as it is and fails to parse.
        if (token.size() > 1 && token[0] == '+') token.remove_prefix(1);
        double value = 0.0;
        const auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        // The test of k comes before the write to out[k], so a surplus token ends in an error and
        // not past the array. Comparing p with the token's end refuses trailing characters, as in
        // "0.5m".
        if (k >= N || ec != std::errc() || p != token.data() + token.size()) {
            doc.fail_at(offset, what + " '" + std::string(raw) + "' is not " + std::to_string(N) +
                                    (N == 1 ? " number" : " numbers"));
        }
        out[k++] = value;
        i = end;
    }
    if (k != N) {
        doc.fail_at(offset, what + " '" + std::string(raw) + "' is not " + std::to_string(N) + (N == 1 ? " number" : " numbers"));
    }
    return out;
}

double number(const Document& doc, const XmlReader& r, std::string_view attribute, const std::string& owner,
              std::optional<double> fallback) {
    // A missing attribute takes the fallback; passing nullopt as the fallback makes the attribute
    // required. One that is present but malformed is an error in both cases.
    const auto raw = r.raw_attribute(attribute);
    if (!raw) {
        if (fallback) return *fallback;
        doc.fail_at(r.offset(), owner + ": <" + std::string(r.name()) + "> has no " + std::string(attribute));
    }
    return numbers<1>(doc, r.offset(), *raw, owner + ": " + std::string(attribute))[0];
}

Frame origin_frame(const Document& doc, const XmlReader& r, const std::string& owner) {
    // An origin that lacks xyz or rpy keeps zeros for that part, so a bare <origin/> has neither
    // shift nor rotation.
    std::array<double, 3> xyz{}, rpy{};
    if (const auto v = r.raw_attribute("xyz")) xyz = numbers<3>(doc, r.offset(), *v, owner + ": origin xyz");
    if (const auto v = r.raw_attribute("rpy")) rpy = numbers<3>(doc, r.offset(), *v, owner + ": origin rpy");
    const Frame f = Frame::from_euler(xyz[0], xyz[1], xyz[2], rpy[0], rpy[1], rpy[2]);
    // numbers lets infinities and NaN through. Testing the finished matrix catches them in the
    // translation and the angles at once.
    if (!f.matrix().allFinite()) doc.fail_at(r.offset(), owner + ": origin is not finite");
    return f;
}

// --- the index of links and joints ------------------------------------------------

struct LinkEntry {
    // A view into the document text, or into Index::decoded if the name held a reference. The
    // offset is where a second XmlReader starts to read this link in full.
    std::string_view name;
    std::size_t offset;
};

struct JointEntry {
    // Type stays as written in the file. Parent and child are empty until their elements are met,
    // which is how read_index notices that one is missing.
    std::string_view name, type, parent, child;
    std::size_t offset;
};

// Both lookups are binary searches and hold good only once read_index has sorted the vectors. An
// Index may be moved but not simply copied: the views in a copy would still point into the decoded
// strings of the source.
struct Index {
    std::string model;
    std::vector<LinkEntry> links;    // sorted by name
    std::vector<JointEntry> joints;  // sorted by child link
    // Has to be a deque: adding at its end leaves the earlier strings where they are, whereas a
    // growing vector would move them and leave the views of short names dangling.
    std::deque<std::string> decoded;  // names that held references

    const LinkEntry* link(std::string_view name) const {
        // Gives nullptr for an unknown name. The result points into the vector, and since names
        // are unique, two results can be compared as pointers to tell whether they are the same
        // link.
        const auto it = std::lower_bound(links.begin(), links.end(), name,
                                         [](const LinkEntry& l, std::string_view n) { return l.name < n; });
        return it != links.end() && it->name == name ? &*it : nullptr;
    }
    const JointEntry* parent_joint(std::string_view child) const {
        // The joint that has this link as its child; nullptr for a link at the top of a tree.
        // There is at most one, because read_index refuses a second.
        const auto it = std::lower_bound(joints.begin(), joints.end(), child,
                                         [](const JointEntry& j, std::string_view n) { return j.child < n; });
        return it != joints.end() && it->child == child ? &*it : nullptr;
    }
};

std::string_view name_value(Index& index, const XmlReader& r, std::string_view raw) {
    // A name without '&' needs no copy. Otherwise "a&amp;b" is stored as "a&b", so that a joint
    // and a link that write the same name differently still match.
    if (raw.find('&') == std::string_view::npos) return raw;
    return index.decoded.emplace_back(io::xml_decode(raw, r.offset()));
}

Index read_index(const Document& doc) {
    // One pass collects the entries, then the checks run in a fixed order: links are sorted first
    // because the checks on joints look links up by name, and joints are sorted by child last.
    // Joints outside the chain are checked here too.
    Index index;
    XmlReader r(doc.text, max_depth);
    // The joint whose children are being read. It points at the last element of a vector that may
    // reallocate, which is fine because the next push_back is followed at once by a new
    // assignment.
    JointEntry* joint = nullptr;
    for (auto kind = r.next(); kind != XmlReader::Kind::Done; kind = r.next()) {
        if (kind != XmlReader::Kind::Start) {
            // Without this reset, a <parent> or <child> inside some later element at the second
            // level would overwrite the links of the previous joint.
            if (kind == XmlReader::Kind::End && r.depth() == 2) joint = nullptr;
            continue;
        }
        const std::string_view tag = r.name();
        if (r.depth() == 1) {
            if (tag != "robot") doc.fail_at(r.offset(), "the root element is <" + std::string(tag) + ">, not <robot>");
            if (auto name = r.attribute("name")) index.model = std::move(*name);
        } else if (r.depth() == 2 && (tag == "link" || tag == "joint")) {
            // Direct children of the root are what counts. A <joint> inside a <transmission>, for
            // example, sits at depth 3 and merely refers to a joint, so it must not be indexed.
            const auto name = r.raw_attribute("name");
            if (!name || name->empty()) doc.fail_at(r.offset(), "a <" + std::string(tag) + "> without a name");
            if (tag == "link") {
                index.links.push_back({name_value(index, r, *name), r.offset()});
            } else {
                const auto type = r.raw_attribute("type");
                // A missing type becomes an empty string, which the type check further down
                // reports as unknown.
                index.joints.push_back({name_value(index, r, *name), type.value_or(""), {}, {}, r.offset()});
                joint = &index.joints.back();
            }
        } else if (r.depth() == 3 && joint && (tag == "parent" || tag == "child")) {
            // If a joint repeats <parent> or <child>, the last one wins.
            const auto link = r.raw_attribute("link");
            if (!link) doc.fail_at(r.offset(), "joint '" + std::string(joint->name) + "': <" + std::string(tag) + "> names no link");
            (tag == "parent" ? joint->parent : joint->child) = name_value(index, r, *link);
        }
    }
    // Sorting serves Index::link and also brings equal names next to each other, so comparing
    // neighbours is enough to find duplicates.
    std::sort(index.links.begin(), index.links.end(), [](const LinkEntry& a, const LinkEntry& b) { return a.name < b.name; });
    for (std::size_t i = 1; i < index.links.size(); ++i) {
        if (index.links[i].name == index.links[i - 1].name) {
            doc.fail_at(index.links[i].offset, "a second link named '" + std::string(index.links[i].name) + "'");
        }
    }
    {
        // Sorts pointers, leaving the joints themselves in document order. They must not be used
        // after the joints are sorted by child, since that moves the entries beneath them; the
        // enclosing block ends their life before then.
        std::vector<const JointEntry*> by_name;
        by_name.reserve(index.joints.size());
        for (const JointEntry& j : index.joints) by_name.push_back(&j);
        std::sort(by_name.begin(), by_name.end(), [](const JointEntry* a, const JointEntry* b) { return a->name < b->name; });
        for (std::size_t i = 1; i < by_name.size(); ++i) {
            if (by_name[i]->name == by_name[i - 1]->name) {
                doc.fail_at(by_name[i]->offset, "a second joint named '" + std::string(by_name[i]->name) + "'");
            }
        }
    }
    // Wider than what read_joint accepts: floating and planar joints are valid in a URDF and do no
    // harm off the chain, so they are refused only when the chain runs through one.
    static constexpr std::string_view types[] = {"revolute", "continuous", "prismatic", "fixed", "floating", "planar"};
    for (const JointEntry& j : index.joints) {
        const std::string who = "joint '" + std::string(j.name) + "'";
        if (std::find(std::begin(types), std::end(types), j.type) == std::end(types)) {
            doc.fail_at(j.offset, who + " has the unknown type '" + std::string(j.type) + "'");
        }
        // Has to come before the sort by child and the duplicate test, where two joints without a
        // child would look like two parents of a link with an empty name.
        if (j.parent.empty() || j.child.empty()) doc.fail_at(j.offset, who + " names no " + (j.parent.empty() ? "parent" : "child") + " link");
        if (!index.link(j.parent)) doc.fail_at(j.offset, who + ": its parent link '" + std::string(j.parent) + "' does not exist");
        if (!index.link(j.child)) doc.fail_at(j.offset, who + ": its child link '" + std::string(j.child) + "' does not exist");
    }
    std::sort(index.joints.begin(), index.joints.end(), [](const JointEntry& a, const JointEntry& b) { return a.child < b.child; });
    // One parent joint per link makes the way up from the end link unique, so the walk in
    // load_from_urdf_file needs no search or backtracking.
    for (std::size_t i = 1; i < index.joints.size(); ++i) {
        if (index.joints[i].child == index.joints[i - 1].child) {
            doc.fail_at(index.joints[i].offset, "link '" + std::string(index.joints[i].child) + "' is the child of two joints, '" +
                                                    std::string(index.joints[i - 1].name) + "' and '" +
                                                    std::string(index.joints[i].name) + "'");
        }
    }
    return index;
}

// --- joints ---------------------------------------------------------------------------

struct JointData {
    std::string name;
    // Has no default; read_joint sets it or fails before anything reads it.
    JointType type;
    Frame origin = Frame::Identity();
    // The x axis is what URDF prescribes for a joint without an <axis>.
    Eigen::Vector3d axis{1.0, 0.0, 0.0};
    bool has_limit = false;
    double lower = 0.0, upper = 0.0;
    // Left empty when the file gives no velocity limit or a zero one; the loader then fills in
    // default_velocity and names the joint in its warning.
    std::optional<double> velocity;
};

JointData read_joint(const Document& doc, const JointEntry& entry) {
    JointData j;
    j.name = std::string(entry.name);
    const std::string who = "joint '" + j.name + "'";
    if (entry.type == "revolute") j.type = JointType::Revolute;
    else if (entry.type == "continuous") j.type = JointType::Continuous;
    else if (entry.type == "prismatic") j.type = JointType::Prismatic;
    else if (entry.type == "fixed") j.type = JointType::Fixed;
    else doc.fail_at(entry.offset, who + " is " + std::string(entry.type) + "; only revolute, continuous, prismatic and fixed joints are supported");
    // The reader starts at the joint's own element, which is therefore depth 1 here and its
    // children depth 2, one less than in read_index.
    XmlReader r(doc.text, max_depth, entry.offset);
    for (auto kind = r.next(); kind != XmlReader::Kind::Done; kind = r.next()) {
        if (kind != XmlReader::Kind::Start || r.depth() != 2) continue;
        const std::string_view tag = r.name();
        if (tag == "origin") {
            j.origin = origin_frame(doc, r, who);
        } else if (tag == "axis") {
            if (const auto v = r.raw_attribute("xyz")) {
                const auto a = numbers<3>(doc, r.offset(), *v, who + ": axis");
                j.axis = {a[0], a[1], a[2]};
            }
        } else if (tag == "limit") {
            j.has_limit = true;
            // Missing bounds count as 0. A revolute joint whose <limit> has neither gets the range
            // 0 to 0, which passes the check below and holds the joint in place.
            j.lower = number(doc, r, "lower", who, 0.0);
            j.upper = number(doc, r, "upper", who, 0.0);
            if (r.raw_attribute("velocity")) j.velocity = number(doc, r, "velocity", who, std::nullopt);
        } else if (tag == "mimic") {
            // Raised while reading, before the early return for fixed joints, so it applies to a
            // chain joint of whatever type.
            doc.fail_at(r.offset(), who + " mimics another joint; mimic joints are not supported");
        }
    }
    // A fixed joint has no motion to describe, so a missing or odd axis or limit in it is not an
    // error.
    if (j.type == JointType::Fixed) return j;
    // The axis is checked but not normalized: "0 0 2" goes on to the robot as written.
    if (!j.axis.allFinite() || j.axis.norm() < 1e-12) doc.fail_at(entry.offset, who + " has a zero or invalid axis");
    if (!j.has_limit && j.type != JointType::Continuous) doc.fail_at(entry.offset, who + " has no limits");
    // Replaces bounds the file may have given, and comes before the range check so that a
    // continuous joint without a <limit> passes it.
    if (j.type == JointType::Continuous) {
        j.lower = -continuous_window;
        j.upper = continuous_window;
    }
    // Equal bounds are allowed. Ensuring lower <= upper here is also what std::clamp needs later,
    // when the default position is computed.
    if (!std::isfinite(j.lower) || !std::isfinite(j.upper) || j.lower > j.upper) {
        doc.fail_at(entry.offset, who + " has an empty or unbounded position range");
    }
    if (j.velocity && (!std::isfinite(*j.velocity) || *j.velocity < 0.0)) doc.fail_at(entry.offset, who + " has an invalid velocity limit");
    // Zero is treated as "not given", not as a joint that cannot move.
    if (j.velocity && *j.velocity == 0.0) j.velocity.reset();
    return j;
}

// --- mesh paths -----------------------------------------------------------------------

bool inside(const fs::path& folder, const fs::path& path) {
    // Compares whole path components, not characters: /a/robot contains /a/robot/m.stl but not
    // /a/robot2/m.stl. The folder contains the path when the mismatch comes after the folder's
    // last component. Both paths must be resolved beforehand, since ".." and links are not
    // interpreted here.
    const auto [f_end, p_it] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f_end == folder.end();
}

// The name a package.xml in `folder` gives; empty optional without one.
std::optional<std::string> package_name(const fs::path& folder) {
    // Three outcomes matter to the callers: no value means there is no usable manifest, an empty
    // string means there is one but it gives no name, and otherwise the trimmed name is returned.
    std::error_code ec;
    const fs::path manifest = folder / "package.xml";
    // Manifests above 1 MiB are passed over. If the size cannot be read, file_size returns the
    // largest value of its type, so that case ends here as well.
    if (!fs::is_regular_file(manifest, ec) || fs::file_size(manifest, ec) > (1u << 20)) return std::nullopt;
    std::string text, name;
    try {
        text = io::InputFile(manifest, "urdf", "package manifest ").read_all();
    } catch (const TavrinError&) {
        return std::nullopt;
    }
    try {
        XmlReader r(text, 64);
        bool in_name = false;
        for (auto kind = r.next(); kind != XmlReader::Kind::Done; kind = r.next()) {
            // Takes a <name> directly below the root and ignores deeper ones. Text may arrive in
            // several pieces, which are joined in the last branch.
            if (kind == XmlReader::Kind::Start) in_name = r.depth() == 2 && r.name() == "name";
            else if (kind == XmlReader::Kind::End) in_name = false;
            else if (in_name) name += io::xml_decode(r.raw_text(), r.offset());
        }
    } catch (const io::XmlError&) {
        // A malformed manifest still marks the folder as a package. search_roots can then match it
        // by folder name and does not descend into it.
        return std::string();
    }
    // "\n  arm " becomes "arm"; a name of nothing but white space becomes empty.
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
}

// Finds packages by name for `package://` paths. A folder is the package NAME
// when it is named NAME or its package.xml names it. Through ROS_PACKAGE_PATH
// when it is set: its folders and the folders below them that hold a
// package.xml; else the folders above the URDF file and the folders beside
// them.
class Packages {
public:
    explicit Packages(fs::path urdf_folder) : urdf_folder_(std::move(urdf_folder)) {
        // A variable that is set but empty counts as unset.
        const char* value = std::getenv("ROS_PACKAGE_PATH");
        if (value && *value) {
            std::string_view rest(value);
            // Splits at colons and drops empty pieces. "/a::/b" gives /a from 0 to 2, nothing at
            // 3, and /b from 4 to 6; start is then 7, beyond the size of 6, and the loop ends.
            for (std::size_t start = 0; start <= rest.size();) {
                const std::size_t end = std::min(rest.find(':', start), rest.size());
                if (end > start) roots_.emplace_back(std::string(rest.substr(start, end - start)));
                start = end + 1;
            }
            // From here on the environment alone decides; the folders above the URDF file are not
            // tried as a second choice.
            from_environment_ = true;
        }
    }

    std::optional<fs::path> find(const std::string& name) {
        // Misses are cached as well, so a name that many meshes share costs a single search of the
        // disk.
        const auto cached = cache_.find(name);
        if (cached != cache_.end()) return cached->second;
        const auto found = from_environment_ ? search_roots(name) : search_above(name);
        cache_.emplace(name, found);
        return found;
    }

    bool from_environment() const { return from_environment_; }

private:
    static bool is_dir(const fs::path& p) {
        std::error_code ec;
        return fs::is_directory(p, ec);
    }

    std::optional<fs::path> search_above(const std::string& name) const {
        // Climbs from the URDF's folder, and the nearest match wins. For /ws/arm/urdf and the name
        // "arm", urdf and urdf/arm are tried first, then /ws/arm matches by its own name. The file
        // system root is its own parent, which ends the loop.
        for (fs::path folder = urdf_folder_;; folder = folder.parent_path()) {
            for (const fs::path& candidate : {folder, folder / name}) {
                if (!is_dir(candidate)) continue;
                // The folder's name alone is enough here, with or without a manifest; search_roots
                // demands a package.xml.
                if (candidate.filename() == name || package_name(candidate) == name) return candidate;
            }
            if (folder == folder.parent_path()) return std::nullopt;
        }
    }

    std::optional<fs::path> search_roots(const std::string& name) const {
        // Bounds on the walk, so that a root set to a huge tree cannot stall loading. Depth 0 is a
        // folder directly in the root, so folders down to six levels below it are examined. The
        // folder count starts anew for each root.
        constexpr int max_depth_below = 6;
        constexpr std::size_t max_folders = 20000;
        for (const fs::path& root : roots_) {
            if (!is_dir(root)) continue;
            // The two likeliest places are tried before the walk. It is also the way a package
            // folder that is a symbolic link can be found, because the walk skips links.
            for (const fs::path& candidate : {root, root / name}) {
                const auto declared = package_name(candidate);
                if (declared && (*declared == name || candidate.filename() == name)) return candidate;
            }
            std::error_code ec;
            std::size_t seen = 0;
            // Roots are searched in the order given and the first match wins. Folders without read
            // permission are skipped, while an error of the iterator ends the walk of this root
            // and moves on to the next.
            for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
                if (++seen > max_folders) break;
                const std::string folder = it->path().filename().string();
                // Hidden folders and those at the depth bound are neither tested nor entered.
                if (folder.starts_with(".") || it.depth() >= max_depth_below) {
                    it.disable_recursion_pending();
                    continue;
                }
                if (const auto declared = package_name(it->path())) {
                    if (*declared == name || folder == name) return it->path();
                    it.disable_recursion_pending();  // packages hold no packages
                }
            }
        }
        return std::nullopt;
    }

    fs::path urdf_folder_;
    std::vector<fs::path> roots_;
    bool from_environment_ = false;
    std::map<std::string, std::optional<fs::path>> cache_;
};

fs::path mesh_path(const fs::path& file, const fs::path& folder, Packages& packages, const std::string& link,
                   const std::string& filename) {
    const std::string who = "mesh '" + filename + "' of link '" + link + "'";
    std::string name = filename;
    std::error_code ec;
    if (name.rfind("package://", 0) == 0) {
        const std::string rest = name.substr(10);
        const std::size_t slash = rest.find('/');
        const std::string package = rest.substr(0, slash);
        const std::string inner = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        // "." and ".." are refused because the name is joined to search folders, where they would
        // stand for the folder itself or its parent.
        if (package.empty() || package == "." || package == ".." || inner.empty()) {
            fail(file, who + " is not of the form package://NAME/PATH");
        }
        const auto root = packages.find(package);
        if (!root) {
            fail(file, who + ": package '" + package + "' is not found " +
                           (packages.from_environment() ? "in ROS_PACKAGE_PATH" : "in the folders above the URDF file"));
        }
        const fs::path base = fs::canonical(*root, ec);
        if (ec) fail(file, who + ": package folder cannot be resolved: " + ec.message());
        const fs::path resolved = fs::weakly_canonical(base / fs::path(inner), ec);
        if (ec) fail(file, who + " cannot be resolved: " + ec.message());
        if (!inside(base, resolved)) fail(file, who + " lies outside its package '" + package + "'");
        return resolved;
    }
    if (name.rfind("file://", 0) == 0) name = name.substr(7);
    if (name.find("://") != std::string::npos) {
        fail(file, who + " uses a URI scheme; give a path relative to the URDF file or a package:// path");
    }
    if (name.empty()) fail(file, "mesh of link '" + link + "' has no file name");
    const fs::path resolved = fs::weakly_canonical(folder / fs::path(name), ec);
    if (ec) fail(file, who + " cannot be resolved: " + ec.message());
    if (!inside(folder, resolved)) fail(file, who + " lies outside the URDF's folder");
    return resolved;
}

// --- links ----------------------------------------------------------------------------

std::vector<Obstacle> read_link_geometry(const Document& doc, const LinkEntry& entry, std::size_t index,
                                         const fs::path& folder, Packages& packages) {
    // Builds one obstacle per <collision>, so a link may give several or none; <visual> elements
    // are ignored. Depths count from the link: collision 2, geometry 3, the shape itself 4. The
    // flags track which of these is open, and the obstacle is completed when its collision ends.
    std::vector<Obstacle> out;
    const std::string link(entry.name);
    const std::string who = "collision of link '" + link + "'";
    XmlReader r(doc.text, max_depth, entry.offset);
    Frame origin = Frame::Identity();
    std::optional<Obstacle> shape;
    bool in_collision = false, in_geometry = false;
    std::size_t collision_offset = 0;
    for (auto kind = r.next(); kind != XmlReader::Kind::Done; kind = r.next()) {
        if (kind == XmlReader::Kind::End) {
            if (r.depth() == 3 && r.name() == "geometry") in_geometry = false;
            if (r.depth() == 2 && in_collision) {
                in_collision = false;
                // The error points to the start of the <collision>, as the reader has already gone
                // past it.
                if (!shape) doc.fail_at(collision_offset, who + " has no geometry");
                // Set at the end and not when the shape is read, because <origin> may come before
                // or after <geometry>.
                shape->origin = origin;
                shape->name = link;
                // The link's position in the chain as decimal text: "0" for the base link, "1" for
                // the next.
                shape->link = std::to_string(index);
                out.push_back(std::move(*shape));
            }
            continue;
        }
        if (kind != XmlReader::Kind::Start) continue;
        const std::string_view tag = r.name();
        if (r.depth() == 2 && tag == "collision") {
            in_collision = true;
            collision_offset = r.offset();
            // Clears what the previous collision left behind. A moved-from optional still holds a
            // value, so without the reset the next shape would be reported as a second geometry.
            origin = Frame::Identity();
            shape.reset();
        } else if (in_collision && r.depth() == 3 && tag == "origin") {
            origin = origin_frame(doc, r, who);
        } else if (in_collision && r.depth() == 3 && tag == "geometry") {
            in_geometry = true;
        } else if (in_geometry && r.depth() == 4) {
            if (shape) doc.fail_at(r.offset(), who + " has more than one geometry");
            auto length = [&](std::string_view attribute) {
                // Without a fallback, a missing radius or length is an error. Zero is accepted;
                // negative and non-finite values are not.
                const double v = number(doc, r, attribute, who, std::nullopt);
                if (!std::isfinite(v) || v < 0.0) doc.fail_at(r.offset(), who + ": " + std::string(attribute) + " must be a length");
                return static_cast<float>(v);
            };
            if (tag == "box") {
                const auto raw = r.raw_attribute("size");
                if (!raw) doc.fail_at(r.offset(), who + ": <box> has no size");
                const auto s = numbers<3>(doc, r.offset(), *raw, who + ": box size");
                if (!std::all_of(s.begin(), s.end(), [](double v) { return std::isfinite(v) && v >= 0.0; })) {
                    doc.fail_at(r.offset(), who + ": box size must be lengths");
                }
                shape = Obstacle(Box{static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2])}, Frame::Identity());
            } else if (tag == "cylinder") {
                shape = Obstacle(Cylinder{length("radius"), length("length")}, Frame::Identity());
            } else if (tag == "sphere") {
                shape = Obstacle(Sphere{length("radius")}, Frame::Identity());
            } else if (tag == "mesh") {
                const auto filename = r.attribute("filename");
                if (!filename) doc.fail_at(r.offset(), who + ": <mesh> has no filename");
                std::array<double, 3> s{1.0, 1.0, 1.0};
                if (const auto raw = r.raw_attribute("scale")) s = numbers<3>(doc, r.offset(), *raw, who + ": mesh scale");
                const Eigen::Vector3d scale(s[0], s[1], s[2]);
                // Finiteness is the sole condition here: zero and negative factors are handed on
                // to the mesh loader.
                if (!scale.allFinite()) doc.fail_at(r.offset(), "mesh scale of link '" + link + "' is not finite");
                const fs::path path = mesh_path(doc.file, folder, packages, link, *filename);
                std::vector<Convex> hulls;
                try {
                    hulls = detail::load_mesh_hulls(path, scale);
                } catch (const TavrinError& e) {
                    // Raises the error again with the URDF file and the link in front, so the user
                    // learns which element refers to the mesh.
                    fail(doc.file, "mesh of link '" + link + "': " + e.message);
                }
                Obstacle o;
                o.set_collision(std::move(hulls));
                shape = std::move(o);
            } else {
                doc.fail_at(r.offset(), who + " has the unknown geometry <" + std::string(tag) + ">");
            }
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<CustomRobot> CustomRobot::load_from_urdf_file(const fs::path& file, const std::string& base_link,
                                                              const std::string& end_link) {
    // The views in doc, index and the chain point into this string, so it must stay alive and
    // unchanged until the geometry has been read.
    const std::string text = read_text(file);
    const Document doc{file, text};
    Index index;
    try {
        index = read_index(doc);
    } catch (const io::XmlError& e) {
        // An XML error carries an offset, which is turned into a line number here. The two later
        // passes over parts of the document have handlers of the same kind.
        doc.fail_at(e.offset, std::string("not a valid URDF document: ") + e.what());
    }
    std::error_code ec;
    // Resolved once, because mesh_path compares resolved mesh paths against it and Packages climbs
    // from it.
    const fs::path folder = fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec);

    const LinkEntry* base = index.link(base_link);
    if (!base) fail(file, "has no link '" + base_link + "' (base_link)");
    const LinkEntry* end = index.link(end_link);
    if (!end) fail(file, "has no link '" + end_link + "' (end_link)");

    // Walk from the end link up to the base link.
    std::vector<const JointEntry*> chain;
    std::vector<const LinkEntry*> links{end};
    // Comparing pointers works since each name has one entry. If base and end are the same link,
    // the loop does not run and the chain has no joints.
    for (const LinkEntry* link = end; link != base;) {
        const JointEntry* joint = index.parent_joint(link->name);
        if (!joint) {
            fail(file, "has no chain from '" + base_link + "' to '" + end_link + "' ('" + end_link +
                           "' is not below '" + base_link + "')");
        }
        // A chain uses a joint at most once. If it already holds as many joints as the file has
        // and still needs another, one must repeat: with 3 joints, the fourth step fails.
        if (chain.size() >= index.joints.size()) fail(file, "the links above '" + end_link + "' form a loop");
        chain.push_back(joint);
        // Not null, since read_index has made sure that every parent link exists.
        link = index.link(joint->parent);
        links.push_back(link);
    }
    // From here on both run from base to end: links[0] is the base link, and links[i + 1] is the
    // child of chain[i].
    std::reverse(chain.begin(), chain.end());
    std::reverse(links.begin(), links.end());

    std::vector<JointData> joints;
    std::vector<JointType> types;
    try {
        for (const JointEntry* entry : chain) {
            joints.push_back(read_joint(doc, *entry));
            types.push_back(joints.back().type);
        }
    } catch (const io::XmlError& e) {
        doc.fail_at(e.offset, std::string("not a valid URDF document: ") + e.what());
    }

    auto robot = std::make_shared<CustomRobot>(types);
    robot->model = index.model;
    // The constructor has filled these for the moving joints; they are emptied to be refilled from
    // the file. They have one entry per moving joint, whereas joint_names, link_translations and
    // joint_axes have one per chain joint. For fixed, revolute, revolute that is 2 entries against
    // 3.
    robot->min_position.clear();
    robot->max_position.clear();
    robot->max_velocity.clear();
    robot->max_acceleration.clear();
    robot->max_jerk.clear();
    robot->config_joint_names.clear();
    std::vector<std::string> without_velocity;
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const JointData& j = joints[i];
        robot->joint_names[i] = j.name;
        robot->link_translations[i] = j.origin;
        // A fixed joint contributes its name and its offset, and takes no place in the per-axis
        // vectors.
        if (j.type == JointType::Fixed) continue;
        robot->joint_axes[i] = {j.axis.x(), j.axis.y(), j.axis.z()};
        robot->config_joint_names.push_back(j.name);
        robot->min_position.push_back(j.lower);
        robot->max_position.push_back(j.upper);
        robot->max_velocity.push_back(j.velocity.value_or(default_velocity));
        if (!j.velocity) without_velocity.push_back("'" + j.name + "'");
    }
    derive_missing_limits(robot->max_velocity, robot->max_acceleration, robot->max_jerk);
    robot->reset_default_limits();
    for (std::size_t d = 0; d < robot->degrees_of_freedom; ++d) {
        // Zero where the range allows it, else the nearest bound: -1 to 1 gives 0, and 0.5 to 2
        // gives 0.5.
        robot->default_position[d] = std::clamp(0.0, robot->min_position[d], robot->max_position[d]);
    }
    // Shared by the links of the chain, so its cache spares repeated searches for the same
    // package.
    Packages packages(folder);
    try {
        for (std::size_t i = 0; i < links.size(); ++i) {
            for (auto& o : read_link_geometry(doc, *links[i], i, folder, packages)) robot->link_obstacles.push_back(std::move(o));
        }
    } catch (const io::XmlError& e) {
        doc.fail_at(e.offset, std::string("not a valid URDF document: ") + e.what());
    }
    // One warning for the joints together, given after the geometry has loaded, so a file that
    // fails to load reports its error without it.
    if (!without_velocity.empty()) {
        std::string names;
        for (const auto& n : without_velocity) names += (names.empty() ? "" : ", ") + n;
        const bool many = without_velocity.size() > 1;
        log_warn("urdf", "URDF file '" + file.string() + "': joint" + (many ? "s " : " ") + names + " of the chain from '" +
                             base_link + "' to '" + end_link + (many ? "' give" : "' gives") + " no velocity limit; " +
                             (many ? "they move" : "it moves") +
                             " at 1 rad/s (1 m/s if prismatic), with acceleration and jerk limits derived from it, "
                             "until the limits are set");
    }
    robot->set_state(robot->default_position);
    return robot;
}

}  // namespace tavrin::robots
