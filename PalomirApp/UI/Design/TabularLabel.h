#pragma once

#include <QColor>
#include <QWidget>

namespace palomir {

// One line of text whose digits do not jump (TabularText), in the widget's font and a colour,
// placed by an alignment within the widget.
class TabularLabel : public QWidget {
    Q_OBJECT
public:
    TabularLabel(const QFont& font, const QColor& color, Qt::Alignment alignment, QWidget* parent = nullptr);

    void setText(const QString& text);
    // An unchanged colour repaints nothing.
    void setColor(const QColor& color);
    const QColor& color() const { return color_; }
    const QString& text() const { return text_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    Qt::Alignment alignment_;
    QString text_;
};

} // namespace palomir
