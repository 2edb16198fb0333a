#pragma once

#include "Camera/Camera.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Support/UUID.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QObject;

namespace palomir {

class PixelBuffer;

// Small JPEG pictures of camera presets ("<camera UUID>-<preset>.jpg") and router inputs
// ("router-<host>-<input>.jpg"), kept as files and, decoded, in a process-wide cache that only the
// two forgets empty (pages ask for the same key on every redraw). File errors are silent: the
// cache still shows the picture for the rest of the process. A key is joined to the folder only
// when it is a plain, visible file name (no "/", not hidden, not "." or ".."); any other key reads,
// writes and removes nothing, since part of a router key is operator text. Main thread only.
class PresetThumbnails {
public:
    static constexpr int kPresetsPerCamera = 64;
    // A camera's picture larger than this is refused rather than held.
    static constexpr std::size_t kMaxCameraBytes = 8 * 1024 * 1024;

    using Bytes = std::vector<std::uint8_t>;
    using CaptureDone = std::function<void(std::optional<Bytes>)>;

    // $XDG_DATA_HOME/Palomir/PresetThumbnails, worked out afresh on every use.
    static std::filesystem::path directory();
    // The cached picture, else the file decoded and cached, else none (a miss is not remembered).
    static PixelBufferRef image(const std::string& key);
    // The picture fitted to 320×180 (enlarged when smaller) as a quality-70 JPEG; none writes nothing.
    static void store(const PixelBuffer* frame, const std::string& key);
    // JPEG bytes written unchanged when they decode.
    static void store(std::span<const std::uint8_t> jpeg, const std::string& key);
    // Presets 0…63 of the camera.
    static void forget(const UUID& camera);
    static void forget(const std::string& key);
    static std::string presetKey(const UUID& camera, int preset);

    // A JPEG still from the camera: the Sony still first, then "/cgi-bin/camera" at 640 wide. The
    // requests run on the blocking pool; `done` runs on the main thread while `context` lives,
    // with none for every failure.
    static void capture(const Camera& camera, QObject* context, CaptureDone done);
    // The blocking half of capture.
    static std::optional<Bytes> fetchStill(const Camera& camera);
};

} // namespace palomir
