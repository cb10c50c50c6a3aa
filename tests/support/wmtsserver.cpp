/*
 * Runs an HTTP/1.1 server on the loopback address, plain or with TLS, whose script decides the
 * answer to each request. Bytes gather per socket in readSocket until a request is whole; it is
 * then logged, given to the script, and dropped, held, delayed or answered. A short body goes out
 * with its head, while filled, endless and trickled ones become streams that pump feeds piece by
 * piece. The index into m_deliveries ties a request to its stream and its connection, and
 * socketClosed uses it to record how the delivery ended.
 */
#include "wmtsserver.h"

#include <QDateTime>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QtEndian>
#include <algorithm>
#include <array>

namespace tessary::test {

namespace {

// The CRC-32 that PNG chunks carry, taken a byte at a time through a table built on the first
// call. The register starts with all bits set and is inverted at the end.
quint32 crc32(const QByteArray &data)
{
    static const auto table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG stores integers with the most significant byte first, so 256 becomes 00 00 01 00 whatever
// the host's byte order.
void appendBigEndian(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// The length counts the data alone, but the checksum covers the type as well. An empty IEND chunk
// therefore has length 0 and checksum 0xAE426082.
void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    appendBigEndian(png, quint32(data.size()));
    QByteArray typed(type, 4);
    typed.append(data);
    png.append(typed);
    appendBigEndian(png, crc32(typed));
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    // A script may use other codes; the status line stays well formed, as clients go by the
    // number.
    default:
        return "Status";
    }
}

} // namespace

QString WmtsServer::Request::queryItem(const QString &name) const
{
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

// The column comes before the row: TILEMATRIX=5, TILECOL=26, TILEROW=12 gives "5/26/12". A request
// with none of these gives "//".
QString WmtsServer::Request::tileId() const
{
    return queryItem(QStringLiteral("TILEMATRIX")) + QLatin1Char('/') + queryItem(QStringLiteral("TILECOL"))
        + QLatin1Char('/') + queryItem(QStringLiteral("TILEROW"));
}

WmtsServer::WmtsServer(QObject *parent)
    : QObject(parent)
    , m_script([](const Request &) { return tileAnswer(); })
{
}

WmtsServer::~WmtsServer()
{
    // Streams end with the server; their sockets are its children.
    for (Stream &stream : m_streams)
        delete stream.trickle;
    m_streams.clear();
}

void WmtsServer::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // A pending socket starts as a child of the QTcpServer; taking it over lets it outlive a
        // later listen that replaces m_server.
        socket->setParent(this);
        ++m_connections;
        ++m_openConnections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readSocket(socket); });
        // A trickled body moves on its timer only, not as the socket drains.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            const auto stream = m_streams.constFind(socket);
            if (stream != m_streams.cend() && !stream->trickle)
                pump(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { socketClosed(socket); });
    }
}

void WmtsServer::socketClosed(QTcpSocket *socket)
{
    --m_openConnections;
    // Marks every delivery this connection carried, finished ones included; closedByPeer below is
    // set only for a stream cut off midway.
    for (const qsizetype carried : m_carried.take(socket))
        m_deliveries[carried].connectionClosed = true;
    // pump removes a stream once its body is written, so an entry still here means that the body
    // was unfinished.
    const auto stream = m_streams.find(socket);
    if (stream != m_streams.end()) {
        Delivery &delivery = m_deliveries[stream->index];
        delivery.closedByPeer = true;
        delivery.closedAt = QDateTime::currentMSecsSinceEpoch();
        // Copied because the erase below ends the stream entry, while the signal still needs the
        // index.
        const qsizetype index = stream->index;
        delete stream->trickle;
        m_streams.erase(stream);
        emit answerCutShort(index - m_logBase);
    }
    m_buffers.remove(socket);
    // This runs inside a signal of the socket itself, so the deletion has to wait for the event
    // loop.
    socket->deleteLater();
}

bool WmtsServer::listen()
{
    m_server = std::make_unique<QTcpServer>();
    m_tls = false;
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &WmtsServer::acceptConnections);
    // Port 0 lets the system pick a free port, which baseUrl then reports, so parallel tests do
    // not collide.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool WmtsServer::listenTls(const QString &certificatePath, const QString &keyPath)
{
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificateFile.readAll(), QSsl::Pem));
    // The key file must hold an RSA key in PEM form.
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    m_server = std::move(server);
    m_tls = true;
    // This signal comes once the socket is in the pending queue, which with TLS is later than the
    // bare TCP connection, so nextPendingConnection has something to return.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &WmtsServer::acceptConnections);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl WmtsServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_server ? m_server->serverPort() : 0));
}

void WmtsServer::setScript(Script script)
{
    m_script = std::move(script);
}

// Lists each tile once, in the order of its first request; repeats are left out.
QStringList WmtsServer::requestedTiles() const
{
    QStringList tiles;
    QSet<QString> seen;
    for (const Request &request : m_requests) {
        const QString id = request.tileId();
        if (!seen.contains(id)) {
            seen.insert(id);
            tiles.append(id);
        }
    }
    return tiles;
}

void WmtsServer::readSocket(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    // One read may bring several requests or part of one. The loop takes out each whole request
    // and leaves the rest in the buffer for the next readyRead.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.url = baseUrl().resolved(QUrl::fromEncoded(request.target));
        request.receivedAt = QDateTime::currentMSecsSinceEpoch();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Names are stored in lower case, so the lookup of "content-length" works however the
            // client spelled it. A line without a name before the colon is skipped.
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // Without the header the value is empty and converts to 0, which means no body.
        const qint64 length = request.headers.value("content-length").toLongLong();
        // With the head ending at 100 and a Content-Length of 20, 124 bytes are needed, four of
        // them the blank line. Nothing has been removed yet, so the head is parsed afresh when
        // more arrives.
        if (buffer.size() < end + 4 + length)
            return; // the body is still on its way
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        // The size before the append is the new delivery's index, which stays with this request
        // through holding, delay and streaming.
        const qsizetype index = m_deliveries.size();
        m_requests.append(request);
        m_deliveries.append(Delivery());
        m_carried[socket].append(index);
        const Answer planned = m_script(request);
        emit requestReceived();
        if (planned.drop) {
            socket->abort();
            // abort emits disconnected at once, and socketClosed then removes the entry that
            // `buffer` refers to, so the loop must not go round again.
            return;
        }
        if (planned.hold) {
            m_held.append({ QPointer<QTcpSocket>(socket), index, request, planned });
        } else if (planned.delayMs > 0) {
            // The socket may be gone when the timer fires; the guarded pointer is then null and
            // nothing is sent.
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(planned.delayMs, this, [this, guarded, index, planned] {
                if (guarded)
                    answer(guarded, index, planned);
            });
        } else {
            answer(socket, index, planned);
        }
    }
}

void WmtsServer::releaseHeld(const std::function<bool(const Request &)> &which)
{
    // All matches are taken out before the first is answered, so m_held is not being walked while
    // answers go out. Their order is kept, and an empty `which` releases everything.
    QList<Held> release;
    for (qsizetype i = 0; i < m_held.size();) {
        if (!which || which(m_held.at(i).request))
            release.append(m_held.takeAt(i));
        else
            ++i;
    }
    for (const Held &held : std::as_const(release)) {
        if (held.socket)
            answer(held.socket, held.index, held.answer);
    }
}

void WmtsServer::answer(QTcpSocket *socket, qsizetype index, const Answer &answer)
{
    // A closed socket lives on until its deferred deletion, so a pointer that is not null does not
    // prove a connection.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    const bool streamed = answer.endless || answer.fillBytes >= 0 || answer.trickleBytes > 0;
    // fillBytes takes precedence over the body, and 0 is a valid size: an empty stream that pump
    // completes at once.
    const qint64 length = answer.fillBytes >= 0 ? answer.fillBytes : answer.body.size();
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    response += "Content-Type: " + answer.contentType + "\r\n";
    // A Connection header of the script's own (a "close" that asks the client
    // to end the connection after this answer) replaces the keep-alive.
    const bool ownConnection = std::any_of(answer.headers.cbegin(), answer.headers.cend(),
        [](const auto &header) { return header.first.compare("connection", Qt::CaseInsensitive) == 0; });
    // With no Content-Length the client takes the end of the connection as the end of the body.
    if (answer.endless || answer.closeAfterBody)
        response += "Connection: close\r\n";
    else
        response += "Content-Length: " + QByteArray::number(length) + "\r\n"
            + (ownConnection ? QByteArray() : QByteArray("Connection: keep-alive\r\n"));
    for (const auto &[name, value] : answer.headers)
        response += name + ": " + value + "\r\n";
    response += "\r\n";
    if (!streamed) {
        response += answer.body;
        socket->write(response);
        // The figures count what was handed to the socket, not what the client has read.
        m_deliveries[index].bodyBytesSent = answer.body.size();
        m_deliveries[index].complete = true;
        if (answer.closeAfterBody)
            socket->disconnectFromHost();
        return;
    }
    socket->write(response);
    Stream stream;
    stream.index = index;
    stream.answer = answer;
    if (answer.trickleBytes > 0) {
        // The timer has no parent, so whichever of pump, socketClosed or the destructor ends the
        // stream must delete it.
        stream.trickle = new QTimer;
        stream.trickle->setInterval(std::max(answer.trickleIntervalMs, 1));
        QPointer<QTcpSocket> guarded(socket);
        connect(stream.trickle, &QTimer::timeout, this, [this, guarded] {
            if (guarded)
                pump(guarded);
        });
        stream.trickle->start();
    }
    // pump looks the stream up by its socket, so the entry must exist first. A trickled body sends
    // its first piece only after one interval.
    m_streams.insert(socket, stream);
    if (!stream.trickle)
        pump(socket);
}

// Feeds a stream one round at a time, called on each tick of a trickle timer or whenever an
// untimed socket has written some bytes. It does nothing for a socket without a stream.
void WmtsServer::pump(QTcpSocket *socket)
{
    const auto it = m_streams.find(socket);
    if (it == m_streams.end())
        return;
    Stream &stream = it.value();
    const Answer &answer = stream.answer;
    // -1 marks a body without an end, which stops only when the connection closes or the server
    // goes.
    const qint64 total = answer.endless ? -1 : (answer.fillBytes >= 0 ? answer.fillBytes : answer.body.size());
    // Keep about a megabyte queued in the socket: enough to keep the link
    // busy, little enough that a client that stops reading is seen soon.
    constexpr qint64 kQueued = 1024 * 1024;
    constexpr qint64 kPiece = 64 * 1024;
    static const QByteArray filler(kPiece, 'x');
    const bool trickle = stream.trickle != nullptr;
    if (!trickle && socket->bytesToWrite() > kQueued)
        return;
    // A trickle sends its fixed amount per tick; other streams refill the queue. With 300 KiB
    // still queued the budget is 724 KiB: eleven pieces of 64 KiB and one of 20.
    qint64 budget = trickle ? answer.trickleBytes : kQueued - socket->bytesToWrite();
    while (budget > 0 && (total < 0 || stream.offset < total)) {
        qint64 piece = std::min(budget, kPiece);
        if (total >= 0)
            piece = std::min(piece, total - stream.offset);
        // Filled and endless bodies reuse one static block, so a huge answer needs no buffer of
        // its own size.
        if (answer.fillBytes >= 0 || answer.endless)
            socket->write(filler.constData(), piece);
        else
            socket->write(answer.body.constData() + stream.offset, piece);
        stream.offset += piece;
        budget -= piece;
    }
    Delivery &delivery = m_deliveries[stream.index];
    delivery.bodyBytesSent = stream.offset;
    // Zero means not yet passed, so only the first crossing of the mark is timed.
    if (answer.markBytes > 0 && delivery.markPassedAt == 0 && stream.offset >= answer.markBytes)
        delivery.markPassedAt = QDateTime::currentMSecsSinceEpoch();
    if (total >= 0 && stream.offset >= total) {
        delivery.complete = true;
        // `answer` refers into the stream entry, so the flag is copied before the erase.
        const bool close = answer.closeAfterBody;
        delete stream.trickle;
        m_streams.erase(it);
        if (close)
            socket->disconnectFromHost();
    }
}

QByteArray WmtsServer::solidPng(int width, int height, quint32 argb)
{
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append(char(8)); // bit depth
    header.append(char(6)); // RGBA
    header.append(3, char(0)); // compression, filter, interlace

    // Reorders ARGB to the RGBA byte order of the file: 0xFF336699 becomes 33 66 99 FF.
    const char pixel[4]
        = { char((argb >> 16) & 0xFF), char((argb >> 8) & 0xFF), char(argb & 0xFF), char((argb >> 24) & 0xFF) };
    // Each row begins with its filter byte, so a row 256 pixels wide takes 1 + 256 × 4 = 1025
    // bytes.
    QByteArray row(1, char(0)); // no filter
    for (int x = 0; x < width; ++x)
        row.append(pixel, 4);
    QByteArray raw;
    raw.reserve(row.size() * height);
    for (int y = 0; y < height; ++y)
        raw.append(row);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", qCompress(raw).mid(4)); // a zlib stream after Qt's length prefix
    appendChunk(png, "IEND", QByteArray());
    return png;
}

WmtsServer::Answer WmtsServer::tileAnswer(quint32 argb)
{
    // Encoding a tile costs more than serving it: keep one body per colour.
    thread_local QHash<quint32, QByteArray> bodies;
    // The cache is per thread, so servers on different threads share no state and need no lock.
    auto body = bodies.find(argb);
    if (body == bodies.end())
        body = bodies.insert(argb, solidPng(256, 256, argb));
    Answer answer;
    answer.body = body.value();
    answer.headers
        = { { "Cache-Control", "public, max-age=86400" }, { "Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT" } };
    return answer;
}

} // namespace tessary::test
