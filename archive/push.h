/*
 * Push: copies into one archive every reading of another that it does not
 * hold (by SHA-256), the usual case being a laptop's SQLite file into the
 * company's PostgreSQL.  The readings go in batches, each one transaction of
 * the target, in the order of their fingerprints; a push stopped at any
 * moment keeps the batches committed before, and a push run again copies
 * the rest.  Two pushes at once each land every reading once, since the
 * target keeps one reading per fingerprint.  Each image is checked against
 * its SHA-256 as it is read from the source.  The limiter cards follow:
 * a card that the target lacks is copied, a field that it has empty is
 * filled from the source, and nothing the target holds is overwritten.
 *
 * Runs on the calling thread; after_batch, when given, is called there after
 * each committed batch with the counts so far, and returning false stops the
 * push right there: nothing of a batch is ever half sent, the cards are left
 * for the next push, and the counts say stopped.
 */
#pragma once

#include <cstddef>
#include <functional>

#include "archive/archive.h"

namespace tarnik::archive {

struct PushCounts {
  std::size_t total = 0;         // readings of the source
  std::size_t copied = 0;        // readings the target did not hold
  std::size_t already_held = 0;  // readings it held before (or got meanwhile from another push)
  std::size_t cards = 0;         // limiter cards made or completed in the target
  bool stopped = false;          // after_batch stopped it: total - copied - already_held not sent
};

inline constexpr std::size_t kPushBatch = 100;

Result<PushCounts> Push(Archive& from, Archive& to,
                        const std::function<bool(const PushCounts&)>& after_batch = {});

}  // namespace tarnik::archive
