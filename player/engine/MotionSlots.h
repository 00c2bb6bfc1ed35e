#pragma once
// Where the motion search reads a camera's slot files, and the frame records out of a stream of
// a video file's bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "net/RemoteFile.h"

namespace tovira {
class CStorage;
}

namespace tovira::motion {

// A day folder of the open date, as the archive reader lists them.
struct Folder {
    std::string path;
    char separator = '/';
};

// Opens a slot's video or index file where the engine reads it: the cache when the slot lies
// whole in it, else the archive folder `presence` names (1-based; 0 is no recording).
bool OpenSlotFile(CStorage& storage, bool caching, const std::vector<Folder>& folders, std::uint8_t presence,
                  int camera, int slot, bool video, CRemoteFile& file);

// The position of the first record of the slot's index at or after `frame` (with `atOrBefore`:
// the last at or before it), or nullopt.
std::optional<std::int64_t> IndexPosition(CRemoteFile& index, std::int32_t frame, bool atOrBefore = false);

// Whole frame records out of a stream of a video file's bytes. Its buffer is kept from file to
// file; a local file is read straight into it.
class RecordStream {
  public:
    // For the next file.
    void Restart() {
        begin_ = end_ = 0;
        broken_ = false;
    }
    // `record` is told each record's header and picture; false stops the stream.
    template <class Record>
    bool Feed(const std::uint8_t* bytes, std::size_t n, Record&& record) {
        std::memcpy(Room(n), bytes, n);
        return Took(n, record);
    }
    // Room for `n` more bytes at the stream's end; Took then says how many came.
    std::uint8_t* Room(std::size_t n) {
        if (begin_ > 0 && (begin_ * 2 > end_ || end_ + n > buffer_.size())) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ + n > buffer_.size()) buffer_.resize(end_ + n);
        return buffer_.data() + end_;
    }
    template <class Record>
    bool Took(std::size_t n, Record&& record) {
        end_ += n;
        for (;;) {
            const std::size_t have = end_ - begin_;
            if (have < archive::kFrameHeaderSize) return true;
            const archive::FrameHeader header =
                archive::ParseFrameHeader(std::span<const std::uint8_t, archive::kFrameHeaderSize>(
                    buffer_.data() + begin_, archive::kFrameHeaderSize));
            if (header.length >= archive::kMaxFrameLength) {
                broken_ = true;  // no later record can be found
                return false;
            }
            if (have < archive::kFrameHeaderSize + header.length) return true;
            const std::uint8_t* picture = buffer_.data() + begin_ + archive::kFrameHeaderSize;
            begin_ += archive::kFrameHeaderSize + header.length;
            if (!record(header, picture)) return false;
        }
    }
    // A record's length could not be; a record cut short by the end of the file is one the
    // recorder is still writing.
    bool Broken() const { return broken_; }

  private:
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // the bytes not yet taken as records
    bool broken_ = false;
};

}  // namespace tovira::motion
