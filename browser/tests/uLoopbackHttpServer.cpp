#include "uLoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

TLoopbackHttpServer::TLoopbackHttpServer()
{
    FServer.listen(QHostAddress::LocalHost, 0);
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *Socket = FServer.nextPendingConnection()) {
            connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
            connect(Socket, &QObject::destroyed, this, [this, Socket] { FBuffers.erase(Socket); });
            connect(Socket, &QTcpSocket::readyRead, this, [this, Socket] {
                QByteArray &Buffer = FBuffers[Socket];
                if (Buffer.isNull())
                    Buffer = "";
                const bool Served = Buffer.contains("\r\n\r\n");
                Buffer += Socket->readAll();
                const qsizetype End = Buffer.indexOf("\r\n\r\n");
                if (End >= 0 && !Served)
                    Serve(Socket, Buffer.left(End));
            });
        }
    });
}

QString TLoopbackHttpServer::Url(const QString &Host, const QString &Path) const
{
    return QStringLiteral("http://%1:%2%3").arg(Host).arg(Port()).arg(Path);
}

void TLoopbackHttpServer::Route(const QString &Path, TRoute Route)
{
    FRoutes[Path] = std::move(Route);
}

int TLoopbackHttpServer::CountRequests(const QString &Host, const QString &PathPrefix) const
{
    int Count = 0;
    for (const TRequest &Request : FRequests)
        if (Request.Host == Host && Request.Path.startsWith(PathPrefix))
            ++Count;
    return Count;
}

void TLoopbackHttpServer::Serve(QTcpSocket *Socket, const QByteArray &Head)
{
    const QList<QByteArray> Lines = Head.split('\n');
    const QList<QByteArray> RequestLine = Lines.value(0).trimmed().split(' ');
    TRequest Request;
    Request.Path = QString::fromLatin1(RequestLine.value(1));
    for (const QByteArray &Line : Lines)
        if (Line.toLower().startsWith("host:"))
            Request.Host =
                QString::fromLatin1(Line.mid(5).trimmed()).section(QLatin1Char(':'), 0, 0).toLower();
    FRequests.push_back(Request);

    const QString Path = Request.Path.section(QLatin1Char('?'), 0, 0);
    QByteArray Answer;
    if (const auto Found = FRoutes.find(Path); Found != FRoutes.end()) {
        QByteArray Body = Found->second.Body;
        Body.replace("{PORT}", QByteArray::number(Port()));
        const int Served = FServed[Path]++;
        const int CutFirst = Found->second.CutFirst;
        const bool Cut = CutFirst < 0 || Served < CutFirst;
        Answer = "HTTP/1.1 " + Found->second.Status + "\r\nContent-Type: " + Found->second.ContentType +
                 "\r\nCache-Control: " + Found->second.CacheControl + "\r\n" + Found->second.Headers +
                 "Content-Length: " + QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n" +
                 (Cut ? Body.left(Body.size() / 2) : Body);
    } else
        Answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    Socket->write(Answer);
    Socket->disconnectFromHost();
}
