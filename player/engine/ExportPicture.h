#pragma once
// One recorded JPEG frame made into the export writer's next picture at the output size, with the
// camera's name and the time of day on it. Pictures are scaled by dropping or repeating rows and
// columns, never blending. Used by one camera's export on the export thread.

#include <QFont>
#include <QImage>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/VideoWriter.h"

namespace tovira {

// Scales planar 4:2:0 pictures onto the output's planes. Column tables are kept per source width.
class PlaneStretch {
  public:
    void Apply(const VideoWriter::Picture& from, VideoWriter::Picture& to);

  private:
    static int Side(int size, int plane) { return plane == 0 ? size : (size + 1) / 2; }
    std::pair<int, int> widthsFor_{-1, -1};    // source and output width the tables are for
    std::array<std::vector<int>, 2> columns_;  // luma, chroma
};

// The camera's name at (10, 10) and the time of day at (10, 40) in RGB(200, 200, 50), blended
// into the picture's planes through a coverage mask that is drawn again only when the time's text
// changes (once a second of recording).
class ExportOverlay {
  public:
    ExportOverlay(int width, const QString& caption);
    void Stamp(VideoWriter::Picture& picture, int secondOfDay);

  private:
    static constexpr int kRows = 80;  // both lines with room for descenders
    // RGB(200, 200, 50) in BT.601 video range.
    static constexpr int kLuma = 173, kCb = 62, kCr = 139;

    static std::uint8_t Blend(int under, int over, int alpha);
    void Draw(const char* clock);

    QImage mask_;
    QString caption_;
    QFont font_;
    std::string clock_;  // the time the mask shows
};

class ExportPicture {
  public:
    // `work` holds CJpeg::kMaxPictureBytes: the decoded picture when it cannot go straight into
    // the output's planes.
    ExportPicture(int width, int height, const std::string& caption, std::uint8_t* work);

    // Decodes a frame for `output`, the writer's next picture: a colour 4:2:0 frame into planes,
    // the output's own when it has the output size, else the work buffer's; any other frame into
    // the work buffer as blue-green-red. False when it cannot be decoded.
    bool Decode(const std::uint8_t* jpeg, std::size_t length, VideoWriter::Picture& output);
    // Brings the decoded frame into the writer's next picture `output` and stamps it.
    void Fill(VideoWriter& writer, VideoWriter::Picture& output, int secondOfDay);

  private:
    // Scales the bottom-up blue-green-red picture in the work buffer onto the whole top-down
    // surface.
    void StretchBgr();

    std::uint8_t* workBuffer_;
    ExportOverlay overlay_;
    // Pictures of another size or kind go through blue-green-red, as the decoder writes them.
    QImage surface_;
    std::vector<std::size_t> surfaceColumns_;  // each surface column's source byte offset
    int columnsForWidth_ = -1;                 // the picture width surfaceColumns_ is for
    PlaneStretch planeStretch_;

    // The frame last decoded.
    int decodedWidth_ = 0, decodedHeight_ = 0;
    bool intoPlanes_ = false;          // decoded as planes rather than blue-green-red
    bool outputSize_ = false;          // of the output's size, decoded into its own planes
    VideoWriter::Picture workPlanes_;  // the work buffer's planes when it is not
};

}  // namespace tovira
