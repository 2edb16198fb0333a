/*
 * The media core's flat interface: plain C functions over opaque handles and plain records.
 *
 * Conventions of every function family below:
 * - Every function accepts a null handle (and null record pointers) and then returns 0, false,
 *   null or the fixed text stated, without side effects. Nothing is thrown across this interface.
 * - Handles are made by a `create` function and freed only by its `destroy` or `release` function.
 * - Returned `const char *` texts stay owned by the callee; callers copy them at once.
 * - A function whose name contains `copy_` returns a pixel buffer retained for the caller (+1), or
 *   null; the caller releases it with `palomirpb_release`.
 * - Records are allocated by the caller and filled by the callee; texts are NUL-terminated UTF-8.
 * - Booleans are one byte (0 or 1); codes are unsigned 32-bit.
 *
 * Families, in this order: shared codes, pixel buffers (`palomirpb_`), DeckLink devices and the
 * ISO recorder (`palomirmc_`), HTTP camera feeds (`palomircam_`), the NDI bridge (`palomirndi_`).
 */
#ifndef PALOMIR_MEDIA_CORE_H
#define PALOMIR_MEDIA_CORE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Shared codes ---------------------------------------------------------------------------- */

/* Recording codecs. Any other value is treated as PALOMIR_CODEC_PRORES_422. */
typedef uint32_t PalomirCodec;
enum {
    PALOMIR_CODEC_PRORES_422 = 0,
    PALOMIR_CODEC_PRORES_422_HQ = 1,
    PALOMIR_CODEC_PRORES_422_LT = 2,
    PALOMIR_CODEC_PRORES_4444 = 3,
    PALOMIR_CODEC_H264 = 4,
    PALOMIR_CODEC_HEVC = 5,
    PALOMIR_CODEC_PRORES_422_PROXY = 6,
    PALOMIR_CODEC_PRORES_4444_XQ = 7
};

/* ---- Pixel buffers (palomirpb_) -------------------------------------------------------------- */

/*
 * A reference-counted picture: one plane, rows 64-byte aligned. A buffer made by a pool goes back
 * to it when its last reference is released. Buffers may be retained and released on any thread;
 * their pixels belong to whoever filled them until they are handed on.
 */
typedef struct PalomirPixelBuffer PalomirPixelBuffer;
typedef struct PalomirPixelBufferPool PalomirPixelBufferPool;

/* Pixel formats, as four-character codes: 32-bit BGRA, and 8-bit 4:2:2 Cb Y'0 Cr Y'1 ('2vuy'). */
typedef uint32_t PalomirPixelFormat;
enum {
    PALOMIR_PIXEL_FORMAT_BGRA = 0x42475241u, /* 'BGRA' */
    PALOMIR_PIXEL_FORMAT_2VUY = 0x32767579u  /* '2vuy' */
};

/* A new buffer (+1), or null for a size of 0, a side above 16384 or an unknown format. */
PalomirPixelBuffer *palomirpb_create(uint32_t width, uint32_t height, PalomirPixelFormat format);
/* One more reference; returns the buffer. */
PalomirPixelBuffer *palomirpb_retain(PalomirPixelBuffer *buffer);
/* Drops one reference. */
void palomirpb_release(PalomirPixelBuffer *buffer);
uint32_t palomirpb_width(const PalomirPixelBuffer *buffer);
uint32_t palomirpb_height(const PalomirPixelBuffer *buffer);
PalomirPixelFormat palomirpb_pixel_format(const PalomirPixelBuffer *buffer);
size_t palomirpb_bytes_per_row(const PalomirPixelBuffer *buffer);
/* The first byte of the first row; rows follow each other bytes_per_row apart. */
uint8_t *palomirpb_base_address(PalomirPixelBuffer *buffer);

/*
 * A pool of same-sized buffers; it keeps at most `maxIdle` returned buffers for reuse (0 keeps
 * none). Null for the sizes and formats palomirpb_create refuses. Releasing the pool frees its idle
 * buffers; buffers still in use stay valid and are freed when their last reference goes.
 */
PalomirPixelBufferPool *palomirpb_pool_create(uint32_t width, uint32_t height,
                                              PalomirPixelFormat format, uint32_t maxIdle);
void palomirpb_pool_release(PalomirPixelBufferPool *pool);
/* An idle buffer of the pool, or a new one (+1). */
PalomirPixelBuffer *palomirpb_pool_copy_buffer(PalomirPixelBufferPool *pool);

/* ---- DeckLink devices and the ISO recorder (palomirmc_) ----------------------------------------- */

/* Channel health. */
typedef uint32_t PalomirChannelHealth;
enum {
    PALOMIR_HEALTH_UNDETERMINED = 0,
    PALOMIR_HEALTH_SIGNAL = 1,
    PALOMIR_HEALTH_NO_SIGNAL = 2,
    PALOMIR_HEALTH_IN_USE = 3,
    PALOMIR_HEALTH_DEVICE_ERROR = 4,
    PALOMIR_HEALTH_DROPPING = 5,
    PALOMIR_HEALTH_WRITER_FAILED = 6
};

/* One input to prepare. */
typedef struct PalomirChannelConfig {
    uint32_t deviceIndex;                    /* position in the device list */
    char outputPathWithoutExtension[1024];   /* the take's file without ".mov" */
    char channelName[128];                   /* the movie's title; may be empty */
    PalomirCodec codec;
    uint32_t videoBitRate;                   /* H.264/HEVC bits per second; 0 = automatic */
    uint32_t audioChannelCount;              /* 0 = video only */
} PalomirChannelConfig;

/* One capture device, filled by palomirmc_device_at (zeroed first). */
typedef struct PalomirDeviceInfo {
    uint32_t index;
    char displayName[128];
    char modelName[128];
    bool hasInput;
    bool supportsCaptureGroupSync;
    int64_t topologicalID;                   /* sub-devices of one card share it; 0 when not given */
    int64_t subDeviceIndex;
} PalomirDeviceInfo;

/* One channel's state, filled by palomirmc_channel_status (zeroed first). */
typedef struct PalomirChannelStatus {
    PalomirChannelHealth health;
    bool synchronized;                       /* armed into the capture group */
    uint32_t width;
    uint32_t height;
    double frameRate;                        /* 0 when not detected */
    bool interlaced;
    uint64_t framesReceived;
    uint64_t framesWritten;                  /* in the take being written, else in the take closed last */
    uint64_t framesDropped;                  /* of that take: its frames missing from its file */
    uint64_t framesDroppedByWriter;          /* of those: the writer's queue was full or it refused */
    uint64_t framesDroppedInGaps;            /* of those: the signal's time stamps skipped frames */
    uint64_t framesDroppedAtStop;            /* of those: not arrived when a stop stopped waiting */
    float audioPeak;                         /* since the previous read, 0 to 1; reading resets it */
    float audioLevels[16];
    uint32_t audioLevelCount;
    uint8_t timecode[4];                     /* hours, minutes, seconds, frames */
    bool timecodeValid;
    bool recording;
    uint32_t gangID;
    char detail[192];
} PalomirChannelStatus;

/* Capture devices; no handle. Texts are process-wide. */
uint32_t palomirmc_device_count(void);
bool palomirmc_device_at(uint32_t index, PalomirDeviceInfo *info);
/* The driver version, an empty text when never obtained. */
const char *palomirmc_driver_version(void);
bool palomirmc_driver_present(void);
/* A null callback stops watching. The callback runs on the driver's notification thread and only
 * signals that the device list changed. */
bool palomirmc_watch_devices(void (*callback)(void *context), void *context);

/* The ISO recorder: one capture group of prepared inputs, recorded one movie file per input. */
typedef struct PalomirRecorderHandle PalomirRecorderHandle;

typedef uint32_t PalomirRecorderState;
enum {
    PALOMIR_RECORDER_IDLE = 0,      /* no channels */
    PALOMIR_RECORDER_PREPARING = 1,
    PALOMIR_RECORDER_READY = 2,     /* open, armed and streaming; none records */
    PALOMIR_RECORDER_RECORDING = 3, /* at least one channel has a writer */
    PALOMIR_RECORDER_STOPPING = 4,
    PALOMIR_RECORDER_FAILED = 5     /* the last prepare failed; see palomirmc_last_error */
};

/* How the latest recording start lined up; times on the hardware reference clock, microseconds. */
typedef struct PalomirSyncReport {
    bool hardwareSynchronised;               /* every channel started is in the capture group */
    int64_t reserved;                        /* always 0 */
    int64_t startTime;                       /* the chosen start instant */
    int64_t firstFrameSpread;                /* latest minus earliest first frame; 0 unless aligned */
    bool aligned;                            /* more than one channel, each has written its first frame */
    int64_t frameDurationMicroseconds;       /* of the first channel started; 0 without a time scale */
    bool genlocked;                          /* every started channel's card has reference lock */
    uint32_t distinctDevices;                /* cards (topological identifiers) in the start */
    uint32_t channelsStarted;
    uint32_t channelsRecording;              /* counted now */
} PalomirSyncReport;

/* A new recorder in state idle; null only when it cannot be allocated. */
PalomirRecorderHandle *palomirmc_create(void);
/* Releases the channels and frees the handle. */
void palomirmc_destroy(PalomirRecorderHandle *recorder);
/*
 * Opens, detects, arms and starts every input in order; blocks up to `detectTimeoutMs` per input
 * (0 means 4000). The records are copied. A null array or a count of 0 returns false and changes
 * nothing.
 */
bool palomirmc_prepare(PalomirRecorderHandle *recorder, const PalomirChannelConfig *configs,
                       uint32_t count, uint32_t detectTimeoutMs);
/* Starts every channel not yet recording, all on the same frame. */
bool palomirmc_start_recording(PalomirRecorderHandle *recorder);
/* Ends every take on one frame and closes every writer; false when a take could not be finalised
   (the sentence is the last error and the channel shows health PALOMIR_HEALTH_WRITER_FAILED). */
bool palomirmc_stop_recording(PalomirRecorderHandle *recorder);
/* As palomirmc_stop_recording in bounded time: pictures still queued `drainLimitMs` after the call
   are dropped and counted in framesDroppedAtStop, and every file is finished with what it holds. */
bool palomirmc_stop_recording_within(PalomirRecorderHandle* recorder, uint32_t drainLimitMs);
/* As palomirmc_start_recording for the listed channels; indices out of range are skipped. */
bool palomirmc_start_channels(PalomirRecorderHandle *recorder, const uint32_t *indices, uint32_t count);
/* As palomirmc_stop_recording for the listed channels; false for a null array or a count of 0. */
bool palomirmc_stop_channels(PalomirRecorderHandle *recorder, const uint32_t *indices, uint32_t count);
/* Tears every channel down; state idle; the handle stays usable. */
void palomirmc_release(PalomirRecorderHandle *recorder);
/* PALOMIR_RECORDER_FAILED for a null handle. */
PalomirRecorderState palomirmc_state(PalomirRecorderHandle *recorder);
/* Owned by the handle until the next call; "The media core is unavailable." for a null handle. */
const char *palomirmc_last_error(PalomirRecorderHandle *recorder);
uint32_t palomirmc_channel_count(PalomirRecorderHandle *recorder);
bool palomirmc_channel_status(PalomirRecorderHandle *recorder, uint32_t index, PalomirChannelStatus *status);
/* False until a recording start has succeeded since the last prepare. */
bool palomirmc_sync_report(PalomirRecorderHandle *recorder, PalomirSyncReport *report);
/* The channel's latest picture (+1, '2vuy', the detected size) or null. */
PalomirPixelBuffer *palomirmc_copy_preview_frame(PalomirRecorderHandle *recorder, uint32_t index);
/* Applies to channels not recording now; recording channels keep theirs until their next start. */
void palomirmc_set_recording_format(PalomirRecorderHandle *recorder, PalomirCodec codec, uint32_t videoBitRate);
/* The file being written; owned by the handle until the next call; empty when not recording. */
const char *palomirmc_channel_file_path(PalomirRecorderHandle *recorder, uint32_t index);
/* The file of the channel's next take, without ".mov", as in PalomirChannelConfig: so a take is
 * named where and when it starts, not when the inputs were prepared. False, changing nothing, for an
 * index out of range, a channel recording, or a path empty or longer than the config's field. */
bool palomirmc_set_channel_output_path(PalomirRecorderHandle *recorder, uint32_t index,
                                       const char *pathWithoutExtension);

/* ---- HTTP camera feeds (palomircam_) ----------------------------------------------------------- */

/*
 * One camera's JPEG/MJPEG picture over HTTP: the MJPEG stream first, JPEG stills polled at the
 * requested rate when the camera offers no multipart stream. The feed always holds the latest
 * decoded picture.
 */
typedef struct PalomirCameraFeedHandle PalomirCameraFeedHandle;

typedef uint32_t PalomirCameraFeedState;
enum {
    PALOMIR_CAMERA_FEED_IDLE = 0,
    PALOMIR_CAMERA_FEED_CONNECTING = 1,
    PALOMIR_CAMERA_FEED_STREAMING = 2,
    PALOMIR_CAMERA_FEED_NEEDS_LOGIN = 3, /* HTTP 401 */
    PALOMIR_CAMERA_FEED_FAILED = 4
};

/*
 * Null for a null host, or a host and port that are not a usable camera address (a plain host name
 * or address, port 1 to 65535). A width and height of 0 ask for 640 x 360; the rate is kept
 * between 1 and 30 frames per second (truncated); vendor 1 uses the Sony paths, anything else the
 * CGI paths. The texts are copied; user name and password may be null.
 */
PalomirCameraFeedHandle *palomircam_create(const char *host, uint16_t port, const char *username,
                                           const char *password, uint32_t width, uint32_t height,
                                           double framesPerSecond, int32_t vendor);
void palomircam_start(PalomirCameraFeedHandle *feed);
/* Stops reading and drops the latest picture; state idle. */
void palomircam_stop(PalomirCameraFeedHandle *feed);
/* Stops the feed for good and frees the handle. */
void palomircam_release(PalomirCameraFeedHandle *feed);
/* The latest picture (+1, 32-bit BGRA, the picture's own size) or null. */
PalomirPixelBuffer *palomircam_copy_frame(PalomirCameraFeedHandle *feed);
PalomirCameraFeedState palomircam_state(PalomirCameraFeedHandle *feed);
uint64_t palomircam_frames_decoded(PalomirCameraFeedHandle *feed);
/* Owned by the handle until the next call; an empty text when none. */
const char *palomircam_last_error(PalomirCameraFeedHandle *feed);

/* ---- NDI bridge (palomirndi_) ------------------------------------------------------------------ */

/*
 * The NDI runtime is loaded at run time; while it is absent every function answers null, 0 or
 * false, and each call may try loading again at most every 5 seconds. Once loaded it stays loaded.
 */
typedef struct PalomirNDIFinder PalomirNDIFinder;
typedef struct PalomirNDIReceiver PalomirNDIReceiver;
typedef struct PalomirNDISender PalomirNDISender;

/* The runtime is loaded and initialised. */
bool palomirndi_available(void);
/* The runtime's version text (process-wide), an empty text when not loaded. */
const char *palomirndi_version(void);

PalomirNDIFinder *palomirndi_finder_create(void);
void palomirndi_finder_release(PalomirNDIFinder *finder);
/* Takes the sources known now, without waiting; answers their number. */
uint32_t palomirndi_finder_refresh(PalomirNDIFinder *finder);
/* Owned by the finder, valid until its next refresh; an empty text out of range. */
const char *palomirndi_finder_name(PalomirNDIFinder *finder, uint32_t index);
const char *palomirndi_finder_url(PalomirNDIFinder *finder, uint32_t index);

/* Null for a null or empty source name. */
PalomirNDIReceiver *palomirndi_receiver_create(const char *sourceName, const char *sourceURL);
void palomirndi_receiver_release(PalomirNDIReceiver *receiver);
/*
 * Waits up to the timeout for one frame: a picture is returned as a BGRA buffer (+1); an audio
 * block becomes the waiting block (replacing one not yet copied) and gives null. Pictures larger
 * than 8192 on a side are refused.
 */
PalomirPixelBuffer *palomirndi_receiver_copy_frame(PalomirNDIReceiver *receiver, uint32_t timeoutMilliseconds);
/* An audio block is waiting. */
bool palomirndi_receiver_has_audio(PalomirNDIReceiver *receiver);
/* Rate, channels and samples per channel of the latest block (kept after it was copied). */
int32_t palomirndi_receiver_audio_sample_rate(PalomirNDIReceiver *receiver);
int32_t palomirndi_receiver_audio_channels(PalomirNDIReceiver *receiver);
int32_t palomirndi_receiver_audio_frame_count(PalomirNDIReceiver *receiver);
/* Copies the waiting block interleaved when it fits in `capacity` floats; else it stays waiting. */
bool palomirndi_receiver_copy_audio(PalomirNDIReceiver *receiver, float *destination, size_t capacity);

/* Null for a null or empty name. */
PalomirNDISender *palomirndi_sender_create(const char *sourceName);
void palomirndi_sender_release(PalomirNDISender *sender);
/* Receivers connected now. */
int32_t palomirndi_sender_connections(PalomirNDISender *sender);
/* A BGRA buffer, announced as 30 frames per second; other formats are ignored. */
void palomirndi_sender_send_video(PalomirNDISender *sender, PalomirPixelBuffer *buffer);
/* Planar samples: `channels` planes of `samplesPerChannel` floats, one after another. */
void palomirndi_sender_send_audio(PalomirNDISender *sender, const float *planar, int32_t sampleRate,
                                  int32_t channels, int32_t samplesPerChannel);

#ifdef __cplusplus
}
#endif

#endif /* PALOMIR_MEDIA_CORE_H */
