#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace palomir::RTMP {

// One AMF0 value as the RTMP client writes it. Pairs keep their order on the wire and keys are
// not de-duplicated.
struct AMF0Value {
    struct Property;
    struct Object {
        std::vector<Property> properties;
    };
    struct ECMAArray {
        std::vector<Property> properties;
    };
    struct Null {};

    std::variant<double, bool, std::string, Object, ECMAArray, Null> value;

    static AMF0Value number(double number);
    static AMF0Value boolean(bool flag);
    static AMF0Value string(std::string text);
    static AMF0Value object(std::vector<Property> properties);
    static AMF0Value ecmaArray(std::vector<Property> properties);
    static AMF0Value null();

    // Big-endian AMF0 bytes, marker first.
    std::vector<std::uint8_t> encoded() const;
};

struct AMF0Value::Property {
    std::string key;
    AMF0Value value;
};

} // namespace palomir::RTMP
