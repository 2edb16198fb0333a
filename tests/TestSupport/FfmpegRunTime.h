#pragma once

#include <string>

namespace palomir::test {

// Runs the ffmpeg CLI with `-benchmark` and these arguments (input and output included) and gives
// its own measure of the run ("rtime"), which leaves out its start-up; 0 when none was printed.
double ffmpegRunSeconds(const std::string& arguments);

} // namespace palomir::test
