#include "UI/Shell/WindowNotice.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/SymbolView.h"
#include "UI/Shared/SymbolButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace palomir {

namespace {
constexpr int kNoticeSpacing = 10;
constexpr int kNoticeHorizontalInset = 22;
constexpr int kNoticeVerticalInset = 10;
constexpr int kNoticeMinimumGap = 8;
constexpr int kNoticeSymbolSize = 14;
constexpr int kDismissSymbolSize = Font::kSmallestSize;
// `warn` at 12 % behind the row.
constexpr qreal kNoticeTint = 0.12;
} // namespace

WindowNotice::WindowNotice(const QString& dismissName, QWidget* parent)
    : QWidget(parent)
    , caption_(new QLabel(this))
    , dismiss_(new SymbolButton(Symbol::XMark, kDismissSymbolSize, Palette::faint(), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kNoticeHorizontalInset, kNoticeVerticalInset, kNoticeHorizontalInset, kNoticeVerticalInset);
    row->setSpacing(kNoticeSpacing);
    row->addWidget(new SymbolView(Symbol::ExclamationmarkTriangleFill, kNoticeSymbolSize, Palette::warn(), this));
    caption_->setFont(Font::caption());
    caption_->setWordWrap(true);
    // Addresses and paths come from outside the program.
    caption_->setTextFormat(Qt::PlainText);
    // The caption takes the row's width and wraps only when it must.
    caption_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(caption_, 1);
    row->addSpacing(kNoticeMinimumGap);
    dismiss_->setToolTip(QStringLiteral("Dismiss this notice"));
    dismiss_->setAccessibleName(dismissName);
    row->addWidget(dismiss_);
}

void WindowNotice::showText(const std::optional<QString>& text)
{
    setVisible(text.has_value());
    if (text && *text != caption_->text())
        caption_->setText(*text);
}

void WindowNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor tint = Palette::warn();
    tint.setAlphaF(kNoticeTint);
    painter.fillRect(rect(), tint);
    painter.fillRect(QRect(0, height() - 1, width(), 1), Palette::panel());
}

} // namespace palomir
