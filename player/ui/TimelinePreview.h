#pragma once
// The pictures the timeline shows while the mouse rests on a camera's row: CPreviewLoader reads
// and decodes them at reduced scale on a thread of its own and keeps the last few, and
// CPreviewWindow is the small tooltip-like window that shows one.
//
// Threads: the loader's calls come from the window thread; its worker reads through the engine's
// paths (MotionSearch::FramePicture) and hands each result to the `done` callback on the worker
// thread. Only the newest request is served: one that arrives while another is read replaces it
// and the older one's result is dropped once read. Stop waits for the read in progress; the
// archive set-up must not change while one runs.

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/MotionSearch.h"

class QLabel;

namespace tovira {
class CStorage;
}

namespace tovira::ui {

class CPreviewLoader {
  public:
    struct Key {
        int camera = -1;
        std::int32_t frame = -1;  // the time asked for, a frame number of the day
        bool operator==(const Key&) const = default;
    };
    struct Picture {
        Key key;
        QImage image;          // null: nothing recorded at or before the time
        bool earlier = false;  // the image is the last frame of an earlier recorded slot
    };
    // Each side of a frame is divided by this: a 704-pixel frame gives a 176-pixel picture.
    static constexpr int kScaleDenominator = 4;
    static constexpr std::size_t kCachedPictures = 64;
    // Damaged or vanished slots looked past before a request gives up.
    static constexpr int kSlotsTried = 4;

    CPreviewLoader(CStorage& storage, std::function<void(const Picture&)> done);
    CPreviewLoader(const CPreviewLoader&) = delete;
    CPreviewLoader& operator=(const CPreviewLoader&) = delete;
    ~CPreviewLoader();

    // The picture for `key` if one was read before; it becomes the most recently used.
    std::optional<Picture> Cached(const Key& key);
    // Reads `key`'s picture on the worker, in place of any request not yet started.
    void Request(const Key& key);
    // Drops the waiting request and the cached pictures and waits for a read in progress: the
    // archive they came from is about to change.
    void Stop();

  private:
    void Run();
    // Nullopt when a newer request or Stop made the read pointless before it ended.
    std::optional<Picture> Read(const Key& key);
    bool Superseded(const Key& key);
    void Remember(const Picture& picture);

    CStorage& storage_;
    MotionSearch pictures_;
    std::function<void(const Picture&)> done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Key> waiting_;    // guarded by mutex_
    bool reading_ = false;          // guarded by mutex_
    bool ending_ = false;           // guarded by mutex_
    std::uint64_t generation_ = 0;  // guarded by mutex_; Stop makes the read in progress stale
    std::list<Picture> cache_;      // guarded by mutex_; the most recently used first
    std::thread worker_;
};

// A frameless window beside the mouse: the picture above the camera's name and the time.
class CPreviewWindow : public QFrame {
    Q_OBJECT

  public:
    // Pictures narrower than this (of small frames) are shown enlarged to it.
    static constexpr int kMinWidth = 160;

    explicit CPreviewWindow(QWidget* parent = nullptr);
    // `image` may be null: only the caption is shown.
    void Show(const QImage& image, const QString& caption, QPoint globalAt);

    const QImage& Image() const { return image_; }
    QString Caption() const;

  private:
    QLabel* picture_;
    QLabel* caption_;
    QImage image_;
};

}  // namespace tovira::ui
