#pragma once
// Small fixtures for the foundation tests: files written byte for byte, a scoped environment
// variable (ScopedEnvironment.h), and a private user-defaults domain.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <ostream>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

// Readable failure messages for strings.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace testsupport {

inline QByteArray bytesOf(const QString& path)
{
    return NSFileManager::defaultManager().fileSystemRepresentation(path);
}

inline bool writeBytes(const QString& path, const QByteArray& data)
{
    return writeToFile(data, path, false);
}

// A binary property list of one dictionary whose only key is "a" followed by U+0000, stored
// as UTF-16 (value 1): 53 bytes that libplist would walk into an assertion.
inline QByteArray binaryPlistWithNulInKey()
{
    QByteArray b("bplist00");
    b += QByteArray("\xD1\x01\x02", 3);         // object 0 at 8: a dictionary, key 1, value 2
    b += QByteArray("\x62\x00" "a\x00\x00", 5); // object 1 at 11: the two-unit UTF-16 key
    b += QByteArray("\x10\x01", 2);              // object 2 at 16: the integer 1
    b += QByteArray("\x08\x0B\x10", 3);         // the offset table at 18
    b += QByteArray(6, '\0') + QByteArray("\x01\x01", 2); // offset and reference sizes
    for (uint64_t v : {uint64_t(3), uint64_t(0), uint64_t(18)}) // objects, top object, table
        for (int shift = 56; shift >= 0; shift -= 8)
            b += char(v >> shift);
    return b;
}

// A fresh folder for one test; root() is its path with links resolved.
class TemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = stringByResolvingSymlinksInPath(dir_.path());
    }
    const QString& root() const { return root_; }
    QString at(const QString& name) const { return root_ + u'/' + name; }

private:
    QTemporaryDir dir_;
    QString root_;
};

// The standard user defaults on a fresh, empty configuration folder for one test.
class DefaultsSandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_.isValid());
        env_.emplace("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        NSUserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override
    {
        NSUserDefaults::resetStandardUserDefaults();
        env_.reset();
    }
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    QString configPath() const { return config_.path(); }

private:
    QTemporaryDir config_;
    std::optional<ScopedEnvironment> env_;
};

} // namespace testsupport
