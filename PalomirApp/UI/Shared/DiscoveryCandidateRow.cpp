/*
 * Shows one discovered camera and reports a click on "Add" with the candidate it holds. The
 * constructor lays out empty labels and lets setCandidate() fill them, so new rows and updated
 * ones take the same path. The dot is no widget of its own: an empty slot reserves its place in
 * the layout and paintEvent() draws it there.
 */
#include "UI/Shared/DiscoveryCandidateRow.h"

#include "UI/Design/Divider.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace palomir {

DiscoveryCandidateRow::DiscoveryCandidateRow(const DiscoveredCamera& candidate, bool added, QWidget* parent)
    : QWidget(parent)
    , candidate_(candidate)
    , added_(added)
    , dotSlot_(new QWidget(this))
    , name_(PlainLabel::make(QString(), Font::body(), Palette::text(), false, this))
    , detail_(PlainLabel::make(QString(), Font::caption(), Palette::faint(), false, this))
    , addedLabel_(PlainLabel::make(QStringLiteral("Added"), Font::caption(), Palette::accent(), false, this))
    , add_(new PalomirButton(QStringLiteral("Add"), PalomirGhostButtonStyle {true, Palette::text()}, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kHorizontalInset, kVerticalInset, kHorizontalInset, kVerticalInset);
    row->setSpacing(kItemSpacing);
    dotSlot_->setFixedSize(kDotSize, kDotSize);
    row->addWidget(dotSlot_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kLineSpacing);
    lines->addWidget(name_);
    lines->addWidget(detail_);
    row->addLayout(lines, 1);
    row->addWidget(addedLabel_, 0, Qt::AlignVCenter);
    row->addWidget(add_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // The column has no margins, so the divider runs the full width while the content above it
    // keeps its insets.
    column->addWidget(new Divider(this));
    // candidate_ is read at the click, so the signal carries what the last setCandidate() stored,
    // not what the row was built with.
    connect(add_, &QAbstractButton::clicked, this, [this] { emit addClicked(candidate_); });
    setCandidate(candidate, added);
}

void DiscoveryCandidateRow::setCandidate(const DiscoveredCamera& candidate, bool added)
{
    candidate_ = candidate;
    added_ = added;
    name_->setText(QString::fromStdString(candidate.name()));
    detail_->setText(detail(candidate));
    addedLabel_->setVisible(added);
    add_->setVisible(!added);
    // The labels repaint themselves, but the dot's color is read only in paintEvent(), so the row
    // needs its own repaint.
    update();
}

QString DiscoveryCandidateRow::detail(const DiscoveredCamera& candidate)
{
    // Host "cam-a", port 80 and source "scan" give "cam-a:80 · scan".
    return QString::fromStdString(candidate.host()) + QLatin1Char(':') + QString::number(candidate.port())
        + QStringLiteral(" · ") + QString::fromStdString(candidate.source());
}

void DiscoveryCandidateRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(candidate_.confirmed() ? Palette::accent() : Palette::faint());
    // The slot is a direct child of the row, so its geometry is already in the painter's
    // coordinates.
    painter.drawEllipse(QRectF(dotSlot_->geometry()));
}

} // namespace palomir
