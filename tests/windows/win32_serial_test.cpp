// The Win32 serial device on a COM port that the Wine stage maps to the
// pseudo-terminal of a fast tarnik-usi-sim (TARNIK_TEST_COM names it,
// \\.\COM7), with the modem-line stand-in preloaded: settings through the
// DCB, the modem lines, an event wait that a reply ends, a wait with nothing
// to read (Wine's ERROR_TIMEOUT), and a wait that a wake-up ends.  Not a
// CTest test: it needs the port, which only the stage makes.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "serial/serial_device.h"

namespace {

using namespace std::chrono_literals;

std::string PortPath() {
  const char* port = std::getenv("TARNIK_TEST_COM");
  return port != nullptr ? port : "";
}

class Win32Serial : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(PortPath().empty()) << "TARNIK_TEST_COM names the port (scripts/wine-stage)";
    ASSERT_EQ(device_->Open(PortPath()), 0);
    LineSettings settings;
    settings.baud_rate = 9600;
    ASSERT_EQ(device_->SetSettings(settings), 0);
    ASSERT_EQ(device_->Purge(PurgeWhat::kReceive), 0);
    // The purge's wake-up is for the next wait; it is taken here.
    device_->WaitReadable(0us);
  }

  // Sends the presence query; the simulator answers 01.
  void AskForPresence() {
    const std::uint8_t query = 0x00;
    std::size_t done = 0;
    ASSERT_EQ(device_->Write(&query, 1, done), 0);
    ASSERT_EQ(done, 1U);
    ASSERT_EQ(device_->WaitWritable(2s), 0);
  }

  std::unique_ptr<SerialDevice> device_ = MakeSystemSerialDevice();
};

TEST_F(Win32Serial, SettingsGoThroughTheDeviceControlBlockAndBack) {
  LineSettings settings;
  settings.baud_rate = 19200;
  settings.byte_size = 7;
  settings.parity = 2;
  settings.stop_bits = 2;
  settings.flags = line_flags::kBinary | line_flags::kDtrControlEnable;
  settings.event_char = 0x7E;
  ASSERT_EQ(device_->SetSettings(settings), 0);
  LineSettings read_back;
  ASSERT_EQ(device_->GetSettings(read_back), 0);
  EXPECT_EQ(read_back, settings);
  settings.byte_size = 4;
  EXPECT_EQ(device_->SetSettings(settings), EINVAL);
}

TEST_F(Win32Serial, TheModemLinesOfThePortAreReported) {
  std::uint32_t lines = 0;
  ASSERT_EQ(device_->ModemStatus(lines), 0);
  EXPECT_EQ(lines & (modem_bits::kCtsOn | modem_bits::kDsrOn | modem_bits::kRlsdOn),
            modem_bits::kCtsOn | modem_bits::kDsrOn | modem_bits::kRlsdOn);
  EXPECT_EQ(device_->SetDtr(false), 0);
  EXPECT_EQ(device_->SetRts(true), 0);
}

TEST_F(Win32Serial, AReplyEndsTheEventWaitWithAReceivedCharacter) {
  device_->SetModemLineWatch(true);
  ASSERT_EQ(device_->SetEventMask(line_events::kRxChar | line_events::kCts), 0);
  std::uint32_t events = 0;
  const int started = device_->StartEventWait(events);
  ASSERT_TRUE(started == EINPROGRESS || started == 0) << started;
  AskForPresence();
  if (started == EINPROGRESS) {
    ASSERT_EQ(device_->FinishEventWait(events), 0);
  }
  EXPECT_NE(events & line_events::kRxChar, 0U) << events;
  ASSERT_EQ(device_->WaitReadable(2s), 0);
  std::uint8_t reply = 0xEE;
  std::size_t done = 0;
  ASSERT_EQ(device_->Read(&reply, 1, done), 0);
  EXPECT_EQ(done, 1U);
  EXPECT_EQ(reply, 0x01);
}

TEST_F(Win32Serial, AWaitWithNothingToReadTimesOutAndAReadGivesNothing) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device_->WaitReadable(200ms), ETIMEDOUT);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 5s);
  std::uint8_t byte = 0;
  std::size_t done = 0;
  EXPECT_EQ(device_->Read(&byte, 1, done), EAGAIN);
  EXPECT_EQ(done, 0U);
}

TEST_F(Win32Serial, AWakeUpEndsAWaitForBytes) {
  std::thread waker([this] {
    std::this_thread::sleep_for(100ms);
    device_->WakeReader();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device_->WaitReadable(kWaitForever), ECANCELED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  waker.join();
}

}  // namespace
