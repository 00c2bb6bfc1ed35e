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

QRect ToQRect(const CellRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

}  // namespace

void CStorage::SetCellCamera(int cell, int camera) {
    if (cell < 0 || cell >= kCells) return;
    // Ready before any thread can find the camera displayed.
    if (IsCameraShown(camera) && CellLayout(cell).IsSet()) PrepareCamera(camera);
    std::lock_guard lock(cellsMutex_);
    cellCamera_[static_cast<std::size_t>(cell)] = camera;
}

void CStorage::ChangeCellCamera(int cell, int camera) {
    SetCellCamera(cell, camera);
    if (stopped_) return;
    {
        // The range is the frame map's while one is being built.
        std::lock_guard slotLock(slotMutex_);
        if (!mapNotReady_) RecomputeFrameRange();
    }
    if (held_ && ValidCamera(camera) && IsCameraDisplayed(camera, true)) ShowCurrentFrame(camera);
}

void CStorage::ShowCurrentFrame(int camera) {
    const int solo = solo_;
    if (mapNotReady_ || (solo >= 0 && camera != solo)) return;
    const int slot = currentSlot_;
    const std::int32_t base = slot * kFramesPerSlot;
    const std::int32_t k = CPF - base;
    if (slot < 0 || k < 0 || k >= kFramesPerSlot) return;
    // The frame playback would have shown last: at the position or the nearest one passed.
    const int step = direction_ == 0 ? -1 : 1;
    std::int32_t found = k;
    while (found >= 0 && found < kFramesPerSlot && MapEntry(camera, found) < 0) found += step;
    if (found < 0 || found >= kFramesPerSlot) return;
    std::lock_guard lock(cameraLocks_[Index(camera)]);
    std::int32_t frameRead = 0;
    if (!ReadFrame(camera, MapEntry(camera, found), frameRead) || !DecodeFrame(camera)) return;
    cameras_[Index(camera)].decoded = 1;
    SetOverlay(camera, base + found);
    DrawCamera(camera, true);
}

int CStorage::CellCamera(int cell) const {
    if (cell < 0 || cell >= kCells) return -1;
    std::lock_guard lock(cellsMutex_);
    return cellCamera_[static_cast<std::size_t>(cell)];
}

void CStorage::SetCellLayout(int cell, const CellRect& layout) {
    if (cell < 0 || cell >= kCells) return;
    if (const int camera = CellCamera(cell); layout.IsSet() && IsCameraShown(camera)) PrepareCamera(camera);
    std::lock_guard lock(cellsMutex_);
    cellLayout_[static_cast<std::size_t>(cell)] = layout;
}

CellRect CStorage::CellLayout(int cell) const {
    if (cell < 0 || cell >= kCells) return {};
    std::lock_guard lock(cellsMutex_);
    return cellLayout_[static_cast<std::size_t>(cell)];
}

CellRect CStorage::CellScreen(int cell) const {
    if (cell < 0 || cell >= kCells) return {};
    std::lock_guard lock(cellsMutex_);
    return cellScreen_[static_cast<std::size_t>(cell)];
}

void CStorage::LayOutCells(double scaleX, double scaleY) {
    if (!surface_) return;
    // The surface is the video window: its screen origin is (0, 0).
    std::lock_guard lock(cellsMutex_);
    for (std::size_t i = 0; i < cellLayout_.size(); ++i) {
        const CellRect& layout = cellLayout_[i];
        if (!layout.IsSet()) {
            cellScreen_[i] = CellRect {};  // a hidden cell stays hidden whatever the scale
            continue;
        }
        cellScreen_[i] = CellRect {static_cast<int>(layout.left * scaleX) + 3, static_cast<int>(layout.top * scaleY) + 2,
                                   static_cast<int>(layout.right * scaleX) + 3,
                                   static_cast<int>(layout.bottom * scaleY) + 2};
    }
}

int CStorage::HitCell(QPoint point) {
    int hit = -1;
    {
        std::lock_guard lock(cellsMutex_);
        for (int cell = kCells - 1; cell >= 0 && hit < 0; --cell) {
            const CellRect& r = cellScreen_[static_cast<std::size_t>(cell)];
            if (r.IsSet() && point.x() >= r.left && point.x() < r.right && point.y() >= r.top && point.y() < r.bottom) {
                hit = cell;
            }
        }
    }
    const int camera = CellCamera(hit);
    const int previous = highlighted_;
    auto unhighlight = [&] {
        if (previous < 0) return;
        DrawCellFrame(false);
        DrawCameraLocked(CellCamera(previous));
    };
    if (hit < 0 || !IsCameraShown(camera) || !ValidCamera(camera) || FrameLength(camera) == 0) {
        unhighlight();
        highlighted_ = -1;
        return -1;
    }
    unhighlight();
    if (hit == previous) {
        highlighted_ = -1;
        return -1;
    }
    highlighted_ = hit;
    DrawCellFrame(true);
    DrawCameraLocked(camera);
    return hit;
}

void CStorage::DrawCellOutline(QPainter& painter, const CellRect& rect, bool highlight) {
    // One black pixel, one blue or white pixel, then grey inside.
    QRect r = ToQRect(rect);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
    painter.setPen(QPen(highlight ? QColor(0, 0, 255) : QColor(Qt::white), 1));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
    painter.fillRect(r, QColor(127, 127, 127));
}

void CStorage::DrawCellFrame(bool highlight) {
    const int cell = highlighted_;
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
            DrawCellOutline(painter, screen, cell == highlighted_);
            const int camera = CellCamera(cell);
            if (!IsCameraShown(camera) || (ValidCamera(camera) && FrameLength(camera) != 0)) continue;
            const int n = static_cast<int>(screen.Width() / (kFontHeight / 1.25));
            painter.setPen(QColor(200, 200, 200));
            const auto lines = BreakName(CameraName(camera), n);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // The line's top at (left + 10, top + i * 16 + 10).
                painter.drawText(QRect(screen.left + 10, screen.top + static_cast<int>(i) * kFontHeight + 10,
                                       std::max(0, screen.Width() - 10), kFontHeight),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(lines[i]));
            }
        }
    });
}

std::size_t CStorage::Utf8Prefix(const std::string& text, std::size_t bytes) {
    // Cut before a character rather than inside one.
    std::size_t length = std::min(text.size(), bytes);
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
}

void CStorage::SetNoRecordingText(const std::string& text) {
    std::lock_guard lock(noRecordingMutex_);
    noRecordingText_ = text;
}

bool CStorage::IsPictureStale(int camera) const {
    if (stopped_) return false;
    const int slot = currentSlot_;
    if (!IsFileOpen(camera) || SlotPresence(camera, slot) == 0) return true;
    const std::int32_t cpf = CPF;
    return cpf >= 0 && std::abs(cpf - cameras_[Index(camera)].overlay.frame) > kStalePictureFrames;
}

void CStorage::RedrawStalePictures() {
    if (noDraw_) return;
    for (int c = 0; c < kCameras; ++c) {
        if (FrameLength(c) == 0 || !cameras_[Index(c)].renderer) continue;
        std::lock_guard lock(cameraLocks_[Index(c)]);
        if (IsPictureStale(c) != cameras_[Index(c)].dimmed) DrawCamera(c, false);
    }
}

void CStorage::DrawPicture(int camera, bool anyBitCount) {
    Camera& cam = cameras_[Index(camera)];
    if (!cam.picture) return;
    // A reduced picture that would now be stretched (a larger tile, full screen, a marked area) is
    // decoded again at the size it needs, while its frame is at hand.
    if (cam.format.scale > 1 && cam.pictureFromFrame &&
        PictureReduction(camera, CVideoDraw::kWidth, cam.format.height * cam.format.scale) < cam.format.scale) {
        DecodeFrame(camera);
    }
    const PictureFormat format = cam.format;
    if (!anyBitCount && format.bitCount != 8 && format.bitCount != 24) return;
    OverlayInfo overlay = cam.overlay;
    const bool stale = IsPictureStale(camera);
    cam.dimmed = stale;
    if (stale) {
        std::lock_guard lock(noRecordingMutex_);
        const std::size_t length = Utf8Prefix(noRecordingText_, overlay.notice.size() - 1);
        std::copy_n(noRecordingText_.begin(), length, overlay.notice.begin());
    }
    CVideoDraw* renderer = cam.renderer.get();
    const CellRect* target = nullptr;
    CellRect fullRect;
    std::unique_lock fullScreenLock(fullScreenMutex_, std::defer_lock);
    if (fullScreen_) {
        fullScreenLock.lock();
        if (camera != solo_ || !fullScreenRenderer_ || !fullScreenSurface_) return;
        renderer = fullScreenRenderer_.get();
        const QSize size = fullScreenSurface_->Size();
        fullRect = CellRect {0, 0, size.width(), size.height()};
        target = &fullRect;
    } else {
        std::array<CellRect, kCells> rects {};
        int count = 0;
        {
            std::lock_guard lock(cellsMutex_);
            for (std::size_t i = 0; i < cellCamera_.size(); ++i) {
                if (cellCamera_[i] == camera && cellLayout_[i].IsSet()) rects[static_cast<std::size_t>(count++)] = cellScreen_[i];
            }
        }
        renderer->SetTargets(rects.data(), count);
    }
    if (format.scale > 1) {
        renderer->DrawScaled(cam.picture.get(), format, target, &overlay);
        return;
    }
    switch (format.bitCount) {
        case 24: renderer->DrawColor(cam.picture.get(), format, target, &overlay); break;
        case 8: renderer->DrawMono(cam.picture.get(), format, target, &overlay, 0); break;
        case 16: renderer->DrawMono(cam.picture.get(), format, target, &overlay, 1); break;
        default: break;
    }
}

void CStorage::DrawCamera(int camera, bool needOpenFile) {
    if (!ValidCamera(camera) || !cameras_[Index(camera)].renderer || noDraw_) return;
    if (!IsCameraDisplayed(camera, needOpenFile)) return;
    DrawPicture(camera, true);
}

void CStorage::DrawCameraLocked(int camera) {
    if (!ValidCamera(camera)) return;
    std::lock_guard lock(cameraLocks_[Index(camera)]);
    DrawCamera(camera, false);
}

void CStorage::RepaintAll() {
    // The playback threads may be writing the pictures: each is drawn under its camera's lock.
    if (fullScreen_) {
        const int solo = solo_;
        if (!ValidCamera(solo) || !cameras_[Index(solo)].renderer) return;
        std::lock_guard lock(cameraLocks_[Index(solo)]);
        DrawPicture(solo, false);
        return;
    }
    DrawCellFrames();
    std::array<bool, kCameras> drawn {};
    for (int cell = 0; cell < kCells; ++cell) {
        const int camera = CellCamera(cell);
        if (!ValidCamera(camera) || drawn[Index(camera)] || !CellLayout(cell).IsSet()) continue;
        if (!IsCameraShown(camera) || FrameLength(camera) == 0 || !cameras_[Index(camera)].renderer) continue;
        drawn[Index(camera)] = true;  // one draw fills every cell of the camera
        std::lock_guard lock(cameraLocks_[Index(camera)]);
        DrawPicture(camera, false);
    }
}

void CStorage::WakeCameras() {
    for (int c = 0; c < kCameras; ++c) {
        if (IsCameraShown(c) && IsFileOpen(c)) cameras_[Index(c)].event.Set();
    }
}

void CStorage::FullSizeCopy(const Camera& cam, PictureCopy& copy) {
    int width = 0, height = 0, channels = 0;
    if (cam.pictureFromFrame &&
        CJpeg::Decode(cam.frame.get(), static_cast<std::size_t>(cam.frameLength.load()), copy.pixels.data(),
                      kPictureBytes, 0, width, height, channels) &&
        width <= CVideoDraw::kWidth && height <= CVideoDraw::kFullHeight) {
        if (width < CVideoDraw::kWidth) WidenRows(copy.pixels.data(), width, height, channels);
        copy.format = PictureFormat{CVideoDraw::kWidth, height, static_cast<std::int16_t>(8 * channels), 1};
        return;
    }
    // The frame has gone (a later one was read and not shown): the reduced picture, enlarged.
    const int scale = cam.format.scale, rowPixels = cam.format.width;
    const int rows = std::min(cam.format.height * scale, CVideoDraw::kFullHeight);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(cam.picture.get());
    std::fill(copy.pixels.begin(), copy.pixels.end(), 0);
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* out = copy.pixels.data() + static_cast<std::size_t>(y) * CVideoDraw::kWidth * 3;
        for (int x = 0; x < CVideoDraw::kWidth && x / scale < rowPixels; ++x, out += 3) {
            const std::uint32_t p = pixels[y / scale * rowPixels + x / scale];
            out[0] = static_cast<std::uint8_t>(p);
            out[1] = static_cast<std::uint8_t>(p >> 8);
            out[2] = static_cast<std::uint8_t>(p >> 16);
        }
    }
    copy.format = PictureFormat{CVideoDraw::kWidth, rows, 24, 1};
}

std::optional<CStorage::PictureCopy> CStorage::CopyPicture(int camera) {
    if (!ValidCamera(camera)) return std::nullopt;
    PictureCopy copy;
    copy.pixels.assign(kPictureBytes, 0);
    std::lock_guard lock(cameraLocks_[Index(camera)]);
    const Camera& cam = cameras_[Index(camera)];
    copy.format = cam.format;
    copy.overlay = cam.overlay;
    if (cam.format.scale > 1) {
        FullSizeCopy(cam, copy);
        return copy;
    }
    const long long bytes =
        static_cast<long long>(cam.format.width) * cam.format.height * cam.format.bitCount / 8;
    const auto size =
        static_cast<std::size_t>(std::clamp<long long>(bytes, 0, static_cast<long long>(kPictureBytes)));
    if (cam.picture) std::memcpy(copy.pixels.data(), cam.picture.get(), size);
    return copy;
}

}  // namespace tovira
