#pragma once

#include "TestSupport/Ffprobe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace palomir::test {

// What an RTMP server recorded of a live run: H.264 and AAC lasting about `seconds`.
inline void expectLiveRecording(const std::filesystem::path& file, double seconds)
{
    SCOPED_TRACE(file.string());
    const auto report = Ffprobe::read(file);
    const auto video = Ffprobe::stream(report, "video");
    const auto audio = Ffprobe::stream(report, "audio");
    ASSERT_TRUE(video.is_object() && audio.is_object()) << report.dump();
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    const double duration = std::stod(report["format"].value("duration", "0"));
    EXPECT_NEAR(duration, seconds, 1.5);
}

} // namespace palomir::test
