#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace palomir::test {

// A baseline JPEG of one flat colour (B, G, R), made with libjpeg-turbo.
std::vector<std::uint8_t> flatJpeg(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red);
std::string asText(const std::vector<std::uint8_t>& bytes);

} // namespace palomir::test
