#pragma once
// Fax pages for the report and preview tests: 1728 pixels across at the fax resolution, drawn so
// that they look right only when shown with the correct aspect (a circle, a square frame), with
// the page number in large print.

#include <QImage>

namespace reporttest {

inline constexpr int kSamplePageRows = 2292; // an A4 sheet at 196 rows per inch

// Page `number` (from 1) of `count`, in the gateway's one-bit format.
QImage sampleFaxPage(int number, int count);

} // namespace reporttest
