#pragma once

#include "Core/SettingsFacet.h"

#include <QWidget>

class QLabel;

namespace palomir {

class AppState;
class SymbolButton;

// The row under the top bar that tells the operator this computer's network address changed, so
// hardware panels pointed at the old one need re-pointing. Shown only while the state holds a
// change; the newest pair replaces the text; the dismiss button clears the change. Main thread
// only.
class NetworkAddressNotice : public QWidget {
    Q_OBJECT

public:
    explicit NetworkAddressNotice(AppState& state, QWidget* parent = nullptr);

    static QString message(const SettingsFacet::NetworkAddressChange& change);

    void refresh();
    QLabel& caption() { return *caption_; }
    SymbolButton& dismissButton() { return *dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    QLabel* caption_;
    SymbolButton* dismiss_;
};

} // namespace palomir
