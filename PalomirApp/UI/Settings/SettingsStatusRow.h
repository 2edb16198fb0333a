#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace palomir {

class SymbolView;

// A settings card's status line: a 7-point dot in `accent` while the service listens, else
// `faint`, then a one-line caption: the service's own error sentence, unchanged, in `warn`, or
// its summary in `muted`.
class SettingsStatusRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDotSize = 7;
    static constexpr int kSpacing = 8;

    explicit SettingsStatusRow(QWidget* parent = nullptr);

    void setStatus(bool listening, const QString& summary, const std::optional<QString>& error);

    QLabel* text() const { return text_; }
    SymbolView* dot() const { return dot_; }

private:
    SymbolView* dot_;
    QLabel* text_;
};

} // namespace palomir
