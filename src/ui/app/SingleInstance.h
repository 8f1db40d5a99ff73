#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace quarno::ui {

// One running program per user. The first start listens under the instance
// name; a later start with a project path writes the path to "config.ini"
// (section "综合设置", key "ExtItemPath") and tells the running program,
// which reads the key, comes to the front and opens the project.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& configFile, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The per-user name of the instance; QUARNO_INSTANCE overrides it.
    static QString instanceName();

    // True when this process is the first instance (and now listens).
    bool claim();
    // Run by a second instance: hands `path` over; returns whether the
    // running program took the message.
    bool handOver(const QString& path);

Q_SIGNALS:
    // The running program was asked to open this path.
    void openRequested(const QString& path);

private:
    void readMessage();

    QString configFile_;
    QLocalServer* server_ = nullptr;
};

} // namespace quarno::ui
