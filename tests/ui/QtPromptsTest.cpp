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
#include "uibase/WindowThread.h"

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

// With a wording, the box shows the text, caption and buttons in the language in use; the answer
// is still the button's.
TEST(QtPrompts, TheWordingTranslatesTheBoxAndItsButtons) {
    QtPrompts prompts;
    prompts.SetWording([](const std::string& fixed) {
        if (fixed == "Ошибка экспорта") return std::string("Export error");
        if (fixed == "Да") return std::string("Yes");
        if (fixed == "Нет") return std::string("No");
        return fixed;
    });
    std::string yes, no;
    BoxWatcher watcher([&](QMessageBox& box) {
        yes = box.button(QMessageBox::Yes)->text().toStdString();
        no = box.button(QMessageBox::No)->text().toStdString();
        box.button(QMessageBox::No)->click();
    });
    EXPECT_EQ(prompts.Message("Ошибка экспорта", {}, Prompts::Buttons::YesNo), Prompts::Answer::No);
    EXPECT_EQ(watcher.text, "Export error");
    EXPECT_EQ(yes, "Yes");
    EXPECT_EQ(no, "No");
}

}  // namespace
}  // namespace tovira::test

namespace tovira::test {
namespace {

// A worker's waited-for call runs on the object's thread; a call dropped before it runs lets the
// worker go on instead of holding it for ever.
TEST(CallAndWait, RunsOnTheObjectsThreadOrLetsGoWhenTheCallIsDropped) {
    QObject target;
    std::atomic<bool> ranOnGui{false}, returned{false}, result{false};
    std::thread worker([&] {
        result = ui::CallAndWait(&target, [&] { ranOnGui = QThread::currentThread() == qApp->thread(); });
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnGui);
    EXPECT_TRUE(result);

    // A call that Qt drops undelivered (as when its object goes) lets the worker go on.
    QObject dropped;
    std::atomic<bool> ran{false};
    returned = false;
    std::thread late([&] {
        result = ui::CallAndWait(&dropped, [&] { ran = true; });
        returned = true;
    });
    while (!returned) {
        QCoreApplication::removePostedEvents(&dropped);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    late.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace tovira::test
