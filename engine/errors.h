// Engine error codes in words. The stream engine and the output library share one numbering.
#pragma once

#include <cstdint>
#include <string>

#include "engine/message.h"

namespace ax {

// The sentence for an error code: the fixed text of a known code, else "Error code #<n>" with
// the code as a signed decimal number.
std::string EngineErrorText(int32_t code);

// The box ShowEngineError shows for `code`: title "Error", the error icon, one OK button, not
// system-modal.
Message EngineErrorMessage(int32_t code);

// The box for a device that could not be opened or started: when the library names who keeps
// it (`holder`, not empty), "The audio device is in use by "HOLDER"." instead of the bare code's
// text; otherwise EngineErrorMessage(code). Same title, icon and modality.
Message DeviceErrorMessage(int32_t code, const std::string& holder);

// Shows the error box and returns once the user has closed it. Callable from the reading thread
// as well as the main thread; it blocks only the caller.
void ShowEngineError(int32_t code, MessageSink& sink);

}  // namespace ax
