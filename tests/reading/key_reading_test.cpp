// The key reading end to end: the reading class with a recording host, the
// real TCommPort and the reader unit simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "decoder/key_image_file.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"
#include "reading/key_reading.h"
#include "tests/reading/recording_host.h"
#include "tests/reading/sim_process.h"

namespace reading_test {
namespace {

using tarnik::KeyImage;
using tarnik::ReadingOutcome;
using tarnik::usi::kPageSize;

// The commands that depend on the port being free. The tests expect them off while pages are read
// and when the image is accepted, and on again after an end without an image. A command added to
// the group is covered in those checks by adding it here.
constexpr BarItem kPortItems[] = {BarItem::dxBarCombo_Com, BarItem::dxBarButton_FKey,
                                  BarItem::dxBarLargeButton_FKey, BarItem::dxBarButton_FFile,
                                  BarItem::dxBarLargeButton_FFile};

// How many of the image's pages, counted from page 0, the bytes hold
// unchanged, and whether every byte after them is 0xFF.
struct Fetched {
  // Counts page 0 too, so a reading of P further pages gives P + 1.
  std::size_t pages = 0;
  // True as well when no bytes follow the matching pages, because `std::all_of` holds on an empty
  // range.
  bool rest_erased = false;
};

// Compares page by page from the start and stops at the first difference, so a gap in the middle
// ends the count. The count measures equal bytes, not requests: a page that is all 0xFF in the
// image would match the erased buffer even if it was never fetched. The tests therefore check the
// simulator's request log beside it.
Fetched CompareFetched(const KeyImage& image, const tarnik::KeyReading::Buffer& bytes) {
  Fetched f;
  const auto& src = image.AllBytes();
  // The page bound has to be tested first. With every page equal, it ends the loop before
  // `std::equal` is given a range past the last page.
  while (f.pages < tarnik::usi::kPageCount &&
         std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(f.pages * kPageSize),
                    bytes.begin() + static_cast<std::ptrdiff_t>((f.pages + 1) * kPageSize),
                    src.begin() + static_cast<std::ptrdiff_t>(f.pages * kPageSize))) {
    ++f.pages;
  }
  // Starts at the first page that did not match. A partly stored page therefore makes this false,
  // which is how the tests notice bytes left over from a page that was not completed.
  f.rest_erased = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(f.pages * kPageSize),
                              bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
  return f;
}

// Each test gets its own folder and simulator process. The usual order is `StartSim`, then `Read`
// on a host local to the test body. That host is destroyed before `TearDown` runs, so the port's
// owner is gone by the time the simulator is stopped.
class KeyReadingTest : public ::testing::Test {
 protected:
  // Returns void because gtest's ASSERT macros need that in a helper. A failed assertion leaves
  // this helper and not the calling test, and the environment variable is then not set.
  void StartSim(const KeyImage& image, const std::vector<std::string>& options) {
    ASSERT_TRUE(sim_.Start(dir_, image, options)) << "the simulator did not start";
    // The terminal's name is known once the simulator runs, so this follows the start. The last
    // argument replaces a value already present, and the variable has to be in place before
    // `Read(1)` opens the port.
    setenv("TARNIK_COM1", sim_.Terminal().c_str(), 1);
  }
  // gtest also runs this after a failed assertion in the test body. The exit status is checked
  // here so that a simulator that ended badly fails the test even if the reading looked right.
  void TearDown() override {
    EXPECT_EQ(sim_.Stop(), 0) << "the simulator did not end cleanly";
    // The environment belongs to the whole test process, so a name left here would carry over to
    // the next test.
    unsetenv("TARNIK_COM1");
  }

  // After every end that is not a success: the port is closed, the port
  // choice and the read and open commands are on, the abort button is off,
  // and KeyImage was not touched.
  void ExpectEndedWithoutImage(const RecordingHost& host) {
    // The host comes in as const, and the cast serves to ask its port for the open state; nothing
    // is changed through it.
    EXPECT_FALSE(const_cast<RecordingHost&>(host).Port().Open());
    for (BarItem item : kPortItems) EXPECT_TRUE(host.EnabledNow(item)) << static_cast<int>(item);
    EXPECT_FALSE(host.EnabledNow(BarItem::dxBarButton_BrPrc));
    // The image is compared with the one the host began with, and the event log is searched for a
    // hand-over. The second check would also catch an image handed over with the same contents as
    // before.
    EXPECT_EQ(host.Image(), host.InitialImage());
    EXPECT_EQ(std::count(host.Events().begin(), host.Events().end(), "accepted"), 0);
  }

  // Declared before `sim_` and so destroyed after it: the folder outlives the object for the
  // process that was started with it.
  TempFolder dir_{"tarnik-reading"};
  SimProcess sim_;
};

// --- Pages fetched for a block count -----------------------------------------

struct PageCase {
  unsigned block_count;
  // Pages after page 0, called P in other comments. It is the expected number of next-page
  // requests and also the upper end of the progress range.
  int further_pages;
};

// gtest finds this overload by argument type and uses it to print the parameter in failure
// messages, in place of a dump of the struct's bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << "N = " << c.block_count; }

// `TEST_P` needs a fixture that is both a test and a holder of the parameter. Taking the parameter
// interface separately lets the suites share `KeyReadingTest` with different parameter types.
class PagesFetched : public KeyReadingTest, public ::testing::WithParamInterface<PageCase> {};

// Checks the page count from both sides: what the simulator was asked for and what reached the
// buffer. For N = 10 that is one first-page request, two next-page requests, three equal pages
// (384 bytes) and 0xFF from there on.
TEST_P(PagesFetched, FetchesPageZeroAndTheFurtherPagesOnly) {
  const PageCase c = GetParam();
  const KeyImage image = PatternImage(c.block_count);
  StartSim(image, {"--fast"});
  RecordingHost host;

  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded);
  const int fetched_requests = c.further_pages;
  EXPECT_EQ(sim_.CountLog("request first-page: page 0, 128 bytes"), 1);
  EXPECT_EQ(sim_.CountLog("request next-page"), fetched_requests);
  const Fetched f = CompareFetched(image, host.Reading().ReadingBuffer());
  EXPECT_EQ(f.pages, static_cast<std::size_t>(c.further_pages + 1));
  EXPECT_TRUE(f.rest_erased);
  // The accepted image is the whole buffer, including the 0xFF tail, and not just the pages
  // fetched.
  EXPECT_EQ(host.Image().AllBytes(), host.Reading().ReadingBuffer());
  EXPECT_EQ(host.Range(), std::make_pair(1, c.further_pages));
  EXPECT_TRUE(host.Messages().empty());
}

// A key with no blocks still needs one further page. The values 9 and 10 sit on either side of the
// step from one further page to two, and 5030 gives 511, which with page 0 makes 512 pages or
// 65536 bytes.
INSTANTIATE_TEST_SUITE_P(BlockCounts, PagesFetched,
                         ::testing::Values(PageCase{0, 1}, PageCase{9, 1}, PageCase{10, 2},
                                           PageCase{100, 11}, PageCase{5030, 511}));

// --- Every failure ---------------------------------------------------------------

struct FailureCase {
  // The rows use designated initializers, so their fields must keep the order of this declaration.
  // `missing_port` and `abort_page` have defaults and may be left out of a row.
  const char* name;
  std::vector<std::string> sim_options;
  bool missing_port = false;  // TARNIK_COM1 names no device
  unsigned block_count;
  unsigned abort_page = 0;  // 0: no click
  ReadingOutcome outcome;
  const char* message;
  const char* caption;
  MessageIcon icon;
  // Also fixes the order of events: true means that the message comes before the "closed" event,
  // false that it comes after.
  bool port_open_at_message;
  // The two request counts are compared only when the port exists; in the missing-port row they
  // are not looked at.
  int first_page_requests;
  int next_page_requests;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public KeyReadingTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs one reading to its failure and checks the outcome, the single message, the state left
// behind and the order of events. `Read` comes back when the reading has ended, so the simulator
// options and the abort request have to be set up before it.
TEST_P(Failures, ShowTheirMessageCloseThePortAndKeepTheImage) {
  const FailureCase& c = GetParam();
  RecordingHost host;
  if (c.missing_port) {
    // A simulator is started here too, since `TearDown` expects one that stops with status 0. The
    // variable is redirected after `StartSim`, which would otherwise overwrite it with the real
    // terminal. The row's own simulator options are not used.
    StartSim(PatternImage(0), {"--fast"});  // running, but not where the port points
    setenv("TARNIK_COM1", dir_.File("no-such-port").c_str(), 1);
  } else {
    StartSim(PatternImage(c.block_count), c.sim_options);
  }
  if (c.abort_page > 0) host.AbortWhilePageAwaited(c.abort_page);

  EXPECT_EQ(host.Read(1), c.outcome);
  if (c.outcome == ReadingOutcome::kAborted) {
    // The page awaited at the click was still taken, and no page after it.
    const Fetched f = CompareFetched(PatternImage(c.block_count), host.Reading().ReadingBuffer());
    // Page 0 counts as well: a click while page 3 is awaited leaves pages 0 to 3, which is 4. The
    // time-out row that also clicks does not come here, because its awaited page never arrives.
    EXPECT_EQ(f.pages, c.abort_page + 1u);
    EXPECT_TRUE(f.rest_erased);
  }

  // Has to be fatal, as the lines below index the first message.
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].text, c.message);
  EXPECT_EQ(host.Messages()[0].caption, c.caption);
  EXPECT_EQ(host.Messages()[0].icon, c.icon);
  EXPECT_EQ(host.PortOpenAtMessage()[0], c.port_open_at_message);
  ExpectEndedWithoutImage(host);

  const std::vector<std::string>& ev = host.Events();
  // If the message is missing this is `end()`, which the check against the "closed" event would
  // not tell apart by itself; the message text has been compared above.
  const auto message_at = std::find(ev.begin(), ev.end(), std::string("message: ") + c.message);
  if (c.missing_port) {
    ASSERT_GE(ev.size(), 2u);
    // The port component reports the failed opening in its own box first, and the reading's
    // message follows. With no port opened, there is no "closed" event to compare with.
    EXPECT_EQ(ev[0], "component box: Can't open COM port / COM port error");
    EXPECT_EQ(ev[1], std::string("message: ") + c.message);
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "opened"), 0);
  } else {
    const auto closed_at = std::find(ev.begin(), ev.end(), "closed");
    // Without this check a missing "closed" event would give `end()`, and a message found before
    // it would pass for one shown while the port was open.
    ASSERT_NE(closed_at, ev.end());
    // Both iterators point into the same vector, so comparing them compares the order of the
    // events.
    EXPECT_EQ(c.port_open_at_message, message_at < closed_at);
    EXPECT_EQ(sim_.CountLog("request first-page"), c.first_page_requests);
    EXPECT_EQ(sim_.CountLog("request next-page"), c.next_page_requests);
  }
}

// Short forms for the rows of the table. The two rows that end as aborted use the notice caption
// and the information icon instead.
const MessageIcon kErr = MessageIcon::kError;
const char* const kErrCap = tarnik::kCaptionError;

// The request counts show how far each reading got. Silence after 3 pages means that pages 0, 1
// and 2 were answered and page 3 was asked for in vain: one first-page and three next-page
// requests. A page with one extra byte is not accepted and ends like a missing page. With 9
// blocks, page 1 is the last, and a click during its wait still gives an abort although no page is
// left to ask for. A click while a page never comes ends as a time-out.
INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Values(FailureCase{.name = "MissingPort",
                                  .sim_options = {},
                                  .missing_port = true,
                                  .block_count = 0,
                                  .outcome = ReadingOutcome::kPortNotOpened,
                                  .message = "Не могу открыть выбранный порт !",
                                  .caption = kErrCap,
                                  .icon = kErr,
                                  .port_open_at_message = false,
                                  .first_page_requests = 0,
                                  .next_page_requests = 0},
                      FailureCase{.name = "Silent",
                                  .sim_options = {"--fast", "--silent"},
                                  .block_count = 0,
                                  .outcome = ReadingOutcome::kNoReply,
                                  .message = "Нет связи с УСИ !",
                                  .caption = kErrCap,
                                  .icon = kErr,
                                  .port_open_at_message = true,
                                  .first_page_requests = 0,
                                  .next_page_requests = 0},
                      FailureCase{.name = "NoKey",
                                  .sim_options = {"--fast", "--no-key"},
                                  .block_count = 0,
                                  .outcome = ReadingOutcome::kNoKey,
                                  .message = "Ключ не вставлен в УСИ !",
                                  .caption = kErrCap,
                                  .icon = kErr,
                                  .port_open_at_message = true,
                                  .first_page_requests = 0,
                                  .next_page_requests = 0},
                      FailureCase{.name = "PageZeroTimeOut",
                                  .sim_options = {"--fast", "--silent-after-pages", "0"},
                                  .block_count = 0,
                                  .outcome = ReadingOutcome::kPageZeroTimedOut,
                                  .message = "Ошибка связи с УСИ !",
                                  .caption = kErrCap,
                                  .icon = kErr,
                                  .port_open_at_message = true,
                                  .first_page_requests = 1,
                                  .next_page_requests = 0},
                      FailureCase{.name = "BadSignature",
                                  .sim_options = {"--fast", "--bad-signature"},
                                  .block_count = 0,
                                  .outcome = ReadingOutcome::kNotIdentified,
                                  .message = "Ключ не идентифицирован !",
                                  .caption = kErrCap,
                                  .icon = kErr,
                                  .port_open_at_message = true,
                                  .first_page_requests = 1,
                                  .next_page_requests = 0},
                      FailureCase{.name = "LaterPageTimeOut",
                                  .sim_options = {"--fast", "--silent-after-pages", "3"},
                                  .block_count = 5030,
                                  .outcome = ReadingOutcome::kPageTimedOut,
                                  .message = "Ошибка связи с УСИ !",
                                  .caption = kErrCap,
                                  .icon = kErr,
                                  .port_open_at_message = false,
                                  .first_page_requests = 1,
                                  .next_page_requests = 3},
                      FailureCase{.name = "ShortPage",
                                  .sim_options = {"--fast", "--short-page", "2"},
                                  .block_count = 5030,
                                  .outcome = ReadingOutcome::kPageTimedOut,
                                  .message = "Ошибка связи с УСИ !",
                                  .caption = kErrCap,
                                  .icon = kErr,
                                  .port_open_at_message = false,
                                  .first_page_requests = 1,
                                  .next_page_requests = 2},
                      FailureCase{.name = "ExtraBytesPerPage",
                                  .sim_options = {"--fast", "--extra-bytes", "1"},
                                  .block_count = 5030,
                                  .outcome = ReadingOutcome::kPageZeroTimedOut,
                                  .message = "Ошибка связи с УСИ !",
                                  .caption = kErrCap,
                                  .icon = kErr,
                                  .port_open_at_message = true,
                                  .first_page_requests = 1,
                                  .next_page_requests = 0},
                      FailureCase{.name = "Abort",
                                  .sim_options = {"--fast"},
                                  .block_count = 5030,
                                  .abort_page = 3,
                                  .outcome = ReadingOutcome::kAborted,
                                  .message = "Считывание прервано !",
                                  .caption = tarnik::kCaptionNotice,
                                  .icon = MessageIcon::kInformation,
                                  .port_open_at_message = false,
                                  .first_page_requests = 1,
                                  .next_page_requests = 3},
                      FailureCase{.name = "AbortWhileLastPageAwaited",
                                  .sim_options = {"--fast"},
                                  .block_count = 9,
                                  .abort_page = 1,
                                  .outcome = ReadingOutcome::kAborted,
                                  .message = "Считывание прервано !",
                                  .caption = tarnik::kCaptionNotice,
                                  .icon = MessageIcon::kInformation,
                                  .port_open_at_message = false,
                                  .first_page_requests = 1,
                                  .next_page_requests = 1},
                      FailureCase{.name = "TimeOutWithAbortPressed",
                                  .sim_options = {"--fast", "--silent-after-pages", "3"},
                                  .block_count = 5030,
                                  .abort_page = 3,
                                  .outcome = ReadingOutcome::kPageTimedOut,
                                  .message = "Ошибка связи с УСИ !",
                                  .caption = kErrCap,
                                  .icon = kErr,
                                  .port_open_at_message = false,
                                  .first_page_requests = 1,
                                  .next_page_requests = 3}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// --- A wait held by another loop (a modal window) ---------------------------------

// The wait for one page is held for 25 ticks, more than twice the time-out,
// while the port's hand-offs and the ticks are delivered: a reply that came
// within the time-out stops the count and the page is taken when the hold
// ends; a reader that stayed silent has timed out by then.
struct HoldCase {
  const char* name;
  std::vector<std::string> sim_options;
  // Counted from page 0, so 2 means the second further page.
  unsigned held_page;
  ReadingOutcome outcome;
  // Includes page 0, whereas the request count below leaves it out: a full reading of 30 blocks
  // gives 5 and 4.
  std::size_t pages_fetched;
  int next_page_requests;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class HeldWait : public KeyReadingTest, public ::testing::WithParamInterface<HoldCase> {};

// Looks at the reading twice: at the moment the hold ends, through the state the host saved there,
// and after `Read` has returned.
TEST_P(HeldWait, CountsOnlyTheReadersSilence) {
  const HoldCase& c = GetParam();
  const KeyImage image = PatternImage(30);  // 4 further pages
  StartSim(image, c.sim_options);
  RecordingHost host;
  // Well past the eleven ticks of a time-out, so a reply that failed to stop the count would turn
  // the successful rows into time-outs.
  constexpr unsigned kHeldTicks = 25;
  // Has to be arranged before `Read`, which returns only when the reading is over.
  host.HoldWhilePageAwaited(c.held_page, kHeldTicks);

  EXPECT_EQ(host.Read(1), c.outcome);
  const RecordingHost::HoldEnd& end = host.AtHoldEnd();
  // Fatal, because the other saved values mean nothing if the reading never reached the page to be
  // held.
  ASSERT_TRUE(end.held);
  EXPECT_EQ(end.ticks, kHeldTicks);
  const Fetched f = CompareFetched(image, host.Reading().ReadingBuffer());
  EXPECT_EQ(f.pages, c.pages_fetched);
  EXPECT_TRUE(f.rest_erased);
  EXPECT_EQ(sim_.CountLog("request next-page"), c.next_page_requests);
  if (c.outcome == ReadingOutcome::kSucceeded) {
    // The page had arrived in the hold, and the ticks after it counted nothing.
    EXPECT_FALSE(end.wait_page);
    // The timer itself is still running, since the loop that would take the page has not yet had
    // its turn. That `to_ticks` is not 0 after 25 ticks shows that they did not use up the
    // time-out.
    EXPECT_TRUE(end.to_running);
    EXPECT_GT(end.to_ticks, 0u);
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(host.Image().AllBytes(), host.Reading().ReadingBuffer());
  } else {
    // The opposite state: the page is still awaited, but the timer has already run out during the
    // hold. The reading reports this after the hold, with one message.
    EXPECT_TRUE(end.wait_page);
    EXPECT_FALSE(end.to_running);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, tarnik::kMsgLinkError);
    ExpectEndedWithoutImage(host);
  }
}

// The delay of 300 ms covers about three ticks of 100 ms, so the reply arrives inside both the
// hold and the time-out. In the silent row pages 0 to 2 arrive and page 3 does not, which gives
// three pages and three next-page requests.
INSTANTIATE_TEST_SUITE_P(
    Table, HeldWait,
    ::testing::Values(HoldCase{"ReplyAtOnce", {"--fast"}, 2, ReadingOutcome::kSucceeded, 5, 4},
                      HoldCase{"ReplyAfterSomeTicks",
                               {"--fast", "--reply-delay", "300"},
                               2,
                               ReadingOutcome::kSucceeded,
                               5,
                               4},
                      HoldCase{"SilentReader",
                               {"--fast", "--silent-after-pages", "3"},
                               3,
                               ReadingOutcome::kPageTimedOut,
                               3,
                               3}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

// --- Replies that arrive in parts, or at the line's pace -----------------------------

class SplitPages : public KeyReadingTest, public ::testing::WithParamInterface<const char*> {};

// The first part of a page, 64 or 100 bytes, must not end the wait. Taking it as a page would
// leave the buffer different from the image and the count below 5.
TEST_P(SplitPages, EndThePageWaitOnceAllBytesWait) {
  const KeyImage image = PatternImage(30);  // 4 further pages
  StartSim(image, {"--fast", "--split", GetParam(), "--split-pause", "30"});
  RecordingHost host;

  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded);
  EXPECT_EQ(CompareFetched(image, host.Reading().ReadingBuffer()).pages, 5u);
  // Confirms that the simulator really sent the last page in two writes; otherwise the test could
  // pass without a split reply. A parameter other than "64,64" is expected to be logged as 100 +
  // 28, so a new split needs its own text here.
  EXPECT_EQ(sim_.CountLog(std::string("request next-page: page 4, 128 bytes in writes of ") +
                          (std::string(GetParam()) == "64,64" ? "64 + 64" : "100 + 28")),
            1);
}

INSTANTIATE_TEST_SUITE_P(Parts, SplitPages, ::testing::Values("64,64", "100,28"));

// Leaves out `--fast`, so the time a page takes on the line counts. At 9600 baud with 10 bits a
// byte, 128 bytes need about 133 ms: longer than one 100 ms tick but far below the time-out.
TEST_F(KeyReadingTest, ReadsAtTheLinePaceInManySmallParts) {
  const KeyImage image = PatternImage(30);  // 4 further pages, 8 writes of 16 bytes each
  StartSim(image, {"--chunk", "16"});
  RecordingHost host;

  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded);
  EXPECT_EQ(CompareFetched(image, host.Reading().ReadingBuffer()).pages, 5u);
}

// Regression: each piece of a reply that came a few bytes at a time was a
// hand-off of its own to the main thread (32 a page at 4 bytes a write). The
// reading tells the port the length of the reply it waits for.
TEST_F(KeyReadingTest, EachReplyAtTheLinePaceIsHandedOnWhole) {
  const KeyImage image = PatternImage(30);  // presence, page 0 and 4 further pages
  StartSim(image, {"--chunk", "4"});
  RecordingHost host;
  // Six replies and the hand-off at the close make 7, and the limit below allows 10. One hand-off
  // for each write of 4 bytes would give 160 for the five pages alone.
  int hand_offs = 0;
  // Keeps the handler that is already installed. The counting one has to call it, or the reading
  // would not learn of its data and would time out.
  const TCommPort::TDataEvent reading_handler = host.Port().OnDataReceived;
  host.Port().OnDataReceived = [&](TCommPort& port, std::uint32_t count) {
    ++hand_offs;
    reading_handler(port, count);
  };

  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded);
  EXPECT_EQ(CompareFetched(image, host.Reading().ReadingBuffer()).pages, 5u);
  // One a reply, and the close's last one; a few more where a thread of the
  // simulator stalled.
  EXPECT_LE(hand_offs, 6 + 1 + 3);
}

// --- Progress, command states, success hand-over ----------------------------

TEST_F(KeyReadingTest, ProgressAndProcessTextFollowThePages) {
  StartSim(PatternImage(20), {"--fast"});  // P = 3
  RecordingHost host;

  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded);
  // P + 2 positions for P = 3: the list starts at 0, below the range of 1 to 3, and ends at 4,
  // above it.
  EXPECT_EQ(host.Positions(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(host.Range(), std::make_pair(1, 3));
  EXPECT_EQ(host.ProcessText(), " Считывание ключа: ");
}

// Checks two snapshots the host took during the reading, one while pages were coming in and one at
// the hand-over. The states after `Read` has returned would not show either.
TEST_F(KeyReadingTest, CommandStatesDuringAndAfterASuccessfulReading) {
  StartSim(PatternImage(300), {"--fast"});
  RecordingHost host;

  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded);
  // The snapshot is optional and is dereferenced below, so a reading that never took it has to
  // stop the test here.
  ASSERT_TRUE(host.DuringPages().has_value());
  for (BarItem item : kPortItems)
    EXPECT_FALSE(host.DuringPages()->at(item)) << static_cast<int>(item);
  EXPECT_TRUE(host.DuringPages()->at(BarItem::dxBarButton_BrPrc));

  ASSERT_TRUE(host.AtAccept().has_value());
  const auto& at_accept = *host.AtAccept();
  for (BarItem item : kPortItems) EXPECT_FALSE(at_accept.at(item)) << static_cast<int>(item);
  // At the hand-over the report commands are still off, while saving the image is already allowed.
  EXPECT_FALSE(at_accept.at(BarItem::dxBarButton_VRpOne));
  EXPECT_FALSE(at_accept.at(BarItem::dxBarButton_VRpTwo));
  EXPECT_FALSE(at_accept.at(BarItem::dxBarButton_VSummary));
  EXPECT_TRUE(at_accept.at(BarItem::dxBarButton_SaveFile));
  EXPECT_TRUE(at_accept.at(BarItem::dxBarLargeButton_TFile));
  EXPECT_FALSE(at_accept.at(BarItem::dxBarButton_BrPrc));
  // The port was closed (OnClose) before the image was handed over.
  const auto& ev = host.Events();
  // If "closed" were missing, its search would give `end()`, which is not less than the other
  // position, so the check would fail as well.
  EXPECT_LT(std::find(ev.begin(), ev.end(), "closed"), std::find(ev.begin(), ev.end(), "accepted"));
  EXPECT_FALSE(host.Port().Open());
}

// Reuses the host, its port and the simulator. The log covers both readings, hence two requests
// for page 0, and the buffer holds the 3 pages of a 10-block key rather than a continuation of the
// first reading.
TEST_F(KeyReadingTest, ASecondReadingOnTheSamePortReadsAgainFromPageZero) {
  const KeyImage image = PatternImage(10);
  StartSim(image, {"--fast"});
  RecordingHost host;

  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded);
  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded);
  EXPECT_EQ(sim_.CountLog("request first-page: page 0"), 2);
  EXPECT_EQ(CompareFetched(image, host.Reading().ReadingBuffer()).pages, 3u);
}

// A cancelled reading differs from an aborted one in that it shows no message; the port, the
// commands and the image are left in the same state.
TEST_F(KeyReadingTest, ClosingTheHostDuringTheReadingEndsItWithoutMessage) {
  StartSim(PatternImage(5030), {"--fast"});
  RecordingHost host;
  host.CancelWhilePageAwaited(2);

  EXPECT_EQ(host.Read(1), ReadingOutcome::kCancelled);
  EXPECT_TRUE(host.Messages().empty());
  ExpectEndedWithoutImage(host);
}

// A DecoderView that keeps the messages of Update.
class MessageView : public tarnik::DecoderView {
 public:
  // Keeps the text alone; caption and icon are dropped, so a test using this view cannot check
  // them.
  void ShowMessage(const std::string& text, const std::string&, MessageIcon) override {
    messages.push_back(text);
  }
  void SetWorkSpaceVisible(bool) override {}
  void SetActivePage(tarnik::ReportPage) override {}
  void SetTabVisible(tarnik::ReportPage, bool) override {}
  void SetEnabled(BarItem item, bool on) override { enabled[item] = on; }
  // An item that was never set counts as off. The `count` test has to come first, because `at`
  // throws for a missing key.
  bool IsEnabled(BarItem item) const override { return enabled.count(item) && enabled.at(item); }
  void SetProcessText(const std::string&) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int) override {}
  void ProcessPendingMessages() override {}
  std::vector<std::string> messages;
  std::map<BarItem, bool> enabled;
};

// Follows one image through reading, `Update` and a file. The reading accepts a key whose version
// byte is wrong, and the rejection comes from `Update`.
TEST_F(KeyReadingTest, AWrongVersionBytePassesTheReadingAndUpdateRejectsIt) {
  const KeyImage image = PatternImage(12, 0x0C);
  StartSim(image, {"--fast"});
  RecordingHost host;

  ASSERT_EQ(host.Read(1), ReadingOutcome::kSucceeded);
  EXPECT_TRUE(host.Messages().empty());
  // Shows that the second argument of `PatternImage` ended up at offset 3, so the rejection below
  // is tested on the byte it is meant for.
  ASSERT_EQ(host.Image().ReadU8(3), 0x0C);

  tarnik::ReportTable one{tarnik::kReportOneColumns};
  tarnik::ReportTable two{tarnik::kReportTwoColumns};
  // Fills in both tables before they are passed to `Update`.
  tarnik::CreateReportTables(one, two, "2024-01-01");
  MessageView view;
  tarnik::Update(host.Image(), one, two, view);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"Файл не верный !"}));

  // Saving and loading take the image as it is: the wrong version byte stops neither, and the
  // loaded image equals the one read.
  const std::string saved = dir_.File("wrong-version.512");
  ASSERT_TRUE(tarnik::SaveKeyImageFile(saved, host.Image()));
  KeyImage loaded;
  ASSERT_TRUE(tarnik::LoadKeyImageFile(saved, loaded));
  EXPECT_EQ(loaded, host.Image());
}

// --- The port's settings for the reader unit -----------------------------------

TEST(ConfigureReaderPort, SetsTheReaderUnitsLineWhateverThePortHeldBefore) {
  std::vector<std::string> boxes;
  // The hook is shared by the whole process and holds a reference to the local `boxes`, so it has
  // to be removed before this test returns.
  SetCommMessageHook([&boxes](const std::string& text, const std::string&, CommMessageIcon) {
    boxes.push_back(text);
  });
  TCommPort port;
  // Each setting gets a value that differs from the one expected later. A setting that
  // `ConfigureReaderPort` left alone would therefore show up as a failure instead of passing by a
  // matching default.
  port.SetIBuffSize(100);
  port.SetOBuffSize(200);
  port.SetBaudRate(cbr115200);
  port.SetComControl(ccSoft);
  port.SetParity(paEven);
  port.SetDataBits(7);
  port.SetStopBits(sb2_0);
  port.SetMonitorEvents({evRxEventChar});
  port.SetXoffLim(50);
  port.SetXonChar(0x01);
  port.SetXoffChar(0x02);
  port.SetDTR(true);
  port.SetRTS(true);

  tarnik::ConfigureReaderPort(port);

  EXPECT_EQ(port.InSize(), 2048u);
  EXPECT_EQ(port.OutSize(), 4096u);
  // The rate is checked both as a number and as the enumeration value, so the two views of the
  // setting have to agree.
  EXPECT_EQ(port.GetBaud(), 9600);
  EXPECT_EQ(port.BaudRate(), cbr9600);
  EXPECT_EQ(port.Control(), ccNone);
  EXPECT_EQ(port.Parity(), paNone);
  EXPECT_EQ(port.DataBits(), 8);
  EXPECT_EQ(port.StopBits(), sb1_0);
  EXPECT_EQ(port.MonitorEvents(),
            (TEventSet{evRxChar, evTxEmpty, evCTS, evDSR, evRlsd, evBreak, evError, evRing}));
  EXPECT_FALSE(port.MonitorEvents().Contains(evRxEventChar));
  EXPECT_EQ(port.XoffLim(), 1024);
  // 0x11 and 0x13 are the usual XON and XOFF characters. They are set even though flow control is
  // `ccNone`.
  EXPECT_EQ(port.XonChar(), 0x11);
  EXPECT_EQ(port.XoffChar(), 0x13);
  EXPECT_FALSE(port.DTR());
  EXPECT_FALSE(port.RTS());
  // Configuring the port must not open it.
  EXPECT_FALSE(port.Open());
  // gtest evaluates the streamed text only when the check fails, so `front()` is not called on an
  // empty vector.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  SetCommMessageHook({});
}

}  // namespace
}  // namespace reading_test
