#include "src/ui/instance_beacon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include "src/app/single_instance.h"
#include "src/bootstrap/globals.h"

namespace vespar {
namespace {

constexpr char kRequest[] = "show\n";
constexpr char kReply[] = "ok\n";
// A request is one short line; anything longer is not ours.
constexpr qint64 kMaxRequest = 64;
// How long the window system may take to make the raised window active
// before the window asks for attention instead.
constexpr int kActivationGraceMs = 1000;

std::string SocketPathFor(std::string lock) {
  const std::string suffix = ".lock";
  if (lock.size() >= suffix.size() &&
      lock.compare(lock.size() - suffix.size(), suffix.size(), suffix) == 0)
    lock.resize(lock.size() - suffix.size());
  return lock + ".socket";
}

}  // namespace

std::string InstanceSocketPath() { return SocketPathFor(InstanceLockPath()); }

std::string InstanceSocketPath(std::u16string_view title) {
  return SocketPathFor(InstanceLockPath(title));
}

bool CallFirstInstance(const std::string& path, int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  QByteArray reply;
  while (reply.size() < static_cast<qsizetype>(sizeof kReply - 1)) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeout_ms)) break;
    reply += socket.readAll();
  }
  return reply.startsWith(kReply);
}

void BringToFront(QWidget* window) {
  if (!window) return;
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    // Only the compositor may raise a window there.
    QApplication::alert(window);
    return;
  }
  // A window manager that prevents focus stealing may refuse.
  QPointer<QWidget> w(window);
  QTimer::singleShot(kActivationGraceMs, window, [w] {
    if (w && !w->isActiveWindow()) QApplication::alert(w);
  });
}

InstanceBeacon::InstanceBeacon(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, &InstanceBeacon::OnNewConnection);
}

InstanceBeacon::~InstanceBeacon() { server_.close(); }

bool InstanceBeacon::Listen(const std::string& path, QWidget* window) {
  window_ = window;
  const QString name = QString::fromStdString(path);
  // Only the user who owns the runtime folder may ask.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (server_.listen(name)) return true;
  if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
  // Left by an instance that ended without removing it: the lock says
  // nobody else is listening.
  QLocalServer::removeServer(name);
  return server_.listen(name);
}

void InstanceBeacon::OnNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine(kMaxRequest);
      if (line == kRequest) {
        BringToFront(window_);
        emit showRequested();
        socket->write(kReply);
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace vespar
