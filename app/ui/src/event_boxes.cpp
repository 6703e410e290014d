#include "ui/event_boxes.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <algorithm>

#include "ui/message_box.h"

namespace qdx::ui {

struct EventMessageBoxes::Request {
    std::string text;
    std::string detail;
    std::function<void()> beforeShow;
    bool done = false;      // closed by the operator, or released by Close
    QPointer<QDialog> box;  // while it is up; window's thread only
};

struct EventMessageBoxes::Shared {
    mutable std::mutex mutex;
    std::condition_variable released;
    bool closed = false;
    std::vector<std::shared_ptr<Request>> waiting;
};

EventMessageBoxes::EventMessageBoxes() : m_shared(std::make_shared<Shared>()) {}

EventMessageBoxes::~EventMessageBoxes() {
    Close();
}

void EventMessageBoxes::ShowAndWait(std::string text, std::function<void()> beforeShow) noexcept {
    ShowAndWait(std::move(text), std::string(), std::move(beforeShow));
}

void EventMessageBoxes::ShowAndWait(std::string text, std::string detail,
                                    std::function<void()> beforeShow) noexcept {
    try {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        // Held here: on the window's thread this object may go while the box
        // is up.
        const std::shared_ptr<Shared> shared = m_shared;
        auto request = std::make_shared<Request>();
        request->text = std::move(text);
        request->detail = std::move(detail);
        request->beforeShow = std::move(beforeShow);
        std::unique_lock lock(shared->mutex);
        if (shared->closed) {
            return;
        }
        shared->waiting.push_back(request);
        if (QThread::currentThread() == app->thread()) {
            // Asked on the window's own thread: waiting there would wait for
            // itself.
            lock.unlock();
            ShowOnWindowThread(shared, request);
            lock.lock();
        } else {
            // Posted to the application, not to the window: a call that
            // arrives after the window has gone finds the boxes closed and
            // does nothing.
            QMetaObject::invokeMethod(
                app, [shared, request] { ShowOnWindowThread(shared, request); },
                Qt::QueuedConnection);
            shared->released.wait(lock, [&] { return request->done; });
        }
        std::erase(shared->waiting, request);
    } catch (...) {
        // No memory for the request: nothing is shown and the worker goes on.
    }
}

void EventMessageBoxes::ShowOnWindowThread(const std::shared_ptr<Shared>& shared,
                                           const std::shared_ptr<Request>& request) {
    {
        std::lock_guard lock(shared->mutex);
        if (shared->closed || request->done) {
            return;
        }
    }
    if (request->beforeShow) {
        request->beforeShow();
    }
    MessageBox::ShowWithDetail(nullptr, request->text, request->detail, {}, [&](QDialog* box) {
        std::lock_guard lock(shared->mutex);
        request->box = box;
    });
    std::lock_guard lock(shared->mutex);
    request->done = true;
    request->box = nullptr;
    shared->released.notify_all();
}

void EventMessageBoxes::Close() {
    std::vector<QPointer<QDialog>> open;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
        for (const std::shared_ptr<Request>& request : m_shared->waiting) {
            request->done = true;
            if (request->box) {
                open.push_back(request->box);
            }
        }
        m_shared->released.notify_all();
    }
    // Their runs end when control gets back to them; the workers are free now.
    for (const QPointer<QDialog>& box : open) {
        if (box) {
            box->done(QDialog::Rejected);
        }
    }
}

std::size_t EventMessageBoxes::Waiting() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->waiting.size();
}

}  // namespace qdx::ui
