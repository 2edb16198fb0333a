#pragma once

#include <QWidget>

namespace palomir {

class AppState;
class MultiviewFooterItem;

// The strip below the Multiview's grid: what is on air and what is next by name, then whether ISO
// recording runs and what the programme's outputs send. When short of width, the legends keep
// theirs first and the indicators get what is left.
class MultiviewFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHorizontalInset = 12;
    static constexpr int kVerticalInset = 8;
    static constexpr int kSpacing = 14;
    // The flexible space between the legends and the indicators never closes below this.
    static constexpr int kMinimumGap = 8;

    explicit MultiviewFooter(AppState& state, QWidget* parent = nullptr);

    // Re-reads the sources, the recording and the outputs.
    void refresh();

    const MultiviewFooterItem& onAirLegend() const { return *onAir_; }
    const MultiviewFooterItem& nextLegend() const { return *next_; }
    // Hidden when there is nothing to say.
    const MultiviewFooterItem& recordingIndicator() const { return *recording_; }
    const MultiviewFooterItem& streamIndicator() const { return *stream_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    AppState& state_;
    MultiviewFooterItem* onAir_;
    MultiviewFooterItem* next_;
    MultiviewFooterItem* recording_;
    MultiviewFooterItem* stream_;
};

} // namespace palomir
