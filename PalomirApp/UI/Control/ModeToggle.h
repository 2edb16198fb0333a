#pragma once

#include <QWidget>

#include <functional>

namespace palomir {

class ModePill;

// A lens mode's heading above its auto/manual pill. Clicking the pill asks for the opposite mode
// through `onToggle`; the owner sets what is shown with setAutomatic().
class ModeToggle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 5;

    explicit ModeToggle(const QString& title, QWidget* parent = nullptr);

    void setAutomatic(bool automatic);
    ModePill& pill() const { return *pill_; }

    // Runs with the mode asked for (true: automatic).
    std::function<void(bool)> onToggle;

private:
    ModePill* pill_;
};

} // namespace palomir
