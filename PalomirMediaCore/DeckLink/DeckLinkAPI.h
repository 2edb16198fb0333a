/*
 * Describes a capture card entirely through abstract classes, so a caller holds interface pointers
 * and the code behind them lives in a separately loaded library. An iterator hands out devices; no
 * method here returns an input, attributes, configuration or status object, so those are reached
 * through QueryInterface with the matching kIID constant. An input then pushes frames and audio
 * packets into an IDeckLinkInputCallback, while discovery reports devices coming and going.
 * Constants and the order of virtual methods are a binary contract: both sides must be built from
 * the same declarations.
 */
#pragma once

// The capture-card interface the media core talks to, in our own declarations: COM-style objects
// with reference counting, 32-bit result codes and four-character identifiers. A backend shared
// object (the simulator, or a future binding to a vendor driver) implements these interfaces and
// exports the C entry points named in DeckLinkLibrary. Every interface obtained is released once.

#include <cstdint>
#include <cstring>

namespace palomir {

using DeckLinkResult = std::int32_t;

inline constexpr DeckLinkResult kDeckLinkOK = 0;
inline constexpr DeckLinkResult kDeckLinkFalse = 1; // "no more" answers of iterators
// Failures have the top bit set and so are negative as int32: 0x80000008 becomes -2147483640.
// kDeckLinkFalse is positive, so a test for "not negative" takes it for success; compare with
// kDeckLinkOK where an object is expected.
inline constexpr DeckLinkResult kDeckLinkNotImplemented = static_cast<std::int32_t>(0x80000001u);
inline constexpr DeckLinkResult kDeckLinkOutOfMemory = static_cast<std::int32_t>(0x80000002u);
inline constexpr DeckLinkResult kDeckLinkInvalidArgument = static_cast<std::int32_t>(0x80000003u);
inline constexpr DeckLinkResult kDeckLinkNoInterface = static_cast<std::int32_t>(0x80000004u);
inline constexpr DeckLinkResult kDeckLinkHandle = static_cast<std::int32_t>(0x80000006u);
inline constexpr DeckLinkResult kDeckLinkFail = static_cast<std::int32_t>(0x80000008u);
inline constexpr DeckLinkResult kDeckLinkAccessDenied = static_cast<std::int32_t>(0x80000009u);

// 'Hp29' is the 32-bit value of H, p, 2, 9, most significant first.
constexpr std::uint32_t fourCC(const char (&code)[5])
{
    // The array length of 5 counts the terminator, so a literal of any other length does not
    // compile. Each char passes through uint8_t first, because a signed char above 0x7F would
    // sign-extend over the higher bytes. "Hp29" gives 0x48703239.
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// Display modes the backend may offer.
inline constexpr std::uint32_t kModeHD1080p25 = fourCC("Hp25");
inline constexpr std::uint32_t kModeHD1080p2997 = fourCC("Hp29");
inline constexpr std::uint32_t kModeHD1080i50 = fourCC("Hi50");
inline constexpr std::uint32_t kModeHD1080i5994 = fourCC("Hi59");
inline constexpr std::uint32_t kModeHD720p50 = fourCC("hp50");
inline constexpr std::uint32_t kModeHD720p5994 = fourCC("hp59");
// The trailing space is the fourth character; without it the literal would not fit fourCC.
inline constexpr std::uint32_t kModePAL = fourCC("pal ");

// 8-bit 4:2:2, two pixels in four bytes: a row of 1920 pixels needs at least 3840 bytes.
inline constexpr std::uint32_t kFormat8BitYUV = fourCC("2vuy");

inline constexpr std::uint32_t kFieldLowerFirst = fourCC("lowr");
inline constexpr std::uint32_t kFieldUpperFirst = fourCC("uppr");
inline constexpr std::uint32_t kFieldProgressive = fourCC("prog");

// Separate bits, so both fit in the one flags argument of EnableVideoInput: 1 | 4 = 5.
inline constexpr std::uint32_t kVideoInputEnableFormatDetection = 1;
inline constexpr std::uint32_t kVideoInputSynchronizeToCaptureGroup = 4;

inline constexpr std::uint32_t kAudioSampleRate48kHz = 48000;
inline constexpr std::uint32_t kAudioSampleType32bitInteger = 32;

inline constexpr std::uint32_t kFrameHasNoInputSource = 0x80000000u;
inline constexpr std::uint32_t kTimecodeRP188Any = fourCC("rp18");
inline constexpr std::uint32_t kBufferAccessRead = 1;

// Attribute, configuration, status and information identifiers.
inline constexpr std::uint32_t kAttributeSupportsCaptureGroup = fourCC("stcg");
inline constexpr std::uint32_t kAttributeTopologicalID = fourCC("toid");
inline constexpr std::uint32_t kAttributeSubDeviceIndex = fourCC("subi");
inline constexpr std::uint32_t kConfigCaptureGroup = fourCC("cpgr");
inline constexpr std::uint32_t kStatusReferenceSignalLocked = fourCC("refl");
inline constexpr std::uint32_t kAPIInformationVersion = fourCC("vers");

// Interface identifiers: 16 bytes, compared by value.
struct DeckLinkIID {
    std::uint8_t bytes[16];
    // Compares all 16 bytes because the identifiers built by the macro below differ only in the
    // last one.
    bool operator==(const DeckLinkIID& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
};

inline constexpr DeckLinkIID kIIDUnknown{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Our own identifiers: "PLMR" followed by a per-interface number.
#define PALOMIR_DECKLINK_IID(n) \
    DeckLinkIID { {0x50, 0x4C, 0x4D, 0x52, 0x44, 0x4B, 0x4C, 0x00, 0, 0, 0, 0, 0, 0, 0, (n)} }
// Each number must stay unique and unchanged: a backend compiled with another value would no
// longer recognise the interface asked for.
inline constexpr DeckLinkIID kIIDInput = PALOMIR_DECKLINK_IID(1);
inline constexpr DeckLinkIID kIIDProfileAttributes = PALOMIR_DECKLINK_IID(2);
inline constexpr DeckLinkIID kIIDConfiguration = PALOMIR_DECKLINK_IID(3);
inline constexpr DeckLinkIID kIIDStatus = PALOMIR_DECKLINK_IID(4);
inline constexpr DeckLinkIID kIIDVideoBuffer = PALOMIR_DECKLINK_IID(5);
inline constexpr DeckLinkIID kIIDInputCallback = PALOMIR_DECKLINK_IID(6);
inline constexpr DeckLinkIID kIIDDeviceNotificationCallback = PALOMIR_DECKLINK_IID(7);
#undef PALOMIR_DECKLINK_IID

// Texts cross the interface as malloc'd UTF-8 handed over with ownership; the receiver frees them.
using DeckLinkString = const char*;

// New virtual methods must not be inserted among existing ones, here or in a derived interface:
// that shifts the table slots a separately built backend relies on.
class IDeckLinkUnknown {
public:
    // The void** drops the type, so the implementer must store a pointer to exactly the interface
    // that iid names; the caller casts it back unchecked.
    virtual DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    // Protected, so deleting through an interface pointer does not compile and lifetime goes
    // through Release.
    virtual ~IDeckLinkUnknown() = default;
};

class IDeckLink : public IDeckLinkUnknown {
public:
    // The text came from malloc, so it goes back through free, which needs the const cast away.
    virtual DeckLinkResult GetModelName(DeckLinkString* name) = 0;
    virtual DeckLinkResult GetDisplayName(DeckLinkString* name) = 0;
};

class IDeckLinkIterator : public IDeckLinkUnknown {
public:
    // kDeckLinkOK and a device (+1) while devices remain; kDeckLinkFalse afterwards.
    virtual DeckLinkResult Next(IDeckLink** device) = 0;
};

class IDeckLinkProfileAttributes : public IDeckLinkUnknown {
public:
    // The result tells whether the query worked and *value holds the answer, so "not supported"
    // and "could not ask" stay apart.
    virtual DeckLinkResult GetFlag(std::uint32_t id, bool* value) = 0;
    virtual DeckLinkResult GetInt(std::uint32_t id, std::int64_t* value) = 0;
};

class IDeckLinkConfiguration : public IDeckLinkUnknown {
public:
    virtual DeckLinkResult SetInt(std::uint32_t id, std::int64_t value) = 0;
};

class IDeckLinkStatus : public IDeckLinkUnknown {
public:
    virtual DeckLinkResult GetFlag(std::uint32_t id, bool* value) = 0;
};

class IDeckLinkDisplayMode : public IDeckLinkUnknown {
public:
    virtual std::uint32_t GetDisplayMode() = 0;
    virtual std::int64_t GetWidth() = 0;
    virtual std::int64_t GetHeight() = 0;
    // The rate is timeScale / frameDuration: 30000 / 1001 is about 29.97 frames a second, which no
    // whole number could hold.
    virtual DeckLinkResult GetFrameRate(std::int64_t* frameDuration, std::int64_t* timeScale) = 0;
    virtual std::uint32_t GetFieldDominance() = 0;
};

class IDeckLinkTimecode : public IDeckLinkUnknown {
public:
    virtual DeckLinkResult GetComponents(std::uint8_t* hours, std::uint8_t* minutes, std::uint8_t* seconds,
                                         std::uint8_t* frames) = 0;
};

// A frame's pixels, reached through the frame's QueryInterface(kIIDVideoBuffer).
class IDeckLinkVideoBuffer : public IDeckLinkUnknown {
public:
    // Pair each successful StartAccess with an EndAccess, and use the pointer from GetBytes only
    // between the two.
    virtual DeckLinkResult StartAccess(std::uint32_t flags) = 0;
    virtual DeckLinkResult EndAccess(std::uint32_t flags) = 0;
    virtual DeckLinkResult GetBytes(void** bytes) = 0;
};

class IDeckLinkVideoInputFrame : public IDeckLinkUnknown {
public:
    virtual std::uint32_t GetFlags() = 0;
    virtual std::int64_t GetWidth() = 0;
    virtual std::int64_t GetHeight() = 0;
    // The distance between row starts, which can exceed the bytes of the pixels; a copy must step
    // by this, not by the width.
    virtual std::int64_t GetRowBytes() = 0;
    virtual DeckLinkResult GetTimecode(std::uint32_t format, IDeckLinkTimecode** timecode) = 0;
    // Both answers are in units of 1/timeScale second: asked with 1,000,000, a 25 fps frame lasts
    // 40000.
    virtual DeckLinkResult GetHardwareReferenceTimestamp(std::int64_t timeScale, std::int64_t* frameTime,
                                                         std::int64_t* frameDuration) = 0;
};

class IDeckLinkAudioInputPacket : public IDeckLinkUnknown {
public:
    virtual DeckLinkResult GetBytes(void** bytes) = 0;
    // Counts one sample per channel as one, so the byte size is count × channels × 4 for 32-bit
    // samples: 1920 × 2 × 4 = 15360.
    virtual std::int64_t GetSampleFrameCount() = 0;
};

class IDeckLinkInputCallback : public IDeckLinkUnknown {
public:
    virtual DeckLinkResult VideoInputFormatChanged(std::uint32_t events, IDeckLinkDisplayMode* mode,
                                                   std::uint32_t signalFlags) = 0;
    // The arguments are lent for the call; a receiver that keeps one longer needs its own AddRef.
    virtual DeckLinkResult VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame,
                                                  IDeckLinkAudioInputPacket* audio) = 0;
};

class IDeckLinkInput : public IDeckLinkUnknown {
public:
    // Set the callback and enable the inputs before StartStreams; stop the streams before
    // disabling them.
    virtual DeckLinkResult SetCallback(IDeckLinkInputCallback* callback) = 0;
    virtual DeckLinkResult GetDisplayMode(std::uint32_t mode, IDeckLinkDisplayMode** out) = 0;
    virtual DeckLinkResult EnableVideoInput(std::uint32_t mode, std::uint32_t pixelFormat, std::uint32_t flags) = 0;
    virtual DeckLinkResult DisableVideoInput() = 0;
    virtual DeckLinkResult EnableAudioInput(std::uint32_t sampleRate, std::uint32_t sampleType,
                                            std::uint32_t channels) = 0;
    virtual DeckLinkResult DisableAudioInput() = 0;
    virtual DeckLinkResult StartStreams() = 0;
    virtual DeckLinkResult StopStreams() = 0;
    virtual DeckLinkResult FlushStreams() = 0;
};

class IDeckLinkAPIInformation : public IDeckLinkUnknown {
public:
    virtual DeckLinkResult GetString(std::uint32_t id, DeckLinkString* value) = 0;
};

class IDeckLinkDeviceNotificationCallback : public IDeckLinkUnknown {
public:
    virtual DeckLinkResult DeckLinkDeviceArrived(IDeckLink* device) = 0;
    virtual DeckLinkResult DeckLinkDeviceRemoved(IDeckLink* device) = 0;
};

class IDeckLinkDiscovery : public IDeckLinkUnknown {
public:
    virtual DeckLinkResult InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback) = 0;
    // Call before the installed callback is destroyed, or a later notification reaches a dead
    // object.
    virtual DeckLinkResult UninstallDeviceNotifications() = 0;
};

} // namespace palomir

// The backend's exported entry points (C linkage, resolved with dlsym).
extern "C" {
// Declared with C linkage to match the exports. dlsym returns an untyped address, so a signature
// that differs from the backend's goes unnoticed until the call.
typedef palomir::IDeckLinkIterator* (*PalomirCreateDeckLinkIterator)();
typedef palomir::IDeckLinkAPIInformation* (*PalomirCreateDeckLinkAPIInformation)();
typedef palomir::IDeckLinkDiscovery* (*PalomirCreateDeckLinkDiscovery)();
}
