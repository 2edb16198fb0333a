#pragma once

#include "UI/Design/Symbol.h"
#include "UI/Shared/Page.h"

#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace palomir {

class AppState;
class EmptyStateView;
class ChannelWiringRow;
class PalomirButton;
class PalomirCard;
class SourceGrid;
class StatusPill;
class ThumbnailScanSheet;
struct VideohubState;

// The Routing tab: which router output feeds each active capture channel and which input is on
// it, the router's inputs as tiles to repatch an armed output with, and the thumbnail scan sheet.
// The armed output is the page's own and changes only through the arm buttons; a tile click asks
// the router for the route and the page shows it once the router reports it. Main thread only.
class RoutingView : public Page {
    Q_OBJECT
public:
    static constexpr int kSpacing = 18;
    static constexpr int kSectionSpacing = 10;
    static constexpr int kHeaderSpacing = 12;
    static constexpr int kTitleSpacing = 3;
    static constexpr int kCardPadding = 6;
    static constexpr int kCardRadius = 14;
    static constexpr int kSourcesMaximumHeight = 420;

    explicit RoutingView(AppState& state, QWidget* parent = nullptr);
    ~RoutingView() override;

    void refresh();
    std::optional<int> armed() const { return armed_; }

    QLabel* subtitleLabel() const { return subtitle_; }
    // Present only while the router is connected.
    PalomirButton* populateButton() const { return populate_; }
    StatusPill* pill() const { return pill_; }
    // Shown while a channel is active.
    QWidget* wiringSection() const { return wiring_; }
    const std::map<int, ChannelWiringRow*>& rows() const { return rows_; }
    // The state area's message, none while the sources show.
    EmptyStateView* emptyState() const { return empty_; }
    QWidget* sourcesSection() const { return sources_; }
    QLabel* hintLabel() const { return hint_; }
    QScrollArea* sourcesScroll() const { return scroll_; }
    SourceGrid* grid() const { return grid_; }
    // The open scan sheet, if any.
    ThumbnailScanSheet* scanSheet() const;

    // name · "n in, m out" while connected (the friendly name, else the model), else the address.
    static QString subtitle(const VideohubState& router, const std::string& address);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Message {
        QString title;
        QString message;
        Symbol symbol;
        bool operator==(const Message&) const = default;
    };

    QWidget* buildHeader();
    QWidget* buildWiring();
    QWidget* buildSources();
    void refreshHeader(const VideohubState& router, const std::string& address);
    void refreshWiring(const VideohubState& router, const std::vector<int>& destinations);
    void refreshStateArea(const VideohubState& router, const std::string& address, const std::vector<int>& destinations);
    void refreshSources(const VideohubState& router, const std::string& address);
    std::optional<Message> message(const VideohubState& router, const std::string& address,
                                   const std::vector<int>& destinations) const;
    void arm(std::optional<int> output);
    void tap(int input);
    void openScan();
    void fitSources();

    AppState& state_;
    std::optional<int> armed_;
    QLabel* subtitle_ = nullptr;
    PalomirButton* populate_ = nullptr;
    StatusPill* pill_ = nullptr;
    QWidget* wiring_ = nullptr;
    PalomirCard* card_ = nullptr;
    std::map<int, ChannelWiringRow*> rows_;
    std::vector<int> rowOrder_;
    QVBoxLayout* stateArea_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    std::optional<Message> shownMessage_;
    QWidget* sources_ = nullptr;
    QLabel* hint_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SourceGrid* grid_ = nullptr;
    QPointer<ThumbnailScanSheet> sheet_;
};

} // namespace palomir
