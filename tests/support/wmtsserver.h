#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <memory>

class QTcpSocket;
class QTimer;

namespace tessary::test {

// The scripted loopback HTTP server of the tests and benchmarks, on
// 127.0.0.1 only: WMTS tiles for the tile store and, through TiandituMock, the
// map service's web API. Every request is logged; a script decides each
// answer: status, body (PNG tiles made by solidPng), extra headers, a delay,
// holding the answer until the test releases it, dropping the connection, a
// body trickled in small pieces, a large or endless body streamed as the
// socket drains, a body cut short by closing the connection. Plain HTTP or,
// with listenTls, HTTPS. HTTP/1.1 with keep-alive (unless the script's
// headers name a Connection of their own); a request body announced
// by Content-Length (a POST) is read whole and logged. Lives on the thread
// that creates it.
class WmtsServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QUrl url; // path and query as sent, on the server's base URL
        QByteArray target; // the request line's target, byte for byte
        QHash<QByteArray, QByteArray> headers; // names in lower case
        qint64 receivedAt = 0; // milliseconds since the epoch
        QByteArray body; // the request body, empty without Content-Length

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
        // Instead of `body`: this many filler bytes, with their length sent.
        qint64 fillBytes = -1;
        // Filler bytes without end and without a length; the connection
        // stays open until the client closes it.
        bool endless = false;
        // Above 0: the body goes out this many bytes at a time, one piece
        // every trickleIntervalMs.
        qint64 trickleBytes = 0;
        int trickleIntervalMs = 0;
        // Above 0: the delivery notes when this many body bytes were out.
        qint64 markBytes = 0;
        // The body goes without a length and the connection is closed after
        // it, as a streamed reply ends (also when trickled).
        bool closeAfterBody = false;
    };
    // What became of the answer to one logged request.
    struct Delivery
    {
        qint64 bodyBytesSent = 0; // handed to the socket
        bool complete = false; // the whole body was handed over
        bool closedByPeer = false; // the client closed before it was complete
        qint64 closedAt = 0; // milliseconds since the epoch, when closed early
        qint64 markPassedAt = 0; // milliseconds since the epoch, see markBytes
        // The connection that carried the request has closed, by either side
        // and at any time: after a whole answer with "Connection: close",
        // the sign that the client has taken that answer in.
        bool connectionClosed = false;
    };
    using Script = std::function<Answer(const Request &)>;

    explicit WmtsServer(QObject *parent = nullptr);
    ~WmtsServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool listen();
    // The same over TLS with the given PEM certificate and private key.
    bool listenTls(const QString &certificatePath, const QString &keyPath);
    // "http://127.0.0.1:<port>/" (or "https://..." after listenTls).
    QUrl baseUrl() const;

    // The default script answers every request with tileAnswer().
    void setScript(Script script);

    QList<Request> requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }
    // Forgets the logged requests and what became of their answers; answers
    // still held or going out keep their own bookkeeping.
    void clearLog()
    {
        m_logBase += m_requests.size();
        m_requests.clear();
    }
    // Distinct tiles ("z/x/y") among the logged requests, in first-seen order.
    QStringList requestedTiles() const;

    // Indexed like requests().
    Delivery delivery(qsizetype request) const { return m_deliveries.value(m_logBase + request); }
    // Connections accepted so far, and those still open.
    int connectionCount() const { return m_connections; }
    int openConnectionCount() const { return m_openConnections; }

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
    // The client closed a connection while an answer was still going out.
    void answerCutShort(qsizetype request);

private:
    struct Held
    {
        QPointer<QTcpSocket> socket;
        qsizetype index = 0;
        Request request;
        Answer answer;
    };
    // A body being written as the socket drains or as the trickle timer ticks.
    struct Stream
    {
        qsizetype index = 0;
        Answer answer;
        qint64 offset = 0; // body bytes handed over so far
        QTimer *trickle = nullptr;
    };

    void acceptConnections();
    void readSocket(QTcpSocket *socket);
    void answer(QTcpSocket *socket, qsizetype index, const Answer &answer);
    void pump(QTcpSocket *socket);
    void socketClosed(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    int m_connections = 0;
    int m_openConnections = 0;
    // Every answer since the server started, by request; requests()[i] is
    // m_deliveries[m_logBase + i].
    QList<Delivery> m_deliveries;
    qsizetype m_logBase = 0;
    // The deliveries each open connection has carried.
    QHash<QTcpSocket *, QList<qsizetype>> m_carried;
    QHash<QTcpSocket *, Stream> m_streams;
    Script m_script;
    QList<Request> m_requests;
    QList<Held> m_held;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace tessary::test
