/*
 * Builds, cleans and serialises preset names without keeping any state of its own.
 */
#include "Core/PresetNames.h"

#include "Support/UTF8.h"

#include <QList>
#include <QString>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace palomir {

std::string PresetNames::key(const UUID& camera, int preset)
{
    return camera.string() + "-" + std::to_string(preset);
}

std::optional<std::string> PresetNames::stored(std::string_view typed, int preset)
{
    // Repair comes first so the Qt conversion gets valid UTF-8. For preset 7, " 7 " trims to the
    // default name and gives none, while "07" is kept.
    const QString trimmed = QString::fromStdString(UTF8::repaired(typed)).trimmed();
    if (trimmed.isEmpty() || trimmed == QString::number(preset))
        return std::nullopt;
    // Counting in UCS-4 keeps a character outside the basic plane whole; cutting by UTF-16 units
    // could split its surrogate pair.
    auto codePoints = trimmed.toUcs4();
    const auto kept = std::min(codePoints.size(), qsizetype(kMaxCodePoints));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), kept).toStdString();
}

nlohmann::json PresetNames::encoded(const Names& names)
{
    return nlohmann::json(names);
}

std::optional<PresetNames::Names> PresetNames::decoded(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    Names names;
    for (const auto& [key, name] : value.items()) {
        if (!name.is_string())
            return std::nullopt;
        names.emplace(key, name.get<std::string>());
    }
    return names;
}

} // namespace palomir
