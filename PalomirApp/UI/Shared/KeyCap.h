#pragma once

#include <QString>
#include <QWidget>

namespace palomir {

// One key of the keyboard hint: its label in Inter 12 semibold on a rounded cap edged in accent,
// lit (onAccent on accent) while the key is held, else text on the raised fill.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 2;
    static constexpr qreal kRadius = 6;

    explicit KeyCap(const QString& label, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    bool isHeld() const { return held_; }
    void setHeld(bool held);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool held_ = false;
};

} // namespace palomir
