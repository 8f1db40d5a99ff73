#include "SingleInstance.h"

#include "IniFile.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace quarno::ui {

namespace {
const QString kSection = QStringLiteral("综合设置");
const QString kKey = QStringLiteral("ExtItemPath");
const QByteArray kOpenMessage = "QUARNO_KX4417 open\n";
} // namespace

SingleInstance::SingleInstance(const QString& configFile, QObject* parent)
    : QObject(parent), configFile_(configFile) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::instanceName() {
    // Tests run several instances side by side under names of their own.
    const QString overridden = qEnvironmentVariable("QUARNO_INSTANCE");
    if (!overridden.isEmpty())
        return overridden;
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return QStringLiteral("QUARNO_KX4417-") + user;
}

bool SingleInstance::claim() {
    const QString name = instanceName();
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(200))
            return false; // somebody answers: a program runs already
    }
    // Nobody answers: a socket left by a program that died is removed.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name))
        return false;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readMessage);
    return true;
}

bool SingleInstance::handOver(const QString& path) {
    if (!path.isEmpty() && !writeIniValue(configFile_, kSection, kKey, path))
        return false;
    QLocalSocket socket;
    socket.connectToServer(instanceName());
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(kOpenMessage);
    socket.flush();
    // flush() usually writes everything at once; wait only for what is left.
    const bool ok = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return ok;
}

void SingleInstance::readMessage() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                if (line != kOpenMessage)
                    continue; // only our own message is understood
                const QString path = readIniValue(configFile_, kSection, kKey);
                if (!path.isEmpty())
                    Q_EMIT openRequested(path);
            }
        });
    }
}

} // namespace quarno::ui
