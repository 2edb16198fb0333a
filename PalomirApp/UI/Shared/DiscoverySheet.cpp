/*
 * Presents a discovery run and keeps its view in step with the cameras facet. Each change of the
 * facet runs refresh(), which picks one of three views for the card and then has refreshRows()
 * match the rows to the candidates. The buttons change nothing on screen directly: they call into
 * the state, and the sheet redraws when the facet reports a change. "Done", Return and "Add by
 * hand" all leave through finish().
 */
#include "UI/Shared/DiscoverySheet.h"

#include "Core/AppState.h"
#include "Core/CameraAdoption.h"
#include "Core/CameraListUpkeep.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SheetFrame.h"
#include "UI/Design/Spinner.h"
#include "UI/Design/SymbolView.h"
#include "UI/Shared/CameraCountText.h"
#include "UI/Shared/DiscoveryCandidateRow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace palomir {

DiscoverySheet::DiscoverySheet(AppState& state, QWidget* parent) : QDialog(parent), state_(state)
{
    setWindowTitle(QStringLiteral("Discovered cameras"));
    SheetFrame::apply(*this);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(
        PlainLabel::make(QStringLiteral("Discovered cameras"), Font::inter(kTitleSize, Font::bold), Palette::text()));
    column->addWidget(PlainLabel::make(
        QStringLiteral("Cameras that answered have been added. The rest are hosts with a web server open — add those "
                       "by hand."),
        Font::caption(), Palette::faint(), true));

    countRow_ = new QWidget(this);
    auto* count = new QHBoxLayout(countRow_);
    count->setContentsMargins(0, 0, 0, 0);
    count->setSpacing(kCountSpacing);
    count->addWidget(new SymbolView(Symbol::CheckmarkCircleFill, kCountSymbolSize, Palette::accent(), countRow_));
    countLabel_ = PlainLabel::make(QString(), Font::body(), Palette::text(), false, countRow_);
    count->addWidget(countLabel_, 1);
    column->addWidget(countRow_);
    // buildCard() also creates searchAgain_ and addByHand_ through buildEmptyState(), so it must
    // run before the connections below.
    column->addWidget(buildCard());

    auto* bottom = new QHBoxLayout;
    spinner_ = new Spinner(kSpinnerSize, QColor(), this);
    spinnerLabel_ = PlainLabel::make(QString::fromUtf8(kSearching), Font::caption(), Palette::faint(), false, this);
    done_ = new PalomirButton(QStringLiteral("Done"), PalomirPrimaryButtonStyle {true, std::nullopt}, this);
    bottom->addWidget(spinner_);
    bottom->addWidget(spinnerLabel_);
    bottom->addStretch(1);
    bottom->addWidget(done_);
    column->addLayout(bottom);

    connect(done_, &QAbstractButton::clicked, this, &DiscoverySheet::finish);
    connect(searchAgain_, &QAbstractButton::clicked, this, [this] { state_.cameraAdoption().startDiscovery(); });
    connect(addByHand_, &QAbstractButton::clicked, this, &DiscoverySheet::addByHand);
    connect(&state.cameras(), &StateFacet::changed, this, &DiscoverySheet::refresh);
    // Comes last because refresh() uses the count row, the card's views and the spinner without
    // null checks.
    refresh();
}

DiscoverySheet* DiscoverySheet::present(AppState& state, QWidget* window)
{
    // The run starts before the sheet is built, so the constructor's refresh() reads the state as
    // it is after the start.
    state.cameraAdoption().startDiscovery();
    auto* sheet = new DiscoverySheet(state, window);
    // The window is the sheet's parent; without this attribute each closed sheet would stay in
    // memory until the window goes. The returned pointer is therefore good only until the sheet
    // closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// The card holds the list, the searching label and the empty state together, and refresh() shows
// one at a time. The list is fixed at kListHeight and the other two are at least that high, so the
// card doesn't shrink when they swap.
QWidget* DiscoverySheet::buildCard()
{
    auto* card = new PalomirCard(kCardPadding, kCardRadius, std::nullopt, this);
    auto* content = card->contentLayout();

    list_ = new QScrollArea(card);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFixedHeight(kListHeight);
    list_->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // The stretch stays behind the rows and pushes a short list to the top. It is also a layout
    // item, which rows() has to skip.
    rowsLayout_->addStretch(1);
    // The scroll area takes ownership of the widget, and Qt wants the widget's layout in place
    // before this call.
    list_->setWidget(rows);
    content->addWidget(list_);

    searching_ = PlainLabel::make(QString::fromUtf8(kSearching), Font::body(), Palette::faint(), false, card);
    searching_->setAlignment(Qt::AlignCenter);
    searching_->setMinimumHeight(kListHeight);
    content->addWidget(searching_);

    empty_ = buildEmptyState();
    content->addWidget(empty_);
    return card;
}

QWidget* DiscoverySheet::buildEmptyState()
{
    auto* box = new QWidget(this);
    box->setMinimumHeight(kListHeight);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kEmptySpacing);
    column->addStretch(1);
    column->addWidget(new EmptyStateView(
        QStringLiteral("Nothing answered on this subnet"),
        QStringLiteral("Discovery only listens on the network this computer is on. If the cameras are on their own "
                       "camera VLAN, this computer has to be on it too — or add a camera by hand with its address."),
        Symbol::AntennaRadiowavesLeftAndRightSlash, box));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kEmptySpacing);
    searchAgain_ =
        new PalomirButton(QStringLiteral("Search again"), PalomirGhostButtonStyle {true, Palette::text()}, box);
    addByHand_ = new PalomirButton(QStringLiteral("Add by hand"), PalomirGhostButtonStyle {true, Palette::text()}, box);
    buttons->addStretch(1);
    buttons->addWidget(searchAgain_);
    buttons->addWidget(addByHand_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    return box;
}

QString DiscoverySheet::autoAddedText(int count)
{
    if (count < 1)
        return {};
    return QStringLiteral("Added ") + CameraCountText::of(count) + QStringLiteral(" automatically.");
}

std::vector<DiscoveryCandidateRow*> DiscoverySheet::rows() const
{
    std::vector<DiscoveryCandidateRow*> ordered;
    // The trailing stretch has no widget, so the cast gives null and it is left out.
    for (int index = 0; index < rowsLayout_->count(); ++index)
        if (auto* row = qobject_cast<DiscoveryCandidateRow*>(rowsLayout_->itemAt(index)->widget()))
            ordered.push_back(row);
    return ordered;
}

void DiscoverySheet::refresh()
{
    const auto& cameras = state_.cameras();
    const int added = cameras.autoAddedCount.get();
    countRow_->setVisible(added >= 1);
    countLabel_->setText(autoAddedText(added));

    const bool discovering = cameras.isDiscovering.get();
    // A found camera wins over the run's state: with one candidate the list shows, searching or
    // not. With none, a running search shows the label and a finished one the empty state. The
    // spinner follows only the run, so it can turn beneath a filled list.
    const bool found = !cameras.discovered.get().empty();
    list_->setVisible(found);
    searching_->setVisible(!found && discovering);
    empty_->setVisible(!found && !discovering);
    spinner_->setVisible(discovering);
    spinnerLabel_->setVisible(discovering);
    refreshRows();
}

// Reuses the row of each id that is still present instead of rebuilding the list. Rows of vanished
// ids go first, so the positions compared afterwards count only rows that stay.
void DiscoverySheet::refreshRows()
{
    const auto& discovered = state_.cameras().discovered.get();
    std::set<std::string> ids;
    for (const auto& candidate : discovered)
        ids.insert(candidate.id());
    for (auto it = rowsByID_.begin(); it != rowsByID_.end();) {
        if (ids.count(it->first) != 0) {
            ++it;
            continue;
        }
        // Deleting the widget also takes it out of its layout; erase() then returns the next
        // entry, so the loop doesn't advance by itself here.
        delete it->second;
        it = rowsByID_.erase(it);
    }
    int place = 0;
    for (const auto& candidate : discovered) {
        // A new id gets a null entry that is filled at once below; a known id gives back its row
        // to be updated.
        auto [it, isNew] = rowsByID_.try_emplace(candidate.id(), nullptr);
        if (isNew) {
            it->second = new DiscoveryCandidateRow(candidate, isConfigured(candidate));
            connect(it->second, &DiscoveryCandidateRow::addClicked, this,
                    [this](const DiscoveredCamera& chosen) { state_.cameraAdoption().add(chosen); });
        } else {
            it->second->setCandidate(candidate, isConfigured(candidate));
        }
        // A new row has index -1 and so is always inserted, which also gives it its parent. When
        // A, B, C becomes C, A, B, only C moves: once it is at 0, A and B already stand at 1 and
        // 2.
        if (rowsLayout_->indexOf(it->second) != place) {
            rowsLayout_->removeWidget(it->second);
            rowsLayout_->insertWidget(place, it->second);
        }
        ++place;
    }
}

bool DiscoverySheet::isConfigured(const DiscoveredCamera& candidate) const
{
    const auto& cameras = state_.cameras().cameras.get();
    // Only the host counts: a configured camera at the same host makes the candidate "Added"
    // whatever its port.
    return std::any_of(cameras.begin(), cameras.end(),
                       [&candidate](const Camera& camera) { return camera.host == candidate.host(); });
}

void DiscoverySheet::finish()
{
    // Escape goes to the dialog's own reject() and never gets here, which is why it leaves the run
    // going.
    state_.cameraAdoption().stopDiscovery();
    accept();
}

void DiscoverySheet::addByHand()
{
    state_.cameraListUpkeep().addCamera();
    finish();
}

void DiscoverySheet::keyPressEvent(QKeyEvent* event)
{
    // The design's buttons are no QPushButton, so the dialog has no default button of its own.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Goes through the button's clicked signal, so Return and the mouse share finish(). The
        // key ends here; all others, Escape among them, go on to QDialog.
        done_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace palomir
