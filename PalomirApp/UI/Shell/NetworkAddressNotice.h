#pragma once

#include "Core/SettingsFacet.h"
#include "UI/Shell/WindowNotice.h"

namespace palomir {

class AppState;

// The notice that this computer's network address changed, so hardware panels pointed at the old
// one need re-pointing. Shown only while the state holds a change; the newest pair replaces the
// text; the dismiss button clears the change. Main thread only.
class NetworkAddressNotice : public WindowNotice {
    Q_OBJECT

public:
    explicit NetworkAddressNotice(AppState& state, QWidget* parent = nullptr);

    static QString message(const SettingsFacet::NetworkAddressChange& change);

    void refresh();

private:
    AppState& state_;
};

} // namespace palomir
