#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace tessary::files {

// The two desktop services the file workspace uses: opening a local file or
// folder with the system's default application, and putting plain text on
// the clipboard. Tests replace them to record what would have opened.
struct DesktopAccess
{
    std::function<void(const QUrl &)> openUrl;
    std::function<void(const QString &)> setClipboardText;
};

// The services in use; both members are always set.
const DesktopAccess &desktopAccess();
// Replaces the services; an empty member restores Qt's own for it.
void setDesktopAccess(const DesktopAccess &access);

} // namespace tessary::files
