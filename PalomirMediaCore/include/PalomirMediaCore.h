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
 * Null for a null or empty host. A width and height of 0 ask for 640 x 360; the rate is kept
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
