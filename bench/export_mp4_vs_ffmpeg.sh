#!/usr/bin/env bash
# MP4 export (H.264 at the recorded time) against ffmpeg doing the same decode, scale, two drawtext
# and libx264 with the same preset and threads: export_vs_ffmpeg.sh with FORMAT=mp4.
# bench/export_mp4_vs_ffmpeg.sh [BUILD_DIR] [WORK_DIR]
FORMAT=mp4 exec "$(dirname "$0")/export_vs_ffmpeg.sh" "$@"
