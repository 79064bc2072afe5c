/*
 * Table-driven checks of the display text helpers. Percentages are tried at zero, negative and
 * overfull inputs, and durations at several second counts. The two cutters are measured in the
 * skin's bold font, and each result is checked to fit its width and keep the part that must stay.
 */
#include "src/ui/display_texts.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "src/engine/part_record.h"
#include "src/ui/controls/qt_test_application.h"
#include "src/ui/skin_resources.h"

namespace vespar {
namespace {

TEST(PercentTextTest, NeverNanInfNegativeOrPastTheWhole) {
  static const struct {
    int64_t received, total;
    int16_t state;
    const char* want;
  } kCases[] = {
      {0, 0, PART_WAITING, "0.00%"},          // an empty file waiting
      {0, 0, PART_TRANSFERRING, "0.00%"},
      {0, 0, PART_COMPLETE, "100.00%"},       // and once complete
      {5, 0, PART_TRANSFERRING, "0.00%"},
      {0, -1, PART_WAITING, "0.00%"},
      {0, 1000, PART_WAITING, "0.00%"},
      {500, 1000, PART_TRANSFERRING, "50.00%"},
      {1000, 1000, PART_COMPLETE, "100.00%"},
      {-20, 1000, PART_TRANSFERRING, "0.00%"},
      {1500, 1000, PART_TRANSFERRING, "100.00%"},
      {1, 3, PART_TRANSFERRING, "33.33%"},
  };
  // Each case prints its inputs on failure, since the table rows have no names.
  for (const auto& c : kCases) {
    EXPECT_EQ(PercentText(c.received, c.total, c.state).toStdString(), c.want)
        << c.received << " of " << c.total << " in state " << c.state;
  }
}

TEST(DurationTextTest, StartsWithItsFirstDigitAndHasSingleBlanks) {
  static const struct {
    int64_t seconds;
    const char16_t* want;
  } kCases[] = {
      {0, u"00초"}, {5, u"05초"}, {65, u"1분 05초"}, {3725, u"1시간 2분 05초"},
      {36000, u"10시간 00초"}, {-3, u"00초"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DurationText(c.seconds), QString::fromUtf16(c.want)) << c.seconds;
  }
}

class FitTextTest : public ::testing::Test {
 protected:
  // Fonts are created as LoadShippedSkin creates them, so the pixel widths below measure the same
  // font.
  void SetUp() override { config_.CreateSkinFonts(0); }
  CFrameConfig config_;
};

TEST_F(FitTextTest, NumberedTextsKeepTheirNumber) {
  const QFontMetrics metrics(config_.boldFont);
  static const struct {
    const char16_t* text;
    int width;
    const char16_t* kept;  // the end that must stay whole
  } kCases[] = {
      {u"Network Error Code Number : 12007", 172, u" : 12007"},
      {u"Last Error Code Number : 10060", 172, u" : 10060"},
      {u"Network Error Code Number : 22", 120, u" : 22"},
      {u"Network Error Code Number : 12007", 60, u"12007"},
      {u"파일이 없습니다.", 172, u"파일이 없습니다."},
      {u"12007", 172, u"12007"},
  };
  for (const auto& c : kCases) {
    const QString text = QString::fromUtf16(c.text);
    const QString shown = FitNumberedText(text, metrics, c.width);
    SCOPED_TRACE(text.toStdString() + " -> " + shown.toStdString());
    // Whatever the cut, the shown text never exceeds the width.
    EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
    EXPECT_TRUE(shown.endsWith(QString::fromUtf16(c.kept)));
    // Words are cut with an ellipsis, or left out when only the number fits.
    if (shown != text && shown != QString::fromUtf16(c.kept).trimmed()) {
      // Comparing with kept trimmed covers the width-60 case, where only "12007" is shown, without
      // its separator.
      EXPECT_TRUE(shown.contains(QChar(0x2026)));
    }
  }
  // A text without a number is cut at its end.
  const QString words = QStringLiteral("A part file could not be written: No space left on device");
  // This text ends in a word rather than digits, so it falls back to a cut at its end.
  const QString shown = FitNumberedText(words, metrics, 172);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("A part"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
}

TEST_F(FitTextTest, FoldersKeepTheirStartAndLastName) {
  const QFontMetrics metrics(config_.boldFont);
  static const struct {
    const char16_t* folder;
    int width;
    const char16_t* start;  // what must stay at the start
    const char16_t* end;    // and at the end
  } kCases[] = {
      {u"/home/player/Downloads/", 242, u"/home/player/Downloads/", u""},
      {u"/home/player/aaaaaaaaaaaaaaaaaaaa/Downloads/", 242, u"/home", u"/Downloads/"},
      {u"/home/player/게임/다운로드/클라이언트/설치파일들/", 242, u"/home", u"/설치파일들/"},
      {u"/home/player/게임/다운로드/클라이언트", 120, u"/h", u"/클라이언트"},
      {u"/srv/an-extremely-long-last-folder-name-that-cannot-fit/", 120, u"", u""},
  };
  // In the last case the name alone is too wide for 120 pixels; its start and end are empty and
  // match anything, so only the width and non-emptiness are checked.
  for (const auto& c : kCases) {
    const QString folder = QString::fromUtf16(c.folder);
    const QString shown = FitFolderText(folder, metrics, c.width);
    SCOPED_TRACE(folder.toStdString() + " -> " + shown.toStdString());
    EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
    EXPECT_TRUE(shown.startsWith(QString::fromUtf16(c.start)));
    EXPECT_TRUE(shown.endsWith(QString::fromUtf16(c.end)));
    // An empty result would pass the other checks, so it is ruled out here.
    EXPECT_FALSE(shown.isEmpty());
  }
}

}  // namespace
}  // namespace vespar
