#pragma once
// The workspace: opening URLs, and custom file icons. An icon is kept the way the platform's own file system
// keeps it (an 'icns' resource with ID −16455 in the resource fork and the has-custom-icon
// flag in the Finder info, both in the file metadata store) and is also published to the
// freedesktop thumbnail cache, where Linux file managers look for a file's picture.
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

class NSImage;

// Options of setIcon. The platform's QuickDraw elements are never written here, so the
// first option changes nothing; the second leaves out the higher-resolution members.
enum NSWorkspaceIconCreationOptions : int {
    NSExcludeQuickDrawElementsIconCreationOption = 1 << 1,
    NSExclude10_4ElementsIconCreationOption = 1 << 2,
};

class NSWorkspace {
public:
    static NSWorkspace& sharedWorkspace();

    // Opens the URL with the desktop's application for it (the web browser for http and
    // https, the file's application for file URLs), through xdg-open. False when there is no
    // desktop to ask or it could not be opened.
    bool openURL(const QUrl& url);
    // Tests put an opener of their own in place of the desktop's; an empty one restores it.
    using URLOpener = std::function<bool(const QUrl&)>;
    void setURLOpener(URLOpener opener) { urlOpener_ = std::move(opener); }

    // Gives the file (or folder) at `path` the picture as its custom icon; a null image
    // removes the custom icon. The picture is meant to be square; it is drawn into square
    // members at the sizes it allows (up to twice its own size). True when the icon
    // resource and the flag were stored (or removed).
    bool setIcon(const std::shared_ptr<NSImage>& image, const QString& path, int options);

    // An icon's pictures drawn and encoded ahead (this touches no file and may run on any
    // thread), so that setting it only writes. Null when the picture has no extent.
    struct IconPictures;
    static std::shared_ptr<IconPictures> iconPictures(const std::shared_ptr<NSImage>& image, int options);
    // setIcon with pictures made ahead (null: nothing is set, false).
    bool setIcon(const std::shared_ptr<IconPictures>& pictures, const QString& path);

    // The resource type and ID of a custom icon.
    static constexpr uint32_t kIconFamilyType = 0x69636E73; // 'icns'
    static constexpr int16_t kCustomIconResourceID = -16455;

private:
    NSWorkspace() = default;

    URLOpener urlOpener_;
};
