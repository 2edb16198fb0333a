#pragma once

#include "Camera/Camera.h"

#include <QWidget>

class QLineEdit;

namespace palomir {

// A camera tile's name, renamed in place: one line of plain text ("Click to rename") until a click
// opens a frameless field holding the name, with the focus. Return or the focus leaving commits:
// the text trimmed of blanks and line breaks, a blank or unchanged name ignored, else renamed()
// with the camera under its new name. A click on the name never reaches the tile. Main thread only.
class CameraName : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kFontSize = 14;

    explicit CameraName(const Camera& camera, QWidget* parent = nullptr);

    void setCamera(const Camera& camera);
    bool isEditing() const { return editing_; }
    QLineEdit* field() const { return field_; }
    // The name as drawn on its one line (elided to the width).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void renamed(const Camera& camera);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void beginEditing();
    void commit();

    Camera camera_;
    bool editing_ = false;
    QLineEdit* field_;
};

} // namespace palomir
