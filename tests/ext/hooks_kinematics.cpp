// Hooks of the kinematics engine: which compiled chain an arm's computations
// use (the same object while the arm's kinematics is unchanged).
#include <cstdint>
#include <memory>

#include "hooks.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin::kinematics {
class Chain;
}
namespace tavrin::collision {
std::shared_ptr<const kinematics::Chain> arm_chain(const RobotArm& arm);
}

namespace {

const tavrin_testhooks::TestHooks hooks([](py::module_& m) {
    // The chain stays alive until the next call, so a chain built anew
    // cannot take the address of the one before.
    m.def("arm_chain_id", [](const std::shared_ptr<tavrin::RobotArm>& arm) {
        static std::shared_ptr<const tavrin::kinematics::Chain> last;
        auto chain = tavrin::collision::arm_chain(*arm);
        const auto id = reinterpret_cast<std::uintptr_t>(chain.get());
        last = std::move(chain);
        return id;
    });
});

}  // namespace
