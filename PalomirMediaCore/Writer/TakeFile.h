#pragma once

#include "Support/UniqueFd.h"

#include <string>

namespace palomir {

// Reserves the file of a new take: the first free name among "<path>.mov" and "<path>-2.mov" …
// "<path>-999.mov", each created with O_CREAT|O_EXCL so an existing file is never opened, let alone
// truncated, even when another writer races for the same name.
class TakeFile {
public:
    static constexpr int kLastNumber = 999;

    struct Reservation {
        UniqueFd fd;       // open for reading and writing; invalid when `error` is set
        std::string path;  // the reserved file
        std::string error; // the operator's sentence when no name could be reserved
    };

    static Reservation reserve(const std::string& pathWithoutExtension);
};

} // namespace palomir
