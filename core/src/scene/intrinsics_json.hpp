// The JSON object of an intrinsic calibration, shared by the intrinsics file
// and the cameras of a project file (docs/intrinsics-json.md).
#pragma once

#include "../io/json_place.hpp"
#include "tavrin/camera.hpp"

namespace tavrin::scene {

//! The six fields as a JSON object; TavrinError("intrinsics", ...) for a value
//! that is not finite.
io::Json intrinsics_to_json(const Intrinsics& intrinsics);

//! Reads the six fields of the object at `place`; unknown fields are errors.
Intrinsics intrinsics_from_json(const io::JsonPlace& place);

}  // namespace tavrin::scene
