/*
 * Finds which fingerprints the target lacks, copies those readings in batches, then merges the
 * limiter cards. An error from either archive, other than a card not found in the target, ends the
 * push and is returned in place of the counts. The cards come last because adding readings can
 * itself create a card and set its crane.
 */
#include "archive/push.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace tarnik::archive {

Result<PushCounts> Push(Archive& from, Archive& to,
                        const std::function<bool(const PushCounts&)>& after_batch) {
  PushCounts counts;
  auto all = from.Fingerprints();
  if (!all) return all.Error();
  auto held = to.Held(all.Value());
  if (!held) return held.Error();
  std::vector<std::string> missing;
  // Both lists must be sorted in the same order: a, b, c in the source with b held leaves a, c.
  std::set_difference(all.Value().begin(), all.Value().end(), held.Value().begin(),
                      held.Value().end(), std::back_inserter(missing));
  counts.total = all.Value().size();
  counts.already_held = held.Value().size();

  for (std::size_t start = 0; start < missing.size(); start += kPushBatch) {
    const std::size_t end = std::min(missing.size(), start + kPushBatch);
    std::vector<NewReading> batch;
    batch.reserve(end - start);
    for (std::size_t k = start; k < end; ++k) {
      auto stored = from.Get(missing[k]);
      if (!stored) return stored.Error();
      StoredReading& s = stored.Value();
      batch.push_back({s.image, s.info.crane, s.info.signature, s.info.read_at, s.info.added_by,
                       s.info.source});
    }
    auto outcomes = to.Add(batch);
    if (!outcomes) return outcomes.Error();
    for (const AddOutcome outcome : outcomes.Value()) {
      ++(outcome == AddOutcome::kAdded ? counts.copied : counts.already_held);
    }
    if (after_batch && !after_batch(counts)) {
      // A refusal after the last batch is not a stop: with 250 missing, the third batch ends at
      // 250 and the cards still follow.
      counts.stopped = end < missing.size();
      if (counts.stopped) return counts;
    }
  }

  auto cards = from.Cards();
  if (!cards) return cards.Error();
  for (const LimiterCard& card : cards.Value()) {
    auto target = to.Card(card.id);
    if (!target && target.Error().code != ArchiveErrorCode::kNotFound) return target.Error();
    LimiterCard merged = target ? target.Value() : LimiterCard{card.id, {}, {}, {}};
    const LimiterCard before = merged;
    if (merged.crane.empty()) merged.crane = card.crane;
    if (merged.registration.empty()) merged.registration = card.registration;
    if (merged.notes.empty()) merged.notes = card.notes;
    // A card new to the target is saved even with empty fields, so that its id exists there.
    if (target && merged == before) continue;
    if (auto status = to.SaveCard(merged); !status) return status.Error();
    ++counts.cards;
  }
  return counts;
}

}  // namespace tarnik::archive
