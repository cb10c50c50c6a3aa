#pragma once

#include <QString>

namespace tessary::files {

// The file commands that any workspace of the process has started and whose
// jobs have not finished; GUI thread only.
int &runningFileCommands();

inline const QString kNavigationRefused = QStringLiteral("目录不存在或超出当前要素的文件范围。");
inline const QString kEntityRefused = QStringLiteral("工程尚未就绪或要素已失效。");
inline const QString kEntityInvalidated = QStringLiteral("工程或要素已失效，请重新打开文件入口。");

} // namespace tessary::files
