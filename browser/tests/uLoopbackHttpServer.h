#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <map>
#include <vector>

// A tiny HTTP/1.1 server on 127.0.0.1 for engine tests, run by the test's own event loop. Every
// answer closes its connection. "{PORT}" in a body is replaced by the server's port, so pages can
// name other hosts that the engine maps to loopback.
class TLoopbackHttpServer : public QObject
{
public:
    struct TRequest {
        QString Host; // without the port, lower case
        QString Path; // with the query
    };
    struct TRoute {
        QByteArray ContentType = "text/html; charset=utf-8";
        QByteArray Body;
        QByteArray Headers; // more header lines, each ending in "\r\n"
        // The first CutFirst answers announce the whole body but close the connection after half
        // of it; -1 cuts every answer.
        int CutFirst = 0;
        QByteArray Status = "200 OK";
        QByteArray CacheControl = "no-store";
    };

    TLoopbackHttpServer();
    quint16 Port() const { return FServer.serverPort(); }
    QString Url(const QString &Host, const QString &Path) const;

    // Path without the query; every host gets the same routes.
    void Route(const QString &Path, TRoute Route);
    const std::vector<TRequest> &Requests() const { return FRequests; }
    int CountRequests(const QString &Host, const QString &PathPrefix) const;

private:
    QTcpServer FServer;
    std::map<QString, TRoute> FRoutes;
    std::map<QString, int> FServed; // answers per route
    std::vector<TRequest> FRequests;
    std::map<class QTcpSocket *, QByteArray> FBuffers; // bytes read per open connection

    void Serve(class QTcpSocket *Socket, const QByteArray &Head);
};
