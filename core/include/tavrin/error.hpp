// Errors of the motion library.
//
// Every failure of the library is a TavrinError: a short type word naming the
// area ("frame", "robot", "urdf", ...) and a message that names the input at
// fault. Its text is "\n[tavrin.exception.<type>]\n\t<message>\n".
// Messages quote file contents and paths, which may hold anything: the
// constructor writes every byte that is not part of valid UTF-8 text, and every
// NUL, as \xHH, so that the text always reaches Python whole.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "tavrin/export.hpp"

namespace tavrin {

//! `text` with each NUL and each byte that is not part of valid UTF-8 written
//! as \xHH (two lower-case hex digits); valid text is returned unchanged.
TAVRIN_API std::string escape_invalid_utf8(std::string_view text);

class TAVRIN_API TavrinError : public std::runtime_error {
public:
    TavrinError(const std::string& type, const std::string& message);
    ~TavrinError() override;

    std::string type;
    std::string message;
};

//! Raised when a project file cannot be loaded.
class TAVRIN_API TavrinLoadProjectError : public TavrinError {
public:
    using TavrinError::TavrinError;
    ~TavrinLoadProjectError() override;
};

}  // namespace tavrin
