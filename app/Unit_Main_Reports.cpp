// TForm_Main: report exports, display options and the Report N1 data command.
// Scaffolding: the bodies below do nothing yet; the report commands fill them in.
#include "app/Unit_Main.h"

void TForm_Main::dxBarLargeButton_SOnOffClick() {}

void TForm_Main::dxBarLargeButton_HeadClick() {}

void TForm_Main::dxBarLargeButton_ETextClick() {}

void TForm_Main::dxBarLargeButton_EExcelClick() {}

void TForm_Main::dxBarLargeButton_EHtmlClick() {}

void TForm_Main::dxBarLargeButton_EdRpOneClick() {}
