// The headers that the ahead-of-time compiled QML files (qmlcachegen's
// generated C++, one file per QML component) all include. Parsed once for the
// module instead of once per component.
#pragma once
#ifdef __cplusplus
#include <QtCore/qdatetime.h>
#include <QtCore/qobject.h>
#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>
#include <QtCore/qvariant.h>
#include <QtQml/qjsengine.h>
#include <QtQml/qjsprimitivevalue.h>
#include <QtQml/qjsvalue.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlcontext.h>
#include <QtQml/qqmlengine.h>
#include <QtQml/qqmlprivate.h>
#include <cmath>
#include <limits>
#include <type_traits>
#endif
