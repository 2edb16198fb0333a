/*
 * Captures a key for a Ctrl shortcut by filtering the application's events for as long as a
 * capture runs. A click on the button starts it; the filter then holds back presses and shortcut
 * overrides, and the first press that counts goes to take(), which closes the open captures before
 * it stores the key and calls onKey. The flag, the installed filter and the entry in the shared
 * list change together in startCapturing() and stopCapturing(), so a change to one of them belongs
 * in both.
 */
#include "UI/Settings/ShortcutField.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace palomir {

namespace {

// The fields capturing now, oldest first; each field is in it at most once.
std::vector<QPointer<ShortcutField>>& capturingFields()
{
    static std::vector<QPointer<ShortcutField>> fields;
    return fields;
}

std::optional<QString> letterOrDigit(const QString& text)
{
    // Code points rather than QChars, so a letter stored as a surrogate pair is tested and
    // returned whole.
    const QList<uint> codePoints = text.toLower().toUcs4();
    if (codePoints.isEmpty() || !QChar::isLetterOrNumber(codePoints.front()))
        return std::nullopt;
    const char32_t first = codePoints.front();
    return QString::fromUcs4(&first, 1);
}

} // namespace

ShortcutField::ShortcutField(const QString& title, QWidget* parent)
    : QWidget(parent)
    , button_(new PalomirButton(QString(), PalomirGhostButtonStyle {true, Palette::text()}))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, kGapBelow);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(PlainLabel::make(title, Font::body(), Palette::muted()), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    button_->setAccessibleName(title);
    connect(button_, &QAbstractButton::clicked, this, [this] { capturing_ ? stopCapturing() : startCapturing(); });
    refreshLabel();
}

ShortcutField::~ShortcutField()
{
    // The children still exist here, which stopCapturing() needs as it relabels button_.
    stopCapturing();
}

void ShortcutField::setKey(const QString& key)
{
    // onKey is not called from here, so showing a stored key does not write it back.
    if (key_ == key)
        return;
    key_ = key;
    refreshLabel();
}

void ShortcutField::startCapturing()
{
    if (capturing_)
        return;
    capturing_ = true;
    qApp->installEventFilter(this);
    capturingFields().push_back(this);
    refreshLabel();
}

void ShortcutField::stopCapturing()
{
    if (!capturing_)
        return;
    capturing_ = false;
    qApp->removeEventFilter(this);
    // Entries whose field has been destroyed go too.
    std::erase_if(capturingFields(), [this](const QPointer<ShortcutField>& field) { return !field || field == this; });
    refreshLabel();
}

std::optional<QString> ShortcutField::capturedKey(const QKeyEvent& event)
{
    const QString text = event.text();
    // Ctrl+K may arrive as the control character U+000B; it is passed over and Key_K gives "k"
    // below.
    const bool controlCharacter = !text.isEmpty() && text.front().category() == QChar::Other_Control;
    // Printable text decides alone: "!" gives none, with no second try by key code.
    if (!text.isEmpty() && !controlCharacter)
        return letterOrDigit(text);
    const int key = event.key();
    // Qt's codes in these ranges equal the ASCII capitals and digits, so the code converts
    // straight to its character.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return letterOrDigit(QString(QChar(key)));
    return std::nullopt;
}

bool ShortcutField::modifierAlone(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

bool ShortcutField::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (!capturing_ || (type != QEvent::KeyPress && type != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    auto& key = static_cast<QKeyEvent&>(*event);
    // Let through with the capture still open, so Shift can be held before the letter.
    if (modifierAlone(key.key()))
        return false;
    // The override comes before the press of the same key. Taking the key there would end the
    // capture and let the press itself through to the focused widget.
    if (type == QEvent::KeyPress)
        take(key);
    key.accept();
    return true;
}

void ShortcutField::take(const QKeyEvent& event)
{
    const std::optional<QString> captured = capturedKey(event);
    // Every other capture ends unchanged: this field started last, as its filter ran first.
    const auto others = capturingFields();
    // Walks a copy, because each stopCapturing() erases from the shared list.
    for (const QPointer<ShortcutField>& field : others)
        if (field && field != this)
            field->stopCapturing();
    // Comes before onKey, so the callback finds the capture closed. A key that is no letter or
    // digit ends it too, with key_ unchanged.
    stopCapturing();
    if (captured) {
        setKey(*captured);
        if (onKey)
            onKey(*captured);
    }
}

void ShortcutField::hideEvent(QHideEvent* event)
{
    // A hidden field left capturing would go on swallowing the application's keys.
    stopCapturing();
    QWidget::hideEvent(event);
}

void ShortcutField::refreshLabel()
{
    if (capturing_) {
        button_->setText(QStringLiteral("Press a key…"));
        button_->setVariant(PalomirGhostButtonStyle {true, Palette::accent()});
        return;
    }
    button_->setText(QStringLiteral("Ctrl+") + key_.toUpper());
    button_->setVariant(PalomirGhostButtonStyle {true, Palette::text()});
}

} // namespace palomir
