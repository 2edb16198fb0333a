/*
 * Deleters that let std::unique_ptr free libavcodec contexts, packets and frames; the free
 * functions take a pointer's address and null it, which here touches just the deleter's own copy.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>

namespace palomir::test {

// Owners of the libavcodec objects the tests decode with.
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

using CodecContextHandle = std::unique_ptr<AVCodecContext, CodecContextFree>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFree>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFree>;

} // namespace palomir::test
