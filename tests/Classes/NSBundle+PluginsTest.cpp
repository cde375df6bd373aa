/*
 * Exercises the search for plug-in bundles, the loading of their code, and the cache and log paths
 * derived from a bundle. The fixture builds a plug-ins folder for each test, with one loadable
 * bundle, one without code and one plain file. A search by class name must leave a bundle
 * unloaded, while a search by class loads it, so the order of the checks in the first test
 * matters.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPluginLoader>

#include "Classes/NSBundle+Vireo.h"
#include "Classes/NSString+Vireo.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/TestSupport.h"

using namespace NSBundleVireoExtensions;

namespace {

// A plug-ins folder: "Good.plugin" with the test module as its code and the identifier
// org.dropsize.test.Good, "Empty.plugin" without code, and a plain file.
class PluginsTest : public testsupport::TemporaryFolderTest {
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        plugins = at(QStringLiteral("PlugIns"));
        makeBundle(QStringLiteral("Good.plugin"), QStringLiteral("org.dropsize.test.Good"), true);
        makeBundle(QStringLiteral("Empty.plugin"), QStringLiteral("org.dropsize.test.Empty"), false);
        ASSERT_TRUE(testsupport::writeBytes(plugins + QStringLiteral("/readme.txt"), "x"));
    }
    // An assertion that fails in here ends only this helper, not SetUp. Both bundles name
    // module.so in their Info.plist, but the file is there only when withCode is set, so
    // Empty.plugin promises code that it lacks.
    void makeBundle(const QString& name, const QString& identifier, bool withCode)
    {
        const QString folder = plugins + u'/' + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), identifier},
                         {QStringLiteral("CFBundleExecutable"), QStringLiteral("module.so")}};
        ASSERT_TRUE(writePropertyListToFile(info, folder + QStringLiteral("/Info.plist"),
                                            NSPropertyListXMLFormat_v1_0, true));
        if (withCode)
            ASSERT_TRUE(QFile::copy(QStringLiteral(DROPSIZE_TEST_PLUGIN), folder + QStringLiteral("/module.so")));
    }
    static QStringList names(const Bundles& bundles)
    {
        QStringList result;
        for (const auto& b : bundles)
            result << QFileInfo(b->bundlePath()).fileName();
        // The order in which bundles are found is not part of the check, so the names are sorted
        // before they are compared.
        result.sort();
        return result;
    }
    QString plugins;
};

} // namespace

TEST_F(PluginsTest, PluginsAreFoundByFolderByClassNameAndByPrincipalClass)
{
    EXPECT_EQ(names(loadPluginsAtPath(plugins)), (QStringList{QStringLiteral("Empty.plugin"), QStringLiteral("Good.plugin")}));
    EXPECT_TRUE(loadPluginsAtPath(at(QStringLiteral("missing"))).empty());
    // Listed in the metadata, so found without loading.
    EXPECT_EQ(names(loadPluginsOfClassName(QStringLiteral("TestHelper"), plugins)), QStringList{QStringLiteral("Good.plugin")});
    EXPECT_EQ(names(loadPluginsOfClassName(QStringLiteral("TestPrincipal"), plugins)), QStringList{QStringLiteral("Good.plugin")});
    EXPECT_TRUE(loadPluginsOfClassName(QStringLiteral("Nothing"), plugins).empty());
    // The searches by name have not made the bundle known by its identifier. This has to be
    // checked before loadPluginsOfClass loads it below.
    EXPECT_FALSE(NSBundle::bundleWithIdentifier(QStringLiteral("org.dropsize.test.Good")));

    EXPECT_TRUE(loadPluginsOfClass(QObject::staticMetaObject, plugins).empty());
    // The class is taken from the original module, while the bundle holds a copy under another
    // path, yet the search must match the two.
    QPluginLoader module(QStringLiteral(DROPSIZE_TEST_PLUGIN));
    ASSERT_TRUE(module.instance());
    EXPECT_EQ(names(loadPluginsOfClass(*module.instance()->metaObject(), plugins)), QStringList{QStringLiteral("Good.plugin")});
    const std::shared_ptr<NSBundle> good = NSBundle::bundleWithPath(plugins + QStringLiteral("/Good.plugin"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->principalClassName(), QStringLiteral("TestPrincipal"));
    // The search above loaded the code, and the bundle asked for afterwards by its path shows that
    // state.
    EXPECT_TRUE(good->isLoaded());
    // The loaded bundle answers by its identifier.
    EXPECT_EQ(NSBundle::bundleWithIdentifier(QStringLiteral("org.dropsize.test.Good")), good);
}

TEST_F(PluginsTest, LoadingNeedsSomethingThereAndCode)
{
    EXPECT_TRUE(loadBundleIfAvailable(plugins + QStringLiteral("/Good.plugin")));
    // A bundle whose executable is absent, a plain file and a path with nothing there all give
    // false.
    EXPECT_FALSE(loadBundleIfAvailable(plugins + QStringLiteral("/Empty.plugin")));
    EXPECT_FALSE(loadBundleIfAvailable(plugins + QStringLiteral("/readme.txt")));
    EXPECT_FALSE(loadBundleIfAvailable(plugins + QStringLiteral("/gone.plugin")));
    EXPECT_FALSE(loadSystemFrameworkIfAvailable(QStringLiteral("Foundation.framework")));
    EXPECT_FALSE(loadPrivateSystemFrameworkIfAvailable(QStringLiteral("Anything.framework")));
    EXPECT_FALSE(VireoFoundationBundle());
    EXPECT_EQ(NSBundle::bundleWithIdentifier(QStringLiteral("org.dropsize.Dropsize")).get(), NSBundle::mainBundle());
}

TEST_F(PluginsTest, TemporaryAndLogFoldersLieInTheUsersFolders)
{
    ScopedEnvironment cache("XDG_CACHE_HOME", QFile::encodeName(at(QStringLiteral("cache"))));
    const QString temporary = at(QStringLiteral("cache/TemporaryItems/Dropsize"));
    // The path is answered even when the folder cannot be made.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("cache"))));
    // A plain file in the place of the parent folder makes the creation of Dropsize below it fail.
    ASSERT_TRUE(testsupport::writeBytes(at(QStringLiteral("cache/TemporaryItems")), "file"));
    EXPECT_EQ(NSBundleVireoExtensions::temporaryDirectory(), temporary);
    EXPECT_FALSE(QFileInfo(temporary).isDir());
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("cache/TemporaryItems"))));
    // With the file gone, the call now makes the folder as well.
    EXPECT_EQ(NSBundleVireoExtensions::temporaryDirectory(*NSBundle::mainBundle()), temporary);
    EXPECT_TRUE(QFileInfo(temporary).isDir());
    EXPECT_EQ(logFile(*NSBundle::mainBundle()), pathInLibraryDirectory(QStringLiteral("Logs/org.dropsize.Dropsize.log")));
    // A class compiled into the test program belongs to the main bundle.
    EXPECT_EQ(bundle(typeid(PluginsTest)), NSBundle::mainBundle());
}
