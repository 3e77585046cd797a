// The ASIO role on JACK: each running JACK server is a driver; loading one opens a client on it
// ("Tarn Weave 2"). The channels are the server's physical capture (inputs) and playback
// (outputs) ports, each met by a port of the client, connected at start. The buffer switch is
// the client's process callback: the capture ports are copied into one half of the double
// buffer, the switch renders that half, and the half goes out to the playback ports. The rate
// and the buffer size are the server's; a new buffer size is reported as a reset request.
// Thread: see asio_driver.h; the process callback runs on JACK's thread.
#pragma once

#include "standalone/asio_driver.h"

#include <memory>

namespace standalone {

std::unique_ptr<asio::Driver> makeJackAsioDriver();

} // namespace standalone
