/*
 * ArchiveService: the window's way to the archive of readings.  It owns one
 * worker thread and, on it, the open Archive (archive/archive.h), so that no
 * archive call, and no wait for a shared server, ever runs on the GUI thread.
 *
 * Run queues a piece of work for the worker; the work gets the archive,
 * opened at the service's location on first use (and again after the
 * server was lost), and its result comes back to the GUI thread through the
 * done callback, called from the event loop.  Pieces run one at a time in
 * the order they were queued, so a change queued after an add sees the
 * reading.  A piece whose archive cannot be opened gets that error instead.
 * A PostgreSQL server that cannot be reached is given up after libpq's
 * connect_timeout (a few seconds), on the worker.
 *
 * RunAside queues work that opens what it needs itself (a connection test of
 * another archive, a push from one archive to another): it runs on the same
 * worker in turn with the other pieces, without the service's archive.  Such
 * work may Tell the GUI thread how far it is, and should end soon once
 * Stopping() is true (the service is being destroyed).
 *
 * Threads: every public method on the GUI thread; the work runs on the
 * worker (it must touch nothing of the window), done on the GUI thread.  The
 * destructor waits for the piece under way and drops the queued ones and the
 * replies not yet delivered.
 */
#pragma once

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "archive/archive.h"

namespace tarnik::app {

class ArchiveService : public QObject {
  Q_OBJECT

 public:
  explicit ArchiveService(std::string location, QObject* parent = nullptr);
  ~ArchiveService() override;

  ArchiveService(const ArchiveService&) = delete;
  ArchiveService& operator=(const ArchiveService&) = delete;

  // The location the pieces queued from now on open (a path, sqlite:PATH or
  // a postgresql:// URI); the archive open now is closed first.
  void SetLocation(std::string location);
  const std::string& Location() const { return location_; }

  template <typename T>
  using Work = std::function<archive::Result<T>(archive::Archive&)>;
  template <typename T>
  using Done = std::function<void(archive::Result<T>)>;

  template <typename T>
  void Run(Work<T> work, Done<T> done) {
    Post([this, work = std::move(work), done = std::move(done)](
             archive::Archive* archive, const archive::ArchiveError* error) {
      std::optional<archive::Result<T>> result;
      if (archive != nullptr) {
        result.emplace(work(*archive));
      } else {
        result.emplace(*error);
      }
      if (!result->Ok()) Forget(result->Error());
      Deliver([done, value = std::move(*result)]() mutable {
        if (done) done(std::move(value));
      });
    });
  }

  template <typename T>
  void RunAside(std::function<archive::Result<T>()> work, Done<T> done) {
    PostAside([this, work = std::move(work), done = std::move(done)] {
      archive::Result<T> result = work();
      Deliver([done, value = std::move(result)]() mutable {
        if (done) done(std::move(value));
      });
    });
  }

  // From work on the worker: runs tell on the GUI thread, before the result
  // of that work is delivered; dropped with the service.
  void Tell(std::function<void()> tell);
  // On the worker: true once the service is being destroyed.
  bool Stopping() const;

  // Pieces queued whose result has not been delivered yet.
  int Pending() const { return pending_.load(); }

 signals:
  // A piece that changed the archive has been delivered (the lists may be stale).
  void Changed();

 public:
  // Tells the lists to refresh (after an add, a card saved, a push).
  void NotifyChanged() { emit Changed(); }

 private:
  using Piece = std::function<void(archive::Archive*, const archive::ArchiveError*)>;
  void Post(Piece piece);
  void PostAside(std::function<void()> piece);
  void Deliver(std::function<void()> reply);
  // Worker thread: drops the archive after a failure that means its
  // connection is gone, so that the next piece connects again.
  void Forget(const archive::ArchiveError& error);

  std::string location_;
  QThread thread_;
  QObject* worker_ = nullptr;  // lives on thread_
  std::atomic<int> pending_{0};
  // Worker thread only.
  std::string open_location_;
  std::string wanted_location_;
  std::unique_ptr<archive::Archive> archive_;
};

}  // namespace tarnik::app
