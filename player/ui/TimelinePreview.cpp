/*
 * Reads reduced camera pictures in the background and shows one in a small window beside the
 * mouse. Request leaves one key for the worker, whose loop in Run takes it, walks back through the
 * recorded slots in Read, caches the result and passes it to the callback. The waiting key, the
 * cache and the state flags are shared under one mutex, which is released while a picture is read
 * and while the callback runs. CPreviewWindow knows nothing of the loader: its caller hands it the
 * picture, the caption and the mouse position.
 */
#include "TimelinePreview.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ArchiveFormat.h"
#include "engine/Storage.h"

namespace tovira::ui {

// The thread starts inside the initialiser list, which is sound because worker_ is declared last:
// everything Run touches is built by then.
CPreviewLoader::CPreviewLoader(CStorage& storage, std::function<void(const Picture&)> done)
    : storage_(storage), pictures_(storage), done_(std::move(done)), worker_([this] { Run(); }) {}

CPreviewLoader::~CPreviewLoader() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, or the worker could test its wait condition just before the change
        // and then sleep through the wake-up, leaving join waiting for good.
        ending_ = true;
        waiting_.reset();
    }
    wake_.notify_all();
    worker_.join();
}

std::optional<CPreviewLoader::Picture> CPreviewLoader::Cached(const Key& key) {
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(cache_.begin(), cache_.end(), [&](const Picture& p) { return p.key == key; });
    if (it == cache_.end()) return std::nullopt;
    // Moves the node to the front without copying the picture; the cache drops from the back, so
    // this entry is now the last to go.
    cache_.splice(cache_.begin(), cache_, it);
    return cache_.front();
}

void CPreviewLoader::Request(const Key& key) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = key;
    }
    wake_.notify_all();
}

void CPreviewLoader::Stop() {
    std::unique_lock lock(mutex_);
    waiting_.reset();
    // A read under way noted the old number, so Run neither caches nor reports its result. The
    // cache is cleared only after that read has ended.
    ++generation_;
    idle_.wait(lock, [this] { return !reading_; });
    cache_.clear();
}

bool CPreviewLoader::Superseded(const Key& key) {
    std::lock_guard lock(mutex_);
    // A repeated request for the same key does not count, so it cannot abort its own read.
    return ending_ || (waiting_ && !(*waiting_ == key));
}

void CPreviewLoader::Remember(const Picture& picture) {
    cache_.remove_if([&](const Picture& p) { return p.key == picture.key; });
    cache_.push_front(picture);
    if (cache_.size() > kCachedPictures) cache_.pop_back();
}

void CPreviewLoader::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || waiting_; });
        if (ending_) return;
        const Key key = *waiting_;
        waiting_.reset();
        const std::uint64_t generation = generation_;
        reading_ = true;
        lock.unlock();
        const std::optional<Picture> picture = Read(key);
        lock.lock();
        reading_ = false;
        idle_.notify_all();
        // The lock is held again here, as the wait at the top of the loop requires.
        if (!picture || generation != generation_) continue;
        Remember(*picture);
        lock.unlock();
        // Called unlocked, so the callback may use the loader without deadlock.
        done_(*picture);
        lock.lock();
    }
}

std::optional<CPreviewLoader::Picture> CPreviewLoader::Read(const Key& key) {
    Picture picture{key, {}, false};
    if (key.camera < 0 || key.frame < 0 || key.frame >= archive::kFramesPerDay) return picture;
    // The frame at or before the time in its own slot, else the last frame of the nearest
    // recorded slot before it.
    int tried = 0;
    // Slots without a recording are skipped without counting as tried, so a gap of any length is
    // crossed; only failed reads use up the limit.
    for (int slot = archive::SlotOfFrame(key.frame); slot >= 0 && tried < kSlotsTried; --slot) {
        if (storage_.SlotPresence(key.camera, slot) == 0) continue;
        // The first read is made even if a newer request waits; only the further attempts are
        // given up.
        if (tried > 0 && Superseded(key)) return std::nullopt;
        const bool own = slot == archive::SlotOfFrame(key.frame);
        const std::int32_t frame =
            own ? key.frame : archive::FirstFrameOfSlot(slot) + archive::kFramesPerSlot - 1;
        ++tried;
        picture.image = pictures_.FramePicture(key.camera, frame, kScaleDenominator);
        if (!picture.image.isNull()) {
            picture.earlier = !own;
            return picture;
        }
    }
    return picture;
}

// --- The window -----------------------------------------------------------------------------

CPreviewWindow::CPreviewWindow(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("timelinePreview"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Mouse events pass through to what lies below, so the window cannot take the mouse from the
    // timeline.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    caption_ = new QLabel(this);
    caption_->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture_);
    layout->addWidget(caption_);
}

QString CPreviewWindow::Caption() const {
    return caption_->text();
}

void CPreviewWindow::Show(const QImage& image, const QString& caption, QPoint globalAt) {
    image_ = image;
    if (image.isNull()) {
        picture_->clear();
        picture_->hide();
    } else {
        const QImage shown =
            image.width() < kMinWidth ? image.scaledToWidth(kMinWidth, Qt::SmoothTransformation) : image;
        picture_->setPixmap(QPixmap::fromImage(shown));
        picture_->show();
    }
    caption_->setText(caption);
    // The size must be settled first, since the placing below uses width() and height().
    adjustSize();
    // Below and right of the mouse, kept on its screen.
    QPoint at = globalAt + QPoint(14, 18);
    if (const QScreen* screen = QGuiApplication::screenAt(globalAt)) {
        const QRect area = screen->availableGeometry();
        // With the mouse at x 1900, a right edge of 1919 and a width of 200, 1914 + 200 is too
        // far, so the window goes to 1686, left of the mouse.
        if (at.x() + width() > area.right()) at.setX(globalAt.x() - 14 - width());
        if (at.y() + height() > area.bottom()) at.setY(globalAt.y() - 18 - height());
        at.setX(std::max(at.x(), area.left()));
        at.setY(std::max(at.y(), area.top()));
    }
    move(at);
    show();
}

}  // namespace tovira::ui
