#pragma once

#include <QWidget>

namespace palomir {

// The name badge over the stage picture's top-left corner: Inter 13 semibold on black at 60 % in
// a rounded rect of radius 8, sized to its text.
class StageBadge : public QWidget {
    Q_OBJECT
public:
    explicit StageBadge(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace palomir
