#pragma once

#include "Support/UniqueFd.h"

#include <string>

namespace palomir {

// Reserves the file of a new take: the first free name among "<path>.mov" and "<path>-2.mov" …
// "<path>-999.mov" (or another last number), each created with O_CREAT|O_EXCL so an existing file is never opened, let alone
// truncated, even when another writer races for the same name.
class TakeFile {
public:
    static constexpr int kLastNumber = 999;

    struct Reservation {
        UniqueFd fd;       // open for reading and writing; invalid when `error` is set
        std::string path;  // the reserved file
        std::string error; // the operator's sentence when no name could be reserved
    };

    // Candidates up to "-<lastNumber>"; a network take passes the largest int (no bound in practice).
    static Reservation reserve(const std::string& pathWithoutExtension, int lastNumber = kLastNumber);
};

} // namespace palomir
