#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace palomir {

class SymbolButton;

// A row under the main window's top bar that tells the operator something they must know: a
// warning triangle, a plain-text caption that wraps, and a dismiss button, on a faint `warn` tint.
// Each notice decides when it shows and what dismissing clears. Main thread only.
class WindowNotice : public QWidget {
    Q_OBJECT

public:
    QLabel& caption() { return *caption_; }
    SymbolButton& dismissButton() { return *dismiss_; }

protected:
    // `dismissName` is the dismiss button's accessible name.
    WindowNotice(const QString& dismissName, QWidget* parent);

    // Shows the row with `text`, or hides it for none.
    void showText(const std::optional<QString>& text);
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* caption_;
    SymbolButton* dismiss_;
};

} // namespace palomir
