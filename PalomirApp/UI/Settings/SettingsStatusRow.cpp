/*
 * Pairs a dot with a text, both redrawn in full by each setStatus() call.
 */
#include "UI/Settings/SettingsStatusRow.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>

namespace palomir {

SettingsStatusRow::SettingsStatusRow(QWidget* parent)
    : QWidget(parent)
    , dot_(new SymbolView(Symbol::CircleFill, kDotSize, Palette::faint(), this))
    , text_(PlainLabel::make(QString(), Font::caption(), Palette::muted(), true, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
}

void SettingsStatusRow::setStatus(bool listening, const QString& summary, const std::optional<QString>& error)
{
    // The dot follows listening alone, so an error while listening shows an accent dot beside a
    // warning text.
    dot_->setColor(listening ? Palette::accent() : Palette::faint());
    text_->setText(error ? *error : summary);
    // The colour is set on both paths, so a cleared error returns the text to muted.
    PlainLabel::setColor(*text_, error ? Palette::warn() : Palette::muted());
}

} // namespace palomir
