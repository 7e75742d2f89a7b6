// The serial devices on their own: what the workers rely on from a purge, for
// the fake device and for the POSIX device over a pseudo-terminal.
#include <asm/termbits.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "serial/posix_syscalls.h"
#include "serial_test_support.h"

namespace {

using namespace serial_test;

// A device under test with the means to hold its writes back.
struct DeviceUnderTest {
  std::unique_ptr<SerialDevice> device;
  std::function<void(bool)> hold_writes;  // empty: the device cannot hold them
  std::shared_ptr<FakeSerialLine> line;
  std::unique_ptr<PtyPair> pty;
};

DeviceUnderTest MakeFake() {
  DeviceUnderTest d;
  d.line = FakeSerialLine::Create();
  d.device = d.line->Factory()();
  auto* line = d.line.get();
  d.hold_writes = [line](bool hold) { line->HoldWrites(hold); };
  return d;
}

DeviceUnderTest MakePosix() {
  DeviceUnderTest d;
  d.pty = std::make_unique<PtyPair>();
  d.device = MakePosixSerialDevice();
  return d;
}

std::string DevicePath(const DeviceUnderTest& d) { return d.pty ? d.pty->SlavePath() : "fake"; }

class DeviceTest : public ::testing::TestWithParam<DeviceUnderTest (*)()> {};

// Regression: the fake device forgot a purge that came between a transfer
// finding nothing to move and the wait that follows it, so FlushOutBuffer
// could wait forever for the write worker to let go of the ring, and a read
// that started before FlushInBuffer went on at the old position and lost the
// next bytes.
TEST_P(DeviceTest, APurgeJustBeforeAWaitStillEndsThatWait) {
  DeviceUnderTest d = GetParam()();
  ASSERT_EQ(d.device->Open(DevicePath(d)), 0);
  if (d.hold_writes) d.hold_writes(true);

  ASSERT_EQ(d.device->Purge(PurgeWhat::kReceive), 0);
  EXPECT_EQ(d.device->WaitReadable(kDeadline), ECANCELED);
  ASSERT_EQ(d.device->Purge(PurgeWhat::kTransmit), 0);
  EXPECT_EQ(d.device->WaitWritable(kDeadline), ECANCELED);

  // The abort is used up by the wait it ended.
  EXPECT_EQ(d.device->WaitReadable(10ms), ETIMEDOUT);
  if (d.hold_writes) {
    EXPECT_EQ(d.device->WaitWritable(10ms), ETIMEDOUT);
    d.hold_writes(false);
  }
  d.device->Close();
}

// Regression: a line left by another program with an input rate of its own
// (the CIBAUD field) kept receiving at that rate whatever rate was set.
TEST(PosixDevice, TheRateSetIsTheRateOfBothDirections) {
  PtyPair pty;
  const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  termios2 split{};
  ASSERT_EQ(::ioctl(other, TCGETS2, &split), 0);
  split.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  split.c_cflag |= B9600 | (B300 << IBSHIFT);
  ASSERT_EQ(::ioctl(other, TCSETS2, &split), 0);
  ASSERT_EQ(::ioctl(other, TCGETS2, &split), 0);
  ASSERT_EQ(split.c_ispeed, 300u);

  std::unique_ptr<SerialDevice> device = MakePosixSerialDevice();
  ASSERT_EQ(device->Open(pty.SlavePath()), 0);
  for (uint32_t rate : {19200u, 14400u, 9600u}) {
    LineSettings settings;
    ASSERT_EQ(device->GetSettings(settings), 0);
    settings.baud_rate = rate;
    EXPECT_EQ(device->SetSettings(settings), 0) << rate;
    termios2 now{};
    ASSERT_EQ(::ioctl(other, TCGETS2, &now), 0);
    EXPECT_EQ(now.c_ospeed, rate);
    EXPECT_EQ(now.c_ispeed, rate);
  }
  device->Close();
  ::close(other);
}

// Regression: Open set the exclusive flag and then found the lock taken by
// another program; it closed without clearing the flag, and that program's
// port stayed exclusive.
TEST(PosixDevice, AFailedOpenLeavesThePortNotExclusive) {
  PtyPair pty;
  const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

  std::unique_ptr<SerialDevice> device = MakePosixSerialDevice();
  EXPECT_EQ(device->Open(pty.SlavePath()), EBUSY);
  EXPECT_FALSE(device->IsOpen());
  int exclusive = -1;
  ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);

  // Once the other program has let go, the port opens.
  ASSERT_EQ(::flock(other, LOCK_UN), 0);
  EXPECT_EQ(device->Open(pty.SlavePath()), 0);
  device->Close();
  ::close(other);
}

// The same when the line cannot be made raw after the flag was set.
TEST(PosixDevice, AnOpenThatFailsAfterTakingThePortLeavesItNotExclusive) {
  PtyPair pty;
  PosixSyscalls calls = RealPosixSyscalls();
  calls.set_termios = [](void*, int, const KernelTermios&) {
    errno = EIO;
    return -1;
  };
  std::unique_ptr<SerialDevice> device = MakePosixSerialDevice(calls);
  EXPECT_EQ(device->Open(pty.SlavePath()), EIO);
  const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  int exclusive = -1;
  ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceTest, ::testing::Values(&MakeFake, &MakePosix),
                         [](const ::testing::TestParamInfo<DeviceUnderTest (*)()>& info) {
                           return info.index == 0 ? std::string("Fake") : std::string("Posix");
                         });

}  // namespace
