/*
 * Lays out a row of key caps and captions and keeps the caps lit to match the driver. The
 * constructor installs the row layout first, because the helpers that add caps and captions reach
 * it through `layout()`. Each cap is also filed under its key, and every change notice sets all
 * the caps from the driver's held keys.
 */
#include "UI/Control/KeyboardHintStrip.h"

#include "UI/About/AboutText.h"
#include "UI/Control/KeyCap.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace palomir {

KeyboardHintStrip::KeyboardHintStrip(KeyboardDriver& driver, QWidget* parent) : QWidget(parent), driver_(driver)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHorizontalInset, kVerticalInset, kHorizontalInset, kVerticalInset);
    row->setSpacing(kSpacing);
    // The program's own text: the one place its emphasis needs markup.
    auto* lead = AboutText::label("<b>In a hurry?</b> Drive the camera from the keyboard.", Font::body(), Palette::text());
    lead->setTextFormat(Qt::RichText);
    row->addWidget(lead, 0, Qt::AlignVCenter);
    addCap(KeyboardDriver::Key::w, "W");
    addCap(KeyboardDriver::Key::a, "A");
    addCap(KeyboardDriver::Key::s, "S");
    addCap(KeyboardDriver::Key::d, "D");
    addCaption("pan & tilt");
    addCap(KeyboardDriver::Key::shift, QString::fromUtf8("\u21E7"));
    addCaption("zoom in");
    addCap(KeyboardDriver::Key::space, "Space");
    addCaption("zoom out");
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&driver_, &KeyboardDriver::changed, this, &KeyboardHintStrip::showHeld);
    // Shows keys already held when the strip is made, which would otherwise wait for the next
    // change notice.
    showHeld();
}

void KeyboardHintStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Shapes::roundedRect(QRectF(rect()), kRadius);
    painter.setClipPath(shape);
    painter.fillPath(shape, Palette::accentDim());
    painter.setPen(QPen(Palette::accent(), 1));
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(rect(), 1), kRadius));
}

void KeyboardHintStrip::addCap(KeyboardDriver::Key key, const QString& label)
{
    auto* cap = new KeyCap(label, this);
    // The map only points at the cap, which has the strip as its parent; `cap()` throws for a key
    // never added here.
    caps_[key] = cap;
    layout()->addWidget(cap);
    // The cast relies on the constructor having installed a QHBoxLayout.
    static_cast<QHBoxLayout*>(layout())->setAlignment(cap, Qt::AlignVCenter);
}

void KeyboardHintStrip::addCaption(const QString& text)
{
    auto* label = AboutText::label(text, Font::caption(), Palette::muted());
    static_cast<QHBoxLayout*>(layout())->addWidget(label, 0, Qt::AlignVCenter);
}

void KeyboardHintStrip::showHeld()
{
    const auto& held = driver_.held();
    // Visits the whole map, so keys let go since the last notice go dark too.
    for (auto& [key, cap] : caps_)
        cap->setHeld(held.count(key) != 0);
}

} // namespace palomir
