// The project file reader (docs/project-json.md).
#include "tavrin/project.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "../io/input_file.hpp"
#include "../io/json_place.hpp"
#include "intrinsics_json.hpp"
#include "tavrin/camera.hpp"
#include "tavrin/error.hpp"
#include "tavrin/robots/custom_robot.hpp"
#include "tavrin/scene_json.hpp"

namespace tavrin {

namespace {

namespace fs = std::filesystem;

// Turns a project file into an environment with robots, obstacles, cameras and waypoints, plus
// optional planner settings. A Reader first fixes the base folder, then read parses the text,
// checks format and version, builds the environment from the robots and the margin, and adds the
// other lists to it. Errors found in the JSON are reported with the file and the place in the
// document. Paths named in the project go through resolve, which ties them to the base folder.
constexpr const char* format_name = "tavrin-project";
// Compared for equality, so both older and newer versions are refused.
constexpr std::uint64_t format_version = 1;

// Compares whole path components, and both paths must already be canonical. With the folder /a/b,
// the path /a/b/c is inside and so is /a/b itself; /a/bc is not, although its text starts the
// same, and neither is the shorter /a.
bool inside(const fs::path& folder, const fs::path& path) {
    const auto [folder_end, path_it] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    (void)path_it;
    return folder_end == folder.end();
}

class Reader {
public:
    // fail_ holds a lambda that captures this, so a copied Reader would report through the object
    // it was copied from.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    Reader(const fs::path& file, const fs::path& base_folder) : file_(file) {
        fail_ = [this](const std::string& message) { throw_error(message); };
        std::error_code ec;
        // canonical needs an existing path and resolves symbolic links, which gives inside a fixed
        // form to compare with. An empty folder means the current directory.
        base_ = fs::canonical(base_folder.empty() ? fs::path(".") : base_folder, ec);
        if (ec || !fs::is_directory(base_)) {
            throw_error("has no usable base folder '" + base_folder.string() + "'" +
                        (ec ? ": " + ec.message() : ""));
        }
    }

    Project read() {
        std::string text;
        // An error from reading the file becomes a project error, so callers can catch one type
        // for it. A project error passes through unchanged.
        try {
            text = io::InputFile(file_, "project", "project file ").read_all();
        } catch (const TavrinLoadProjectError&) {
            throw;
        } catch (const TavrinError& e) {
            throw TavrinLoadProjectError("project", e.message);
        }
        const io::Json document = io::parse_json(text, fail_);
        const io::JsonPlace root(document, "", fail_);
        // Keys outside this list are errors, so a misspelled optional key is reported instead of
        // being ignored.
        root.only_keys({"format", "version", "safety_margin", "robots", "obstacles", "cameras",
                        "waypoints", "planner"});
        if (root.at("format").string() != format_name) {
            root.at("format").fail(std::string("expected \"") + format_name + "\"");
        }
        const std::uint64_t version = root.at("version").unsigned_integer();
        if (version != format_version) {
            root.at("version").fail("unsupported version " + std::to_string(version) +
                                    " (this library reads version " + std::to_string(format_version) + ")");
        }
        float margin = 0.0f;
        // The margin stays 0 when the key is absent.
        if (auto m = root.find("safety_margin")) margin = non_negative_float(*m);

        Project project;
        // The robots and the margin go into the constructor, so they are read before the
        // obstacles, whatever the order of the keys in the file.
        project.environment = std::make_shared<Environment>(robots(root.at("robots")), margin);
        Environment& env = *project.environment;
        if (auto list = root.find("obstacles")) {
            for (const io::JsonPlace& item : list->items()) env.add_obstacle(obstacle(item));
        }
        if (auto list = root.find("cameras")) {
            for (const io::JsonPlace& item : list->items()) env.add_camera(camera(item));
        }
        if (auto list = root.find("waypoints")) {
            std::set<std::string> names;
            for (const io::JsonPlace& item : list->items()) {
                item.only_keys({"name", "tags", "point"});
                const std::string name = item.at("name").string();
                // add_waypoint would quietly replace the earlier entry of the same name, so a
                // duplicate has to be caught here.
                if (!names.insert(name).second) item.at("name").fail("duplicate waypoint name '" + name + "'");
                std::vector<std::string> tags;
                if (auto t = item.find("tags")) tags = t->strings();
                env.add_waypoint(name, point(item.at("point")), tags);
            }
        }
        if (auto p = root.find("planner")) project.planner = planner(*p);
        return project;
    }

private:
    [[noreturn]] void throw_error(const std::string& message) const {
        throw TavrinLoadProjectError("project", "project file '" + file_.string() + "' " + message);
    }

    //! Runs a reader of the library's scene objects and turns its error into
    //! this file's error at `place`.
    template <typename F>
    auto guarded(const io::JsonPlace& place, F&& read) const {
        // A project error already names the file and is passed on first, so it is not wrapped
        // twice. Other library errors are told apart by their first character: "/obstacles/2 ..."
        // already names its place and only gets "at" in front, while the rest are reported at the
        // given place.
        try {
            return read();
        } catch (const TavrinLoadProjectError&) {
            throw;
        } catch (const TavrinError& e) {
            // The scene readers name the JSON pointer first; others get the place.
            if (!e.message.empty() && e.message.front() == '/') throw_error("at " + e.message);
            place.fail(e.message);
        }
    }

    fs::path resolve(const std::string& name, const io::JsonPlace& place) const {
        if (name.empty()) place.fail("empty path");
        std::error_code ec;
        // An absolute name replaces the base in the join, and ".." parts are worked out, so the
        // test below sees the final location. With the base /p, "m/../a.urdf" gives /p/a.urdf and
        // passes, while "../q/a.urdf" gives /q/a.urdf and fails. The file need not exist yet for
        // this call; a missing one is left to the code that opens it.
        const fs::path resolved = fs::weakly_canonical(base_ / fs::path(name), ec);
        if (ec) place.fail("path '" + name + "' cannot be resolved: " + ec.message());
        if (!inside(base_, resolved)) {
            place.fail("path '" + name + "' lies outside the project's base folder '" + base_.string() + "'");
        }
        return resolved;
    }

    float non_negative_float(const io::JsonPlace& place) const {
        const float x = place.number_float();
        if (x < 0.0f) place.fail("expected a number >= 0");
        return x;
    }

    std::vector<std::shared_ptr<Robot>> robots(const io::JsonPlace& list) const {
        std::vector<std::shared_ptr<Robot>> out;
        const std::vector<io::JsonPlace> items = list.items();
        // Refused here, since the Environment constructor itself would accept an empty list.
        if (items.empty()) list.fail("a project needs at least one robot");
        for (const io::JsonPlace& item : items) out.push_back(robot(item));
        return out;
    }

    std::shared_ptr<Robot> robot(const io::JsonPlace& item) const {
        item.only_keys({"model", "urdf", "base_link", "end_link", "name", "base", "tags"});
        const auto model = item.find("model");
        const auto urdf = item.find("urdf");
        // Equal means both keys are present or both are missing, and either case is an error.
        if (model.has_value() == urdf.has_value()) item.fail("give exactly one of \"model\" and \"urdf\"");
        std::shared_ptr<Robot> robot;
        if (model) {
            // A model robot brings its own links, so these keys are refused instead of being
            // silently ignored.
            if (item.find("base_link") || item.find("end_link")) {
                item.fail("\"base_link\" and \"end_link\" belong to a URDF robot");
            }
            const std::string name = model->string();
            robot = guarded(*model, [&] { return Robot::from_model(name); });
        } else {
            // Resolved outside guarded, because resolve already reports its errors at the place of
            // the path.
            const fs::path path = resolve(urdf->string(), *urdf);
            const std::string base_link = item.at("base_link").string();
            const std::string end_link = item.at("end_link").string();
            robot = guarded(*urdf, [&]() -> std::shared_ptr<Robot> {
                return robots::CustomRobot::load_from_urdf_file(path, base_link, end_link);
            });
        }
        // Set after loading, so the name in the file replaces one that the model or the URDF
        // loader may have given.
        if (auto n = item.find("name")) robot->name = n->string();
        if (auto t = item.find("tags")) robot->tags = t->strings();
        if (auto b = item.find("base")) {
            const Frame base = guarded(*b, [&] { return json_io::frame_from_json(b->json(), b->path()); });
            robot->set_base(base, Frame::Identity());
        }
        return robot;
    }

    std::shared_ptr<Obstacle> obstacle(const io::JsonPlace& item) const {
        // Called back for each path inside the obstacle. The place built here serves only for the
        // error message, so it combines the obstacle's JSON with the path of the inner field, and
        // a failure then points at that field.
        const json_io::PathResolver resolver = [&](const std::string& name, const std::string& path) {
            return resolve(name, io::JsonPlace(item.json(), path, fail_));
        };
        return guarded(item, [&] {
            return std::make_shared<Obstacle>(json_io::obstacle_from_json(item.json(), item.path(), resolver));
        });
    }

    std::shared_ptr<Camera> camera(const io::JsonPlace& item) const {
        item.only_keys({"model", "name", "origin", "tags", "intrinsics"});
        auto out = std::make_shared<Camera>();
        out->model = item.at("model").string();
        if (auto n = item.find("name")) out->name = n->string();
        if (auto t = item.find("tags")) out->tags = t->strings();
        if (auto o = item.find("origin")) {
            out->origin = guarded(*o, [&] { return json_io::frame_from_json(o->json(), o->path()); });
        }
        // Needs no guarded, because it reads through the place, which does its own error
        // reporting.
        out->intrinsics = scene::intrinsics_from_json(item.at("intrinsics"));
        return out;
    }

    Point point(const io::JsonPlace& place) const {
        return guarded(place, [&] { return json_io::point_from_json(place.json(), place.path()); });
    }

    PlannerSettings planner(const io::JsonPlace& p) const {
        p.only_keys({"delta_time", "pre_eps_steering", "pre_eps_collision", "pre_max_steps",
                     "pre_optimization_steps", "initial_perturbation_scale", "perturbation_change_steps",
                     "perturbation_scale_change", "max_optimization_steps", "max_break_steps",
                     "meaningful_loss_improvement", "min_calculation_duration",
                     "max_calculation_duration"});
        // Keys missing from the file leave their fields as PlannerSettings sets them up.
        PlannerSettings s;
        auto positive = [&](const char* key, std::optional<double>& field) {
            if (auto v = p.find(key)) {
                field = v->number();
                // Written as a negated test so that NaN would fail as well. Zero is refused here,
                // whereas non_negative accepts it.
                if (!(*field > 0.0)) v->fail("expected a number > 0");
            }
        };
        auto non_negative = [&](const char* key, std::optional<double>& field) {
            if (auto v = p.find(key)) {
                field = v->number();
                if (*field < 0.0) v->fail("expected a number >= 0");
            }
        };
        auto count = [&](const char* key, std::optional<std::size_t>& field) {
            if (auto v = p.find(key)) field = v->unsigned_integer();
        };
        auto budget = [&](const char* key, std::optional<std::optional<float>>& field) {
            // Tells a missing key from a null one, since find gives nothing for either. A missing
            // key leaves the field untouched.
            if (!p.json().contains(key)) return;
            const auto v = p.find(key);  // empty for null: no budget
            // Both branches have the type std::optional<float>, so null sets the outer optional
            // and leaves the inner one empty. Assigning std::nullopt directly would clear the
            // outer one and look like a missing key. The value 2.5 fills both.
            field = v ? std::optional<float>(non_negative_float(*v)) : std::nullopt;
        };
        positive("delta_time", s.delta_time);
        positive("pre_eps_steering", s.pre_eps_steering);
        positive("pre_eps_collision", s.pre_eps_collision);
        non_negative("pre_max_steps", s.pre_max_steps);
        count("pre_optimization_steps", s.pre_optimization_steps);
        non_negative("initial_perturbation_scale", s.initial_perturbation_scale);
        count("perturbation_change_steps", s.perturbation_change_steps);
        non_negative("perturbation_scale_change", s.perturbation_scale_change);
        count("max_optimization_steps", s.max_optimization_steps);
        count("max_break_steps", s.max_break_steps);
        non_negative("meaningful_loss_improvement", s.meaningful_loss_improvement);
        budget("min_calculation_duration", s.min_calculation_duration);
        budget("max_calculation_duration", s.max_calculation_duration);
        return s;
    }

    fs::path file_;
    fs::path base_;
    io::JsonFail fail_;
};

}  // namespace

Project load_project_file(const std::filesystem::path& file, const std::filesystem::path& base_folder) {
    return Reader(file, base_folder).read();
}

Project load_project_file(const std::filesystem::path& file) {
    // Without a base folder, paths are taken relative to the project file: "/p/a.json" gives /p. A
    // bare "a.json" has no parent path and uses the current directory.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return Reader(file, folder).read();
}

}  // namespace tavrin
