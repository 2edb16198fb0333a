#pragma once

class QWidget;

namespace palomir::screens {

// The shade a sheet or dialog is shot over: the whole window, dimmed, under what is shown next.
class DimmedPage {
public:
    DimmedPage() = delete;

    static QWidget* cover(QWidget& window);
};

} // namespace palomir::screens
