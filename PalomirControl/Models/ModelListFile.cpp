/*
 * Holds the untemplated half of the list storage: it forms the path, dumps the array, reads with a
 * size limit and decides whether the bytes on disk need a copy before being overwritten. The
 * header's templates convert the records and call down into these functions.
 */
#include "Models/ModelListFile.h"

#include "Support/FileUtil.h"
#include "System/PlatformPaths.h"
#include "System/UnreadableFileCopy.h"

#include <system_error>

namespace palomir {

std::filesystem::path ModelListFile::resolved(const char* fileName)
{
    auto folder = PlatformPaths::applicationSupport();
    return folder.empty() ? std::filesystem::path() : folder / fileName;
}

std::string ModelListFile::encodeArray(const nlohmann::json& array)
{
    // nlohmann objects keep their keys sorted.
    constexpr int indent = 2;
    return array.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<std::string> ModelListFile::read(const std::filesystem::path& url)
{
    return FileUtil::readFile(url, JSONValue::kMaxTextBytes);
}

bool ModelListFile::keepIfDamaged(const std::filesystem::path& url,
                                  const std::function<bool(std::string_view)>& decodes)
{
    std::error_code ec;
    auto size = std::filesystem::file_size(url, ec);
    // Nothing there, or nothing in it: nothing to keep.
    if (ec || size == 0)
        return true;
    auto text = read(url);
    // A failed read falls through to the copy as well, just like text that does not decode.
    if (text && decodes(*text))
        return true;
    return UnreadableFileCopy::keep(url).has_value();
}

} // namespace palomir
