#pragma once
// Where the application's resources are: the installed share/dropsize/Resources beside the
// binary's prefix, else the source tree's Resources (a build that is run where it was built).
#include <QString>
#include <QVariantMap>

QString mainBundleResourcePath();
// Resources/Info.plist, read once; empty when missing or unreadable.
const QVariantMap& mainBundleInfoDictionary();
// "CFBundleIdentifier", or "org.dropsize.Dropsize".
QString mainBundleIdentifier();
