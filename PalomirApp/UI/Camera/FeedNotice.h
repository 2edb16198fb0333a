#pragma once

#include <QWidget>

namespace palomir {

// Two lines over a camera picture's placeholder: what is wrong, and where to fix it. The lines
// wrap onto as many lines as they need (the notice asks for the height they take) and shrink to
// 70 % before they are cut. No background of its own.
class FeedNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSpacing = 4;
    static constexpr qreal kPadding = 8;

    FeedNotice(QString title, QString remedy, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& remedy() const { return remedy_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString remedy_;
};

} // namespace palomir
