#pragma once

#include "Engines/Capture/RecordingPreflight.h"

#include <QWidget>

namespace palomir {

// One readiness finding on one line: the octagon for a blocking finding, else the triangle; the
// title in semibold and the advice in muted, in the caption type; the symbol and title in the
// severity's colour. Title and advice wrap in their own columns, so the line grows as tall as its
// text needs. Assistive technologies read it as one element joining title and advice.
class IncidentLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 7;

    explicit IncidentLine(RecordingPreflight::Finding finding, QWidget* parent = nullptr);

    void setFinding(RecordingPreflight::Finding finding);
    const RecordingPreflight::Finding& finding() const { return finding_; }

    static QColor severityColor(RecordingPreflight::Severity severity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Columns {
        QRectF symbol;
        QRectF title;
        QRectF advice;
    };
    Columns columns(int width) const;
    QFont titleFont() const;

    RecordingPreflight::Finding finding_;
};

} // namespace palomir
