// What nearly every test includes beyond the libraries' shared header: Qt Test
// itself (with its Gui and Network helpers, which is why every test compiles
// with QT_GUI_LIB and QT_NETWORK_LIB defined) and the Qt Core classes that
// fixtures use for files, processes and time. Parsing these once instead of in
// each of the many test files is most of what a test costs to compile.
#pragma once
#ifdef __cplusplus
#include "tessary_pch.h"
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#endif
