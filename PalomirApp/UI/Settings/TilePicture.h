#pragma once

#include "Camera/Camera.h"
#include "UI/Design/Font.h"

#include <QWidget>

class QLabel;

namespace palomir {

class AppState;
class CameraFeedView;

// The camera editor's picture: the camera's thumbnail-tier feed in a 16:9 frame with corners of 9,
// and the camera's name (or "Unnamed") on a dark label 6 in from its bottom-left corner.
class TilePicture : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 9;
    static constexpr int kLabelInset = 6;
    static constexpr qreal kLabelRadius = 5;
    static constexpr int kLabelHorizontalPadding = 7;
    static constexpr int kLabelVerticalPadding = 4;
    static constexpr int kLabelFontSize = Font::kSmallestSize;
    static constexpr qreal kLabelOpacity = 0.55;

    TilePicture(AppState& state, const Camera& camera, QWidget* parent = nullptr);

    void setCamera(const Camera& camera);

    CameraFeedView* feed() const { return feed_; }
    QLabel* nameLabel() const { return name_; }

    static QString shownName(const std::string& name);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeName();

    CameraFeedView* feed_;
    QLabel* name_;
};

} // namespace palomir
