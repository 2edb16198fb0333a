/*
 * Fills one window with samples of the design widgets, so their looks and states can be compared
 * side by side. The constructor makes a three-column grid and hands each column to a function that
 * appends its sections from top to bottom. Small helpers build the samples and return raw pointers
 * to widgets that have no parent yet. A widget gains its parent, and so its owner, once its layout
 * belongs to the window, so what a helper returns must go into a layout.
 */
#include "Scenes/DesignGallery.h"

#include "Scenes/TabularSample.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Design/PalomirMark.h"
#include "UI/Design/PalomirTag.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Design/Spinner.h"
#include "UI/Design/StatTile.h"
#include "UI/Design/StatusPill.h"
#include "UI/Design/Style.h"
#include "UI/Design/Switch.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace palomir::screens {

namespace {

// Plain text keeps QLabel from guessing that a string is rich text. The colour goes into a copy of
// the label's palette, in the WindowText role that QLabel draws with, so the other roles keep
// their values.
QLabel* text(const QString& content, const QFont& font, const QColor& colour)
{
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Centring gives each widget its own height instead of stretching it to the tallest one, and the
// closing stretch takes the spare width, so the widgets stay packed at the start of the row. The
// widgets get their parent when the caller adds the returned layout to a column.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets, int spacing = 10)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch();
    return layout;
}

// Sets the down state directly, with no mouse press, and hands the same button back so the call
// can wrap a new button inside a row's list.
PalomirButton* pressed(PalomirButton* button)
{
    button->setDown(true);
    return button;
}

PalomirButton* disabled(PalomirButton* button)
{
    button->setEnabled(false);
    return button;
}

// A line edit shows its placeholder only while it is empty, so a sample passes either content or a
// placeholder and leaves the other empty.
QLineEdit* field(const QString& content, const QString& placeholder)
{
    auto* edit = new QLineEdit(content);
    edit->setPlaceholderText(placeholder);
    palomirField(edit);
    return edit;
}

void buttonsAndFields(QVBoxLayout* column)
{
    // The pressed and disabled rows reuse these styles, so their buttons differ from the first
    // rows in state alone.
    const PalomirPrimaryButtonStyle primary;
    const PalomirPrimaryButtonStyle compactPrimary { true, std::nullopt };
    const PalomirGhostButtonStyle ghost;
    const PalomirGhostButtonStyle compactGhost { true, Palette::accent() };
    column->addWidget(new SectionTitle(QStringLiteral("Buttons")));
    column->addLayout(row({ new PalomirButton(QStringLiteral("Start recording"), primary),
        new PalomirButton(QStringLiteral("Add"), compactPrimary),
        new PalomirButton(QStringLiteral("Go live"), PalomirPrimaryButtonStyle { false, Palette::live() }) }));
    column->addLayout(row({ new PalomirButton(QStringLiteral("Settings"), ghost),
        new PalomirButton(QStringLiteral("Rename"), compactGhost),
        new PalomirButton(QStringLiteral("Remove"), PalomirGhostButtonStyle { true, Palette::live() }) }));
    column->addWidget(text(QStringLiteral("Pressed"), Font::caption(), Palette::faint()));
    column->addLayout(row({ pressed(new PalomirButton(QStringLiteral("Start recording"), primary)),
        pressed(new PalomirButton(QStringLiteral("Settings"), ghost)) }));
    column->addWidget(text(QStringLiteral("Disabled"), Font::caption(), Palette::faint()));
    column->addLayout(row({ disabled(new PalomirButton(QStringLiteral("Start recording"), primary)),
        disabled(new PalomirButton(QStringLiteral("Settings"), ghost)),
        disabled(new PalomirButton(QStringLiteral("Add"), compactPrimary)) }));
    column->addSpacing(8);
    column->addWidget(new SectionTitle(QStringLiteral("Fields")));
    column->addWidget(field(QStringLiteral("Studio A — camera 1"), QString()));
    column->addWidget(field(QString(), QStringLiteral("Camera name")));
    column->addSpacing(8);
    column->addWidget(new SectionTitle(QStringLiteral("Controls")));
    auto* on = new Switch;
    on->setOn(true);
    auto* segmented = new SegmentedControl(
        { { QStringLiteral("Low"), QStringLiteral("Smaller files") }, { QStringLiteral("Medium"), QString() },
            { QStringLiteral("High"), QStringLiteral("Best picture") } });
    // Indexes count from 0, so this selects Medium.
    segmented->setCurrentIndex(1);
    column->addLayout(row({ on, new Switch, segmented, new Spinner }, 14));
}

// Passing std::nullopt as the highlight makes the ordinary card; a colour makes the highlighted
// one.
PalomirCard* card(const QString& title, const QString& body, std::optional<QColor> highlight)
{
    auto* result = new PalomirCard(18, 14, highlight);
    result->contentLayout()->setSpacing(6);
    result->contentLayout()->addWidget(text(title, Font::cardTitle(), Palette::text()));
    QLabel* caption = text(body, Font::caption(), Palette::muted());
    // Without wrapping, the caption's single line would set a minimum width for the card and so
    // for the whole column.
    caption->setWordWrap(true);
    result->contentLayout()->addWidget(caption);
    return result;
}

void cardsAndTiles(QVBoxLayout* column)
{
    column->addWidget(new SectionTitle(QStringLiteral("Cards")));
    column->addWidget(card(QStringLiteral("Recording"), QStringLiteral("Six channels to the external drive."), std::nullopt));
    column->addWidget(card(QStringLiteral("Selected camera"), QStringLiteral("Highlighted in the accent, with its glow."),
        Palette::accent()));
    column->addSpacing(8);
    column->addWidget(new SectionTitle(QStringLiteral("Statistics")));
    // Unlike row, this layout has no alignment and no closing stretch, so the tiles can share the
    // full width of the column.
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    tiles->addWidget(new StatTile(QStringLiteral("Disk free"), QStringLiteral("412"), QStringLiteral("GB")));
    tiles->addWidget(new StatTile(QStringLiteral("Cameras"), QStringLiteral("6")));
    column->addLayout(tiles);
    auto* empty = new PalomirCard(0, 14);
    empty->contentLayout()->addWidget(new EmptyStateView(QStringLiteral("No cameras yet"),
        QStringLiteral("Add a camera by hand or let discovery find the cameras on this network; each one shows "
                       "here with its live picture."),
        Symbol::VideoSlash));
    column->addWidget(empty);
}

void statusAndType(QVBoxLayout* column)
{
    column->addWidget(new SectionTitle(QStringLiteral("Status")));
    column->addLayout(row({ new StatusPill(StatusPill::State::on, QStringLiteral("Connected")),
        new StatusPill(StatusPill::State::off, QStringLiteral("Idle")) }));
    column->addLayout(row({ new StatusPill(StatusPill::State::live, QStringLiteral("Recording")),
        new StatusPill(StatusPill::State::warn, QStringLiteral("Disk nearly full")) }));
    column->addLayout(row({ new PalomirTag(QStringLiteral("Live"), Palette::live(), Palette::onAccent()),
                              new PalomirTag(QStringLiteral("Ndi"), Palette::accentDim(), Palette::accent()),
                              new PalomirTag(QStringLiteral("4k"), Palette::elevated(), Palette::text()) },
        6));
    column->addSpacing(8);
    column->addWidget(new SectionTitle(QStringLiteral("Product mark")));
    // The row centres its widgets vertically, so both marks and the name share one middle line
    // whatever their heights.
    column->addLayout(row({ new PalomirMark(30, Palette::accent()), text(QStringLiteral("Palomir"), Font::productName(),
                                                                             Palette::text()),
                              new PalomirMark(120, Palette::accent()) },
        11));
    column->addSpacing(8);
    column->addWidget(new SectionTitle(QStringLiteral("Type")));
    column->addWidget(text(QStringLiteral("Inter — Camera 12 on air"), Font::cardTitle(), Palette::text()));
    column->addWidget(text(QStringLiteral("System — Camera 12 on air"), Font::systemFace(16, Font::semibold),
        Palette::muted()));
    column->addWidget(new TabularSample(Font::numeric(), { QStringLiteral("1 111.11"), QStringLiteral("88.88"),
                                                             QStringLiteral("10 417.01") }));
    // Both timecodes have eight digits and three colons, so they are equally wide when all digits
    // are. With proportional figures the run of 1s would make the first one narrower.
    column->addWidget(new TabularSample(Font::timecode(), { QStringLiteral("01:11:11:11"), QStringLiteral("08:48:58:30") }));
}

// The layout joins the grid while still empty, so widgets added to it later get the window as
// parent at once. Top alignment keeps a short column at its natural height, where it would
// otherwise spread its widgets over the height of the tallest column.
QVBoxLayout* column(QGridLayout* grid, int index)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(12);
    grid->addLayout(layout, 0, index, Qt::AlignTop);
    return layout;
}

} // namespace

DesignGallery::DesignGallery(const QSize& size)
{
    setWindowTitle(QStringLiteral("Palomir design gallery"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(32, 28, 32, 28);
    grid->setHorizontalSpacing(32);
    buttonsAndFields(column(grid, 0));
    cardsAndTiles(column(grid, 1));
    statusAndType(column(grid, 2));
    // Equal stretch shares the width evenly unless a column needs more: at 1328 wide, margins and
    // gaps take 64 + 64, leaving 400 for each column.
    for (int i = 0; i < 3; ++i)
        grid->setColumnStretch(i, 1);
    resize(size);
}

void DesignGallery::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background is made from the whole rect, not the exposed part, so a partial repaint
    // matches what is already on screen.
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir::screens
