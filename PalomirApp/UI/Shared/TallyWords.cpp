/*
 * Reduces a source's two bus flags to one tally, testing programme first, and turns that tally
 * into a suffix on the source's label.
 */
#include "UI/Shared/TallyWords.h"

namespace palomir {

Tally TallyWords::of(bool onProgramme, bool onPreview)
{
    if (onProgramme)
        return Tally::onAir;
    return onPreview ? Tally::next : Tally::none;
}

QString TallyWords::spoken(const QString& label, Tally tally)
{
    switch (tally) {
    case Tally::onAir:
        return label + QStringLiteral(", on air");
    case Tally::next:
        return label + QStringLiteral(", next");
    case Tally::none:
        break;
    }
    return label;
}

} // namespace palomir
