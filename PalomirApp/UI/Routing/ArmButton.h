#pragma once

#include "UI/Design/Font.h"

#include <QAbstractButton>

#include <optional>

namespace palomir {

// The button that arms a recording channel's router output for repatching: an arrow, the input
// on the output (or "Nothing patched" in warn) over "via" and the output's label, and "Armed" on a
// light accent fill or "Repatch". Painted, so router labels stay plain text; the whole padded
// rectangle answers clicks.
class ArmButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 4;
    static constexpr int kSpacing = 8;
    static constexpr int kLineSpacing = 1;
    static constexpr int kArrowSize = Font::kSmallestSize;
    static constexpr int kRadius = 5;
    static constexpr qreal kArmedFill = 0.1;

    explicit ArmButton(QWidget* parent = nullptr);

    // No input: "Nothing patched".
    void setPatch(const std::optional<QString>& input, const QString& output, bool armed);
    const QString& inputText() const { return input_; }
    const QString& viaText() const { return via_; }
    bool nothingPatched() const { return nothingPatched_; }
    bool armed() const { return armed_; }
    // "Armed" or "Repatch".
    QString stateText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textHeight() const;

    QString input_;
    QString via_;
    bool nothingPatched_ = true;
    bool armed_ = false;
};

} // namespace palomir
