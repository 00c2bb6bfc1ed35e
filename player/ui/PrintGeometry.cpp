/*
 * Lays out a printed page and draws it. ComputePrintGeometry turns the printable size into pixel
 * positions, PrintPicture turns a copied frame into an image of its own, and DrawPrintPage puts
 * both together with the texts. Text sizes and offsets scale with the picture, in units of a 720th
 * of its width.
 */
#include "PrintGeometry.h"

#include <QFontMetrics>
#include <algorithm>
#include <cstdio>

namespace tovira::ui {

PrintGeometry ComputePrintGeometry(int horizontalPixels, int verticalPixels, bool landscape) {
    PrintGeometry g;
    if (landscape) {
        g.height = verticalPixels - 600;
        // Only the vertical size counts here: 4600 pixels give a picture 4000 high and 5000 wide.
        g.width = static_cast<int>(1.25 * g.height);
    } else {
        g.width = horizontalPixels - 400;
        g.height = static_cast<int>(g.width / 1.25);
    }
    // Upright on 4960 pixels the width is 4560, so the font is 190 high, the name starts at 331
    // and the time at 1440.
    g.fontHeight = static_cast<int>(30.0 * g.width / 720);
    g.nameX = PrintGeometry::kLeft + g.width * 5 / 720;
    g.dayX = g.nameX;
    g.timeX = PrintGeometry::kLeft + g.width * 180 / 720;
    g.firstLineY = PrintGeometry::kTop;
    g.secondLineY = PrintGeometry::kTop + g.fontHeight;
    return g;
}

QString PrintTime(std::int32_t frame) {
    // 25 frames make a second, so frame 93775 is 3751 s, printed 01:02:31; a negative frame prints
    // as 00:00:00.
    const int seconds = std::max(frame, 0) / 25;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return QString::fromLatin1(text);
}

QImage PrintPicture(const CStorage::PictureCopy& copy) {
    const PictureFormat& f = copy.format;
    const int width = f.width, height = f.height;
    // Widened before the multiplication, as a large width times height would overflow an int.
    const long long bytes = static_cast<long long>(width) * height * f.bitCount / 8;
    if (width <= 0 || height <= 0 || bytes > static_cast<long long>(copy.pixels.size())) return {};
    // Rows follow each other without padding; with no stride given, QImage would expect each to
    // start on a 4-byte boundary.
    const auto stride = static_cast<qsizetype>(width) * (f.bitCount / 8);
    // Copies: the image must not outlive the copied frame's buffer.
    if (f.bitCount == 8) {
        return QImage(copy.pixels.data(), width, height, stride, QImage::Format_Grayscale8)
            .convertToFormat(QImage::Format_RGB32);
    }
    if (f.bitCount == 24) {
        return QImage(copy.pixels.data(), width, height, stride, QImage::Format_BGR888)
            .convertToFormat(QImage::Format_RGB32);
    }
    return {};
}

namespace {

// A Windows font height is the character cell (ascent plus descent); Qt sizes a font by its em.
QFont PrintFont(int cellHeight, QPaintDevice* device) {
    QFont font(QStringLiteral("Arial Cyr"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setFixedPitch(false);
    if (cellHeight <= 0) return font;
    font.setPixelSize(cellHeight);
    const int cell = QFontMetrics(font, device).height();
    // Corrects the em by the measured ratio: for a wanted cell of 100, a trial font measuring 115
    // is set to 86.
    if (cell > 0) font.setPixelSize(std::max(1, cellHeight * cellHeight / cell));
    return font;
}

}  // namespace

void DrawPrintPage(QPainter& painter, const PrintGeometry& g, const QImage& picture, const QString& name,
                   const QString& day, const QString& time) {
    const QRect target(PrintGeometry::kLeft, PrintGeometry::kTop, g.width, g.height);
    if (!picture.isNull() && g.width > 0 && g.height > 0) painter.drawImage(target, picture);
    painter.setFont(PrintFont(g.fontHeight, painter.device()));
    painter.setBackgroundMode(Qt::TransparentMode);
    // Texts are placed by the top of their cell.
    const int ascent = painter.fontMetrics().ascent();
    // Black goes first, so that the white copy, 4 pixels up and left, lies on top.
    for (const int shift : {0, PrintGeometry::kShadow}) {
        painter.setPen(shift == 0 ? Qt::black : Qt::white);
        painter.drawText(QPoint(g.nameX - shift, g.firstLineY - shift + ascent), name);
        painter.drawText(QPoint(g.dayX - shift, g.secondLineY - shift + ascent), day);
        painter.drawText(QPoint(g.timeX - shift, g.secondLineY - shift + ascent), time);
    }
}

}  // namespace tovira::ui
