/*
 * Runs Update on images built in memory and checks its effects from three sides: the calls it
 * makes on a recording view, the cells of the two report tables, and how often those tables
 * repaint. A good image fills Report N1 in one batch, then Report N2 block by block with a round
 * of messages for each block, and last enables the load commands. The other tests bend that path:
 * a rejected signature, an abort from inside a message round, block counts at the limits, a second
 * image over the first, and an exception at a chosen step. Tables and view are built anew for each
 * case, so no case sees the rows or the log of another.
 */
#include "decoder/update.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder/report_tables.h"
#include "decoder/value_format.h"
#include "recording_view.h"
#include "test_images.h"

namespace tarnik {
namespace {

using test::RecordingView;

// Expected number cell of a row in Report N2, counted from 1: the row at index 1 shows "0002".
std::string PadNumber4(std::size_t n) { return PadNumber(static_cast<std::uint32_t>(n), 4); }

// The two tables as Update expects them, already created, with a repaint counter on each. The
// observers are set after CreateReportTables, so repaints during creation are not counted. They
// capture this, so a Tables object must stay where it was built.
struct Tables {
  ReportTable one{kReportOneColumns};
  ReportTable two{kReportTwoColumns};
  int one_repaints = 0;
  int two_repaints = 0;
  Tables() {
    CreateReportTables(one, two, "2024-03-05");
    one.SetObserver([this] { ++one_repaints; });
    two.SetObserver([this] { ++two_repaints; });
  }
};

// Copies the text of every cell into strings of its own, so a snapshot taken before an Update can
// be compared with the table after it.
std::vector<std::vector<std::string>> Cells(const ReportTable& t) {
  std::vector<std::vector<std::string>> cells(t.RecordCount());
  for (std::size_t r = 0; r < t.RecordCount(); ++r) {
    for (std::size_t c = 0; c < t.ColumnCount(); ++c) cells[r].emplace_back(t.GetValue(r, c));
  }
  return cells;
}

TEST(Update, OrderOfEffects) {
  Tables t;
  RecordingView view;
  // The expected lines are marked with the batch that is open at the time of the call, so the view
  // needs both tables to look at.
  view.watch_one = &t.one;
  view.watch_two = &t.two;
  Update(test::ImageWithBlocks(2), t.one, t.two, view);
  const std::vector<std::string> expected = {
      "SetWorkSpaceVisible(0)",
      "SetActivePage(cxTabSheet_AddInf)",
      "SetTabVisible(cxTabSheet_AddInf,0)",
      "SetTabVisible(cxTabSheet_RpOne,0)",
      "SetTabVisible(cxTabSheet_RpTwo,0)",
      "SetTabVisible(cxTabSheet_Summary,0)",
      // Report N1 is written in one batch that is still open while the
      // report area is shown and the commands are enabled.
      "SetWorkSpaceVisible(1) [n1 batch]",
      "SetActivePage(cxTabSheet_RpOne) [n1 batch]",
      "SetTabVisible(cxTabSheet_RpOne,1) [n1 batch]",
      "SetEnabled(dxBarLargeButton_Head,1) [n1 batch]",
      "SetEnabled(dxBarButton_Head,1) [n1 batch]",
      "SetEnabled(dxBarLargeButton_SOnOff,1) [n1 batch]",
      "SetEnabled(dxBarButton_SOnOff,1) [n1 batch]",
      "SetEnabled(dxBarLargeButton_EText,1) [n1 batch]",
      "SetEnabled(dxBarLargeButton_EExcel,1) [n1 batch]",
      "SetEnabled(dxBarLargeButton_EHtml,1) [n1 batch]",
      "SetEnabled(dxBarSubItem_TypExp,1) [n1 batch]",
      "SetEnabled(dxBarLargeButton_EdRpOne,1) [n1 batch]",
      "SetEnabled(dxBarButton_EdRpOne,1) [n1 batch]",
      "SetEnabled(dxBarButton_VRpOne,1) [n1 batch]",
      "SetEnabled(dxBarCombo_Com,1) [n1 batch]",
      "SetProgressRange(0,2)",
      "SetProcessText( Формирование отчета 2: )",
      "SetEnabled(dxBarButton_BrPrc,1)",
      "ProcessPendingMessages [n2 batch]",
      "SetProgressPosition(0) [n2 batch]",
      "ProcessPendingMessages [n2 batch]",
      "SetProgressPosition(1) [n2 batch]",
      // The bar shows the whole range done once the rows are in.
      "SetProgressPosition(2)",
      "SetEnabled(dxBarButton_BrPrc,0)",
      "SetActivePage(cxTabSheet_RpTwo)",
      "SetTabVisible(cxTabSheet_RpTwo,1)",
      "SetTabVisible(cxTabSheet_Summary,1)",
      "SetEnabled(dxBarButton_VRpTwo,1)",
      "SetEnabled(dxBarButton_VSummary,1)",
      "SetEnabled(dxBarButton_FKey,1)",
      "SetEnabled(dxBarLargeButton_FKey,1)",
      "SetEnabled(dxBarButton_FFile,1)",
      "SetEnabled(dxBarLargeButton_FFile,1)",
  };
  // The whole log is compared, so an extra, missing or moved call fails the test as well as a
  // wrong argument.
  EXPECT_EQ(view.log, expected);
  EXPECT_FALSE(t.one.InUpdate());
  EXPECT_FALSE(t.two.InUpdate());
  // One repaint for Report N1's batch; Report N2: the row count, then its batch.
  EXPECT_EQ(t.one_repaints, 1);
  EXPECT_EQ(t.two_repaints, 2);
  // Row 7 of Report N1 holds the block count, padded to four digits.
  EXPECT_EQ(t.one.GetValue(7, 2), "0002");
  ASSERT_EQ(t.two.RecordCount(), 2U);
  EXPECT_EQ(t.two.GetValue(1, 0), "0002");
}

TEST(Update, WritesOnlyTheValueRows) {
  Tables t;
  // Filled in before the decoding, as a user's own entries would be; Update must leave both cells
  // and the date as they are.
  t.one.SetValue(kRowCrane, kValueColumn, "КС-45717 N 12");
  t.one.SetValue(kRowSignature, kValueColumn, "Иванов И.И.");
  RecordingView view;
  // A block count of 0 keeps Report N2 empty, so only the header values are at work here.
  Update(test::ExampleHeader().U16(102, 0).Build(), t.one, t.two, view);
  for (std::size_t row = 0; row < kReportOneRows; ++row) {
    EXPECT_EQ(t.one.GetValue(row, 0), "") << row;
    EXPECT_EQ(t.one.GetValue(row, 1), kReportOneLabels[row]) << row;
  }
  EXPECT_EQ(t.one.GetValue(kRowCrane, 2), "КС-45717 N 12");
  EXPECT_EQ(t.one.GetValue(kRowSignature, 2), "Иванов И.И.");
  EXPECT_EQ(t.one.GetValue(kRowDate, 2), "2024-03-05");
  EXPECT_EQ(t.one.GetValue(0, 2), "");
  EXPECT_EQ(t.one.GetValue(2, 2), "");
  EXPECT_EQ(t.one.GetValue(33, 2), "");
  // Stored as 2307: year 23 and month 07.
  EXPECT_EQ(t.one.GetValue(3, 2), "2023-07");
  // 150 hours and 5 minutes; the hours are padded to five digits.
  EXPECT_EQ(t.one.GetValue(32, 2), "00150:05");
}

TEST(Update, SeparatorOption) {
  Tables t;
  RecordingView view;
  DecodeOptions options;
  options.decimal_separator = ".";
  Update(test::ExampleHeader().Build(), t.one, t.two, view, options);
  // The three cells have three or four decimals, so the option is checked for both lengths.
  EXPECT_EQ(t.one.GetValue(14, 2), "23.203");
  EXPECT_EQ(t.one.GetValue(15, 2), "0.1318");
  EXPECT_EQ(t.one.GetValue(25, 2), "0.1574");
}

// A rejected image after a good one: the message, the load commands, nothing else.
TEST(Update, SignatureFailureChangesNothing) {
  for (std::uint8_t version : {0x0A, 0x0C, 0x00}) {
    Tables t;
    RecordingView first;
    // Fills both tables first, so that a rejected image has something to destroy.
    Update(test::ImageWithBlocks(5), t.one, t.two, first);
    const auto one_before = Cells(t.one);
    const auto two_before = Cells(t.two);
    const int one_repaints = t.one_repaints;
    const int two_repaints = t.two_repaints;

    RecordingView view;
    KeyImageBuilder bad = test::ExampleHeader();
    // Only the third signature byte is wrong. The count of 3 differs from the 5 blocks already
    // listed, so a table written by mistake would show it.
    bad.U8(3, version).U16(102, 3);
    Update(bad.Build(), t.one, t.two, view);
    const std::vector<std::string> expected = {
        "ShowMessage(Файл не верный !|Внимание!|information)",
        "SetEnabled(dxBarCombo_Com,1)",
        "SetEnabled(dxBarButton_FKey,1)",
        "SetEnabled(dxBarLargeButton_FKey,1)",
        "SetEnabled(dxBarButton_FFile,1)",
        "SetEnabled(dxBarLargeButton_FFile,1)",
    };
    EXPECT_EQ(view.log, expected) << int{version};
    EXPECT_EQ(Cells(t.one), one_before);
    EXPECT_EQ(Cells(t.two), two_before);
    // Equal counts also rule out a table being cleared and refilled with the same text, which the
    // cell comparison alone would miss.
    EXPECT_EQ(t.one_repaints, one_repaints);
    EXPECT_EQ(t.two_repaints, two_repaints);
  }
}

// Bytes 1 and 2 decide SignatureBytesOk; SignatureOk also needs 0x0B in byte 3. The second case
// tells them apart: AA 55 0A passes the first check and fails the second.
TEST(Update, SignatureBytes) {
  const struct {
    std::uint8_t b1, b2, b3;
    bool reading_ok;
    bool decoding_ok;
  } cases[] = {
      {0xAA, 0x55, 0x0B, true, true},   {0xAA, 0x55, 0x0A, true, false},
      {0xAA, 0x54, 0x0B, false, false}, {0xAB, 0x55, 0x0B, false, false},
      {0xFF, 0xFF, 0xFF, false, false},
  };
  for (const auto& c : cases) {
    const KeyImage image = KeyImageBuilder().U8(1, c.b1).U8(2, c.b2).U8(3, c.b3).Build();
    EXPECT_EQ(image.SignatureBytesOk(), c.reading_ok);
    EXPECT_EQ(image.SignatureOk(), c.decoding_ok);
    Tables t;
    RecordingView view;
    Update(image, t.one, t.two, view);
    // rfind with position 0 tests for a prefix: the log starts with the message exactly when the
    // signature is rejected.
    EXPECT_EQ(view.log.front().rfind("ShowMessage", 0) == 0, !c.decoding_ok);
  }
}

// A click on the abort button during the k-th round of messages: block k - 1
// is still written, then the loop stops with k rows.
TEST(Update, AbortAfterKBlocksKeepsKRows) {
  // 1 aborts at the first block and 36 just before the last one. With 37 the click comes during
  // the last block, so the abort and the normal end fall together.
  for (std::size_t k : {1U, 2U, 7U, 36U, 37U}) {
    Tables t;
    RecordingView view;
    view.log_progress_positions = false;
    // Rounds count from 1: for k = 7 the click comes in the seventh round, and rows 0001 to 0007
    // remain.
    view.on_messages = [&view, k](std::size_t round) {
      if (round == k) view.ClickAbort();
    };
    Update(test::ImageWithBlocks(37), t.one, t.two, view);
    ASSERT_EQ(t.two.RecordCount(), k);
    for (std::size_t row = 0; row < k; ++row) {
      EXPECT_EQ(t.two.GetValue(row, 0), PadNumber4(row + 1)) << k;
      // Column 10 is filled too, so the row was written beyond its number.
      EXPECT_FALSE(t.two.GetValue(row, 10).empty());
    }
    EXPECT_EQ(view.message_rounds, k);
    // The bar ends at the blocks listed, not at the one before.
    EXPECT_EQ(view.last_position, static_cast<int>(k)) << k;
    EXPECT_FALSE(t.two.InUpdate());
    // The end state is that of a complete build.
    const std::vector<std::string> tail(view.log.end() - 10, view.log.end());
    const std::vector<std::string> expected_tail = {
        "SetEnabled(dxBarButton_BrPrc,0)",   "SetActivePage(cxTabSheet_RpTwo)",
        "SetTabVisible(cxTabSheet_RpTwo,1)", "SetTabVisible(cxTabSheet_Summary,1)",
        "SetEnabled(dxBarButton_VRpTwo,1)",  "SetEnabled(dxBarButton_VSummary,1)",
        "SetEnabled(dxBarButton_FKey,1)",    "SetEnabled(dxBarLargeButton_FKey,1)",
        "SetEnabled(dxBarButton_FFile,1)",   "SetEnabled(dxBarLargeButton_FFile,1)",
    };
    EXPECT_EQ(tail, expected_tail) << k;
  }
}

// Rows stop at 5030, while row 7 of Report N1 shows the stored count unchanged: 5031 gives 5030
// rows but "5031", and 65535 simply outgrows the four digits.
TEST(Update, BlockCounts) {
  const struct {
    std::uint16_t stored;
    std::size_t rows;
    const char* row7;
  } cases[] = {{0, 0, "0000"},
               {1, 1, "0001"},
               {5030, 5030, "5030"},
               {5031, 5030, "5031"},
               {65535, 5030, "65535"}};
  for (const auto& c : cases) {
    Tables t;
    RecordingView view;
    view.log_progress_positions = false;
    Update(test::ImageWithBlocks(c.stored), t.one, t.two, view);
    EXPECT_EQ(t.two.RecordCount(), c.rows) << c.stored;
    EXPECT_EQ(t.one.GetValue(7, 2), c.row7);
    EXPECT_EQ(view.message_rounds, c.rows);
    // The bar ends at its maximum, the whole range done.
    EXPECT_EQ(view.last_position, static_cast<int>(c.rows));
    // With no rows, c.rows - 1 would wrap around to a huge index.
    if (c.rows > 0) {
      EXPECT_EQ(t.two.GetValue(c.rows - 1, 0), PadNumber4(c.rows));
    }
    // The end state is reached also without any block.
    EXPECT_TRUE(view.IsEnabled(BarItem::dxBarButton_FFile));
    EXPECT_FALSE(view.IsEnabled(BarItem::dxBarButton_BrPrc));
    EXPECT_EQ(view.log.back(), "SetEnabled(dxBarLargeButton_FFile,1)");
  }
}

// A new image replaces every earlier row of Report N2.
TEST(Update, SecondDecodingReplacesRows) {
  Tables t;
  RecordingView view;
  view.log_progress_positions = false;
  Update(test::ImageWithBlocks(300), t.one, t.two, view);
  KeyImageBuilder small = test::ExampleHeader();
  // The dates differ from those of the first image, whose first row shows 01-01, so a row left
  // over from it would be noticed.
  small.U16(102, 2)
      .Block(0, {9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0})
      .Block(1, {8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0});
  Update(small.Build(), t.one, t.two, view);
  ASSERT_EQ(t.two.RecordCount(), 2U);
  EXPECT_EQ(t.two.GetValue(0, 1), "09-09");
  EXPECT_EQ(t.two.GetValue(1, 1), "08-08");
  EXPECT_EQ(t.one.GetValue(7, 2), "0002");
}

// Whatever step throws, both batches are closed before the exception leaves.
TEST(Update, ThrowingStepStillClosesTheBatch) {
  // Beginnings of log lines, in the order in which Update reaches them: inside the batch of Report
  // N1, between the batches, inside the batch of Report N2, and after both. Position 3 is reached
  // only because the image has five blocks, and by then some rows are already written.
  const char* steps[] = {
      "SetWorkSpaceVisible(1)",
      "SetActivePage(cxTabSheet_RpOne)",
      "SetEnabled(dxBarButton_EdRpOne",
      "SetEnabled(dxBarCombo_Com",
      "SetProgressRange",
      "SetEnabled(dxBarButton_BrPrc,1",
      "ProcessPendingMessages",
      "SetProgressPosition(3)",
      "SetActivePage(cxTabSheet_RpTwo)",
  };
  for (const char* step : steps) {
    Tables t;
    RecordingView view;
    view.throw_at = step;
    EXPECT_THROW(Update(test::ImageWithBlocks(5), t.one, t.two, view), std::runtime_error) << step;
    EXPECT_FALSE(t.one.InUpdate()) << step;
    EXPECT_FALSE(t.two.InUpdate()) << step;
  }
}

}  // namespace
}  // namespace tarnik
