/*
 * Keeps one process-wide pair of desktop functions, built from Qt's services on first use. Readers
 * get a const reference to it, and a replacement is written into that same object, so a reference
 * taken earlier sees the new functions.
 */
#include "files/workspace/desktopaccess.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace tessary::files {

namespace {

DesktopAccess systemAccess()
{
    return { [](const QUrl &url) { QDesktopServices::openUrl(url); },
        [](const QString &text) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(text, QClipboard::Clipboard);
        } };
}

DesktopAccess &current()
{
    static DesktopAccess access = systemAccess();
    return access;
}

} // namespace

const DesktopAccess &desktopAccess()
{
    return current();
}

void setDesktopAccess(const DesktopAccess &access)
{
    // Built afresh, because current() may already hold replacements from which Qt's own functions
    // could not be recovered.
    const DesktopAccess system = systemAccess();
    current().openUrl = access.openUrl ? access.openUrl : system.openUrl;
    current().setClipboardText = access.setClipboardText ? access.setClipboardText : system.setClipboardText;
}

} // namespace tessary::files
