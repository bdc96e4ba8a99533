#pragma once
// The one resampler of the program: a separable Lanczos filter (a = 3), since Qt's own smooth
// scaling is only bilinear and softens a photograph noticeably when it is enlarged. Any thread.

#include <QImage>

namespace vl {

/// `source` resampled to `width` x `height` pixels with the Lanczos filter, as RGB32 (alpha is
/// kept when the source has it). A null source or a size below 1 gives the source unchanged.
QImage lanczos_resized(const QImage& source, int width, int height);

}  // namespace vl
