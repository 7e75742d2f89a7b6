// Decodes any input as a key image: padded with 0xFF or cut to 65536 bytes as
// the file loader does, then the whole Update into both tables with a
// window-less view, and the key summary of the same image.  No input may
// crash, hang or read outside the image; the summary counts no more blocks
// than Report N2 lists.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "decoder/headless_view.h"
#include "decoder/key_image.h"
#include "decoder/key_summary.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"

using namespace tarnik;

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
  HeadlessView view;
  Update(image, one, two, view);
  if (image.SignatureOk() && two.RecordCount() != std::min<std::size_t>(image.BlockCount(), 5030)) {
    __builtin_trap();
  }
  const KeySummary summary = SummarizeKey(image, {"", ","});
  std::uint32_t banded = 0;
  for (std::uint32_t n : summary.bands) banded += n;
  if (summary.load_events > summary.listed_blocks || banded > summary.load_events ||
      summary.overloads > banded || summary.load_points.size() != banded) {
    __builtin_trap();
  }
  return 0;
}
