#pragma once

// Test stand-in for a desktop service on the session bus. It connects on its
// own (so every message really crosses the bus), owns a well-known name,
// records every method call to any object path, answers each method as told,
// records the signals it listens to and sends signals of its own. Its calls
// are handled on the thread that spins the event loop, so tests wait with
// WaitUntil.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMap>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <vector>

namespace vespar {

// Spins the event loop until `done` holds, at most `ms` milliseconds.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

class FakeBusService : public QDBusVirtualObject {
  Q_OBJECT

 public:
  struct Message {
    QString path, interface, member;
    QVariantList args;
  };

  // Owns `serviceName` (empty: owns none, for a listener of signals only).
  explicit FakeBusService(const QString& serviceName)
      : serviceName_(serviceName),
        connectionName_(QStringLiteral("fake-bus-service-%1").arg(++Counter())),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {
    if (!bus_.isConnected()) return;
    ok_ = bus_.registerVirtualObject(QStringLiteral("/"), this,
                                     QDBusConnection::SubPath);
    if (ok_ && !serviceName_.isEmpty()) ok_ = bus_.registerService(serviceName_);
  }
  ~FakeBusService() override {
    if (bus_.isConnected()) {
      if (!serviceName_.isEmpty()) bus_.unregisterService(serviceName_);
      bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(connectionName_);
  }

  bool ok() const { return ok_; }
  QDBusConnection& bus() { return bus_; }

  // Answers `member` with these arguments (by default an empty reply).
  void Answer(const QString& member, const QVariantList& args) { answers_[member] = args; }
  // Answers `member` with the error `errorName`.
  void Fail(const QString& member, const QString& errorName) { failures_[member] = errorName; }

  // Records the signal `interface`.`member` from any sender. Returns once the
  // bus has taken the match rule, so no later signal is missed.
  bool Listen(const QString& interface, const QString& member) {
    if (!bus_.connect(QString(), QString(), interface, member, this,
                      SLOT(OnSignal(QDBusMessage)))) {
      return false;
    }
    // The bus handles this connection's messages in order: once it answers,
    // it has the rule.
    return bus_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value();
  }

  // Sends a signal from `path` as this service.
  void Emit(const QString& path, const QString& interface, const QString& member,
            const QVariantList& args) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
    signal.setArguments(args);
    bus_.send(signal);
  }

  // Waits until every message `from` sent before this call has reached this
  // service: the bus keeps one sender's messages in order.
  bool Barrier(const QDBusConnection& from) {
    const int before = barriers_;
    from.call(QDBusMessage::createMethodCall(serviceName_.isEmpty() ? bus_.baseService()
                                                                    : serviceName_,
                                             QStringLiteral("/barrier"),
                                             QStringLiteral("test.Barrier"),
                                             QStringLiteral("Ping")),
              QDBus::NoBlock);
    return WaitUntil([&] { return barriers_ > before; });
  }

  const std::vector<Message>& calls() const { return calls_; }
  const std::vector<Message>& signalsSeen() const { return signals_; }
  int CountCalls(const QString& member) const {
    int n = 0;
    for (const Message& m : calls_) n += m.member == member;
    return n;
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    if (message.interface() == QLatin1String("test.Barrier")) {
      ++barriers_;
      connection.send(message.createReply());
      return true;
    }
    calls_.push_back({message.path(), message.interface(), message.member(), message.arguments()});
    QDBusMessage reply;
    if (failures_.contains(message.member())) {
      reply = message.createErrorReply(failures_[message.member()], QStringLiteral("refused"));
    } else {
      reply = message.createReply(answers_.value(message.member()));
    }
    connection.send(reply);
    return true;
  }

 public slots:
  void OnSignal(const QDBusMessage& message) {
    signals_.push_back({message.path(), message.interface(), message.member(),
                        message.arguments()});
  }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }

  QString serviceName_;
  QString connectionName_;
  QDBusConnection bus_;
  bool ok_ = false;
  QMap<QString, QVariantList> answers_;
  QMap<QString, QString> failures_;
  std::vector<Message> calls_;
  std::vector<Message> signals_;
  int barriers_ = 0;
};

}  // namespace vespar
