// A window-less host of the key reading for the tests: the real TCommPort, the
// polled time-out timer, and a recorder of every effect, with a scripted click
// on the abort button and a scripted hold of the wait loop (what a modal
// window opened during the reading does: its own loop delivers the port's
// hand-offs and the timer's ticks until it closes).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decoder/key_image.h"
#include "reading/key_reading.h"
#include "serial/CommPort.h"

namespace reading_test {

using tarnik::BarItem;
using tarnik::MessageIcon;

struct Message {
  std::string text;
  std::string caption;
  MessageIcon icon;
};

class RecordingHost : public tarnik::ReadingEffects {
 public:
  // factory makes the port's device (empty: the POSIX device).
  explicit RecordingHost(const SerialDeviceFactory& factory = {})
      : port_(factory),
        timer_([this] {
          ++ticks_;
          reading_.TimerTick();
        }),
        reading_(port_, flags_.Refs(), *this) {
    tarnik::ConfigureReaderPort(port_);
    port_.OnOpen = [this](TCommPort&, int) {
      events_.push_back("opened");
      reading_.PortOpened();
    };
    port_.OnClose = [this](TCommPort&) {
      events_.push_back("closed");
      reading_.PortClosed();
    };
    port_.OnDataReceived = [this](TCommPort&, std::uint32_t) { reading_.DataReceived(); };
    SetCommMessageHook(
        [this](const std::string& text, const std::string& caption, CommMessageIcon) {
          events_.push_back("component box: " + text + " / " + caption);
        });
    // The command states at start.
    for (BarItem item :
         {BarItem::dxBarButton_FKey, BarItem::dxBarLargeButton_FKey, BarItem::dxBarButton_FFile,
          BarItem::dxBarLargeButton_FFile, BarItem::dxBarCombo_Com}) {
      enabled_[item] = true;
    }
    initial_image_ = tarnik::KeyImageBuilder().Fill(0x5A).Build();
    image_ = initial_image_;
  }
  ~RecordingHost() override { SetCommMessageHook({}); }

  tarnik::ReadingOutcome Read(int port_number) { return reading_.Run(port_number); }

  // The abort button is clicked during the wait for page k (1..P).
  void AbortWhilePageAwaited(unsigned k) { abort_page_ = k; }
  // The host starts closing during the wait for page k.
  void CancelWhilePageAwaited(unsigned k) { cancel_page_ = k; }
  // The first wait for page k is held for ticks timer ticks: the hand-offs and
  // the ticks are delivered all that time, and the reading's loop sees none of
  // them until the hold ends.
  void HoldWhilePageAwaited(unsigned k, unsigned ticks) { hold_ = Hold{k, ticks}; }

  // --- ReadingEffects -----------------------------------------------------
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
    messages_.push_back({text, caption, icon});
    message_times_.push_back(std::chrono::steady_clock::now());
    events_.push_back("message: " + text);
    port_open_at_message_.push_back(port_.Open());
  }
  void SetEnabled(BarItem item, bool enabled) override { enabled_[item] = enabled; }
  bool IsEnabled(BarItem item) const override {
    const auto it = enabled_.find(item);
    return it != enabled_.end() && it->second;
  }
  void SetProcessText(const std::string& text) override { process_text_ = text; }
  void SetProgressRange(int minimum, int maximum) override { range_ = {minimum, maximum}; }
  void SetProgressPosition(int position) override { positions_.push_back(position); }
  void SetTimeOutTimerActive(bool active) override { timer_.SetActive(active); }
  void WaitForNextEvent() override {
    if (flags_.WaitPage && !positions_.empty()) {
      const auto awaited = static_cast<unsigned>(positions_.back());
      if (abort_page_ && *abort_page_ == awaited && IsEnabled(BarItem::dxBarButton_BrPrc)) {
        reading_.AbortClicked();
      }
      if (cancel_page_ && *cancel_page_ == awaited) cancelled_ = true;
    }
    if (flags_.WaitPage && reading_.FurtherPages() > 0 && !during_pages_) {
      during_pages_ = enabled_;
    }
    if (hold_ && !hold_->done && flags_.WaitPage && !positions_.empty() &&
        static_cast<unsigned>(positions_.back()) == hold_->page) {
      RunHold();
      return;
    }
    timer_.WaitForNextEvent();
  }
  bool ReadingCancelled() const override { return cancelled_; }
  void AcceptKeyImage(std::span<const std::uint8_t, tarnik::usi::kKeySize> bytes) override {
    events_.push_back("accepted");
    image_.ReplaceAll(bytes);
    accepted_states_ = enabled_;
  }

  // --- What was recorded ---------------------------------------------------
  const std::vector<Message>& Messages() const { return messages_; }
  // When each message was shown.
  const std::vector<std::chrono::steady_clock::time_point>& MessageTimes() const {
    return message_times_;
  }
  const std::vector<std::string>& Events() const { return events_; }
  const std::vector<bool>& PortOpenAtMessage() const { return port_open_at_message_; }
  const std::vector<int>& Positions() const { return positions_; }
  std::pair<int, int> Range() const { return range_; }
  const std::string& ProcessText() const { return process_text_; }
  const tarnik::KeyImage& Image() const { return image_; }
  const tarnik::KeyImage& InitialImage() const { return initial_image_; }
  bool EnabledNow(BarItem item) const { return IsEnabled(item); }
  // Item states seen during the page waits and when the image was handed over.
  const std::optional<std::map<BarItem, bool>>& DuringPages() const { return during_pages_; }
  const std::optional<std::map<BarItem, bool>>& AtAccept() const { return accepted_states_; }
  TCommPort& Port() { return port_; }
  const tarnik::KeyReading& Reading() const { return reading_; }

  // The wait flags when the hold ended, and the ticks delivered during it.
  struct HoldEnd {
    bool held = false;
    unsigned ticks = 0;
    bool to_running = false;
    std::uint32_t to_ticks = 0;
    bool wait_page = false;
  };
  const HoldEnd& AtHoldEnd() const { return hold_end_; }

 private:
  struct Hold {
    unsigned page = 0;
    unsigned ticks = 0;
    bool done = false;
  };

  void RunHold() {
    hold_->done = true;
    const unsigned until = ticks_ + hold_->ticks;
    while (ticks_ < until) timer_.WaitForNextEvent();
    hold_end_ = {true, hold_->ticks, flags_.TO_Running, flags_.TO_Ticks, flags_.WaitPage};
  }

  TCommPort port_;
  tarnik::ReadingFlagValues flags_;
  tarnik::PolledTimeOutTimer timer_;
  tarnik::KeyReading reading_;
  std::map<BarItem, bool> enabled_;
  std::vector<Message> messages_;
  std::vector<std::chrono::steady_clock::time_point> message_times_;
  std::vector<std::string> events_;
  std::vector<bool> port_open_at_message_;
  std::vector<int> positions_;
  std::pair<int, int> range_{0, 0};
  std::string process_text_;
  std::optional<unsigned> abort_page_;
  std::optional<unsigned> cancel_page_;
  bool cancelled_ = false;
  std::optional<Hold> hold_;
  HoldEnd hold_end_;
  unsigned ticks_ = 0;
  tarnik::KeyImage initial_image_;
  tarnik::KeyImage image_;
  std::optional<std::map<BarItem, bool>> during_pages_;
  std::optional<std::map<BarItem, bool>> accepted_states_;
};

}  // namespace reading_test
