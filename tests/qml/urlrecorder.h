#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Catches the web addresses the interface hands to the system's browser:
// while one exists, QDesktopServices sends "http", "https", "file", "ftp"
// and "javascript" links to it instead of starting a program, and it keeps
// them in order. One at a time;
// GUI thread only. Offered to QML tests as UrlRecorder (Tessary.Test 1.0).
class UrlRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList urls READ urls NOTIFY urlsChanged)

public:
    explicit UrlRecorder(QObject *parent = nullptr);
    ~UrlRecorder() override;

    QStringList urls() const { return m_urls; }
    Q_INVOKABLE void clear();

    static void registerQmlType();

public slots:
    void handle(const QUrl &url);

signals:
    void urlsChanged();

private:
    QStringList m_urls;
};
