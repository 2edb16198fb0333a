#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace palomir {

class AppState;

// "Audio source per channel": for each channel with a source, a picker of "None" and the audio
// inputs by name. A pick stores the channel's device by name ("None" removes its entry); a stored
// name no input has shows no selection and is never written back. The note says the device keeps
// its own clock.
class ChannelAudioSources : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 5;
    static constexpr int kHeadingSpace = 4;
    static constexpr int kRowSpacing = 8;
    static constexpr int kChannelWidth = 42;

    struct Row {
        int channel;
        QWidget* box;
        QComboBox* picker;
    };

    explicit ChannelAudioSources(AppState& state, QWidget* parent = nullptr);

    // Re-reads the channels, the device names and each channel's choice; writes nothing.
    void refresh();

    const std::vector<Row>& rows() const { return rows_; }
    QLabel* note() const { return note_; }

private:
    void refreshRows(const std::vector<int>& channels);
    void refreshEntries(const Row& row);
    void pick(int channel, QComboBox* picker, int index);

    AppState& state_;
    QVBoxLayout* rowsLayout_;
    QLabel* note_;
    std::vector<Row> rows_;
    std::vector<std::string> names_;
};

} // namespace palomir
