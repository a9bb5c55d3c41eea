// Ends one client connection without a reply, for the injected "close", "hang" and
// "drop_reply" faults.
#pragma once

namespace pelmora::demo {

// Finds our socket whose local and peer ports are these and shuts it down both ways; the
// HTTP library then fails to write its reply and closes the socket itself. False when no
// such socket is open.
bool dropConnection(int localPort, int remotePort);

}  // namespace pelmora::demo
