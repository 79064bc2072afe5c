#pragma once

// The texts the window shows in its value areas and list cells, made to fit:
// percentages that never read nan, durations without padding blanks, and
// error texts and folders cut by pixel width so that what matters stays (an
// error's number, the folder's last name).

#include <QString>
#include <cstdint>

class QFontMetrics;

namespace vespar {

// A progress cell's text, "%.2f%%" of received over total (single
// precision). A file or part without bytes to fetch reads 0.00% until it is
// complete (`state` PART_COMPLETE) and 100.00% then; received is held
// between 0 and total, so no text is ever nan, inf, negative or above 100%.
QString PercentText(int64_t received, int64_t total, int16_t state);

// FormatDuration without its padding blanks: "1분 05초", "05초", so the value
// starts where the other values start.
QString DurationText(int64_t seconds);

// `text` as it fits `width` pixels in `metrics`' font. A text that ends in a
// number ("Network Error Code Number : 12007") keeps the number whole and
// loses words before it ("Network Error C… : 12007"); any other text is cut
// at its end with an ellipsis.
QString FitNumberedText(const QString& text, const QFontMetrics& metrics, int width);

// A folder (with or without its trailing "/") as it fits `width` pixels: cut
// in the middle, so its start and its last folder's name stay
// ("/home/player/Gam…/Vespar/"); a last name that alone does not fit is cut
// at its end.
QString FitFolderText(const QString& folder, const QFontMetrics& metrics, int width);

}  // namespace vespar
