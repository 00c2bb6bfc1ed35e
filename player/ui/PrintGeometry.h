#pragma once
// One printed frame: where the picture and its three texts (camera name, day, time of day) go on
// the page, and the page itself drawn with a QPainter. The geometry is in printer pixels with the
// printable area's top left corner at (0, 0).

#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>

#include "engine/Storage.h"

namespace tovira::ui {

struct PrintGeometry {
    static constexpr int kLeft = 300, kTop = 200;
    int width = 0, height = 0;  // of the picture
    int fontHeight = 0;         // the character cell, as the recorder's printouts size it
    int nameX = 0, dayX = 0, timeX = 0;
    int firstLineY = kTop, secondLineY = kTop;
    // The white copy of each text lies this far left and up of its black shadow.
    static constexpr int kShadow = 4;

    bool operator==(const PrintGeometry&) const = default;
};

// Landscape: the picture is as high as the page less 600 pixels and 5:4 wide; otherwise as wide
// as the page less 400 pixels and 4:5 high.
PrintGeometry ComputePrintGeometry(int horizontalPixels, int verticalPixels, bool landscape);

// "HH:MM:SS" of a frame number (40 ms ticks since midnight).
QString PrintTime(std::int32_t frame);

// The picture of a copied frame, upright, 720 pixels wide: grey frames as grey, colour frames
// from their blue-green-red rows. Null when the format is neither.
QImage PrintPicture(const CStorage::PictureCopy& copy);

// Draws the picture stretched into its rectangle and the texts, black and then white over them.
void DrawPrintPage(QPainter& painter, const PrintGeometry& geometry, const QImage& picture,
                   const QString& name, const QString& day, const QString& time);

}  // namespace tovira::ui
