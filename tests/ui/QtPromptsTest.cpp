// Message boxes are shown on the GUI thread, also when a worker thread asks.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "QtPrompts.h"
#include "WaitFor.h"

namespace tovira::test {
namespace {

using ui::QtPrompts;

// Acts on the next message box that opens, from the GUI thread's event loop.
class BoxWatcher {
  public:
    explicit BoxWatcher(std::function<void(QMessageBox&)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            text = box->text().toStdString();
            onGuiThread = QThread::currentThread() == QApplication::instance()->thread();
            timer_.stop();
            act_(*box);
        });
        timer_.start(10);
    }
    std::string text;
    bool onGuiThread = false;

  private:
    std::function<void(QMessageBox&)> act_;
    QTimer timer_;
};

TEST(QtPrompts, AWorkerThreadsQuestionIsAskedOnTheGuiThread) {
    QtPrompts prompts;
    BoxWatcher watcher([](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
    std::atomic<bool> done = false;
    Prompts::Answer answer = Prompts::Answer::Ok;
    std::thread worker([&] {
        answer = prompts.Message("Замена файла?", "Export", Prompts::Buttons::YesNo, Prompts::Icon::Question);
        done = true;
    });
    WaitFor([&] { return done.load(); }, std::chrono::seconds(15));
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(answer, Prompts::Answer::No);
    EXPECT_EQ(watcher.text, "Замена файла?");
    EXPECT_TRUE(watcher.onGuiThread);
}

TEST(QtPrompts, ClosingTheBoxAnswersWithItsEscapeButton) {
    QtPrompts prompts;
    BoxWatcher cancel([](QMessageBox& box) { box.reject(); });
    EXPECT_EQ(prompts.Message("Retry?", {}, Prompts::Buttons::RetryCancel), Prompts::Answer::Cancel);
    BoxWatcher retry([](QMessageBox& box) { box.button(QMessageBox::Retry)->click(); });
    EXPECT_EQ(prompts.Message("Retry?", {}, Prompts::Buttons::RetryCancel), Prompts::Answer::Retry);
    EXPECT_TRUE(retry.onGuiThread);
}

}  // namespace
}  // namespace tovira::test
