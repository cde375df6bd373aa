// Pasteboards in memory and over the clipboard, and the file URLs and URI lists they trade.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/app/NSPasteboard.h"
#include "platform/foundation/FileURL.h"

// Each row runs from a URL to the path expected of it, and the checks below the loop go the other
// way. An empty host and localhost both mean this machine, the scheme matches in either case, and
// a fragment is dropped. Another host, a missing or relative path, an escaped NUL and a scheme
// other than file give no path.
TEST(FileURLs, PathsAndURLsOfThisMachine)
{
    // A byte that is not valid UTF-8 travels in a QString as a lone low surrogate, 0xDC00 plus the
    // byte, so E9 becomes 0xDCE9. That keeps it distinct from a real é, which the table spells
    // %C3%A9.
    const QString latin1Name = QStringLiteral("/tmp/caf") + QChar(0xDC00 + 0xE9); // the byte E9 alone
    struct Case {
        const char* url;
        // Empty when the URL names no file of this machine.
        std::optional<QString> path;
    } cases[] = {
        {"file:///tmp/a%20b.png", QStringLiteral("/tmp/a b.png")},
        {"file://localhost/tmp/x", QStringLiteral("/tmp/x")},
        {"FILE:///tmp/x#frag", QStringLiteral("/tmp/x")},
        {"file:/tmp/x", QStringLiteral("/tmp/x")},
        {"file:///tmp/caf%E9", latin1Name},
        {"file:///tmp/caf%C3%A9", QStringLiteral("/tmp/caf\u00E9")},
        {"file://elsewhere/tmp/x", std::nullopt},
        {"file://", std::nullopt},
        {"file:relative", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"http://example.com/x.png", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileURL::pathOfFileURL(QString::fromLatin1(c.url)), c.path) << c.url;
    // The way back must yield the single byte again: 0xDCE9 becomes %E9.
    EXPECT_EQ(FileURL::fileURLOfPath(latin1Name), "file:///tmp/caf%E9");
    // Left bare, # and ? would start a fragment or a query when the URL is read again, so they
    // become %23 and %3F.
    EXPECT_EQ(FileURL::fileURLOfPath("/tmp/a b#?.png"), "file:///tmp/a%20b%23%3F.png");
    EXPECT_EQ(FileURL::fileURLOfPath("relative"), "");
    // Reading is lenient: CRLF and a bare LF both end a line, comments and blank lines are
    // skipped, spaces around a URI are trimmed, and the last line needs no ending.
    EXPECT_EQ(FileURL::urisOfList("# comment\r\nfile:///a\r\n\r\n  http://b/  \nfile:///c"),
              (QStringList{"file:///a", "http://b/", "file:///c"}));
    // Writing is strict: the last URI gets its CRLF too.
    EXPECT_EQ(FileURL::listOfURIs({"file:///a", "http://b/"}), "file:///a\r\nhttp://b/\r\n");
}

TEST(Pasteboards, DeclaredTypesHoldDataAndNamesShareABoard)
{
    auto board = NSPasteboard::pasteboardWithUniqueName();
    EXPECT_EQ(NSPasteboard::pasteboardWithName(board->name()), board);
    EXPECT_NE(NSPasteboard::pasteboardWithUniqueName(), board);

    // A type declared twice is listed once. The number returned is kept, because adding types must
    // answer the same number and a new declaration a larger one.
    const int64_t first = board->declareTypes({QString(NSStringPboardType), QString(NSStringPboardType)}, nullptr);
    EXPECT_EQ(board->types(), QStringList{QString(NSStringPboardType)});
    EXPECT_FALSE(board->setData("x", QString(NSTIFFPboardType))); // not declared
    EXPECT_TRUE(board->setString(QStringLiteral("h\u00E9"), QString(NSStringPboardType)));
    EXPECT_EQ(board->stringForType(QString(NSStringPboardType)), QStringLiteral("h\u00E9"));
    EXPECT_EQ(board->addTypes({QString(NSFilenamesPboardType)}, nullptr), first);
    EXPECT_FALSE(board->dataForType(QString(NSFilenamesPboardType))); // declared, no data yet
    EXPECT_TRUE(board->setPropertyList(QVariantList{"/a.png", "/b.png"}, QString(NSFilenamesPboardType)));
    EXPECT_EQ(board->propertyListForType(QString(NSFilenamesPboardType))->toList(), (QVariantList{"/a.png", "/b.png"}));
    // The order of the array asked with decides, not the order of declaration: TIFF is not on the
    // board, so the file names win although the string was declared first.
    EXPECT_EQ(board->availableTypeFromArray({QString(NSTIFFPboardType), QString(NSFilenamesPboardType),
                                             QString(NSStringPboardType)}),
              QString(NSFilenamesPboardType));
    EXPECT_FALSE(board->availableTypeFromArray({QString(NSTIFFPboardType)}));
    EXPECT_FALSE(board->propertyListForType(QString(NSStringPboardType))); // no property list
    EXPECT_EQ(URLFromPasteboard(*board), "file:///a.png");

    // Declaring afresh replaces the earlier types together with their data, so the string is gone
    // afterwards.
    EXPECT_GT(board->declareTypes({QString(NSURLPboardType)}, nullptr), first);
    EXPECT_FALSE(board->dataForType(QString(NSStringPboardType)));
    board->setPropertyList(QVariantList{"http://example.com/", ""}, QString(NSURLPboardType));
    EXPECT_EQ(URLFromPasteboard(*board), "http://example.com/");
    EXPECT_FALSE(URLFromPasteboard(*NSPasteboard::pasteboardWithUniqueName()));

    // Releasing cuts the tie between name and board. The old object can still be asked for its
    // name, but looking that name up now makes a new, empty board.
    board->releaseGlobally();
    auto again = NSPasteboard::pasteboardWithName(board->name());
    EXPECT_NE(again, board);
    EXPECT_TRUE(again->types().isEmpty());
}

// Checks both directions of the bridge: types declared here appear on the clipboard as MIME data,
// and MIME data set by somebody else appears as pasteboard types.
TEST(Pasteboards, TheGeneralOneSpeaksMIMETypesWithOtherPrograms)
{
    auto general = NSPasteboard::generalPasteboard();
    if (!general)
        GTEST_SKIP() << "needs a QGuiApplication";
    EXPECT_EQ(NSPasteboard::pasteboardWithName(QString(NSGeneralPboard)), general);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // What we write, others read as MIME types.
    general->declareTypes({QString(NSPDFPboardType), QString(NSFilenamesPboardType), QString(NSStringPboardType)},
                          nullptr);
    general->setData("%PDF-1.4", QString(NSPDFPboardType));
    const QString odd = QStringLiteral("/tmp/caf") + QChar(0xDC00 + 0xE9);
    general->setPropertyList(QVariantList{odd, "/tmp/b c.png"}, QString(NSFilenamesPboardType));
    general->setString(QStringLiteral("text"), QString(NSStringPboardType));
    // The clipboard owns this object, and the pointer holds only until the contents change, so it
    // is read before the foreign data is set.
    const QMimeData* mine = clipboard->mimeData();
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->data("application/pdf"), "%PDF-1.4");
    EXPECT_EQ(mine->data("text/uri-list"), "file:///tmp/caf%E9\r\nfile:///tmp/b%20c.png\r\n");
    EXPECT_EQ(mine->text(), "text");
    // Still the three declared types: while the contents are our own, none are derived from their
    // MIME form.
    EXPECT_EQ(general->types().size(), 3);
    EXPECT_EQ(general->propertyListForType(QString(NSFilenamesPboardType))->toList().front(), odd);

    // What another program put there, we read in our types.
    struct Case {
        const char* what;
        QByteArray uriList;
        // Compared as a list, so the order counts as well. File names are offered when all the
        // URIs are files; one web URL among them leaves just the URL type.
        QStringList types;
    } cases[] = {
        {"file URLs", "file:///tmp/caf%E9\r\nfile:///tmp/x.png\r\n",
         {"public.png", "Apple PNG pasteboard type", QString(NSFilenamesPboardType), QString(NSURLPboardType)}},
        {"a web URL among them", "file:///tmp/x.png\r\nhttp://example.com/y.png\r\n",
         {"public.png", "Apple PNG pasteboard type", QString(NSURLPboardType)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clipboard takes ownership in setMimeData, so nothing here deletes it.
        auto* foreign = new QMimeData;
        foreign->setData("image/png", "not really a PNG");
        foreign->setData("text/uri-list", c.uriList);
        clipboard->setMimeData(foreign);
        EXPECT_EQ(general->types(), c.types);
        EXPECT_EQ(general->dataForType("public.png"), "not really a PNG");
        EXPECT_FALSE(general->setData("x", QString(NSPDFPboardType))); // ours is gone
        // The first URI is the answer in both rows, whatever follows it.
        EXPECT_EQ(URLFromPasteboard(*general), FileURL::urisOfList(c.uriList).front());
        if (c.types.contains(QString(NSFilenamesPboardType)))
            EXPECT_EQ(general->propertyListForType(QString(NSFilenamesPboardType))->toList(),
                      (QVariantList{odd, "/tmp/x.png"}));
    }
    // The clipboard still holds the last row, whose web URL rules out a list of file names.
    EXPECT_EQ(general->propertyListForType(QString(NSFilenamesPboardType)), std::nullopt);
    clipboard->setMimeData(new QMimeData);
    EXPECT_TRUE(general->types().isEmpty());
    EXPECT_FALSE(URLFromPasteboard(*general));
}
