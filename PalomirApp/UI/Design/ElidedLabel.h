#pragma once

#include <QLabel>

namespace palomir {

// One line of plain text that gives up width by shortening it with an ellipsis: in the middle by
// default, so both ends of an address stay readable, or at the head, where a name's end tells it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(const QFont& font, const QColor& color, QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    QString fullText_;
};

} // namespace palomir
