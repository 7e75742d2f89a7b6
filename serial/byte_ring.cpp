/*
 * Works out where bytes go into and come out of a circular buffer, and commits each move under a
 * lock. One side takes a snapshot, copies by the spans computed from it, then commits a byte
 * count, which is dropped if a flush came between. The write position is not stored but follows as
 * read plus used, so the producer commits by changing used_ alone.
 */
#include "serial/byte_ring.h"

#include <algorithm>

ByteRing::Spans ByteRing::PutSpans(uint32_t size, uint32_t read, uint32_t used, uint32_t count) {
  Spans s;
  // For size 8, read 3, used 2 and count 6, write is 5: three bytes go to 5 to 7 and three to 0 to
  // 2, ending just before the read position.
  const uint32_t write = read + used;
  if (write < size) {
    // The free room runs from the write position to the end, then from the
    // start up to the read position.
    s.first = {write, std::min(count, size - write)};
    if (count >= size - write) s.second = {0, std::min(count - (size - write), read)};
  } else {
    // The waiting bytes wrap: the free room lies between their end and the
    // read position.
    s.first = {write - size, std::min(count, read - (write - size))};
  }
  return s;
}

ByteRing::Spans ByteRing::GetSpans(uint32_t size, uint32_t read, uint32_t used, uint32_t count) {
  Spans s;
  const uint32_t end = read + used;
  if (end < size) {
    s.first = {read, std::min(count, used)};
  } else {
    s.first = {read, std::min(count, size - read)};
    if (count >= size - read) s.second = {0, std::min(count - (size - read), end - size)};
  }
  return s;
}

ByteRing::Span ByteRing::FreeRun(uint32_t size, uint32_t read, uint32_t used) {
  const uint32_t write = read + used;
  if (write < size) return {write, size - write};
  return {write - size, read - (write - size)};
}

ByteRing::Span ByteRing::WaitingRun(uint32_t size, uint32_t read, uint32_t used) {
  return {read, read + used < size ? used : size - read};
}

uint32_t ByteRing::Advance(uint32_t size, uint32_t read, uint32_t n) {
  // One subtraction is enough, because read < size and n <= size keep the sum below twice the
  // size.
  const uint32_t moved = read + n;
  return moved >= size ? moved - size : moved;
}

void ByteRing::Allocate(uint32_t size) {
  storage_ = std::make_unique<uint8_t[]>(size);
  size_ = size;
  std::lock_guard lock(lock_);
  used_.store(0, std::memory_order_release);
  read_ = size != 0 ? read_ % size : 0;
}

void ByteRing::Release() {
  storage_.reset();
  std::lock_guard lock(lock_);
  used_.store(0, std::memory_order_release);
}

uint32_t ByteRing::LockedUsed() {
  std::lock_guard lock(lock_);
  return used_.load(std::memory_order_relaxed);
}

ByteRing::Snapshot ByteRing::Take() {
  std::lock_guard lock(lock_);
  return {size_, read_, used_.load(std::memory_order_relaxed), flushes_};
}

bool ByteRing::Produced(const Snapshot& taken, uint32_t n) {
  std::lock_guard lock(lock_);
  if (taken.flushes != flushes_) return false;  // the bytes belong to the discarded content
  // Adds to the current count, not the snapshot's, since the consumer may have removed bytes in
  // between.
  used_.fetch_add(n, std::memory_order_release);
  return true;
}

void ByteRing::Consumed(const Snapshot& taken, uint32_t n) {
  std::lock_guard lock(lock_);
  if (taken.flushes != flushes_) return;
  used_.fetch_sub(n, std::memory_order_release);
  read_ = Advance(size_, read_, n);
}

ByteRing::Snapshot ByteRing::TakeInFlight() {
  std::lock_guard lock(lock_);
  in_flight_ = true;
  return {size_, read_, used_.load(std::memory_order_relaxed), flushes_};
}

void ByteRing::ConsumedInFlight(const Snapshot& taken, uint32_t n) {
  {
    std::lock_guard lock(lock_);
    if (n > 0 && taken.flushes == flushes_) {
      used_.fetch_sub(n, std::memory_order_release);
      read_ = Advance(size_, read_, n);
    }
    // Cleared also after a flush or when nothing was written; otherwise WaitNotInFlight would
    // block on a run that has ended.
    in_flight_ = false;
  }
  idle_.notify_all();
}

void ByteRing::WaitNotInFlight() {
  std::unique_lock lock(lock_);
  idle_.wait(lock, [this] { return !in_flight_; });
}

void ByteRing::Flush() {
  std::lock_guard lock(lock_);
  // With the count at 0 the next put starts at read_, where a run in flight may still be being
  // read; WaitNotInFlight lets the caller hold the producer off until then.
  used_.store(0, std::memory_order_release);
  ++flushes_;
}
