/*
 * Shows one page of preset tiles and routes a press to a recall or a store, depending on store
 * mode. showPage() rebuilds the tiles and ends in refresh(), which brings labels, buttons and
 * tiles up to date. Changes of the cameras facet and of store mode go through refresh() too. Tile
 * heights depend on which labels are visible and how they wrap, so refresh() ends in fitTiles(),
 * which also runs when the rail or its viewport is resized.
 */
#include "UI/Control/PresetRail.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "UI/Control/PresetButton.h"
#include "UI/Design/AskedHeight.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SectionTitle.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {
constexpr qreal kPresetsPadding = 12;
constexpr qreal kPresetsRadius = 20;
constexpr int kPresetsSpacing = 10;

void presetsSetTextColor(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

// Notes carry camera names: plain text, wrapping onto as many lines as they need.
QLabel* presetsCaptionLabel(const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(Font::caption());
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    presetsSetTextColor(*label, color);
    return label;
}
} // namespace

PresetRail::PresetRail(AppState& state, std::optional<UUID> camera, QWidget* parent)
    : PalomirCard(kPresetsPadding, kPresetsRadius, std::nullopt, parent)
    , state_(state)
    , camera_(std::move(camera))
    , scrollArea_(new QScrollArea(this))
    , column_(new QVBoxLayout)
    , pageLabel_(presetsCaptionLabel(Palette::faint(), this))
    , storeButton_(new PalomirButton(QString(), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , warning_(presetsCaptionLabel(Palette::warn(), this))
    , hint_(presetsCaptionLabel(Palette::faint(), this))
    , note_(presetsCaptionLabel(Palette::ok(), this))
    , previousButton_(pageButton(true))
    , grid_(new QGridLayout)
    , nextButton_(pageButton(false))
{
    // Where even the shortest tiles do not fit, the column scrolls rather than squeezing them.
    scrollArea_->setFrameShape(QFrame::NoFrame);
    // Makes the column follow the viewport's width and fill its height; the stretch at the
    // column's end then takes up the spare room.
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->viewport()->setAutoFillBackground(false);
    scrollArea_->viewport()->installEventFilter(this);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    scrollArea_->setWidget(column);
    contentLayout()->addWidget(scrollArea_, 1);
    auto* layout = column_;
    column->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kPresetsSpacing);
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionTitle(tr("Presets"), this));
    header->addStretch();
    // presetsCaptionLabel() turns wrapping on; the page count stays on one line beside the
    // heading.
    pageLabel_->setWordWrap(false);
    header->addWidget(pageLabel_);
    layout->addLayout(header);
    storeButton_->setToolTip(tr("While this is on, pressing a preset overwrites it with the camera's current position."));
    connect(storeButton_, &PalomirButton::clicked, this, [this] { setStoreMode(!storeMode_); });
    layout->addWidget(storeButton_, 0, Qt::AlignLeft);
    warning_->setText(tr("Pressing a preset now OVERWRITES it."));
    layout->addWidget(warning_);
    hint_->setText(tr("Frame a shot, turn Store on, then click a tile to save it."));
    layout->addWidget(hint_);
    layout->addWidget(note_);
    layout->addWidget(previousButton_);
    grid_->setSpacing(kGridSpacing);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    layout->addLayout(grid_);
    layout->addWidget(nextButton_);
    layout->addStretch();
    const bool paged = pageCount(kPresetCount, kPageSize) > 1;
    pageLabel_->setVisible(paged);
    previousButton_->setVisible(paged);
    nextButton_->setVisible(paged);
    connect(&state.cameras(), &StateFacet::changed, this, &PresetRail::refresh);
    // Comes last because it ends in refresh() and fitTiles(), which use the labels, buttons, grid
    // and column set up above.
    showPage(0);
}

int PresetRail::pageCount(int presetCount, int pageSize)
{
    // Rounds up: 18 presets at 8 a page give 25 / 8 = 3 pages. `pageSize` must not be zero, and no
    // presets give 0 pages.
    return (presetCount + pageSize - 1) / pageSize;
}

std::vector<int> PresetRail::presetsOnPage(int page, int presetCount, int pageSize)
{
    std::vector<int> numbers;
    // Numbers start at 1 while pages start at 0: page 2 of 18 presets runs from 17 to min(18, 24),
    // so it holds 17 and 18. A page past the end gives an empty list.
    for (int number = page * pageSize + 1; number <= std::min(presetCount, page * pageSize + pageSize); ++number)
        numbers.push_back(number);
    return numbers;
}

PalomirButton* PresetRail::pageButton(bool previous)
{
    auto* button = new PalomirButton(previous ? tr("Previous page") : tr("Next page"),
        PalomirGhostButtonStyle {true, Palette::text()}, this);
    button->setSymbol(previous ? Symbol::ChevronUp : Symbol::ChevronDown,
        previous ? PalomirButton::SymbolEdge::leading : PalomirButton::SymbolEdge::trailing);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // `page_` is read at the click, not when the button is made, so each click steps from the page
    // then shown.
    connect(button, &PalomirButton::clicked, this, [this, previous] { showPage(page_ + (previous ? -1 : 1)); });
    return button;
}

void PresetRail::showPage(int page)
{
    // Steps beyond either end stay on the first or last page. std::clamp needs its upper bound to
    // be no less than the lower, so there must be at least one page.
    page_ = std::clamp(page, 0, pageCount(kPresetCount, kPageSize) - 1);
    // The tiles are deleted at once, so a tile's own click must not lead here: it would be
    // destroyed while still emitting. press() avoids this by calling refresh(), which keeps the
    // tiles.
    for (auto* tile : tiles_)
        delete tile;
    tiles_.clear();
    const auto numbers = presetsOnPage(page_, kPresetCount, kPageSize);
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        const int number = numbers[index];
        auto* tile = new PresetButton(state_, camera_, number, this);
        connect(tile, &PresetButton::clicked, this, [this, number] { press(number); });
        // Two columns, filled row by row: index 5 lands in row 2, column 1.
        grid_->addWidget(tile, int(index) / 2, int(index) % 2);
        tiles_.push_back(tile);
    }
    refresh();
}

void PresetRail::resizeEvent(QResizeEvent* event)
{
    PalomirCard::resizeEvent(event);
    fitTiles();
}

// The scroll area sizes its viewport after the rail's own resize: tiles fitted then alone would
// keep a stale height until the next refresh re-laid them under the pointer.
bool PresetRail::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scrollArea_->viewport() && event->type() == QEvent::Resize)
        fitTiles();
    return PalomirCard::eventFilter(watched, event);
}

// The tiles share the height the rail's other items leave, between the shortest tile and the full
// one; sized for a full page, so that paging does not change them.
void PresetRail::fitTiles()
{
    const int width = scrollArea_->viewport()->width();
    int others = 0;
    for (int index = 0; index < column_->count(); ++index) {
        QLayoutItem* item = column_->itemAt(index);
        // isEmpty() holds for hidden widgets, so the warning, hint and note take height from the
        // tiles only while shown. The grid is what is being sized, and the stretch has no height
        // of its own to count.
        if (item->layout() == grid_ || item->spacerItem() || item->isEmpty())
            continue;
        // Each counted item brings one gap with it, which covers the gaps between them and the
        // grid.
        others += askedHeight(*item, width) + kPresetsSpacing;
    }
    // Rounded up for an odd page size; 8 tiles make 4 rows with 3 gaps, 27 in all.
    const int rows = (kPageSize + 1) / 2;
    const int room = scrollArea_->viewport()->height() - others - (rows - 1) * kGridSpacing;
    // With a viewport 600 high and 200 taken by the others, 373 is left and each tile gets 93. A
    // share of 60 is raised to 70, and the column then scrolls; a share of 125 is cut to 112.
    const int height = std::clamp(room / rows, PresetButton::kShortestHeight, PresetButton::kHeight);
    for (auto* tile : tiles_)
        tile->setTileHeight(height);
}

void PresetRail::setStoreMode(bool on)
{
    storeMode_ = on;
    refresh();
}

void PresetRail::press(int preset)
{
    if (!storeMode_) {
        state_.cameraDriving().recallPreset(preset);
        return;
    }
    // One press of the store button arms exactly one store.
    state_.cameraDriving().storePreset(preset);
    // Goes through refresh(), so the button, the warning and every tile leave their storing look
    // together.
    setStoreMode(false);
}

bool PresetRail::hasAnyStoredPreset() const
{
    if (!camera_)
        return false;
    // Looks at all presets, not just the page shown, so the hint stays away once any of them has a
    // thumbnail. Without a camera the answer is false, and the hint shows whenever store mode is
    // off.
    for (int number = 1; number <= kPresetCount; ++number) {
        if (PresetThumbnails::image(PresetThumbnails::presetKey(*camera_, number)))
            return true;
    }
    return false;
}

void PresetRail::refresh()
{
    const int pages = pageCount(kPresetCount, kPageSize);
    pageLabel_->setText(tr("Page %1 of %2").arg(page_ + 1).arg(pages));
    storeButton_->setText(storeMode_ ? tr("Store: On") : tr("Store: Off"));
    storeButton_->setVariant(PalomirGhostButtonStyle {true, storeMode_ ? Palette::warn() : Palette::text()});
    warning_->setVisible(storeMode_);
    hint_->setVisible(!storeMode_ && !hasAnyStoredPreset());
    const auto& note = state_.cameras().presetNote.get();
    note_->setVisible(note.has_value());
    if (note) {
        const QString text = QString::fromStdString(*note);
        note_->setText(text);
        // The colour hangs on the words "not stored", matched with their case: a note reworded
        // without them turns from warn to ok.
        presetsSetTextColor(*note_, text.contains("not stored") ? Palette::warn() : Palette::ok());
    }
    previousButton_->setEnabled(page_ > 0);
    nextButton_->setEnabled(page_ < pages - 1);
    for (auto* tile : tiles_)
        tile->refresh(storeMode_);
    // The labels may have appeared, vanished or wrapped onto another line above, which changes the
    // height left for the tiles.
    fitTiles();
}

} // namespace palomir
