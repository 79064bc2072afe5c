#pragma once

// The second half of the single-instance rule: the lock file tells a second
// start that another instance runs; this local socket lets it ask that
// instance to bring its window to the front before it ends. The first
// instance listens only once its window exists; a second start that finds
// nobody listening (the first is still starting) ends quietly all the same.

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <string>
#include <string_view>

class QWidget;

namespace vespar {

// The socket beside the instance lock: InstanceLockPath with ".socket" in
// place of ".lock", in the user's own instance folder (InstanceFolder), so a
// second start finds the first whatever its session variables.
std::string InstanceSocketPath();
std::string InstanceSocketPath(std::u16string_view title);

// The second instance's side: asks the instance listening at `path` to show
// its window and waits for its reply, at most `timeout_ms` for each step.
// True when the first instance said it did; false when nobody listens or it
// did not answer in time.
bool CallFirstInstance(const std::string& path, int timeout_ms = 5000);

// Shows, raises and activates `window` (restoring it when minimised). Where
// the window system does not let a program raise itself (Wayland), or when
// the window is not active shortly after, the window asks for attention.
void BringToFront(QWidget* window);

class InstanceBeacon : public QObject {
  Q_OBJECT

 public:
  explicit InstanceBeacon(QObject* parent = nullptr);
  ~InstanceBeacon() override;

  // Listens at `path` (UI thread). A socket file left there by an instance
  // that ended is replaced, so call this only while holding the instance
  // lock. Each request brings `window` (borrowed; may go away first) to the
  // front. False, with error(), when the socket cannot be made.
  bool Listen(const std::string& path, QWidget* window);
  QString error() const { return server_.errorString(); }

 signals:
  // A second start asked for the window (after it was brought to the front).
  void showRequested();

 private:
  void OnNewConnection();

  QLocalServer server_;
  QPointer<QWidget> window_;
};

}  // namespace vespar
