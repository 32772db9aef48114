// The program's pictures, drawn once when first asked for: the four 24 x 24 button bitmaps and
// the application icon.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace pictavo {

// Bitmap resource 181 (plus), 183 (minus), 142 (white sun) or 172 (grey sun); a null image for
// any other ID.
QImage LoadBitmapResource(int id);

// Icon resource 128.
QIcon LoadIconResource(int id);

// String resource 101; empty for an unknown ID.
QString LoadStringResource(int id);

}  // namespace pictavo
