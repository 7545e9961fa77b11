/*
 * Constructs a low-level motion from its name and a shared robot pointer.
 */
#include "tavrin/low_level_motion.hpp"

#include <utility>

#include "tavrin/robot.hpp"

namespace tavrin {

LowLevelMotion::LowLevelMotion(std::string name_, std::shared_ptr<Robot> robot_)
    : name(std::move(name_)), robot(std::move(robot_)) {}

}  // namespace tavrin
