// The anchor of verify_vs_cat.sh: the least that reading an archive's structure takes, done
// straight with the system and TurboJPEG. For every slot of every day under ROOT it reads the
// index (at most as much as verify reads), then each record's 8-byte header in the video file
// where the index points; with --sample N it also reads every Nth record's picture and decodes it.
// bench_verify_anchor ROOT [--sample N]; prints the records and pictures it went through.

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveFormat.h"

namespace fs = std::filesystem;
using namespace tovira;

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--sample") == 0)) {
        std::fprintf(stderr, "usage: %s ROOT [--sample N]\n", argv[0]);
        return 2;
    }
    const int sampleEvery = argc == 4 ? std::atoi(argv[3]) : 0;
    tjhandle decoder = tjInitDecompress();
    std::vector<std::uint8_t> index(archive::kMaxIndexBytes), jpeg(archive::kMaxFrameLength),
        picture(4096 * 4096 * 3);
    long records = 0, decoded = 0;
    for (const auto& day : fs::directory_iterator(argv[1])) {
        if (!day.is_directory() || !archive::ParseDateName(day.path().filename().string())) continue;
        for (int camera = 0; camera < archive::kCameras; ++camera) {
            const std::string folder = archive::CameraFolder(day.path().string(), camera);
            std::error_code missing;
            for (const auto& entry : fs::directory_iterator(folder, missing)) {
                const auto slot = archive::SlotOfFileName(entry.path().filename().string(), "idx");
                if (!slot) continue;
                const int idx = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
                const int vid = ::open(archive::VideoPath(day.path().string(), camera, *slot).c_str(),
                                       O_RDONLY | O_CLOEXEC);
                if (idx < 0 || vid < 0) return 1;
                const ssize_t n = ::read(idx, index.data(), index.size());
                const auto parsed =
                    archive::ParseIndex({index.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))});
                for (std::size_t i = 0; i < parsed.size(); ++i, ++records) {
                    std::uint8_t raw[archive::kFrameHeaderSize];
                    if (::pread(vid, raw, sizeof raw, parsed[i].position) != sizeof raw) continue;
                    const archive::FrameHeader header = archive::ParseFrameHeader(raw);
                    if (sampleEvery <= 0 || i % static_cast<std::size_t>(sampleEvery) != 0 ||
                        !archive::IsShowableLength(header.length)) {
                        continue;
                    }
                    const off_t at = parsed[i].position + static_cast<off_t>(sizeof raw);
                    if (::pread(vid, jpeg.data(), header.length, at) != static_cast<ssize_t>(header.length))
                        continue;
                    int width = 0, height = 0, subsampling = 0, colours = 0;
                    if (tjDecompressHeader3(decoder, jpeg.data(), header.length, &width, &height,
                                            &subsampling, &colours) == 0 &&
                        static_cast<std::size_t>(width) * height * 3 <= picture.size() &&
                        tjDecompress2(decoder, jpeg.data(), header.length, picture.data(), width, 0, height,
                                      TJPF_BGR, 0) == 0) {
                        ++decoded;
                    }
                }
                ::close(idx);
                ::close(vid);
            }
        }
    }
    tjDestroy(decoder);
    std::printf("%ld records, %ld pictures decoded\n", records, decoded);
    return 0;
}
