// LoadPdfModule where the PDF module is linked into the program (systems
// without the Linux module): its entry point called directly.
#include "tools/tarnik_key/pdf_module.h"

namespace tarnik::cli {

std::unique_ptr<PdfModule> LoadPdfModule(std::string&) {
  return std::unique_ptr<PdfModule>(tarnik_key_pdf_module(TARNIK_VERSION));
}

}  // namespace tarnik::cli
