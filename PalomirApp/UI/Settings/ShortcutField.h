#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;

namespace palomir {

class PalomirButton;

// A switcher key chooser: the title, then a button reading "Ctrl+" and the key upper-cased. The
// button starts a capture ("Press a key…" in accent): the next press that is not a modifier alone
// ends it, keeping its first character, lower-cased, when that is a letter or a digit. The press is
// consumed, with its shortcut override, so no command bound to it fires. The button pressed again,
// or the field leaving the screen, ends the capture unchanged.
//
// A capturing field filters the whole application's key events; installed last, its filter runs
// before every other. When two fields capture, the one that started last takes the key and the
// other ends unchanged. Main thread only.
class ShortcutField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGapBelow = 10;

    ShortcutField(const QString& title, QWidget* parent = nullptr);
    ~ShortcutField() override;

    // Shows `key`; a capture under way keeps its label.
    void setKey(const QString& key);
    // Told of the captured key.
    std::function<void(const QString&)> onKey;

    void startCapturing();
    void stopCapturing();
    bool capturing() const { return capturing_; }
    PalomirButton& button() const { return *button_; }

    // The key a press stands for: the first character of its text, lower-cased, or of its key code
    // when Ctrl made the text a control character; none unless a letter or a digit.
    static std::optional<QString> capturedKey(const QKeyEvent& event);
    static bool modifierAlone(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshLabel();
    void take(const QKeyEvent& event);

    QString key_;
    bool capturing_ = false;
    PalomirButton* button_;
};

} // namespace palomir
