// A DecoderView that records every effect as one line of text, for tests that
// check the order of the decoding sequence.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "decoder/decoder_view.h"
#include "decoder/report_table.h"

namespace tarnik::test {

inline const char* Name(BarItem item) { return BarItemName(item); }

inline const char* Name(ReportPage page) {
  switch (page) {
    case ReportPage::cxTabSheet_AddInf:
      return "cxTabSheet_AddInf";
    case ReportPage::cxTabSheet_RpOne:
      return "cxTabSheet_RpOne";
    case ReportPage::cxTabSheet_RpTwo:
      return "cxTabSheet_RpTwo";
    case ReportPage::cxTabSheet_Summary:
      return "cxTabSheet_Summary";
  }
  return "?";
}

class RecordingView : public DecoderView {
 public:
  std::vector<std::string> log;
  // Called at the start of ProcessPendingMessages with its 1-based call number.
  std::function<void(std::size_t)> on_messages;
  // When set, the effect whose log line equals this text throws after logging.
  std::string throw_at;
  // Progress positions are logged only when true (a full build has thousands).
  bool log_progress_positions = true;
  std::size_t message_rounds = 0;
  int last_position = -1;
  const ReportTable* watch_one = nullptr;  // batch state noted in the log
  const ReportTable* watch_two = nullptr;

  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
    Add("ShowMessage(" + text + "|" + caption + "|" +
        (icon == MessageIcon::kInformation ? "information" : "other") + ")");
  }
  void SetWorkSpaceVisible(bool visible) override {
    Add(std::string("SetWorkSpaceVisible(") + (visible ? "1" : "0") + ")");
  }
  void SetActivePage(ReportPage page) override {
    Add(std::string("SetActivePage(") + Name(page) + ")");
  }
  void SetTabVisible(ReportPage page, bool visible) override {
    Add(std::string("SetTabVisible(") + Name(page) + "," + (visible ? "1" : "0") + ")");
  }
  void SetEnabled(BarItem item, bool enabled) override {
    enabled_[item] = enabled;
    Add(std::string("SetEnabled(") + Name(item) + "," + (enabled ? "1" : "0") + ")");
  }
  bool IsEnabled(BarItem item) const override {
    const auto found = enabled_.find(item);
    return found != enabled_.end() && found->second;
  }
  void SetProcessText(const std::string& text) override { Add("SetProcessText(" + text + ")"); }
  void SetProgressRange(int minimum, int maximum) override {
    Add("SetProgressRange(" + std::to_string(minimum) + "," + std::to_string(maximum) + ")");
  }
  void SetProgressPosition(int position) override {
    last_position = position;
    if (log_progress_positions) Add("SetProgressPosition(" + std::to_string(position) + ")");
  }
  void ProcessPendingMessages() override {
    ++message_rounds;
    if (log_progress_positions) Add("ProcessPendingMessages");
    if (on_messages) on_messages(message_rounds);
    if (throw_at == "ProcessPendingMessages") throw std::runtime_error("messages");
  }

  // What the abort button's click handler does.
  void ClickAbort() { enabled_[BarItem::dxBarButton_BrPrc] = false; }

 private:
  void Add(std::string line) {
    if (watch_one != nullptr && watch_one->InUpdate()) line += " [n1 batch]";
    if (watch_two != nullptr && watch_two->InUpdate()) line += " [n2 batch]";
    log.push_back(line);
    if (!throw_at.empty() && log.back().rfind(throw_at, 0) == 0 &&
        throw_at != "ProcessPendingMessages") {
      throw std::runtime_error(throw_at);
    }
  }

  std::map<BarItem, bool> enabled_;
};

}  // namespace tarnik::test
