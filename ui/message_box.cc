#include "ui/message_box.h"

namespace ax {

void DisplayMessageSink::Show(const Message& message) {
  if (display_ == nullptr) return;
  // The platform's boxes are modal to the program; a box above every other program's windows
  // (system-modal) has no counterpart on an X11 desktop.
  platform::MessageIcon icon = platform::MessageIcon::kNone;
  switch (message.icon) {
    case MessageIcon::kNone:
      break;
    case MessageIcon::kError:
      icon = platform::MessageIcon::kError;
      break;
    case MessageIcon::kInformation:
      icon = platform::MessageIcon::kInformation;
      break;
  }
  display_->ShowMessageBox(nullptr, message.title, message.text, icon);
}

}  // namespace ax
