#pragma once

#include <QByteArray>

namespace tessary::test {

// Call before the application object exists: the offscreen platform then
// shows the screens of `config`, a JSON configuration of the offscreen
// platform ({"windowFrameMargins": …, "screens": [{"name", "x", "y",
// "width", "height", "logicalDpi", "logicalBaseDpi"}, …]}; a screen's scale
// is logicalDpi / logicalBaseDpi). The file lives until the process ends.
void useOffscreenScreens(const QByteArray &config);

} // namespace tessary::test
