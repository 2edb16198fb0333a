#pragma once

#include "Camera/DiscoveredCamera.h"

#include <QWidget>

class QLabel;

namespace palomir {

class PalomirButton;

// One camera the discovery found: a dot (accent when the camera confirmed itself), its name over
// "host:port · source", and "Added" when a camera with that host is configured, else "Add". Every
// text came from the network, so all of it shows as plain text. Main thread only.
class DiscoveryCandidateRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHorizontalInset = 12;
    static constexpr int kVerticalInset = 9;
    static constexpr int kDotSize = 6;
    static constexpr int kLineSpacing = 2;
    static constexpr int kItemSpacing = 10;

    DiscoveryCandidateRow(const DiscoveredCamera& candidate, bool added, QWidget* parent = nullptr);

    void setCandidate(const DiscoveredCamera& candidate, bool added);

    const DiscoveredCamera& candidate() const { return candidate_; }
    bool isAdded() const { return added_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* detailLabel() const { return detail_; }
    QLabel* addedLabel() const { return addedLabel_; }
    PalomirButton* addButton() const { return add_; }

    static QString detail(const DiscoveredCamera& candidate);

signals:
    void addClicked(const DiscoveredCamera& candidate);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiscoveredCamera candidate_;
    bool added_;
    QWidget* dotSlot_;
    QLabel* name_;
    QLabel* detail_;
    QLabel* addedLabel_;
    PalomirButton* add_;
};

} // namespace palomir
