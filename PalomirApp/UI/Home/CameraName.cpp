/*
 * Draws a camera's name as elided text and swaps in a child line edit while it is being edited.
 * editing_ decides which of the two shows: beginEditing sets it and opens the field, commit clears
 * it and hides the field. A new name leaves through renamed() while camera_ keeps the old one, so
 * the drawn text changes only when setCamera brings the renamed camera back.
 */
#include "UI/Home/CameraName.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace palomir {

CameraName::CameraName(const Camera& camera, QWidget* parent)
    : QWidget(parent)
    , camera_(camera)
    , field_(new QLineEdit(this))
{
    setFont(Font::inter(kFontSize, Font::semibold));
    setToolTip(QStringLiteral("Click to rename"));
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    field_->setFrame(false);
    field_->setFont(font());
    field_->setTextMargins(0, 0, 0, 0);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }")
                              .arg(Palette::text().name()));
    field_->hide();
    connect(field_, &QLineEdit::editingFinished, this, &CameraName::commit);
    AccessibleText::setRole(*this, QAccessible::StaticText);
    AccessibleText::setName(*this, QString::fromStdString(camera_.name));
}

void CameraName::setCamera(const Camera& camera)
{
    camera_ = camera;
    // Painted: the name reaches a screen reader whole, however it is cut.
    AccessibleText::setName(*this, QString::fromStdString(camera_.name));
    updateGeometry();
    update();
}

QString CameraName::shownText() const
{
    return QFontMetricsF(font()).elidedText(QString::fromStdString(camera_.name), Qt::ElideRight, width());
}

QSize CameraName::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The spare pixel on top of the rounded-up advance keeps elidedText from cutting a name that
    // has its full width: an advance of 80.3 asks for 82.
    return QSize(int(std::ceil(metrics.horizontalAdvance(QString::fromStdString(camera_.name)))) + 1,
                 int(std::ceil(metrics.height())));
}

QSize CameraName::minimumSizeHint() const
{
    // No width is required, so a layout may squeeze a long name, which is then elided.
    return QSize(0, sizeHint().height());
}

void CameraName::resizeEvent(QResizeEvent*)
{
    field_->setGeometry(rect());
}

void CameraName::paintEvent(QPaintEvent*)
{
    if (editing_)
        return;
    QPainter painter(this);
    painter.setPen(Palette::text());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void CameraName::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so the press neither opens the camera nor starts a drag of the tile.
    event->accept();
}

void CameraName::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && !editing_)
        beginEditing();
}

void CameraName::keyPressEvent(QKeyEvent* event)
{
    // The field passes Return on once it has finished: it ends here rather than opening the tile.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CameraName::beginEditing()
{
    // Set before the repaint, as the field's background is transparent and the painted name would
    // show through it.
    editing_ = true;
    field_->setText(QString::fromStdString(camera_.name));
    field_->show();
    field_->setFocus(Qt::MouseFocusReason);
    update();
}

void CameraName::commit()
{
    if (!editing_)
        return;
    // Cleared before hide(), which takes the focus from the field and can make it emit
    // editingFinished again; that second call then returns at the check above.
    editing_ = false;
    field_->hide();
    update();
    const QString name = field_->text().trimmed();
    if (name.isEmpty() || name.toStdString() == camera_.name)
        return;
    // Copied from the current camera_, so a setCamera that came during editing is not undone by
    // the rename.
    Camera renamed = camera_;
    renamed.name = name.toStdString();
    emit this->renamed(renamed);
}

} // namespace palomir
