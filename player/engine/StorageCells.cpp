// CStorage: screen cells, the empty grid and drawing cameras into their cells.

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/Jpeg.h"
#include "display/VideoSurface.h"
#include "engine/Storage.h"

namespace tovira {
namespace {

// CellRect's right and bottom edges lie just outside the cell, while QRect built from two points
// includes both corners, hence the two subtractions. A cell from left 0 to right 320 becomes a
// QRect 320 pixels wide whose last column is 319.
QRect ToQRect(const CellRect& r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

void DrawCellOutline(QPainter& painter, const CellRect& rect, bool highlight) {
    // One black pixel, one blue or white pixel, then grey inside.
    QRect r = ToQRect(rect);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    // A one-pixel pen makes drawRect cover one column and one row more than the rectangle's size,
    // so the shrink by one keeps the line inside the cell. The fillRect further down covers
    // exactly its rectangle and needs no shrink.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
    painter.setPen(QPen(highlight ? QColor(0, 0, 255) : QColor(Qt::white), 1));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
    painter.fillRect(r, QColor(127, 127, 127));
}

// Under the camera's lock: its reduced picture at full size, for a snapshot or a print.
void FullSizeCopy(const CameraBuffers& cam, PictureCopy& copy) {
    int width = 0, height = 0, channels = 0;
    // Decoding the frame again gives full detail. If the decode fails or the result is larger than
    // the limits, control falls through to the enlargement below.
    if (cam.pictureFromFrame &&
        CJpeg::Decode(cam.frame.get(), static_cast<std::size_t>(cam.frameLength.load()), copy.pixels.data(),
                      CStorage::kPictureBytes, 0, width, height, channels) &&
        width <= CVideoDraw::kWidth && height <= CVideoDraw::kFullHeight) {
        if (width < CVideoDraw::kWidth) CStorage::WidenRows(copy.pixels.data(), width, height, channels);
        copy.format = PictureFormat{CVideoDraw::kWidth, height, static_cast<std::int16_t>(8 * channels), 1};
        return;
    }
    // The frame has gone (a later one was read and not shown): the reduced picture, enlarged.
    const int scale = cam.format.scale, rowPixels = cam.format.width;
    const int rows = std::min(cam.format.height * scale, CVideoDraw::kFullHeight);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(cam.picture.get());
    // A failed decode above may have left pixels behind, and the loop below doesn't write every
    // column or row.
    std::fill(copy.pixels.begin(), copy.pixels.end(), 0);
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* out = copy.pixels.data() + static_cast<std::size_t>(y) * CVideoDraw::kWidth * 3;
        // Each reduced pixel is repeated scale times across and down: at scale 2, columns 6 and 7
        // both read source pixel 3. Columns beyond rowPixels * scale stay black.
        for (int x = 0; x < CVideoDraw::kWidth && x / scale < rowPixels; ++x, out += 3) {
            // Reduced pictures hold four bytes per pixel, and the copy keeps the low three in the
            // same order, which is why the format below says 24 bits.
            const std::uint32_t p = pixels[y / scale * rowPixels + x / scale];
            out[0] = static_cast<std::uint8_t>(p);
            out[1] = static_cast<std::uint8_t>(p >> 8);
            out[2] = static_cast<std::uint8_t>(p >> 16);
        }
    }
    copy.format = PictureFormat{CVideoDraw::kWidth, rows, 24, 1};
}

}  // namespace

void CStorage::SetCellCamera(int cell, int camera) {
    if (!CellGrid::ValidCell(cell)) return;
    // Ready before any thread can find the camera displayed.
    if (IsCameraShown(camera) && CellLayout(cell).IsSet()) PrepareCamera(camera);
    cells_.SetCamera(cell, camera);
}

// Besides assigning the camera, this brings playback into line with the new set of displayed
// cameras, and while playback is held it draws the camera's current picture itself.
void CStorage::ChangeCellCamera(int cell, int camera) {
    SetCellCamera(cell, camera);
    if (playback_.stopped) return;
    {
        // The range is the frame map's while one is being built.
        std::lock_guard slotLock(playback_.slotMutex);
        if (!playback_.mapNotReady) RecomputeFrameRange();
    }
    if (playback_.held && ValidCamera(camera) && IsCameraDisplayed(camera, NeedFile::Open))
        ShowCurrentFrame(camera);
}

void CStorage::ShowCurrentFrame(int camera) {
    if (playback_.mapNotReady || !cameraSet_.TakesPart(camera)) return;
    const int slot = playback_.currentSlot;
    const std::int32_t base = slot * kFramesPerSlot;
    const std::int32_t k = playback_.position - base;
    // The position must lie inside the current slot. With slot 3, position 3 * kFramesPerSlot + 10
    // gives k = 10; a position already in another slot draws nothing.
    if (slot < 0 || k < 0 || k >= kFramesPerSlot) return;
    // The frame playback would have shown last: at the position or the nearest one passed.
    const int found = frameMap_.NextRecorded(camera, k, 0, Reversed(playback_.direction));
    if (found < 0) return;
    const CameraView view = LockCamera(camera);
    std::int32_t frameRead = 0;
    if (!ReadFrame(view, MapEntry(camera, found), frameRead) || !DecodeFrame(view)) return;
    view.Buffers().decoded = 1;
    // The overlay gets the frame found, not the playback position, because IsPictureStale measures
    // the distance between the two.
    SetOverlay(view, base + found);
    DrawCamera(view, NeedFile::Open);
}

void CStorage::SetCellLayout(int cell, const CellRect& layout) {
    if (!CellGrid::ValidCell(cell)) return;
    // The camera is prepared before the layout is stored, in the same order as in SetCellCamera,
    // because storing it can make the cell visible.
    if (const int camera = CellCamera(cell); layout.IsSet() && IsCameraShown(camera)) PrepareCamera(camera);
    cells_.SetLayout(cell, layout);
}

void CStorage::LayOutCells(double scaleX, double scaleY) {
    if (surface_) cells_.LayOut(scaleX, scaleY);
}

// Toggles the highlight and returns the cell now highlighted, or -1 for none. With nothing
// highlighted, a hit on cell 2 returns 2 and a second hit there returns -1; a hit on cell 5
// instead would restore cell 2 and return 5.
int CStorage::HitCell(QPoint point) {
    const int hit = cells_.CellUnder(point);
    const int camera = CellCamera(hit);
    const int previous = HighlightedCell();
    // Must run before SetHighlighted, since DrawCellFrame paints whichever cell is highlighted at
    // that moment. The frame also fills the cell with grey, so the camera's picture has to be
    // drawn again over it.
    auto unhighlight = [&] {
        if (previous < 0) return;
        DrawCellFrame(false);
        DrawCamera(CellCamera(previous), NeedFile::No);
    };
    if (hit < 0 || !IsCameraShown(camera) || !ValidCamera(camera) || FrameLength(camera) == 0) {
        unhighlight();
        cells_.SetHighlighted(-1);
        return -1;
    }
    unhighlight();
    if (hit == previous) {
        cells_.SetHighlighted(-1);
        return -1;
    }
    cells_.SetHighlighted(hit);
    DrawCellFrame(true);
    DrawCamera(camera, NeedFile::No);
    return hit;
}

void CStorage::DrawCellFrame(bool highlight) {
    const int cell = HighlightedCell();
    if (!surface_ || cell < 0) return;
    if (!CellLayout(cell).IsSet()) return;
    const CellRect screen = CellScreen(cell);
    surface_->Paint(ToQRect(screen), [&](QPainter& painter) { DrawCellOutline(painter, screen, highlight); });
}

void CStorage::DrawCellFrames() {
    if (!surface_) return;
    constexpr int kFontHeight = 16;
    const QRect whole = surface_->Rect();
    // What lies outside the cells may still hold tiles of an earlier layout or scale.
    QRegion outside(whole);
    // Subtracting each laid-out cell leaves only the gaps and margins, so the black fill below
    // doesn't touch the cells.
    for (int cell = 0; cell < kCells; ++cell) {
        if (CellLayout(cell).IsSet()) outside -= ToQRect(CellScreen(cell));
    }
    surface_->Paint(whole, [&](QPainter& painter) {
        painter.setClipRegion(outside);
        painter.fillRect(whole, Qt::black);
        painter.setClipping(false);
        painter.setFont(overlayFont_);
        for (int cell = 0; cell < kCells; ++cell) {
            if (!CellLayout(cell).IsSet()) continue;
            const CellRect screen = CellScreen(cell);
            DrawCellOutline(painter, screen, cell == HighlightedCell());
            const int camera = CellCamera(cell);
            // The name is written only for a shown camera that has no frame yet; otherwise the
            // cell stays as outlined, ready for a picture.
            if (!IsCameraShown(camera) || (ValidCamera(camera) && FrameLength(camera) != 0)) continue;
            // A character is reckoned as 16 / 1.25 = 12.8 pixels wide, so a cell 320 pixels wide
            // takes 25 characters a line.
            const int n = static_cast<int>(screen.Width() / (kFontHeight / 1.25));
            painter.setPen(QColor(200, 200, 200));
            const auto lines = BreakName(CameraName(camera), n);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // The line's top at (left + 10, top + i * 16 + 10).
                painter.drawText(QRect(screen.left + 10, screen.top + static_cast<int>(i) * kFontHeight + 10,
                                       std::max(0, screen.Width() - 10), kFontHeight),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                 QString::fromStdString(lines[i]));
            }
        }
    });
}

std::size_t CStorage::Utf8Prefix(const std::string& text, std::size_t bytes) {
    // Cut before a character rather than inside one.
    std::size_t length = std::min(text.size(), bytes);
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a leading byte.
    // For "aé" (three bytes) and a limit of 2, byte 2 is a continuation and the result is 1. Text
    // that fits whole skips the loop.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

void CStorage::SetNoRecordingText(const std::string& text) {
    std::lock_guard lock(noRecordingMutex_);
    noRecordingText_ = text;
}

// A picture is stale when its camera has no open file or nothing in the current slot, or when its
// frame is more than kStalePictureFrames from the position in either direction. Stopped playback
// makes no picture stale.
bool CStorage::IsPictureStale(const CameraView& view) const {
    if (playback_.stopped) return false;
    const int camera = view.Camera();
    const int slot = playback_.currentSlot;
    if (!IsFileOpen(camera) || SlotPresence(camera, slot) == 0) return true;
    const std::int32_t position = playback_.position;
    return position >= 0 && std::abs(position - view.Overlay().frame) > kStalePictureFrames;
}

void CStorage::RedrawStalePictures() {
    if (noDraw_) return;
    for (int c = 0; c < kCameras; ++c) {
        if (FrameLength(c) == 0) continue;
        const CameraView view = LockCamera(c);
        // The dimmed flag records how the picture was last drawn, so only cameras whose state has
        // changed are drawn again.
        if (view.Renderer() && IsPictureStale(view) != view.Buffers().dimmed) DrawCamera(view, NeedFile::No);
    }
}

// Picks the renderer for the view. For tiles the targets are set on the camera's own renderer and
// target stays null; in full screen target points at the caller's fullRect. The full-screen lock
// goes back to the caller, who must keep it until drawing ends. Null means there is nowhere to
// draw.
CVideoDraw* CStorage::DrawTarget(const CameraView& view, std::unique_lock<std::mutex>& fullScreenLock,
                                 CellRect& fullRect, const CellRect*& target) {
    target = nullptr;
    if (!cells_.FullScreen()) {
        CellGrid::Rects rects{};
        const int count = cells_.ScreensOf(view.Camera(), rects);
        view.Renderer()->SetTargets(rects.data(), count);
        return view.Renderer();
    }
    fullScreenLock = std::unique_lock(fullScreenMutex_);
    if (view.Camera() != SoloCamera() || !fullScreenRenderer_ || !fullScreenSurface_) return nullptr;
    const QSize size = fullScreenSurface_->Size();
    fullRect = CellRect{0, 0, size.width(), size.height()};
    target = &fullRect;
    return fullScreenRenderer_.get();
}

void CStorage::DrawPicture(const CameraView& view, bool anyBitCount) {
    CameraBuffers& cam = view.Buffers();
    if (!cam.picture) return;
    // A reduced picture that would now be stretched (a larger tile, full screen, a marked area) is
    // decoded again at the size it needs, while its frame is at hand.
    if (cam.format.scale > 1 && cam.pictureFromFrame &&
        PictureReduction(view, CVideoDraw::kWidth, cam.format.height * cam.format.scale) < cam.format.scale) {
        DecodeFrame(view);
    }
    // Read only now, because the decode above can change the format.
    const PictureFormat format = cam.format;
    if (!anyBitCount && format.bitCount != 8 && format.bitCount != 24) return;
    // The notice is put into a copy, so the camera's stored overlay stays free of it once the
    // picture is no longer stale.
    OverlayInfo overlay = cam.overlay;
    const bool stale = IsPictureStale(view);
    cam.dimmed = stale;
    if (stale) {
        std::lock_guard lock(noRecordingMutex_);
        const std::size_t length = Utf8Prefix(noRecordingText_, overlay.notice.size() - 1);
        std::copy_n(noRecordingText_.begin(), length, overlay.notice.begin());
    }
    std::unique_lock<std::mutex> fullScreenLock;
    CellRect fullRect;
    const CellRect* target = nullptr;
    CVideoDraw* renderer = DrawTarget(view, fullScreenLock, fullRect, target);
    if (!renderer) return;
    if (format.scale > 1) {
        renderer->DrawScaled(cam.picture.get(), format, target, &overlay);
        return;
    }
    switch (format.bitCount) {
        case 24:
            renderer->DrawColor(cam.picture.get(), format, target, &overlay);
            break;
        case 8:
            renderer->DrawMono(cam.picture.get(), format, target, &overlay, 0);
            break;
        case 16:
            renderer->DrawMono(cam.picture.get(), format, target, &overlay, 1);
            break;
        default:
            break;
    }
}

void CStorage::DrawCamera(const CameraView& view, NeedFile need) {
    // DrawTarget uses the view's renderer without checking it, so callers of DrawPicture check it
    // first.
    if (!view.Renderer() || noDraw_) return;
    if (!IsCameraDisplayed(view.Camera(), need)) return;
    DrawPicture(view, true);
}

void CStorage::DrawCamera(int camera, NeedFile need) {
    if (!ValidCamera(camera)) return;
    DrawCamera(LockCamera(camera), need);
}

void CStorage::RepaintAll() {
    // The playback threads may be writing the pictures: each is drawn under its camera's lock.
    if (cells_.FullScreen()) {
        const int solo = SoloCamera();
        if (!ValidCamera(solo)) return;
        const CameraView view = LockCamera(solo);
        if (view.Renderer()) DrawPicture(view, false);
        return;
    }
    // The frames fill the cells with grey, so they must come before the pictures.
    DrawCellFrames();
    std::array<bool, kCameras> drawn{};
    for (int cell = 0; cell < kCells; ++cell) {
        const int camera = CellCamera(cell);
        if (!ValidCamera(camera) || drawn[Index(camera)] || !CellLayout(cell).IsSet()) continue;
        if (!IsCameraShown(camera) || FrameLength(camera) == 0) continue;
        const CameraView view = LockCamera(camera);
        if (!view.Renderer()) continue;
        drawn[Index(camera)] = true;  // one draw fills every cell of the camera
        DrawPicture(view, false);
    }
}

void CStorage::WakeCameras() {
    for (int c = 0; c < kCameras; ++c) {
        if (IsCameraShown(c) && IsFileOpen(c)) pictures_.Event(c).Set();
    }
}

std::optional<CStorage::PictureCopy> CStorage::CopyPicture(int camera) {
    if (!ValidCamera(camera)) return std::nullopt;
    PictureCopy copy;
    // Cleared in full, so whatever a smaller picture doesn't cover stays zero.
    copy.pixels.assign(kPictureBytes, 0);
    const CameraView view = LockCamera(camera);
    const CameraBuffers& cam = view.Buffers();
    copy.format = cam.format;
    copy.overlay = cam.overlay;
    if (cam.format.scale > 1) {
        FullSizeCopy(cam, copy);
        return copy;
    }
    // The product is formed in 64 bits: 704 x 480 at 24 bits gives 1,013,760 bytes. The clamp
    // below then keeps the copy within the destination buffer and turns a negative size into 0.
    const long long bytes =
        static_cast<long long>(cam.format.width) * cam.format.height * cam.format.bitCount / 8;
    const auto size =
        static_cast<std::size_t>(std::clamp<long long>(bytes, 0, static_cast<long long>(kPictureBytes)));
    if (cam.picture) std::memcpy(copy.pixels.data(), cam.picture.get(), size);
    return copy;
}

}  // namespace tovira
