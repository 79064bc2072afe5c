/*
 * Checks CDockProgress against a FakeBusService that listens for the launcher-entry Update signal
 * on a session-bus connection of its own. Each step of a table calls SetProgress or Hide on the
 * dock. NewSignals then waits on a barrier and turns each new signal into a string. The strings
 * are compared with what the step expects, and the same is done for the dock's destruction.
 */
#include "src/ui/dock_progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "src/ui/controls/qt_test_application.h"
#include "src/ui/fake_bus_service.h"

namespace vespar {
namespace {

const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

// One Update signal as "path uri progress=0.25 visible=1" (the keys it holds).
std::string Describe(const FakeBusService::Message& m) {
  QString text = m.path;
  // A signal with another member or another argument count is reported as malformed rather than
  // read, so the comparison fails on it.
  if (m.member != QLatin1String("Update") || m.args.size() != 2) {
    return (text + " malformed").toStdString();
  }
  text += " " + m.args[0].toString();
  const QVariantMap properties = qdbus_cast<QVariantMap>(m.args[1]);
  if (properties.contains(QStringLiteral("progress"))) {
    const QVariant progress = properties.value(QStringLiteral("progress"));
    text += " progress=" + QString::number(progress.toDouble());
    // The value must travel as a double: a clamped 1.7 still has to arrive as the double 1, not as
    // an integer.
    if (progress.metaType().id() != QMetaType::Double) text += "(not a double)";
  }
  if (properties.contains(QStringLiteral("progress-visible"))) {
    const bool visible = properties.value(QStringLiteral("progress-visible")).toBool();
    text += QStringLiteral(" visible=%1").arg(int(visible));
  }
  return text.toStdString();
}

class DockProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dock_.ok());
    ASSERT_TRUE(dock_.Listen(kInterface, QStringLiteral("Update")));
  }

  // The signals that arrived since the last call.
  std::vector<std::string> NewSignals() {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void. The ping goes out on the session-bus connection the dock uses by default, so its
    // arrival proves every earlier Update has arrived too.
    EXPECT_TRUE(dock_.Barrier(QDBusConnection::sessionBus()));
    std::vector<std::string> out;
    for (size_t i = seen_; i < dock_.signalsSeen().size(); ++i) {
      out.push_back(Describe(dock_.signalsSeen()[i]));
    }
    // Advancing seen_ leaves each step with only the signals its own call caused.
    seen_ = dock_.signalsSeen().size();
    return out;
  }

  // An empty name makes a listener that owns no name; Barrier then addresses its base name.
  FakeBusService dock_{QString()};
  size_t seen_ = 0;
};

TEST_F(DockProgressTest, ShowsTheFractionOnTheEntryOnlyWhenItChangesAndHidesIt) {
  // The path and URI that the desktop id "net.vespar.Test" is expected to yield, as in the check
  // of appUri below.
  const std::string prefix = "/net/vespar/Test/LauncherEntry application://net.vespar.Test.desktop";
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Steps run in order and depend on what is shown before them. NaN sends nothing only because the
  // step before clamped -0.2 to 0, and 0.5 after Hide is sent again because hiding cleared the
  // shown value.
  static const struct {
    const char* step;
    bool hide;
    double fraction;
    std::vector<std::string> sent;  // after the prefix
  } kSteps[] = {
      {"a quarter", false, 0.25, {" progress=0.25 visible=1"}},
      {"the same again", false, 0.25, {}},
      {"half", false, 0.5, {" progress=0.5 visible=1"}},
      {"hide", true, 0, {" visible=0"}},
      {"hide again", true, 0, {}},
      {"the same value after hiding shows it again", false, 0.5, {" progress=0.5 visible=1"}},
      {"past the end", false, 1.7, {" progress=1 visible=1"}},
      {"below the start", false, -0.2, {" progress=0 visible=1"}},
      {"not a number counts as 0", false, kNaN, {}},
      {"nearly done", false, 0.999, {" progress=0.999 visible=1"}},
  };
  auto progress = std::make_unique<CDockProgress>(QStringLiteral("net.vespar.Test"));
  EXPECT_EQ(progress->appUri(), QStringLiteral("application://net.vespar.Test.desktop"));
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.step);
    if (s.hide) {
      progress->Hide();
    } else {
      progress->SetProgress(s.fraction);
    }
    // shown() is true after every SetProgress, even one that sent nothing, and false after every
    // Hide.
    EXPECT_EQ(progress->shown(), !s.hide);
    std::vector<std::string> want;
    for (const std::string& w : s.sent) want.push_back(prefix + w);
    EXPECT_EQ(NewSignals(), want);
  }
  // Leaving hides the progress.
  progress.reset();
  // Destroying a dock that shows progress sends exactly one visible=0.
  EXPECT_EQ(NewSignals(), std::vector<std::string>{prefix + " visible=0"});
  // Nothing shown: leaving sends nothing.
  { CDockProgress idle(QStringLiteral("net.vespar.Test")); }
  // A dock that never showed anything sends nothing when it ends.
  EXPECT_EQ(NewSignals(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vespar
