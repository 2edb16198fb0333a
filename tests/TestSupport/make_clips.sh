#!/bin/sh
# Makes the movie files the clip tests read, with the ffmpeg CLI, into the folder named by $1.
#   counted.mov  2 s of 320x240 at 25 fps, H.264 with a key frame each second; each frame's number
#                is burnt in as six bits (white 32x32 squares at x = 8 + 40k, y = 8 on a black
#                bar, least significant first); the sound is a 48 kHz stereo ramp 0.25 × t (float
#                PCM), so every sample tells the time it belongs to
#   sparse.mov   2.4 s like counted.mov's pictures, no sound, with key frames only at 0 and 2 s
#   long.mp4     20 s of 160x120 at 25 fps (H.264, 1 s key frames) with a 440 Hz AAC sine
#   short.mp4    0.03 s: three frames at 100 fps
#   sound.m4a    1 s of AAC sine and no picture
#   six.mov      1 s of 64x48 with six channels of float PCM, channel k a sine of 200 + 100k Hz
#   wide.mkv     one 8200x16 picture (FFV1): wider than a clip may be
set -eu
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

bits="drawbox=x=0:y=0:w=320:h=48:color=black:t=fill"
k=0
while [ $k -lt 6 ]; do
  high=$((1 << k))
  bits="$bits,drawbox=x=$((8 + 40 * k)):y=8:w=32:h=32:color=white:t=fill:enable='gte(mod(n\\,$((high * 2)))\\,$high)'"
  k=$((k + 1))
done
h264="-c:v libx264 -preset veryfast -pix_fmt yuv420p -crf 12"

ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=2,$bits" \
   -f lavfi -i "aevalsrc=0.25*t|0.25*t:s=48000:d=2" \
   $h264 -g 25 -c:a pcm_f32le counted.mov
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=2.4,$bits" \
   $h264 -g 50 -keyint_min 50 -sc_threshold 0 -an sparse.mov
ff -f lavfi -i "testsrc2=size=160x120:rate=25:duration=20" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
   $h264 -g 25 -c:a aac -shortest long.mp4
ff -f lavfi -i "testsrc2=size=160x120:rate=100:duration=0.03" $h264 -g 1 short.mp4
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -c:a aac sound.m4a
ff -f lavfi -i "testsrc2=size=64x48:rate=25:duration=1" \
   -f lavfi -i "aevalsrc=0.5*sin(2*PI*200*t)|0.5*sin(2*PI*300*t)|0.5*sin(2*PI*400*t)|0.5*sin(2*PI*500*t)|0.5*sin(2*PI*600*t)|0.5*sin(2*PI*700*t):s=48000:d=1" \
   $h264 -c:a pcm_f32le six.mov
ff -f lavfi -i "color=size=8200x16:rate=1:duration=1" -c:v ffv1 wide.mkv
