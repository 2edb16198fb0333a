#pragma once

#include <string>

namespace palomir {

// What the operator is told of a failed system call: its error number as a clause in plain words
// ("the disk is full"), saying what happened and what to do, never the system's own text (which
// belongs in the diagnostics log). Clauses start in lower case and carry no full stop, to follow a
// sentence's colon.
class SystemErrorCause {
public:
    SystemErrorCause() = delete;

    // A file being written: a recording, a copy.
    static std::string ofFileWrite(int error);
    // A capture device (camera, microphone, sound interface) being opened or read.
    static std::string ofDevice(int error);
};

} // namespace palomir
