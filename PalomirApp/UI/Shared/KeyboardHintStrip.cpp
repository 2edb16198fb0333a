#include "UI/Shared/KeyboardHintStrip.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Shapes.h"
#include "UI/Shared/KeyCap.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace palomir {

KeyboardHintStrip::KeyboardHintStrip(KeyboardDriver& driver, QWidget* parent) : QWidget(parent), driver_(driver)
{
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(kHorizontalInset, kVerticalInset, kHorizontalInset, kVerticalInset);
    grid_->setSpacing(kSpacing);
    // The program's own text: the one place its emphasis needs markup.
    lead_ = PlainLabel::make("<b>In a hurry?</b> Drive the camera from the keyboard.", Font::body(), Palette::text());
    lead_->setTextFormat(Qt::RichText);
    lead_->setParent(this);
    keys_ = new QHBoxLayout;
    keys_->setContentsMargins(0, 0, 0, 0);
    keys_->setSpacing(kSpacing);
    addCap(KeyboardDriver::Key::w, "W");
    addCap(KeyboardDriver::Key::a, "A");
    addCap(KeyboardDriver::Key::s, "S");
    addCap(KeyboardDriver::Key::d, "D");
    addCaption("pan & tilt");
    addCap(KeyboardDriver::Key::shift, QString::fromUtf8("\u21E7"));
    addCaption("zoom in");
    addCap(KeyboardDriver::Key::space, "Space");
    addCaption("zoom out");
    keys_->addStretch(1);
    placeRows(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&driver_, &KeyboardDriver::changed, this, &KeyboardHintStrip::showHeld);
    showHeld();
}

// At its narrowest the strip holds the question above the keys, so its width follows what the
// page's stage column gives it rather than forcing the page wider.
QSize KeyboardHintStrip::minimumSizeHint() const
{
    const int widest = std::max(lead_->minimumSizeHint().width(), keys_->minimumSize().width());
    return {widest + 2 * kHorizontalInset, QWidget::minimumSizeHint().height()};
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

void KeyboardHintStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRows(event->size().width() >= oneRowWidth());
}

// The width the question and the keys need on one line. Under it the question goes above the keys
// rather than being cut off at the strip's edge.
int KeyboardHintStrip::oneRowWidth() const
{
    return lead_->minimumSizeHint().width() + kSpacing + keys_->minimumSize().width() + 2 * kHorizontalInset;
}

void KeyboardHintStrip::placeRows(bool oneRow)
{
    if (oneRow == oneRow_ && grid_->count() > 0)
        return;
    oneRow_ = oneRow;
    grid_->removeWidget(lead_);
    grid_->removeItem(keys_);
    grid_->addWidget(lead_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid_->addLayout(keys_, oneRow ? 0 : 1, oneRow ? 1 : 0);
    grid_->setColumnStretch(0, oneRow ? 0 : 1);
    grid_->setColumnStretch(1, oneRow ? 1 : 0);
}

void KeyboardHintStrip::addCap(KeyboardDriver::Key key, const QString& label)
{
    auto* cap = new KeyCap(label, this);
    caps_[key] = cap;
    keys_->addWidget(cap, 0, Qt::AlignVCenter);
}

void KeyboardHintStrip::addCaption(const QString& text)
{
    auto* label = PlainLabel::make(text, Font::caption(), Palette::muted());
    label->setParent(this);
    keys_->addWidget(label, 0, Qt::AlignVCenter);
}

void KeyboardHintStrip::showHeld()
{
    const auto& held = driver_.held();
    for (auto& [key, cap] : caps_)
        cap->setHeld(held.count(key) != 0);
}

} // namespace palomir
