/*
 * Runs a small delegate on NSApplicationMain that reports its callbacks as lines on standard
 * output and ends by itself. Opening a path, or launching without one, starts a countdown to
 * terminate, and each further path restarts it.
 */
#include "tests/platform/app/HelperApplication.h"

#include <cstdio>
#include <cstring>

#include "platform/app/NSApplication.h"
#include "platform/app/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

// Flushed at once, because standard output into a pipe is buffered in blocks and a test waiting
// for a line would not see it.
void say(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Asks whether the key exists first, so a stored 0 is used as 0 and not replaced by the fallback.
double setting(const QString& key, double fallback)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    return defaults.objectForKey(key) ? defaults.doubleForKey(key) : fallback;
}

class HelperDelegate : public NSApplicationDelegate {
public:
    bool applicationOpenFile(const QString& path) override
    {
        say(QStringLiteral("open ") + path);
        if (path.contains(QLatin1String("quit"))) {
            NSApplication::sharedApplication()->terminate(nullptr);
            return true;
        }
        armQuit(setting(QStringLiteral("helperQuitDelay"), 0.3));
        return !path.contains(QLatin1String("fail"));
    }
    bool applicationOpenUntitledFile() override
    {
        say(QStringLiteral("untitled"));
        return true;
    }
    void applicationDidFinishLaunching() override
    {
        say(NSApplication::sharedApplication()->hasDisplay() ? QStringLiteral("finished")
                                                             : QStringLiteral("finished without display"));
        // A path opened before this has already armed the short delay, which the long idle time
        // must not replace.
        if (!opened_)
            armQuit(setting(QStringLiteral("helperIdleSeconds"), 5));
    }
    void applicationWillTerminate() override { say(QStringLiteral("terminate")); }

private:
    void armQuit(double seconds)
    {
        opened_ = true;
        NSApplication* app = NSApplication::sharedApplication();
        // Paths opened at 0 and 0.2 s with a delay of 0.3 end the program at 0.5 s, not at 0.3.
        cancelPreviousPerformRequests(app, QStringLiteral("terminate:"), QVariant());
        performSelectorAfterDelay(app, QStringLiteral("terminate:"), QVariant(), seconds,
                                  [app] { app->terminate(nullptr); });
    }
    bool opened_ = false;
};

} // namespace

int runHelperApplication(int argc, char** argv)
{
    // Static, so it lives as long as the application and the lambda below can use it without a
    // capture.
    static HelperDelegate delegate;
    // "-helperWindowless YES": a launch that needs no windows, as one given paths.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-helperWindowless") == 0)
            NSApplication::setNeedsNoWindows(std::strcmp(argv[i + 1], "YES") == 0);
    return NSApplicationMain(argc, argv, [](NSApplication& app) { app.setDelegate(&delegate); });
}
