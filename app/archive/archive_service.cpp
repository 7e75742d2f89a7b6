#include "app/archive/archive_service.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tarnik::app {

ArchiveService::ArchiveService(std::string location, QObject* parent)
    : QObject(parent), location_(location), wanted_location_(std::move(location)) {
  thread_.setObjectName(QStringLiteral("archive"));
  worker_ = new QObject;
  worker_->moveToThread(&thread_);
  thread_.start();
}

ArchiveService::~ArchiveService() {
  // The piece under way ends (a server is given up after connect_timeout);
  // the queued ones are dropped with the worker's event queue.
  thread_.requestInterruption();
  thread_.quit();
  thread_.wait();
  // The thread has ended: its pieces not yet run go with the worker.
  delete worker_;
  archive_.reset();
}

void ArchiveService::SetLocation(std::string location) {
  location_ = location;
  // In turn with the pieces: those queued before still go to the archive
  // they were queued for (a reading just read lands where it was meant to).
  QMetaObject::invokeMethod(
      worker_, [this, location = std::move(location)] { wanted_location_ = location; },
      Qt::QueuedConnection);
}

void ArchiveService::Post(Piece piece) {
  ++pending_;
  QMetaObject::invokeMethod(
      worker_,
      [this, piece = std::move(piece)] {
        const std::string wanted = wanted_location_;
        if (archive_ != nullptr && open_location_ != wanted) archive_.reset();
        if (archive_ == nullptr) {
          auto opened = archive::OpenArchive(wanted);
          if (!opened) {
            piece(nullptr, &opened.Error());
            return;
          }
          archive_ = std::move(opened.Value());
          open_location_ = wanted;
        }
        piece(archive_.get(), nullptr);
      },
      Qt::QueuedConnection);
}

void ArchiveService::PostAside(std::function<void()> piece) {
  ++pending_;
  QMetaObject::invokeMethod(worker_, std::move(piece), Qt::QueuedConnection);
}

void ArchiveService::Tell(std::function<void()> tell) {
  QMetaObject::invokeMethod(this, std::move(tell), Qt::QueuedConnection);
}

bool ArchiveService::Stopping() const { return thread_.isInterruptionRequested(); }

void ArchiveService::Deliver(std::function<void()> reply) {
  QMetaObject::invokeMethod(
      this,
      [this, reply = std::move(reply)] {
        --pending_;
        reply();
      },
      Qt::QueuedConnection);
}

void ArchiveService::Forget(const archive::ArchiveError& error) {
  if (error.code == archive::ArchiveErrorCode::kServerUnreachable) archive_.reset();
}

}  // namespace tarnik::app
