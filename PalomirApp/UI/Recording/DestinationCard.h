#pragma once

#include "UI/Design/Font.h"
#include "UI/Design/PalomirCard.h"

#include <QString>

#include <cstdint>

class QLabel;

namespace palomir {

class AppState;
class PalomirButton;
class SymbolView;

// The "Destination" card: the folder takes are written to (its name, the full path as tooltip),
// "Choose…" to pick another (disabled while anything records; a cancel changes nothing) and, when
// the free space can be read, the space left and the recording time it holds, in the warning
// colour below 20 GB.
class DestinationCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 16;
    static constexpr qreal kRadius = 14;
    static constexpr int kSpacing = 12;
    static constexpr int kSpaceSpacing = 6;
    static constexpr int kDriveSymbol = Font::kSmallestSize;
    // Free space at or below this shows in the warning colour.
    static constexpr std::int64_t kLowSpaceBytes = 19'999'999'999;

    explicit DestinationCard(AppState& state, QWidget* parent = nullptr);

    void refresh();

    // The folder chooser: at the current folder, confirm button "Choose", new folders allowed.
    void chooseDestination();

    QLabel* folderLabel() const { return folder_; }
    QWidget* folderRow() const { return folderRow_; }
    PalomirButton* chooseButton() const { return choose_; }
    QWidget* spaceLine() const { return space_; }
    QLabel* spaceLabel() const { return spaceText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFolderName();

    AppState& state_;
    QWidget* folderRow_;
    QLabel* folder_;
    PalomirButton* choose_;
    QWidget* space_;
    SymbolView* drive_;
    QLabel* spaceText_;
    QString folderName_;
};

} // namespace palomir
