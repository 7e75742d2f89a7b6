/*
 * ByteRing: one ring buffer of TCommPort (the input ring or the output ring)
 * with its lock, its flush counter and its span arithmetic.
 *
 * The ring holds used bytes from the read position on, modulo the size; it
 * can be completely full (used = size). Emptying it (Flush) clears only the
 * used count; the read position stays.
 *
 * The arithmetic is pure (the static members): which contiguous spans a put
 * or a get of a count covers, the one contiguous run a worker moves in one
 * device call, and the read position after n bytes. Tests check it without
 * threads.
 *
 * Threads: one producer and one consumer, each on its own thread (for the
 * input ring the read worker produces and GetBlock consumes; for the output
 * ring PutBlock produces and the write worker consumes). Each takes a
 * Snapshot under the lock, copies bytes outside it (the producer only into
 * the free room, the consumer only out of the waiting bytes) and then
 * commits under the lock. The lock is held only for these few numbers. A
 * Flush (on the component's thread) bumps the flush counter, so that a
 * commit from a snapshot taken before it changes nothing. Allocate and
 * Release run while no worker uses the ring. Used() reads the count without
 * the lock (one 32-bit value).
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class ByteRing {
 public:
  // A contiguous part of the ring: count bytes from position.
  struct Span {
    uint32_t position = 0;
    uint32_t count = 0;
    friend bool operator==(const Span&, const Span&) = default;
  };
  // Up to two spans, in order; second is used only across the end.
  struct Spans {
    Span first;
    Span second;
    uint32_t Total() const { return first.count + second.count; }
    friend bool operator==(const Spans&, const Spans&) = default;
  };

  // --- Pure arithmetic over a ring of size bytes, read position read and
  // used count used (read < size, used <= size). -----------------------------

  // Free bytes.
  static constexpr uint32_t FreeSpace(uint32_t size, uint32_t used) { return size - used; }
  // Where a put of count bytes goes: the free room from the write position,
  // wrapping to the start; at most the free room.
  static Spans PutSpans(uint32_t size, uint32_t read, uint32_t used, uint32_t count);
  // Where a get of count bytes comes from: the waiting bytes from the read
  // position, wrapping to the start; at most the used count.
  static Spans GetSpans(uint32_t size, uint32_t read, uint32_t used, uint32_t count);
  // The contiguous free room from the write position (to the end of the ring
  // or up to the read position), which one device read fills.
  static Span FreeRun(uint32_t size, uint32_t read, uint32_t used);
  // The contiguous waiting bytes from the read position (to the end of the
  // ring or to the last waiting byte), which one device write sends.
  static Span WaitingRun(uint32_t size, uint32_t read, uint32_t used);
  // The read position after n bytes have been taken.
  static uint32_t Advance(uint32_t size, uint32_t read, uint32_t n);

  // --- The ring ------------------------------------------------------------

  // The numbers at one moment, and the flush counter then.
  struct Snapshot {
    uint32_t size = 0;
    uint32_t read = 0;
    uint32_t used = 0;
    uint32_t flushes = 0;
    Span FreeRun() const { return ByteRing::FreeRun(size, read, used); }
    Span WaitingRun() const { return ByteRing::WaitingRun(size, read, used); }
    Spans PutSpans(uint32_t count) const { return ByteRing::PutSpans(size, read, used, count); }
    Spans GetSpans(uint32_t count) const { return ByteRing::GetSpans(size, read, used, count); }
  };

  ByteRing() = default;
  ByteRing(const ByteRing&) = delete;
  ByteRing& operator=(const ByteRing&) = delete;

  // New storage of size bytes, used count 0; the read position stays, kept
  // inside a ring that has shrunk. No worker may use the ring meanwhile.
  void Allocate(uint32_t size);
  // Releases the storage; the used count becomes 0.
  void Release();
  uint32_t Size() const { return size_; }
  uint8_t* At(uint32_t position) { return storage_.get() + position; }

  // The used count, without the lock.
  uint32_t Used() const { return used_.load(std::memory_order_acquire); }
  // The used count, read under the lock.
  uint32_t LockedUsed();

  Snapshot Take();
  // The producer has stored n bytes at the write position of its snapshot:
  // adds them unless the ring was flushed since. True when counted.
  bool Produced(const Snapshot& taken, uint32_t n);
  // The consumer has taken n bytes from the read position of its snapshot:
  // removes them and moves the read position, unless the ring was flushed
  // since (the count was cleared already).
  void Consumed(const Snapshot& taken, uint32_t n);

  // A consumer that copies straight from the ring to a device marks the run
  // in flight, so that a flush can wait until the device lets go of the room
  // before the producer reuses it. TakeInFlight is Take that marks it;
  // ConsumedInFlight is Consumed that clears it.
  Snapshot TakeInFlight();
  void ConsumedInFlight(const Snapshot& taken, uint32_t n);
  // Waits until no run is in flight.
  void WaitNotInFlight();

  // Empties the ring: used count 0, flush counter + 1.
  void Flush();

 private:
  std::unique_ptr<uint8_t[]> storage_;
  uint32_t size_ = 0;
  std::mutex lock_;
  std::condition_variable idle_;
  uint32_t read_ = 0;
  std::atomic<uint32_t> used_{0};
  uint32_t flushes_ = 0;
  bool in_flight_ = false;
};
