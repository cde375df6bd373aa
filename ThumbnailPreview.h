#pragma once
// What the panel's settings would make of one picture: the thumbnail job's own preparation on a
// sample file, decoded again for the window, with its pixel size and encoded bytes. Custom icons
// on the originals leave no file to look at: their preview is the square icon.
#include <QImage>
#include <QString>

#include "ThumbnailJob.h"

namespace ThumbnailPreview {

struct Result {
    QImage picture;      // premultiplied RGBA, as the thumbnail (or the icon) looks
    int64_t width = 0;   // of the thumbnail file
    int64_t height = 0;
    qint64 bytes = -1;   // of the encoded file; -1 for an icon
    QString failure;     // the job's reason when nothing came out
};

// Any thread: it touches nothing outside the process.
Result make(const QString& path, ThumbnailJob::Settings settings);

} // namespace ThumbnailPreview
