#pragma once

#include <QUrl>

namespace tessary {

// The URL in the environment variable `variable` when it names an http(s)
// server on this machine (127.0.0.1, localhost or ::1) without user
// information; an empty URL otherwise. Services whose requests carry a key
// may be moved to a local test server this way, never to another host.
QUrl loopbackUrlOverride(const char *variable);

} // namespace tessary
