// vespar-skin-art OUTPUT_FOLDER: writes the skin's pictures as PNG files named
// by resource number (15001.png ... 15107.png, 201.png), each also at twice
// the size as NAME@2x.png.
// vespar-skin-art --icons OUTPUT_FOLDER NAME: writes the application icon for
// the desktop's icon theme as OUTPUT_FOLDER/hicolor/SIZExSIZE/apps/NAME.png.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "tools/skin-art/skin_art.h"

namespace {

// Writes folder/name.png and reports a failure on stderr instead of stopping, so callers can go on
// and fail at the end.
bool Write(const QString& folder, const QString& name, const QImage& image) {
  const QString path = folder + "/" + name + ".png";
  if (!image.save(path, "PNG", 9)) {
    std::fprintf(stderr, "vespar-skin-art: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

QImage Doubled(const QImage& image) {
  // Pixel replication keeps the hard edges of the pixel-exact pictures when doubled, instead of
  // blending them.
  return image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Stops with 1 at the first folder it cannot create; a failed write is only recorded, and the
// remaining sizes are still written.
int WriteThemeIcons(const QString& out, const QString& name) {
  bool ok = true;
  for (int size : vespar::skin_art::kThemeIconSizes) {
    const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
    if (!QDir().mkpath(folder)) {
      std::fprintf(stderr, "vespar-skin-art: cannot create %s\n", qPrintable(folder));
      return 1;
    }
    // &= keeps any earlier failure while the loop continues.
    ok &= Write(folder, name, vespar::skin_art::AppIconAt(size));
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Renders without a display server; a platform the caller has already set is left alone.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  // Checked before the argc == 2 usage test, since the icon form takes three arguments.
  if (argc == 4 && std::string_view(argv[1]) == "--icons") {
    return WriteThemeIcons(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: vespar-skin-art OUTPUT_FOLDER\n"
                 "       vespar-skin-art --icons OUTPUT_FOLDER NAME\n");
    // Usage errors exit with 2, write failures with 1.
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  using namespace vespar::skin_art;
  bool ok = true;
  // For pixel-exact pictures: the @2x file is the same picture doubled by Doubled().
  auto exact = [&](int id, const QImage& image) {
    ok &= Write(out, QString::number(id), image);
    ok &= Write(out, QString::number(id) + "@2x", Doubled(image));
  };
  // For painted pictures: @2x is drawn again at scale 2 rather than enlarged.
  auto painted = [&](int id, const std::function<QImage(int)>& paint) {
    ok &= Write(out, QString::number(id), paint(1));
    ok &= Write(out, QString::number(id) + "@2x", paint(2));
  };
  // The six frame pieces, 15001 through 15006, the only ids FramePiece draws.
  for (int id = 15001; id <= 15006; ++id) exact(id, FramePiece(id));
  exact(15007, TitleBand());
  exact(15008, ProgressPalette());
  painted(15009, Background);
  painted(15101, CloseStrip);
  static const struct {
    int id;
    const char16_t* caption;
  } kButtons[] = {
      {15102, u"폴더 선택"}, {15103, u"폴더 열기"}, {15104, u"시작"},
      {15105, u"자세히 보기"}, {15106, u"취소"}, {15107, u"일시정지"},
  };
  for (const auto& b : kButtons) {
    const QString caption = QString::fromUtf16(b.caption);
    // Capturing caption by reference is sound here because painted() calls the lambda before this
    // loop step ends.
    painted(b.id, [&](int scale) { return ButtonStrip(caption, scale); });
  }
  painted(201, AppIcon);
  return ok ? 0 : 1;
}
