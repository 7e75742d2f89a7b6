/*
 * Turns received bytes into requests and answers them with pages cut from a key image, altered by
 * the chosen fault modes. RequestParser::Feed keeps a begun first-page request in pending_ between
 * calls, while the other known requests are a single byte. ReaderUnit::Respond picks the reply and
 * leaves pages to SendPage. position_ and pages_sent_ carry over between requests, so a reply
 * depends on what was asked before.
 */
#include "tools/usi_sim/reader_unit.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "decoder/key_layout.h"

namespace tarnik::usi_sim {

namespace {

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    // Room for a space, two hex digits and the terminating null.
    char part[4];
    std::snprintf(part, sizeof part, "%s%02x", text.empty() ? "" : " ", b);
    text += part;
  }
  return text;
}

}  // namespace

void RequestParser::Feed(std::uint8_t byte, std::vector<Request>& out) {
  if (!pending_.empty()) {
    // The count of bytes matched so far is also the index of the byte expected next.
    if (byte == usi::kFirstPageRequest[pending_.size()]) {
      pending_.push_back(byte);
      if (pending_.size() == usi::kFirstPageRequest.size()) {
        out.push_back({RequestKind::kFirstPage, pending_});
        pending_.clear();
      }
      return;
    }
    // Only the earlier bytes are dropped here; the mismatching one goes on to the checks below and
    // may itself begin a new request.
    out.push_back({RequestKind::kUnknown, pending_});
    pending_.clear();
  }
  if (byte == usi::kPresenceQuery) {
    out.push_back({RequestKind::kPresence, {byte}});
  } else if (byte == usi::kFirstPageRequest[0]) {
    pending_.push_back(byte);
  } else if (byte == usi::kNextPageRequest) {
    out.push_back({RequestKind::kNextPage, {byte}});
  } else {
    out.push_back({RequestKind::kUnknown, {byte}});
  }
}

std::optional<Request> RequestParser::Reset() {
  if (pending_.empty()) return std::nullopt;
  Request dropped{RequestKind::kUnknown, pending_};
  pending_.clear();
  return dropped;
}

ReaderUnit::ReaderUnit(const Image& image, const FaultModes& faults)
    : image_(image), faults_(faults) {}

Reply ReaderUnit::Respond(const Request& request) {
  switch (request.kind) {
    case RequestKind::kPresence: {
      if (faults_.silent) return {{}, "request presence: silent"};
      const std::uint8_t answer = faults_.no_key ? usi::kKeyAbsent : usi::kKeyPresent;
      return {
          {{answer}},
          faults_.no_key ? "request presence: reply 00 (no key)" : "request presence: reply 01"};
    }
    case RequestKind::kFirstPage:
      position_ = 0;
      return SendPage("first-page", 0);
    case RequestKind::kNextPage:
      // A refused request leaves position_ unchanged, so further ones stay silent too until a
      // first-page request sets it back to 0.
      if (position_ + 1 >= usi::kPageCount)
        return {{}, "request next-page: past the last page, silent"};
      ++position_;
      return SendPage("next-page", position_);
    case RequestKind::kUnknown:
      break;
  }
  return {{}, "request unknown (" + HexBytes(request.bytes) + "): ignored"};
}

Reply ReaderUnit::SendPage(const char* name, std::size_t page) {
  const std::string prefix = std::string("request ") + name + ": ";
  // pages_sent_ isn't reset by a first-page request: with a limit of 2, a third page request gets
  // no answer even if it starts over at page 0.
  if (faults_.silent ||
      (faults_.silent_after_pages && pages_sent_ >= *faults_.silent_after_pages)) {
    return {{}, prefix + "page " + std::to_string(page) + " silent"};
  }
  std::vector<std::uint8_t> bytes(
      image_.begin() + static_cast<std::ptrdiff_t>(page * usi::kPageSize),
      image_.begin() + static_cast<std::ptrdiff_t>((page + 1) * usi::kPageSize));
  if (page == 0 && faults_.bad_signature) {
    bytes[key_layout::kSignatureFirst] = 0x00;
    bytes[key_layout::kSignatureSecond] = 0x00;
  }
  // The cut comes before the padding, so a short page with one extra byte has full length again
  // but ends in 0xEE.
  if (faults_.short_page && *faults_.short_page == page) bytes.pop_back();
  bytes.insert(bytes.end(), faults_.extra_bytes, 0xEE);

  Reply reply;
  // Only the first count is used; the second write takes whatever remains. A split of 100,28 with
  // 2 extra bytes gives writes of 100 and 30.
  if (faults_.split && (*faults_.split)[0] < bytes.size()) {
    const auto first = static_cast<std::ptrdiff_t>((*faults_.split)[0]);
    reply.writes.emplace_back(bytes.begin(), bytes.begin() + first);
    reply.writes.emplace_back(bytes.begin() + first, bytes.end());
  } else {
    reply.writes.push_back(bytes);
  }
  reply.log =
      prefix + "page " + std::to_string(page) + ", " + std::to_string(bytes.size()) + " bytes";
  if (reply.writes.size() > 1) {
    reply.log += " in writes of " + std::to_string(reply.writes[0].size()) + " + " +
                 std::to_string(reply.writes[1].size());
  }
  ++pages_sent_;
  return reply;
}

std::optional<std::array<std::size_t, 2>> ParseSplit(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  std::size_t a = 0;
  std::size_t b = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const auto ra = std::from_chars(begin, begin + comma, a);
  const auto rb = std::from_chars(begin + comma + 1, end, b);
  // Both numbers must use up their whole side of the comma, so "64, 64" and "64,64x" are rejected.
  if (ra.ec != std::errc{} || ra.ptr != begin + comma || rb.ec != std::errc{} || rb.ptr != end) {
    return std::nullopt;
  }
  if (a == 0 || b == 0 || a + b != usi::kPageSize) return std::nullopt;
  return std::array<std::size_t, 2>{a, b};
}

}  // namespace tarnik::usi_sim
