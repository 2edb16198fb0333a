#pragma once

#include "UI/Design/Palette.h"

#include <QWidget>

namespace palomir {

// A small upper-cased badge in the heavy system face on a rounded fill. text() keeps the string
// as passed.
class PalomirTag : public QWidget {
    Q_OBJECT
public:
    PalomirTag(const QString& text, const QColor& fill = Palette::accentDim(), const QColor& textColor = Palette::accent(),
        QWidget* parent = nullptr);

    const QString& text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor fill_;
    QColor textColor_;
};

} // namespace palomir
