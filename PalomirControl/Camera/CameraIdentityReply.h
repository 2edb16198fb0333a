#pragma once

#include <optional>
#include <string_view>

namespace palomir {

// The reply bodies that tell what kind of camera answered at an address. Pure functions over the
// camera's bytes: nothing here sends, logs or throws.
class CameraIdentityReply {
public:
    // The model text of an AW camera's "QID" answer: the UTF-8 body, trimmed, begins with "OID:" and
    // the rest, trimmed again, is the model (possibly empty). None for any other body.
    static std::optional<std::string_view> panasonicModel(std::string_view body);

    // Whether a web page is a Sony camera's: UTF-8 text that mentions "sony" in any letter case.
    static bool mentionsSony(std::string_view page);
};

} // namespace palomir
