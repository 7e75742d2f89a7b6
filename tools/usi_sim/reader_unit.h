/*
 * The reader unit simulator's core, without any I/O: RequestParser turns the
 * bytes received on the line into requests (a request's bytes may arrive in
 * several reads), and ReaderUnit answers each request from a key image with
 * the replies of the real unit or of one of its fault modes.
 *
 * Plain values used from one thread (the simulator's loop); no callbacks.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/reader_protocol.h"

namespace tarnik::usi_sim {

enum class RequestKind { kPresence, kFirstPage, kNextPage, kUnknown };

struct Request {
  RequestKind kind = RequestKind::kUnknown;
  // The bytes the request was made of (for the log).
  std::vector<std::uint8_t> bytes;
};

class RequestParser {
 public:
  // Takes one received byte and appends to out the requests it completes.
  // A byte that breaks a first-page request ends it as an unknown request
  // and is then read afresh.
  void Feed(std::uint8_t byte, std::vector<Request>& out);
  // True while a first-page request has begun but not ended.
  bool Partial() const { return !pending_.empty(); }
  // Drops a begun request; returns it as an unknown one when there was one.
  std::optional<Request> Reset();

 private:
  std::vector<std::uint8_t> pending_;
};

struct FaultModes {
  bool no_key = false;                              // presence answered with 0x00
  bool silent = false;                              // nothing is ever answered
  std::optional<unsigned> silent_after_pages;       // pages answered before going quiet
  std::optional<std::array<std::size_t, 2>> split;  // a page in two writes of A and B bytes
  std::size_t extra_bytes = 0;                      // bytes sent after every page
  std::optional<unsigned> short_page;               // page index answered with 127 bytes
  bool bad_signature = false;                       // page 0 without 0xAA 0x55 in bytes 1, 2
};

struct Reply {
  // Written one after the other, with a pause between two (split pages).
  std::vector<std::vector<std::uint8_t>> writes;
  // One line for the log, without the line end.
  std::string log;
};

class ReaderUnit {
 public:
  using Image = std::array<std::uint8_t, usi::kKeySize>;
  ReaderUnit(const Image& image, const FaultModes& faults);

  Reply Respond(const Request& request);

  // Page replies sent so far.
  unsigned PagesSent() const { return pages_sent_; }

 private:
  Reply SendPage(const char* name, std::size_t page);

  Image image_;
  FaultModes faults_;
  std::size_t position_ = 0;  // the page sent last
  unsigned pages_sent_ = 0;
};

// Parses "A,B" into two byte counts that add up to one page; nullopt otherwise.
std::optional<std::array<std::size_t, 2>> ParseSplit(const std::string& text);

}  // namespace tarnik::usi_sim
