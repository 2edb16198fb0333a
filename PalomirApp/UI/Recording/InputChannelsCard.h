#pragma once

#include "Core/ChannelLabels.h"
#include "UI/Design/PalomirCard.h"

#include <QString>

#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace palomir {

class AppState;
class ChannelRow;
class DesktopVideoNotice;
class PalomirButton;

// The "Input Channels" card: which source feeds each capture channel. With nothing to capture it
// explains why (the input advice) instead of showing rows. "Rescan" asks the capture watchers to
// look again. Rows and "Rescan" are disabled while anything records.
class InputChannelsCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 16;
    static constexpr qreal kRadius = 14;
    static constexpr int kSpacing = 12;
    static constexpr int kAdviceSpacing = 6;

    explicit InputChannelsCard(AppState& state, QWidget* parent = nullptr);

    void refresh();

    PalomirButton* rescanButton() const { return rescan_; }
    const std::vector<ChannelRow*>& rows() const { return rows_; }
    std::vector<QString> adviceLines() const;
    std::vector<QString> warnings() const;
    DesktopVideoNotice* notice() const { return notice_; }

private:
    void rescan();
    void refreshAdvice(bool shown);
    void refreshRows(int count, bool recording, const std::vector<ChannelLabels::AvailableSource>& offered);
    void refreshWarnings(const std::vector<std::string>& texts);
    void placeNotice(bool inAdvice);
    static void setLines(QVBoxLayout* layout, QWidget* parent, std::vector<QLabel*>& labels,
                         const std::vector<std::string>& texts, const QColor& color);

    AppState& state_;
    PalomirButton* rescan_;
    QWidget* advice_;
    QVBoxLayout* adviceLayout_;
    std::vector<QLabel*> adviceLines_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    std::vector<ChannelRow*> rows_;
    QWidget* warningsBox_;
    QVBoxLayout* warningsLayout_;
    std::vector<QLabel*> warnings_;
    DesktopVideoNotice* notice_;
};

} // namespace palomir
