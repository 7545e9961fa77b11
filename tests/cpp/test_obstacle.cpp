// Storage rules of an obstacle's collision shape and copies of obstacles.
#include <array>
#include <cstdint>
#include <vector>

#include <doctest/doctest.h>

#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"

namespace {

using Points = std::vector<std::array<float, 3>>;
using Indices = std::vector<std::array<std::uint64_t, 3>>;

// The offset moves only the first vertex along x, so lists built with different offsets differ in
// value. With offset 0 each triangle is wound so that its normal points outward: {0, 2, 1} gives y
// cross x, which is -z.
tavrin::Convex tetrahedron(float offset) {
    return tavrin::Convex(Points{{offset, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                          Indices{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

}  // namespace

using namespace tavrin;

TEST_CASE("shape storage, copies and moves of an obstacle") {
    Obstacle o(Box{1, 2, 3});
    // Taken before any reassignment, so the checks below can tell writing into this storage from
    // replacing it.
    auto first = o.collision.storage();
    o.collision = Box{4, 5, 6};
    CHECK_MESSAGE(o.collision.storage() == first, "same alternative is assigned in place");
    CHECK_MESSAGE(std::get<Box>(*first).x == 4, "in-place assignment is seen through the storage");

    o.collision = Sphere{7};
    CHECK_MESSAGE(o.collision.storage() != first, "another alternative gets new storage");
    CHECK_MESSAGE(std::get<Box>(*first).x == 4, "the old storage keeps the old shape");
    CHECK_MESSAGE(std::get<Sphere>(o.collision.get()).radius == 7, "the new shape is stored");

    o.collision = std::vector<Convex>{tetrahedron(0)};
    auto list = o.collision.storage();
    // The alternative stays the same, yet unlike Box the list is not assigned in place. The sizes
    // differ, one against two, so the size check below shows which value the old storage holds.
    o.collision = std::vector<Convex>{tetrahedron(1), tetrahedron(2)};
    CHECK_MESSAGE(o.collision.storage() != list, "a list of Convex always gets new storage");
    CHECK_MESSAGE(std::get<std::vector<Convex>>(*list).size() == 1, "the old list is kept whole");

    Obstacle copy = o.with_name("copy");
    CHECK_MESSAGE(copy.collision.storage() != o.collision.storage(), "copies do not share shapes");
    // Index 3 is the list of Convex and index 0 is Box, so the original must still report 3 after
    // the copy becomes a Box.
    copy.collision = Box{1, 1, 1};
    CHECK_MESSAGE(o.collision.index() == 3, "changing a copy leaves the original");
    CHECK_MESSAGE((copy.name == "copy" && o.name.empty()), "with_name renames the copy only");

    Obstacle moved(std::move(copy));
    CHECK_MESSAGE(moved.collision.index() == 0, "a moved obstacle keeps its shape");

    CHECK_MESSAGE((Obstacle().collision.index() == 0 && std::get<Box>(Obstacle().collision.get()).x == 0),
                  "the default obstacle holds an empty box");
}

TEST_CASE("depth maps and convex shapes are checked") {
    Obstacle o;
    // A shape other than the default Box, so a refused assignment that still altered the obstacle
    // would show in the index.
    o.collision = std::vector<Convex>{tetrahedron(0)};
    // The first row has two depths and the second only one.
    const DepthMap ragged{{{1.0, 2.0}, {3.0}}, 1.0f, 1.0f};
    CHECK_THROWS_AS_MESSAGE(Obstacle{ragged}, TavrinError, "a ragged depth map is refused");
    CHECK_THROWS_AS_MESSAGE(o.set_collision(ragged), TavrinError, "a ragged depth map is not assigned");
    CHECK_MESSAGE(o.collision.index() == 3, "a refused assignment leaves the shape");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    CHECK_NOTHROW_MESSAGE((DepthMap{{}, 1.0f, 1.0f}.check_grid()), "an empty depth map is a grid");

    // With a single vertex only index 0 is valid, so index 1 is one past the end.
    CHECK_THROWS_AS_MESSAGE(Convex(Points{{0, 0, 0}}, Indices{{0, 0, 1}}), TavrinError,
                            "a triangle naming a missing vertex is refused");
    // Offset -1 stretches x to the range -1 to 1, while z still ends at 1.
    const Convex t = tetrahedron(-1);
    CHECK_MESSAGE((t.get_bounding_box_minimum()[0] == -1 && t.get_bounding_box_maximum()[2] == 1),
                  "the bounding box spans the vertices");
}
