#pragma once

#include <QLabel>

namespace palomir {

// One line of plain text that gives up width by shortening its middle with an ellipsis, so both
// ends of an address stay readable.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString fullText_;
};

} // namespace palomir
