#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <vector>

namespace palomir {

// Repaints the previews that have a new picture all together, at most once per display refresh:
// every source delivers at its own pace, and a paint pass per picture repaints what lies behind
// and above each tile again and again, where one pass for all of them paints it once. One timer
// serves every view but the pulled ones (PreviewView::setPulled). Main thread only.
class PreviewRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval {16};

    // `view` repaints at the next refresh; asking again before then changes nothing.
    static void request(QWidget* view);

private:
    explicit PreviewRefresh(QObject* parent);
    static PreviewRefresh& instance();
    void refresh();

    QTimer timer_;
    std::vector<QPointer<QWidget>> waiting_;
};

} // namespace palomir
