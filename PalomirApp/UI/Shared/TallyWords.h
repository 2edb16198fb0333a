#pragma once

#include <QString>

namespace palomir {

// Where a source stands on the switcher's buses, as its tally shows it. On air wins over next: a
// source on both the programme and the preview counts as on air.
enum class Tally { none, next, onAir };

// The tally as words: what a screen reader says of a source, wherever it is shown. Main thread only.
class TallyWords {
public:
    static Tally of(bool onProgramme, bool onPreview);
    // The label followed by ", on air" or ", next"; the label alone without a tally.
    static QString spoken(const QString& label, Tally tally);
};

} // namespace palomir
