/*
 * HeadlessView: a DecoderView without a window, for the command-line tools,
 * the benchmarks and the fuzz targets.
 *
 * It remembers the enabled state of every bar item (the Report N2 build reads
 * the abort button back, so the build runs to its end) and the text of the
 * last message box; every other effect is dropped.  Used from the thread that
 * runs Update; it calls nothing back.
 */
#pragma once

#include <bitset>
#include <cstddef>
#include <string>

#include "decoder/decoder_view.h"

namespace tarnik {

class HeadlessView final : public DecoderView {
 public:
  void ShowMessage(const std::string& text, const std::string&, MessageIcon) override {
    message_ = text;
  }
  void SetWorkSpaceVisible(bool) override {}
  void SetActivePage(ReportPage) override {}
  void SetTabVisible(ReportPage, bool) override {}
  // Count is no item: set() and test() refuse it (std::out_of_range).
  void SetEnabled(BarItem item, bool enabled) override { enabled_.set(Index(item), enabled); }
  bool IsEnabled(BarItem item) const override { return enabled_.test(Index(item)); }
  void SetProcessText(const std::string&) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int) override {}
  void ProcessPendingMessages() override {}

  // The text of the last message box, empty when none was shown.
  const std::string& Message() const { return message_; }

 private:
  static constexpr std::size_t Index(BarItem item) { return static_cast<std::size_t>(item); }

  std::bitset<kBarItemCount> enabled_;
  std::string message_;
};

}  // namespace tarnik
