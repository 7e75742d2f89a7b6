/*
 * Checks line settings field by field, then as data-bit and stop-bit pairs.
 */
#include "serial/serial_device.h"

#include <cerrno>

int ValidateLineSettings(const LineSettings& s) {
  if (s.byte_size < 5 || s.byte_size > 8 || s.parity > 4 || s.stop_bits > 2 || s.baud_rate == 0) {
    return EINVAL;
  }
  // The pairs a UART cannot frame.
  if ((s.byte_size == 5 && s.stop_bits == 2) || (s.byte_size != 5 && s.stop_bits == 1)) {
    // 8 data bits with stop_bits 1 end here.
    return EINVAL;
  }
  return 0;
}
