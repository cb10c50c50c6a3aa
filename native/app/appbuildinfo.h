#pragma once

#include <QString>
#include <QVariantMap>

namespace tessary::app {

// The commit id of this build: 40 lowercase hexadecimal characters.
extern const char kBuildGitSha[];

// The build information map QML reads as appBuildInfo: "version", "gitSha",
// "gitShortSha", "displayVersion" and "copyText", all strings.
QVariantMap appBuildInfo(const QString &version, const QString &gitSha);
QVariantMap appBuildInfo();

} // namespace tessary::app
