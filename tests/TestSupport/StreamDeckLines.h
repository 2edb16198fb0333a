#pragma once

#include <nlohmann/json.hpp>

#include <string>

// What a Stream Deck plug-in says on the bridge's line protocol.
namespace palomir::test {

// The pairing request with `code`, as a line.
inline std::string deckPairLine(const std::string& code)
{
    return nlohmann::json({{"version", 1}, {"type", "pair"}, {"code", code}}).dump() + "\n";
}

// A command under the pairing's `token`, as a line; `fields` holds its action and values.
inline std::string deckCommandLine(const std::string& token, nlohmann::json fields)
{
    fields["version"] = 1;
    fields["type"] = "command";
    fields["token"] = token;
    return fields.dump() + "\n";
}

} // namespace palomir::test
