/*
 * The window's printed comparison: the ComparisonDocument of the comparison
 * page's two readings, and its print preview, from which the user prints.
 *
 * GUI thread only.  RunComparisonPreview is modal; a failed print throws
 * PrintFailed (report_printing.h), which the application's exception box
 * shows.
 */
#pragma once

#include "app/pages/comparison_page.h"
#include "print/comparison_document.h"

class QWidget;

namespace tarnik::app {

// The document of shown, with the crane name of the newer reading (else of
// the older) and the window's decimal separator.
print::ComparisonDocument MakeComparisonDocument(const ShownComparison& shown);

void RunComparisonPreview(const print::ComparisonDocument& document, QWidget* parent);

}  // namespace tarnik::app
