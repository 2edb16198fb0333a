#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace palomir {

// One item of the Multiview's footer, painted in one piece: a tally legend (a 10-point square,
// its label and the source's name, which is cut at the tail when short of width) or a status
// indicator (a 7-point dot and its text), both in the item's colour.
class MultiviewFooterItem : public QWidget {
    Q_OBJECT
public:
    enum class Kind { legend, indicator };

    MultiviewFooterItem(Kind kind, const QColor& colour, const QString& label, QWidget* parent = nullptr);

    // The legend's source name; an indicator shows none.
    void setValue(const QString& value);
    void setLabel(const QString& label);
    void setColour(const QColor& colour);
    const QString& label() const { return label_; }
    const QColor& colour() const { return colour_; }
    const QString& value() const { return value_; }
    // The name as it fits the item's current width.
    QString shownValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal markSize() const;
    qreal spacing() const;
    qreal labelWidth() const;

    Kind kind_;
    QColor colour_;
    QString label_;
    QString value_;
};

} // namespace palomir
