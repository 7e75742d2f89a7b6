// TForm_Main: the key reading (read-key command, port events, time-out timer).
// Scaffolding: the bodies below do nothing yet; the key reading fills them in.
#include "app/Unit_Main.h"

void TForm_Main::InitReading() {}

void TForm_Main::dxBarLargeButton_FKeyClick() {}

void TForm_Main::CommPort1Open(TCommPort& /*sender*/) {}

void TForm_Main::CommPort1Close(TCommPort& /*sender*/) {}

void TForm_Main::CommPort1DataReceived(TCommPort& /*sender*/, std::uint32_t /*count*/) {}

void TForm_Main::Timer_TOTimer() {}

void TForm_Main::SetTimeOutTimerActive(bool /*active*/) {}

void TForm_Main::WaitForNextEvent() {}

bool TForm_Main::ReadingCancelled() const { return ClosePending(); }

void TForm_Main::AcceptKeyImage(std::span<const std::uint8_t, tarnik::usi::kKeySize> /*bytes*/) {}
