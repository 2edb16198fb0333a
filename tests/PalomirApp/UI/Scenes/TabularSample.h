#pragma once

#include <QStringList>
#include <QWidget>

namespace palomir::screens {

// Lines of digits drawn through TabularText, right-aligned, so aligned digits can be checked by eye.
class TabularSample : public QWidget {
    Q_OBJECT
public:
    TabularSample(const QFont& font, const QStringList& lines, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines_;
};

} // namespace palomir::screens
