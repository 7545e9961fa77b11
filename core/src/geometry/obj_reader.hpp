// Reader of Wavefront OBJ text into convex parts (see tavrin/shapes.hpp for
// what it reads and how it splits the file).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrin/shapes.hpp"

namespace tavrin::io {
class InputFile;
}

namespace tavrin::detail {

//! Parses OBJ text. `source` names the input in error messages (the file
//! path); every error is a TavrinError("mesh", "<source>:<line>: <what>").
std::vector<Convex> parse_obj(std::string_view text, const std::string& source,
                              std::optional<float> scale);

//! Reads an opened OBJ file line by line (only the current statement is held);
//! errors name the file's path as parse_obj's name `source`.
std::vector<Convex> read_obj(io::InputFile& file, std::optional<float> scale);

}  // namespace tavrin::detail
