#pragma once

// A Qt header first: moc cannot read the standard <concepts> that UUID.h brings before one.
#include <QWidget>

#include "Models/StreamDestination.h"
#include "UI/Design/DestructiveConfirmation.h"
#include "UI/Design/Font.h"
#include "UI/Streaming/DestinationSheet.h"

#include <QPointer>

#include <optional>
#include <string>

class QLabel;

namespace palomir {

class AppState;
class ElidedLabel;
class Switch;
class SymbolButton;

// One streaming destination of the card: its switch, its name over its address, the stream
// engine's status for it (or "No key" when it has none and no key is stored), and its edit and
// remove buttons. Every control refuses changes while locked, that is while a stream connects,
// runs or stops. The card hands it the destination, status and lock anew at every change. Main
// thread only.
class DestinationRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kVerticalPadding = 7;
    static constexpr int kSpacing = 10;
    static constexpr int kTextSpacing = 2;
    static constexpr int kStatusWidth = 150;
    // Rounding room, so a text measured to fit is not wrapped after all.
    static constexpr int kStatusSlack = 2;
    static constexpr int kSymbolSize = Font::kSmallestSize;
    static constexpr int kButtonSide = 20;
    static constexpr const char* kNoKey = "No key";
    static constexpr const char* kRemovalMessage =
        "Its stream key is removed from the keyring too, so it has to be fetched from the service again.";

    // `state` must outlive the row.
    DestinationRow(AppState& state, StreamDestination destination, std::optional<std::string> status, bool locked,
                   QWidget* parent = nullptr);

    void setDestination(StreamDestination destination, std::optional<std::string> status, bool locked);
    const StreamDestination& destination() const { return destination_; }

    Switch& enableSwitch() const { return *switch_; }
    QLabel& name() const { return *name_; }
    ElidedLabel& url() const { return *url_; }
    // The engine's status or "No key"; hidden when neither applies.
    QLabel& status() const { return *status_; }
    SymbolButton& editButton() const { return *edit_; }
    SymbolButton& removeButton() const { return *remove_; }
    // The removal confirmation and the editor sheet while open.
    DestructiveConfirmation* confirmation() const { return confirmation_; }
    DestinationSheet* sheet() const { return sheet_; }

private:
    void refresh();
    void setEnabledByUser(bool on);
    void confirmRemoval();
    void edit();

    AppState& state_;
    StreamDestination destination_;
    std::optional<std::string> engineStatus_;
    bool locked_;
    Switch* switch_;
    QLabel* name_;
    ElidedLabel* url_;
    QLabel* status_;
    SymbolButton* edit_;
    SymbolButton* remove_;
    QPointer<DestructiveConfirmation> confirmation_;
    QPointer<DestinationSheet> sheet_;
};

} // namespace palomir
