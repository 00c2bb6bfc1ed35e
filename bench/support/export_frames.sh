# Sourced by the export benchmarks, with $tool, $work, $date and $frames set: a demo archive of
# one camera and the same JPEG frames back to back in $work/frames.mjpeg for ffmpeg.
# One minute from 08:00 at 25 frames a second (slot 240); the export starts at 08:00:20, so the
# 1,000 frames up to 08:00:59.96 are written (the slot's earlier records are read and skipped).
if [ ! -f "$work/archive/$date/cam0/240.idx" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  "$tool" demo "$work/archive" --date "$date" --cameras 1 --fps 25 --size 720x576 --minutes 1 --no-gaps >&2
fi
# The same JPEG frames, back to back, for ffmpeg's JPEG stream reader.
python3 - "$work/archive/$date/cam0/240.vid" "$work/frames.mjpeg" "$frames" <<'PY'
import struct, sys
src, dst, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
records = []
with open(src, 'rb') as f:
    data = f.read()
at = 0
while at + 8 <= len(data):
    frame, length = struct.unpack_from('<iI', data, at)
    records.append((frame, data[at + 8:at + 8 + length]))
    at += 8 + length
first = 240 * 3000 + 20 * 25
with open(dst, 'wb') as out:
    out.write(b''.join(j for t, j in records if t >= first and j)[:])
assert sum(1 for t, j in records if t >= first and j) == count, 'unexpected frame count'
PY
cat "$work/archive/$date/cam0/240.vid" "$work/frames.mjpeg" > /dev/null  # warm page cache for both

# ffmpeg's side of the overlay the export burns in: the picture scaled by dropping pixels, the
# camera's name and the time, in the export's font, size and colour.
font=$(fc-match -f '%{file}' 'Liberation Sans:bold')
filter="scale=720:576:flags=neighbor,drawtext=fontfile=$font:fontsize=26:fontcolor=0xC8C832:x=10:y=10:text=Camera 0,"
filter+="drawtext=fontfile=$font:fontsize=26:fontcolor=0xC8C832:x=10:y=40:text='%{pts\:hms}'"
