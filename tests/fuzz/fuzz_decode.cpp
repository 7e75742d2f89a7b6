// Decodes any input as a key image: padded with 0xFF or cut to 65536 bytes as
// the file loader does, then the whole Update into both tables with a view
// that does nothing.  No input may crash, hang or read outside the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "decoder/decoder_view.h"
#include "decoder/key_image.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"

namespace {

using namespace tarnik;

class NoOpView final : public DecoderView {
 public:
  void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
  void SetWorkSpaceVisible(bool) override {}
  void SetActivePage(ReportPage) override {}
  void SetTabVisible(ReportPage, bool) override {}
  void SetEnabled(BarItem item, bool enabled) override {
    if (item == BarItem::dxBarButton_BrPrc) abort_enabled_ = enabled;
  }
  bool IsEnabled(BarItem item) const override {
    return item == BarItem::dxBarButton_BrPrc && abort_enabled_;
  }
  void SetProcessText(const std::string&) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int) override {}
  void ProcessPendingMessages() override {}

 private:
  bool abort_enabled_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyImage::Bytes bytes;
  bytes.fill(0xFF);
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  // Most inputs would fail the signature test at once; the first input byte
  // decides whether the signature is forced, so both paths get explored.
  if (size > 0 && (data[0] & 1U) != 0) {
    bytes[1] = 0xAA;
    bytes[2] = 0x55;
    bytes[3] = 0x0B;
  }
  // A full event log costs thousands of cells; bit 1 of the first byte keeps
  // the stored block count small so that the fuzzer gets through more inputs.
  if (size > 0 && (data[0] & 2U) != 0) bytes[103] = 0;
  KeyImage image;
  image.ReplaceAll(bytes);
  ReportTable one(kReportOneColumns);
  ReportTable two(kReportTwoColumns);
  CreateReportTables(one, two, "2024-03-05");
  NoOpView view;
  Update(image, one, two, view);
  if (image.SignatureOk() && two.RecordCount() != std::min<std::size_t>(image.BlockCount(), 5030)) {
    __builtin_trap();
  }
  return 0;
}
