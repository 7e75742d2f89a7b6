/*
 * Builds the out-of-range message for numbered fields, for example "load class 6 is not 1..5".
 */
#include "decoder/key_layout.h"

#include <stdexcept>
#include <string>

namespace tarnik::key_layout {

void ThrowFieldNumber(const char* what, unsigned n, unsigned last) {
  throw std::out_of_range(std::string(what) + " " + std::to_string(n) + " is not 1.." +
                          std::to_string(last));
}

}  // namespace tarnik::key_layout
