/*
 * Checks the preferences panel against the stored defaults in both directions: what it shows when
 * loaded, and what it writes when applied or closed. Most tests store values first, build a panel,
 * edit its controls and then read the defaults back, since the panel fills itself while it is
 * being loaded. The defaults are shared by the whole process, so the fixture clears the listed
 * keys around each test. Later tests cover dropped files, the translation tables, the German texts
 * and the main menu, whose apply action ends in the same stored values.
 */
#include "PreferencesPanel.h"

#include "Classes/NSUserDefaults+Vireo.h"
#include "MainMenu.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QDoubleSpinBox>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/platform/foundation/ScopedEnvironment.h"

namespace {

// The fixture clears these keys, and two tests walk through them to check that opening stores none
// and applying stores all. A new setting belongs here too, or its value would leak from one test
// into the next.
const QStringList kSettings = {"filetype", "width",           "height",  "Antialiasing", "create",      "sharpen",
                               "extension", "sizing",         "scale",   "extensionFormat", "quality", "QuitWhenDone"};

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// The panel as the interface loader leaves it: built, then sent awakeFromNib.
struct LoadedPanel : PreferencesPanel {
    // The settings are read during construction, so a test has to store its values before it
    // declares the panel.
    LoadedPanel() { awakeFromNib(); }
};

// A missing key becomes an invalid QVariant, so a comparison with an expected value fails instead
// of reading an empty optional.
QVariant stored(const QString& key) { return defaults().objectForKey(key).value_or(QVariant()); }

// Looks the key up in the language in force at the call. Key and text can differ even in English:
// "Extension:" reads "Added text:" and "Name:" reads "Folder name:".
QString translated(const char* key)
{
    return NSBundle::mainBundle()->localizedStringForKey(QString::fromUtf8(key), QString(), std::nullopt);
}

class PreferencesPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Removing the keys, instead of storing default values, lets the panel meet the state of a
        // first start. One test also calls this by hand between its cases.
        for (const QString& key : kSettings)
            defaults().removeObjectForKey(key);
    }
    void TearDown() override
    {
        for (const QString& key : kSettings)
            defaults().removeObjectForKey(key);
    }

    ScopedLanguage english_{"en"};
};

}  // namespace

TEST_F(PreferencesPanelTest, ShowsTheDefaultsOnFirstOpen)
{
    LoadedPanel panel;
    EXPECT_EQ(panel.createIcons->checkedId(), 0);
    EXPECT_TRUE(panel.quitWhenDone->isChecked());
    EXPECT_EQ(panel.extension->text(), "_thumb");
    EXPECT_EQ(panel.width->value(), 128);
    EXPECT_EQ(panel.height->value(), 128);
    EXPECT_EQ(panel.quality->value(), 80);
    EXPECT_EQ(panel.filetype->currentData().toInt(), 3);
    EXPECT_EQ(panel.antialiasing->currentData().toInt(), 3);
    EXPECT_EQ(panel.sharpen->currentData().toInt(), 0);
    EXPECT_EQ(panel.sizing->checkedId(), 0);
    EXPECT_EQ(panel.scale->value(), 100);
    EXPECT_EQ(panel.extensionFormat->checkedId(), 1);
    // The first check ties the caption to its key in the table, the second pins the English
    // wording. Either could change without the other.
    EXPECT_EQ(panel.extensionName->text(), translated("Extension:"));
    EXPECT_EQ(panel.extensionName->text(), "Added text:");
    // Nothing is stored by opening.
    for (const QString& key : kSettings)
        EXPECT_FALSE(defaults().objectForKey(key)) << key.toStdString();
}

TEST_F(PreferencesPanelTest, ShowsStoredValues)
{
    defaults().setInteger(2, "create");
    defaults().setBool(false, "QuitWhenDone");
    defaults().setObject(QString("small-"), "extension");
    defaults().setInteger(300, "width");
    defaults().setInteger(200, "height");
    // Fractions are stored and percentages shown. 0.55 has no exact float, but the field rounds to
    // its decimals, so the comparison with 55 below can be exact.
    defaults().setFloat(0.55f, "quality");
    defaults().setInteger(4, "filetype");
    defaults().setInteger(1, "Antialiasing");
    defaults().setInteger(2, "sharpen");
    defaults().setInteger(1, "sizing");
    defaults().setFloat(0.25f, "scale");
    defaults().setInteger(0, "extensionFormat");
    LoadedPanel panel;
    EXPECT_EQ(panel.createIcons->checkedId(), 2);
    EXPECT_FALSE(panel.quitWhenDone->isChecked());
    EXPECT_EQ(panel.extension->text(), "small-");
    EXPECT_EQ(panel.width->value(), 300);
    EXPECT_EQ(panel.height->value(), 200);
    EXPECT_EQ(panel.quality->value(), 55);
    EXPECT_EQ(panel.filetype->currentText(), "PNG");
    EXPECT_EQ(panel.antialiasing->currentText(), "None");
    EXPECT_EQ(panel.sharpen->currentText(), "Medium");
    EXPECT_EQ(panel.sizing->checkedId(), 1);
    // Sizing mode 1 works by scale, so the width field is locked and the scale field opened as
    // soon as the stored mode is shown.
    EXPECT_FALSE(panel.width->isEnabled());
    EXPECT_TRUE(panel.scale->isEnabled());
    EXPECT_EQ(panel.scale->value(), 25);
    EXPECT_EQ(panel.extensionFormat->checkedId(), 0);
}

TEST_F(PreferencesPanelTest, ApplyingBoundsWhatItStoresAndShowsIt)
{
    // One edit and its two results: the value stored under the key, and what the panel shows after
    // applying. Both are checked because the button also writes the bounded value back into the
    // field.
    struct Case {
        const char* what;
        std::function<void(LoadedPanel&)> edit;
        QString key;
        QVariant expectedStored;
        std::function<bool(LoadedPanel&)> shows;
    };
    // Width and height have a floor of 16 (5 and 15 become 16, 16 stays) and accept 40000. Scale
    // is held between 1 and 100 percent and stored as a fraction, so 250 becomes 1.0 and 0 becomes
    // 0.01. Quality is not cut at 100: 150 is stored as 1.5. An empty name becomes "_".
    const std::vector<Case> cases = {
        {"width 5", [](LoadedPanel& p) { p.width->setValue(5); }, "width", qint64(16),
         [](LoadedPanel& p) { return p.width->value() == 16; }},
        {"width 15", [](LoadedPanel& p) { p.width->setValue(15); }, "width", qint64(16),
         [](LoadedPanel& p) { return p.width->value() == 16; }},
        {"width 16", [](LoadedPanel& p) { p.width->setValue(16); }, "width", qint64(16),
         [](LoadedPanel& p) { return p.width->value() == 16; }},
        {"height 0", [](LoadedPanel& p) { p.height->setValue(0); }, "height", qint64(16),
         [](LoadedPanel& p) { return p.height->value() == 16; }},
        {"height without upper bound", [](LoadedPanel& p) { p.height->setValue(40000); }, "height",
         qint64(40000), [](LoadedPanel& p) { return p.height->value() == 40000; }},
        {"scale 250", [](LoadedPanel& p) { p.scale->setValue(250); }, "scale", 1.0,
         [](LoadedPanel& p) { return p.scale->value() == 100; }},
        {"scale 0", [](LoadedPanel& p) { p.scale->setValue(0); }, "scale", 0.01,
         [](LoadedPanel& p) { return p.scale->value() == 1; }},
        {"scale 40", [](LoadedPanel& p) { p.scale->setValue(40); }, "scale", 0.4,
         [](LoadedPanel& p) { return p.scale->value() == 40; }},
        {"empty name", [](LoadedPanel& p) { p.extension->clear(); }, "extension", QString("_"),
         [](LoadedPanel& p) { return p.extension->text() == "_"; }},
        {"quality", [](LoadedPanel& p) { p.quality->setValue(35); }, "quality", 0.35,
         [](LoadedPanel& p) { return p.quality->value() == 35; }},
        {"quality with a fraction", [](LoadedPanel& p) { p.quality->setValue(85.5); }, "quality", 0.855,
         [](LoadedPanel& p) { return p.quality->value() == 85.5; }},
        {"quality above 100 %", [](LoadedPanel& p) { p.quality->setValue(150); }, "quality", 1.5,
         [](LoadedPanel& p) { return p.quality->value() == 150; }},
        {"scale with a fraction", [](LoadedPanel& p) { p.scale->setValue(12.5); }, "scale", 0.125,
         [](LoadedPanel& p) { return p.scale->value() == 12.5; }},
        {"output mode", [](LoadedPanel& p) { p.createIcons->button(1)->setChecked(true); }, "create", qint64(1),
         [](LoadedPanel& p) { return p.createIcons->checkedId() == 1; }},
        {"file type", [](LoadedPanel& p) { p.filetype->setCurrentIndex(p.filetype->findText("JPEG 2000")); },
         "filetype", qint64(5), [](LoadedPanel& p) { return p.filetype->currentData().toInt() == 5; }},
        {"smoothing", [](LoadedPanel& p) { p.antialiasing->setCurrentIndex(p.antialiasing->findText("Default")); },
         "Antialiasing", qint64(0), [](LoadedPanel& p) { return p.antialiasing->currentData().toInt() == 0; }},
        {"quit when done off", [](LoadedPanel& p) { p.quitWhenDone->setChecked(false); }, "QuitWhenDone", false,
         [](LoadedPanel& p) { return !p.quitWhenDone->isChecked(); }},
        {"naming mode", [](LoadedPanel& p) { p.extensionFormat->button(2)->click(); }, "extensionFormat",
         qint64(2), [](LoadedPanel& p) { return p.extensionFormat->checkedId() == 2; }},
    };
    for (const Case& c : cases) {
        // The framework calls SetUp once per test, not per case. Without this call the values
        // applied by one case would be the starting point of the next.
        SetUp();
        LoadedPanel panel;
        c.edit(panel);
        // The click reaches apply with the button as sender, which makes the panel refill its
        // fields. Calling apply with a null sender stores the same values but leaves the fields
        // alone.
        panel.applyButton->click();
        const QVariant value = stored(c.key);
        // Fractions are compared as numbers, yet exactly: 85.5 percent has to arrive as the double
        // 0.855, with no tolerance for a detour through float.
        if (c.expectedStored.typeId() == QMetaType::Double)
            EXPECT_EQ(value.toDouble(), c.expectedStored.toDouble()) << c.what;
        else
            EXPECT_EQ(value, c.expectedStored) << c.what;
        EXPECT_TRUE(c.shows(panel)) << c.what;
        // Every setting is written by an apply.
        for (const QString& key : kSettings)
            EXPECT_TRUE(defaults().objectForKey(key)) << c.what << " " << key.toStdString();
    }
}

TEST_F(PreferencesPanelTest, TheCaptionFollowsTheNamingMode)
{
    LoadedPanel panel;
    panel.extensionFormat->button(2)->click();
    EXPECT_EQ(panel.extensionName->text(), "Folder name:");
    EXPECT_EQ(panel.extensionName->text(), translated("Name:"));
    panel.extensionFormat->button(0)->click();
    EXPECT_EQ(panel.extensionName->text(), "Added text:");
    // Modes 0 and 1 share a caption, so the test passes through mode 2 first. Going straight from
    // 0 to 1 would succeed even if the caption never changed.
    panel.extensionFormat->button(2)->click();
    panel.extensionFormat->button(1)->click();
    EXPECT_EQ(panel.extensionName->text(), "Added text:");
    EXPECT_FALSE(defaults().objectForKey("extensionFormat")) << "choosing a mode stores nothing yet";
}

TEST_F(PreferencesPanelTest, ClosingStoresWithoutRefilling)
{
    LoadedPanel panel;
    panel.makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(panel.isVisible());
    panel.width->setValue(5);
    panel.extension->clear();
    panel.close();
    EXPECT_FALSE(panel.isVisible());
    // The bounds apply to what is stored, 16 for a typed 5, while the fields below still hold the
    // raw input. That is the difference from the Apply button, which shows the bounded value.
    EXPECT_EQ(stored("width"), qint64(16));
    EXPECT_EQ(stored("extension"), QString("_"));
    EXPECT_EQ(panel.width->value(), 5);
    EXPECT_EQ(panel.extension->text(), "");

    // The window's own close (its close button) goes the same way.
    panel.makeKeyAndOrderFront(nullptr);
    panel.height->setValue(3);
    // The cast picks QWidget's own close instead of the panel's function of that name, which is
    // the route a window system close takes.
    static_cast<QWidget&>(panel).close();
    EXPECT_EQ(stored("height"), qint64(16));
    EXPECT_EQ(panel.height->value(), 3);
}

TEST_F(PreferencesPanelTest, ApplyingWithoutSenderLeavesWhatWasTyped)
{
    LoadedPanel panel;
    panel.width->setValue(5);
    panel.scale->setValue(250);
    // A null sender means nobody pressed Apply. The values are bounded and stored as usual, 5 as
    // 16 and 250 percent as 1.0, but the fields are not refilled.
    panel.apply(nullptr);
    EXPECT_EQ(stored("width"), qint64(16));
    EXPECT_FLOAT_EQ(stored("scale").toFloat(), 1.0f);
    EXPECT_EQ(panel.width->value(), 5);
    EXPECT_EQ(panel.scale->value(), 250);
}

TEST_F(PreferencesPanelTest, FractionsComeBackAsTheyWereStored)
{
    defaults().setDouble(0.855, "quality");
    defaults().setDouble(0.125, "scale");
    {
        LoadedPanel panel;
        EXPECT_EQ(panel.quality->value(), 85.5);
        // Nothing was edited, so this is a pure round trip: 0.855 is shown as 85.5 and has to be
        // divided back to the very same double. The scale comes along because an apply writes all
        // settings.
        panel.applyButton->click();
    }
    EXPECT_EQ(stored("quality").toDouble(), 0.855);
    EXPECT_EQ(stored("scale").toDouble(), 0.125);
    // The file holds the numbers as written, without the noise of a narrower type.
    defaults().setDouble(0.8, "quality");
    // The file is read directly below, so the change has to be written out first.
    ASSERT_TRUE(defaults().synchronize());
    QFile file(NSUserDefaults::standardPersistentDomainPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // A detour through float would show up here: 0.8 held as a float and widened again prints as
    // 0.800000011920929.
    EXPECT_TRUE(text.contains("<real>0.8</real>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<real>0.125</real>")) << text.toStdString();
}

TEST_F(PreferencesPanelTest, AStoredTagWithoutItemSelectsNothingAndAppliesAsZero)
{
    defaults().setInteger(9, "filetype");
    defaults().setInteger(7, "sharpen");
    LoadedPanel panel;
    // No item carries the tag 9 or 7, so nothing is selected. An empty selection has no data,
    // which converts to 0, and so applying replaces the unknown tag with 0 instead of keeping it.
    EXPECT_EQ(panel.filetype->currentIndex(), -1);
    EXPECT_EQ(panel.sharpen->currentIndex(), -1);
    panel.apply(nullptr);
    EXPECT_EQ(stored("filetype"), qint64(0));
    EXPECT_EQ(stored("sharpen"), qint64(0));
}

TEST_F(PreferencesPanelTest, FilesDroppedOnTheWindowAreOpenedAfterTheDrop)
{
    QTemporaryDir dir;
    LoadedPanel panel;
    QStringList opened;
    // Collects what is handed over by appending, so a second call for the same drop would show up
    // as extra paths.
    panel.setOpenFilesHandler([&](const QStringList& paths) {
        opened.append(paths);
    });
    panel.makeKeyAndOrderFront(nullptr);
    QMimeData data;
    // A mixed drop: the web address has to be left out while the local paths keep their order.
    // Neither local path exists on disk, so the panel is expected to pass on names without looking
    // for the files.
    data.setUrls({QUrl::fromLocalFile(dir.path() + "/a.jpg"), QUrl("https://example.org/b.jpg"),
                  QUrl::fromLocalFile(dir.path() + "/folder")});
    const QPointF where(20, 20);
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(opened.isEmpty()) << "the drop returns before the files are handled";
    // The handler runs from the event loop, not from within the drop event, so one turn of the
    // loop is needed before the paths arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, (QStringList{dir.path() + "/a.jpg", dir.path() + "/folder"}));

    QMimeData web;
    web.setUrls({QUrl("https://example.org/b.jpg")});
    // With no local file among the addresses the drag is refused on entry, whereas the mixed one
    // above was accepted.
    QDragEnterEvent webEnter(where.toPoint(), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &webEnter);
    EXPECT_FALSE(webEnter.isAccepted());
}

// Every text of the panel and the main menu has an entry in the English and the German
// table, and the two tables have the same keys.
TEST_F(PreferencesPanelTest, EveryTextOfTheInterfaceIsTranslated)
{
    LoadedPanel panel;
    MainMenu::load(&panel, [] {});
    // Gathers the texts from the live widgets by type, so a new label or button is covered without
    // touching this test. The English texts then serve as keys, which works because key and
    // English text are the same except for the caption handled below.
    QStringList texts{panel.windowTitle()};
    for (QLabel* label : panel.findChildren<QLabel*>())
        texts << label->text() << label->toolTip();
    for (QAbstractButton* button : panel.findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    for (QGroupBox* box : panel.findChildren<QGroupBox*>())
        texts << box->title();
    for (QComboBox* popUp : panel.findChildren<QComboBox*>()) {
        texts << popUp->toolTip();
        for (int i = 0; i < popUp->count(); ++i)
            texts << popUp->itemText(i);
    }
    for (QAbstractSpinBox* field : panel.findChildren<QAbstractSpinBox*>())
        texts << field->toolTip();
    // None of the loops above visits line edits, so this tooltip is added by name. Another line
    // edit with a tooltip would need its own line.
    texts << panel.extension->toolTip();
    for (QMenu* menu : panel.menuBar()->findChildren<QMenu*>()) {
        texts << menu->title();
        for (QAction* item : menu->actions())
            texts << item->text();
    }
    // The caption shows "Added text:", which is a translation and not a key, so the loop below
    // skips it and its two keys are listed here instead.
    texts << "Name:" << "Extension:";
    // The texts a batch and the preview fill in as they go.
    texts << "%1 of %2" << "%1 thumbnails made, %2 failed" << "1 thumbnail made, %1 failed" << "Stopped: %1"
          << "and %1 more" << "Custom icon" << "%1 \u00d7 %2 pixels, %3";

    const QString resources = NSBundle::mainBundle()->resourcePath();
    // Reads the table straight from the resource folder, which gives both languages side by side
    // whatever language is in force. A file that cannot be opened is reported here.
    auto table = [&](const QString& language, const QString& name) {
        QFile file(resources + "/" + language + ".lproj/" + name + ".strings");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        return NSBundle::stringsTableFromData(file.readAll());
    };
    const auto english = table("en", "Localizable"), german = table("de", "Localizable");
    // Names of formats, numbers and signs read the same in every language.
    static const QSet<QString> same = {"TIFF", "BMP", "GIF", "JPEG", "PNG", "JPEG 2000", "%", "\u00d7", "_thumb"};
    int checked = 0;
    for (const QString& text : texts) {
        if (text.isEmpty() || same.contains(text) || text == "Added text:")
            continue;
        EXPECT_TRUE(english.contains(text)) << "no English entry: " << text.toStdString();
        EXPECT_TRUE(german.contains(text)) << "no German entry: " << text.toStdString();
        ++checked;
    }
    // Guards against an empty success: if the widget searches found next to nothing, the loop
    // would pass without having checked much.
    EXPECT_GT(checked, 50);
    // Comparing the whole key sets also catches entries that no widget shows, such as a key added
    // to one language only.
    EXPECT_EQ(QSet<QString>(english.keyBegin(), english.keyEnd()), QSet<QString>(german.keyBegin(), german.keyEnd()));
    const auto englishAlerts = table("en", "Bundle"), germanAlerts = table("de", "Bundle");
    EXPECT_TRUE(englishAlerts.contains("Your software is up-to-date"));
    EXPECT_TRUE(englishAlerts.contains("The Update Check Failed"));
    EXPECT_EQ(QSet<QString>(englishAlerts.keyBegin(), englishAlerts.keyEnd()),
              QSet<QString>(germanAlerts.keyBegin(), germanAlerts.keyEnd()));
}

TEST_F(PreferencesPanelTest, SpeaksGerman)
{
    // Takes over from the fixture's English for this test. It stands before the panel because the
    // panel picks up its texts while it is built.
    ScopedLanguage german("de");
    LoadedPanel panel;
    MainMenu::load(&panel, [] {});
    // The constructor has already done this once. The repeat comes after the menu is loaded, so
    // the checks below hold for a panel that has been awakened twice.
    panel.awakeFromNib();
    EXPECT_EQ(panel.windowTitle(), "Dropsize-Einstellungen");
    EXPECT_EQ(panel.extensionName->text(), "Zusatz:");
    EXPECT_EQ(panel.applyButton->text(), "Anwenden");
    EXPECT_EQ(panel.quitWhenDone->text(), "Beenden, wenn fertig");
    EXPECT_EQ(panel.sharpen->itemText(0), "Keine");
    EXPECT_EQ(panel.menuBar()->actions().value(0)->text(), "Datei");
    panel.extensionFormat->button(2)->click();
    EXPECT_EQ(panel.extensionName->text(), "Ordnername:");

    // Pictures of the panel, to look at: DROPSIZE_SCREENSHOTS names the folder.
    const QString folder = qEnvironmentVariable("DROPSIZE_SCREENSHOTS");
    // With the variable unset the block is skipped. Nothing in it is asserted, so a picture that
    // cannot be saved does not fail the test.
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        panel.makeKeyAndOrderFront(nullptr);
        panel.grab().save(folder + "/panel-de.png");
        // English holds until the end of this block. A second panel is built under it because the
        // first already carries its German texts.
        ScopedLanguage english("en");
        LoadedPanel englishPanel;
        MainMenu::load(&englishPanel, [] {});
        englishPanel.awakeFromNib();
        englishPanel.makeKeyAndOrderFront(nullptr);
        englishPanel.grab().save(folder + "/panel-en.png");
    }
}

TEST_F(PreferencesPanelTest, TheMainMenuCarriesTheActionsWithTheirKeys)
{
    LoadedPanel panel;
    bool checked = false;
    QMenuBar* bar = MainMenu::load(&panel, [&] { checked = true; });
    ASSERT_EQ(bar, panel.menuBar());
    // Indexes the menu items by the action name they carry as a property, so the test depends
    // neither on their position nor on their translated titles. If two items had the same action,
    // the one inserted last would stay.
    QHash<QByteArray, QAction*> items;
    for (QMenu* menu : bar->findChildren<QMenu*>())
        for (QAction* item : menu->actions())
            if (!item->isSeparator())
                items.insert(item->property("action").toByteArray(), item);
    for (const char* action : {"apply:", "performClose:", "terminate:", "checkForUpdate:", "website:", "support:",
                               "forum:", "downloads:", "feedback:", "releaseNotes:", "copy:", "paste:"})
        EXPECT_TRUE(items.contains(action)) << action;
    EXPECT_EQ(items.value("terminate:")->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(items.value("redo:")->shortcut(), QKeySequence("Ctrl+Shift+Z"));

    items.value("checkForUpdate:")->trigger();
    // Triggering an action calls what is connected to it directly, so the callback has run by now
    // without the event loop.
    EXPECT_TRUE(checked);
    panel.width->setValue(7);
    items.value("apply:")->trigger();
    EXPECT_EQ(stored("width"), qint64(16));
    // The field shows 16 and no longer 7, so the menu item behaves like the Apply button,
    // refilling included, and not like a call without sender.
    EXPECT_EQ(panel.width->value(), 16);
}
