#include "ApplicationDelegate.h"

#include <QFileInfo>
#include <QMenuBar>
#include <sys/stat.h>

#include "Classes/Localization.h"
#include "Classes/NSBundle+Vireo.h"
#include "Classes/NSFileManager+Vireo.h"
#include "Classes/NSImage+Filter.h"
#include "Classes/NSImage+Vireo.h"
#include "Classes/NSUserDefaults+Vireo.h"
#include "Classes/QTMovie+Vireo.h"
#include "PreferencesPanel.h"
#include "platform/app/NSRunLoop.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NSWorkspace.h"

using namespace NSImageVireoExtensions;
namespace Defaults = NSUserDefaultsVireoExtensions;

bool ApplicationDelegate::_didDrop = false;
bool ApplicationDelegate::_shouldQuit = false;
bool ApplicationDelegate::_didFinish = false;

namespace {

const QString kTerminate = QStringLiteral("terminate:");
// The platform's option for custom icons that leave out the newest icon members.
constexpr int kIconOptions = 4;

std::optional<std::pair<quint64, quint64>> folderIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::pair<quint64, quint64>(quint64(st.st_dev), quint64(st.st_ino));
}

// Whether two paths name the same file (the thumbnail must never replace its source).
bool sameFile(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString thumbnailPath(const QString& source, int64_t namingMode, const QString& extension, const QString& fileExtension)
{
    const QString folder = stringByDeletingLastPathComponent(source);
    const QString name = stringByDeletingPathExtension(lastPathComponent(source));
    switch (namingMode) {
    case 0: return NSStringFromFormat(QStringLiteral("%@/%@%@.%@"), folder, extension, name, fileExtension);
    case 1:
        return NSStringFromFormat(QStringLiteral("%@%@.%@"), stringByDeletingPathExtension(source), extension,
                                  fileExtension);
    default:
        return stringByAppendingPathComponent(stringByAppendingPathComponent(folder, extension),
                                              NSStringFromFormat(QStringLiteral("%@.%@"), name, fileExtension));
    }
}

void setIcon(const NSImagePtr& image, const QString& path)
{
    // The answer is not looked at: an icon that cannot be set leaves the file as it was.
    NSWorkspace::sharedWorkspace().setIcon(image, path, kIconOptions);
}

} // namespace

void ApplicationDelegate::applicationWillFinishLaunching()
{
    if (auto* menu = qobject_cast<QMenuBar*>(NSApplication::sharedApplication()->mainMenu()))
        VireoLocalizationExtensions::localize(menu);
}

bool ApplicationDelegate::applicationOpenFile(const QString& path) { return openFile(path); }
bool ApplicationDelegate::applicationOpenFileWithoutUI(const QString& path) { return openFile(path); }
bool ApplicationDelegate::applicationOpenTempFile(const QString& path) { return openFile(path); }

void ApplicationDelegate::armDelayedQuit()
{
    NSApplication* app = NSApplication::sharedApplication();
    performSelectorAfterDelay(app, kTerminate, QVariant(), 0.1, [app] { app->terminate(nullptr); });
}

bool ApplicationDelegate::panelIsVisible() const { return preferencesPanel && preferencesPanel->isVisible(); }

void ApplicationDelegate::applicationDidFinishLaunching()
{
    if (!_didDrop) {
        if (preferencesPanel)
            preferencesPanel->makeKeyAndOrderFront(nullptr);
    } else if (Defaults::boolForKey(NSUserDefaults::standardUserDefaults(), QStringLiteral("QuitWhenDone"), true)) {
        armDelayedQuit();
        _shouldQuit = true;
    }
    _didFinish = true;
}

bool ApplicationDelegate::applicationOpenUntitledFile()
{
    if (!_didFinish)
        return false;
    if (preferencesPanel)
        preferencesPanel->makeKeyAndOrderFront(nullptr);
    return true;
}

void ApplicationDelegate::applicationWillTerminate()
{
    if (panelIsVisible())
        preferencesPanel->apply(nullptr);
}

void ApplicationDelegate::checkForUpdate(void*) { Bundle::checkForNewVersion(); }

bool ApplicationDelegate::openFile(const QString& path)
{
    _didDrop = true;
    cancelPreviousPerformRequests(NSApplication::sharedApplication(), kTerminate, QVariant());
    if (_shouldQuit)
        armDelayedQuit();
    if (panelIsVisible())
        preferencesPanel->apply(nullptr);
    return processPath(path);
}

bool ApplicationDelegate::processPath(const QString& path)
{
    const auto resolved = NSStringVireoLinkExtensions::stringByResolvingLinkOfPath(path);
    if (!resolved)
        return false;
    bool isDirectory = false;
    if (!NSFileManager::defaultManager().fileExistsAtPath(*resolved, &isDirectory))
        return false;
    if (!isDirectory)
        return processFile(*resolved);

    const auto identity = folderIdentity(*resolved);
    if (walkDepth_ == 0)
        walked_.clear();
    if (identity) {
        if (walked_.contains(*identity))
            return true; // entered already in this walk: a link back to an ancestor or a sibling
        walked_.insert(*identity);
    }
    ++walkDepth_;
    const QStringList entries =
        VireoFileManagerExtensions::directoryContentsAtPath(NSFileManager::defaultManager(), *resolved, true);
    bool result = true;
    for (const QString& entry : entries)
        result = processPath(entry) && result;
    --walkDepth_;
    return result;
}

bool ApplicationDelegate::processFile(const QString& path)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    NSFileManager& files = NSFileManager::defaultManager();

    NSImagePtr picture;
    if (isPDFFile(path))
        picture = NSImage::initByReferencingFile(path);
    else if (isImageFile(path))
        picture = thumbnailForFile(path, 32767, true, true, nullptr);
    else if (VireoQTMovieExtensions::isQuickTimeFile(path))
        picture = VireoQTMovieExtensions::thumbnailImageForMovieWithFile(path, nullptr, nullptr);
    else
        return false;
    if (!picture)
        return false;
    picture->setScalesWhenResized(true);
    if (!isReallyValid(*picture))
        return false;

    const int64_t fileType = Defaults::integerForKey(defaults, QStringLiteral("filetype"), 3);
    const int64_t width = Defaults::integerForKey(defaults, QStringLiteral("width"), 128);
    const int64_t height = Defaults::integerForKey(defaults, QStringLiteral("height"), 128);
    const int64_t antialiasing = Defaults::integerForKey(defaults, QStringLiteral("Antialiasing"), 3);
    const int64_t create = Defaults::integerForKey(defaults, QStringLiteral("create"), 0);
    const int64_t sharpen = Defaults::integerForKey(defaults, QStringLiteral("sharpen"), 0);
    const QString extension = Defaults::stringForKey(defaults, QStringLiteral("extension"), QStringLiteral("_thumb"));
    const auto fileExtension = NSBitmapImageRepVireoExtensions::pathExtensionForBitmapImageFileType(fileType);

    if (fileType == 3)
        picture->setBackgroundColor(NSColor::whiteColor());

    if (create == 2) {
        const auto date = VireoFileManagerExtensions::fileModificationDateAtPath(files, path);
        setIcon(squareImage(*picture), path);
        if (date)
            VireoFileManagerExtensions::setFileModificationDate(files, date, path);
        return true;
    }
    if (create != 0 && create != 1)
        return false;

    NSSize size;
    if (Defaults::integerForKey(defaults, QStringLiteral("sizing"), 0) != 0) {
        const float scale = Defaults::floatForKey(defaults, QStringLiteral("scale"), 1.0f);
        size = scaledSize(*picture, double(scale));
    } else {
        size = thumbSize(*picture, NSMakeSize(double(width), double(height)));
    }
    NSImagePtr rendered = bitmapImageWithPixelSize(*picture, size, antialiasing != 1, antialiasing);
    if (!rendered)
        return false;
    switch (sharpen) {
    case 1: Filter::sharpenLight(*rendered); break;
    case 2: Filter::sharpenMedium(*rendered); break;
    case 3: Filter::sharpenStrong(*rendered); break;
    default: break;
    }

    // A file type without an extension has no encoder either: nothing to write.
    if (!fileExtension)
        return false;
    const int64_t namingMode = Defaults::integerForKey(defaults, QStringLiteral("extensionFormat"), 1);
    const QString target = thumbnailPath(path, namingMode, extension, *fileExtension);
    if (namingMode != 0 && namingMode != 1)
        VireoFileManagerExtensions::createPathToFile(files, target, nullptr);
    // With an empty name part the thumbnail could land on its own source: never replace it.
    if (target == path || sameFile(target, path))
        return false;

    const float quality = Defaults::floatForKey(defaults, QStringLiteral("quality"), 0.8f);
    const QByteArray data = representationUsingType(*rendered, fileType, quality);
    // Written beside and renamed into place: a link at the thumbnail's path is replaced, never
    // followed to some other file, and an interrupted run leaves no torn thumbnail.
    if (data.isEmpty() || !writeToFile(data, target, true))
        return false;
    if (create == 1)
        setIcon(squareImage(*rendered), target);
    return true;
}
