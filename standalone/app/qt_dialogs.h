// Message boxes and file dialogs of the program shown with Qt, behind the dialogs interface
// that the tests script. Thread: user-interface.
#pragma once

#include "platform/dialogs/dialogs.h"

namespace standalone::app {

class QtDialogs final : public platform::dialogs::Backend {
public:
    int message(const platform::dialogs::MessageRequest& request) override;
    std::optional<std::string> file(const platform::dialogs::FileRequest& request) override;
};

} // namespace standalone::app
