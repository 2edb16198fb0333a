/*
 * Lays out a symbol, a wrapping text and a flat link button in one row, and hands a click on the
 * button to the desktop's URL handler. The text starts empty and stays so until setText() is
 * called; the label is its only store.
 */
#include "UI/Recording/DesktopVideoNotice.h"

#include "Models/CaptureHardware.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/SymbolView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace palomir {

namespace {
constexpr int kSpacing = 6;
constexpr int kSymbolSize = Font::kSmallestSize;
} // namespace

DesktopVideoNotice::DesktopVideoNotice(QWidget* parent)
    : QWidget(parent), text_(new QLabel(this)), download_(new QPushButton(QStringLiteral("Download"), this))
{
    setToolTip(QString::fromUtf8(kTip));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(new SymbolView(Symbol::ArrowDownCircle, kSymbolSize, Palette::faint(), this), 0, Qt::AlignVCenter);

    // A label left to detect the format itself could take markup characters in the text for HTML.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(Font::caption());
    QPalette faint = text_->palette();
    faint.setColor(QPalette::WindowText, Palette::faint());
    text_->setPalette(faint);
    // The stretch gives the text the spare width, so the symbol and the link stay at its two ends.
    row->addWidget(text_, 1);

    download_->setFont(Font::caption());
    download_->setFlat(true);
    download_->setCursor(Qt::PointingHandCursor);
    download_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0; }")
            .arg(Palette::accent().name()));
    row->addWidget(download_, 0, Qt::AlignVCenter);
    connect(download_, &QPushButton::clicked, this, [] {
        // The address is passed with its size, so the conversion does not depend on a terminating
        // null.
        QDesktopServices::openUrl(QUrl(QString::fromUtf8(CaptureHardware::kDeckLinkSupportAddress.data(),
                                                         qsizetype(CaptureHardware::kDeckLinkSupportAddress.size()))));
    });
}

void DesktopVideoNotice::setText(const QString& text)
{
    if (text_->text() != text)
        text_->setText(text);
}

QString DesktopVideoNotice::text() const
{
    return text_->text();
}

} // namespace palomir
