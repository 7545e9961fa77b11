// Robot paths in the form a robot controller follows: a start joint position
// and segments, each a goal joint position with blending, a relative speed
// limit and a flag for Cartesian-linear motion.
//
// Conventions and choices:
// - Lengths are Euclidean distances in joint space: get_length() is the sum
//   over start -> goal 1 -> goal 2 -> ..., get_cumulative_lengths() holds that
//   sum up to each segment's goal (one value per segment). Positions of
//   different lengths throw TavrinError naming the segment.
// - from_trajectory(trajectory, max_distance) keeps the trajectory's first and
//   last position and as few positions between them as needed so that every
//   sample lies within max_distance[j] (joint j) of the straight joint-space
//   line between its neighbouring goals (the trajectory's filter_path). The
//   segments get blending 0, max_speed 1 and is_cartesian_linear false. An
//   empty trajectory, a max_distance of the wrong length or a value that is not
//   finite and positive throw TavrinError.
// - `segments` is a Stored list: assigning it gives the list new storage, so a
//   reader holding the former storage keeps reading the former segments.
#pragma once

#include <vector>

#include "tavrin/export.hpp"
#include "tavrin/stored.hpp"

namespace tavrin {

class Trajectory;

struct SegmentCommand {
    //! The goal joint position of this segment [rad].
    std::vector<double> goal;
    //! Distance around the goal for blending [m].
    double blending{0.0};
    //! Relative maximum Cartesian speed.
    double max_speed{1.0};
    bool is_cartesian_linear{false};
};

class TAVRIN_API PathCommand {
public:
    std::vector<double> start;
    Stored<std::vector<SegmentCommand>> segments;

    double get_length() const;
    std::vector<double> get_cumulative_lengths() const;

    static PathCommand from_trajectory(const Trajectory& trajectory,
                                       const std::vector<double>& max_distance);
};

}  // namespace tavrin
