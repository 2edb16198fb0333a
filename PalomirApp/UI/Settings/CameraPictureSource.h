#pragma once

#include "Camera/Camera.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;

namespace palomir {

class AddressField;
class AppState;
class NDISources;

// The camera editor's picture-source fields, editing the tile's draft: "Picture" (built-in, an
// input channel, RTSP, NDI or none), then "NDI source" while the picture is NDI or "RTSP URL" while
// it is RTSP. Choosing an NDI source gives a camera without a real address yet the source's host;
// choosing RTSP without an address fills in the protocol's usual one, else the first known one a
// probe finds playing (an answer lands only while the section exists, the picture is still RTSP and
// the address still empty). Choosing a picture tells the camera list's upkeep whether the operator
// chose RTSP, so that a failing RTSP picture is not switched back to the built-in one. Every change
// of the draft is reported through `changed`; a typed RTSP address once it is finished.
class CameraPictureSource : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    // The address a newly added camera starts with: no real address yet.
    static constexpr const char* kPlaceholderHost = "192.168.0.10";

    // `draft` must outlive the section; `state` too.
    CameraPictureSource(AppState& state, Camera& draft, std::function<void()> changed, QWidget* parent = nullptr);

    void setChannelCount(int channelCount);
    // The draft changed from outside: shows it.
    void refresh();

    QComboBox* picture() const { return picture_; }
    QComboBox* ndiPicker() const { return ndiPicker_; }
    AddressField* rtspField() const { return rtspField_; }
    QWidget* ndiRow() const { return ndiRow_; }
    QWidget* rtspRow() const { return rtspRow_; }
    const std::vector<CameraVideo>& pictureEntries() const { return entries_; }

    // Whether a host is no real address yet (empty, the placeholder, or with a space in it).
    static bool hostIsUnset(const std::string& host);
    static QString ndiHelp(bool runtime, std::size_t names, int refreshes);

private:
    void rebuildPictureEntries();
    void refreshNDI();
    void choosePicture(int index);
    void chooseNDI(int index);
    void typeRTSP(const QString& text);
    // Whether the draft now has an address (the probe is started when it has none yet).
    void fillRTSP();
    void probeAnswered(const std::optional<std::string>& address);

    AppState& state_;
    NDISources& ndi_;
    Camera& draft_;
    std::function<void()> changed_;
    int channelCount_ = 1;
    std::vector<CameraVideo> entries_;
    std::vector<std::string> ndiNames_;
    QComboBox* picture_;
    QComboBox* ndiPicker_;
    AddressField* rtspField_;
    QWidget* ndiRow_;
    QWidget* rtspRow_;
};

} // namespace palomir
