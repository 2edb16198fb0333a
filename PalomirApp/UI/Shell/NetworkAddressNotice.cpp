#include "UI/Shell/NetworkAddressNotice.h"

#include "Core/AppState.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/SymbolView.h"
#include "UI/Shell/SymbolButton.h"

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
constexpr int kDismissSymbolSize = 10;
// `warn` at 12 % behind the row.
constexpr qreal kNoticeTint = 0.12;
} // namespace

NetworkAddressNotice::NetworkAddressNotice(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , caption_(new QLabel(this))
    , dismiss_(new SymbolButton(Symbol::XMark, kDismissSymbolSize, Palette::faint(), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kNoticeHorizontalInset, kNoticeVerticalInset, kNoticeHorizontalInset, kNoticeVerticalInset);
    row->setSpacing(kNoticeSpacing);
    row->addWidget(new SymbolView(Symbol::ExclamationmarkTriangleFill, kNoticeSymbolSize, Palette::warn(), this));
    caption_->setFont(Font::caption());
    caption_->setWordWrap(true);
    // The addresses come from outside the program.
    caption_->setTextFormat(Qt::PlainText);
    // The caption takes the row's width and wraps only when it must.
    caption_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(caption_, 1);
    row->addSpacing(kNoticeMinimumGap);
    dismiss_->setToolTip(QStringLiteral("Dismiss this notice"));
    dismiss_->setAccessibleName(QStringLiteral("Dismiss the network address notice"));
    row->addWidget(dismiss_);
    connect(dismiss_, &QAbstractButton::clicked, this, [this] { state_.settings().networkAddressChange.set(std::nullopt); });
    connect(&state_.settings(), &StateFacet::changed, this, &NetworkAddressNotice::refresh);
    refresh();
}

QString NetworkAddressNotice::message(const SettingsFacet::NetworkAddressChange& change)
{
    return QStringLiteral("This computer's network address changed from ") + QString::fromStdString(change.from) +
           QStringLiteral(" to ") + QString::fromStdString(change.to) +
           QStringLiteral(". Any hardware panel pointed at the old address needs re-pointing or re-scanning.");
}

void NetworkAddressNotice::refresh()
{
    const auto& change = state_.settings().networkAddressChange.get();
    setVisible(change.has_value());
    if (!change)
        return;
    const QString text = message(*change);
    if (text != caption_->text())
        caption_->setText(text);
}

void NetworkAddressNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor tint = Palette::warn();
    tint.setAlphaF(kNoticeTint);
    painter.fillRect(rect(), tint);
    painter.fillRect(QRect(0, height() - 1, width(), 1), Palette::panel());
}

} // namespace palomir
