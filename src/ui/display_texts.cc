/*
 * Makes value and cell texts fit. A percentage has its inputs bounded and a duration loses stray
 * blanks. Two pixel-width cutters are built on CutEnd, which trims with an ellipsis or gives up
 * with an empty text.
 */
#include "src/ui/display_texts.h"

#include <QFontMetrics>
#include <algorithm>

#include "src/app/display_format.h"
#include "src/engine/part_record.h"

namespace vespar {
namespace {

const QString kEllipsis = QString(QChar(0x2026));

bool Fits(const QString& text, const QFontMetrics& metrics, int width) {
  return metrics.horizontalAdvance(text) <= width;
}

// `text` cut at its end to `width`, or empty when not even the ellipsis fits.
QString CutEnd(const QString& text, const QFontMetrics& metrics, int width) {
  if (Fits(text, metrics, width)) return text;
  // Below the width of the ellipsis alone, empty is returned, and the callers below test for that.
  if (!Fits(kEllipsis, metrics, width)) return {};
  return metrics.elidedText(text, Qt::ElideRight, width);
}

}  // namespace

QString PercentText(int64_t received, int64_t total, int16_t state) {
  if (total <= 0) {
    return state == PART_COMPLETE ? QStringLiteral("100.00%") : QStringLiteral("0.00%");
  }
  received = std::clamp<int64_t>(received, 0, total);
  const float share = static_cast<float>(received) / static_cast<float>(total);
  // For example, 1 of 3 gives a share of 0.3333…, printed as 33.33%.
  return QString::asprintf("%.2f%%", static_cast<double>(share * 100.0f));
}

QString DurationText(int64_t seconds) {
  return QString::fromStdU16String(FormatDuration(std::max<int64_t>(seconds, 0))).simplified();
}

QString FitNumberedText(const QString& text, const QFontMetrics& metrics, int width) {
  if (Fits(text, metrics, width)) return text;
  qsizetype digits = text.size();
  while (digits > 0 && text[digits - 1].isDigit()) --digits;
  // With no trailing number, or nothing but digits, there is nothing to keep apart, so the whole
  // text is cut at its end.
  if (digits == text.size() || digits == 0) return CutEnd(text, metrics, width);
  // The number and the separator before it (" : " or a blank) stay whole.
  qsizetype cut = digits;
  while (cut > 0 && (text[cut - 1] == u' ' || text[cut - 1] == u':')) --cut;
  // For "Network Error Code Number : 12007", digits stops at 28 and cut steps back over " : " to
  // 25, so tail is " : 12007".
  const QString tail = text.mid(cut);
  const int room = width - metrics.horizontalAdvance(tail);
  const QString head = CutEnd(text.left(cut), metrics, room);
  // If not even an ellipsis fits before the tail, only the digits are shown, themselves cut when
  // too wide.
  if (head.isEmpty()) return CutEnd(text.mid(digits), metrics, width);
  return head + tail;
}

QString FitFolderText(const QString& folder, const QFontMetrics& metrics, int width) {
  if (Fits(folder, metrics, width)) return folder;
  // The last name with the "/" that ends it, and the slash before it.
  qsizetype end = folder.size();
  // A trailing slash is skipped so the search finds the slash before the last name: for "/a/b/",
  // slash is 2 and last is "/b/".
  if (end > 1 && folder.endsWith(u'/')) --end;
  const qsizetype slash = folder.lastIndexOf(u'/', end - 1);
  if (slash <= 0) return CutEnd(folder, metrics, width);
  const QString last = folder.mid(slash);
  const int room = width - metrics.horizontalAdvance(last);
  // With less room than an ellipsis for the start, the last name is shown after a bare ellipsis
  // instead.
  if (room < metrics.horizontalAdvance(kEllipsis)) {
    return CutEnd(kEllipsis + last, metrics, width);
  }
  return CutEnd(folder.left(slash), metrics, room) + last;
}

}  // namespace vespar
