#pragma once
// At the end of a launch's own batch that no window shows (the file manager started Dropsize
// with paths), a desktop notification says how it went: only after a batch that took a while
// or had failures, only in a desktop session, and not when the setting "NotifyWhenDone" is off.
#include <functional>

#include "BatchReport.h"

class BatchNotification : public BatchReport::Listener {
public:
    // Longer batches than this are worth a notification even when nothing failed.
    static constexpr qint64 kWorthTellingMs = 2000;
    // The failures named in the body.
    static constexpr qsizetype kReasonsShown = 3;

    // `windowShown` answers whether a window shows the batch already.
    explicit BatchNotification(std::function<bool()> windowShown) : windowShown_(std::move(windowShown)) {}
    void batchEnded(const BatchReport::Summary& summary) override;

private:
    std::function<bool()> windowShown_;
};
