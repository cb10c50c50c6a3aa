#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <functional>

class QTcpSocket;

namespace tessary::test {

// A local WMTS tile server on 127.0.0.1 for the web tile tests and the tile
// benchmark. Every request is logged; a script decides each answer: status,
// body (PNG tiles made by solidPng), extra headers, a delay, holding the
// answer until the test releases it, or dropping the connection. HTTP/1.1
// with keep-alive, GET only. Lives on the thread that creates it.
class WmtsServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QUrl url; // path and query as sent, on the server's base URL
        QHash<QByteArray, QByteArray> headers; // names in lower case
        qint64 receivedAt = 0; // milliseconds since the epoch

        QString queryItem(const QString &name) const;
        // "TILEMATRIX/TILECOL/TILEROW" of a GetTile request, e.g. "3/5/2".
        QString tileId() const;
    };

    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "image/png";
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        bool hold = false; // answered only by releaseHeld
        bool drop = false; // connection closed without an answer
    };
    using Script = std::function<Answer(const Request &)>;

    explicit WmtsServer(QObject *parent = nullptr);
    ~WmtsServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool listen();
    // "http://127.0.0.1:<port>/".
    QUrl baseUrl() const;

    // The default script answers every request with tileAnswer().
    void setScript(Script script);

    QList<Request> requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }
    void clearLog() { m_requests.clear(); }
    // Distinct tiles ("z/x/y") among the logged requests, in first-seen order.
    QStringList requestedTiles() const;

    qsizetype heldCount() const { return m_held.size(); }
    // Sends the answers held so far for the requests that `which` accepts (all
    // when it is empty).
    void releaseHeld(const std::function<bool(const Request &)> &which = {});

    // A PNG of one colour, given as 0xAARRGGBB (opaque or translucent).
    static QByteArray solidPng(int width, int height, quint32 argb);
    // A 256 x 256 PNG tile answer that the HTTP cache may keep for a day.
    static Answer tileAnswer(quint32 argb = 0xFF2878C8);

signals:
    void requestReceived();

private:
    struct Held
    {
        QPointer<QTcpSocket> socket;
        Request request;
        Answer answer;
    };

    void readSocket(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Answer &answer);

    QTcpServer m_server;
    Script m_script;
    QList<Request> m_requests;
    QList<Held> m_held;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace tessary::test
