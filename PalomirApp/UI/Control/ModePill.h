#pragma once

#include <QAbstractButton>

namespace palomir {

// The auto/manual pill of a lens mode: "AUTO" on ok or "MANUAL" on warn, Inter 12 bold in
// onAccent, centred in a box kWidth wide. Clicking it is the owner's to handle.
class ModePill : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 84;
    static constexpr int kVerticalPadding = 8;
    static constexpr qreal kRadius = 9;

    explicit ModePill(QWidget* parent = nullptr);

    void setAutomatic(bool automatic);
    bool isAutomatic() const { return automatic_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool automatic_ = true;
};

} // namespace palomir
