/*
 * Builds Qt menus and widgets in memory, runs the localization walks over them and compares the
 * texts and shortcuts that result. The fixture writes two small string tables into a temporary
 * directory and opens it as a bundle, which the tests pass to the walks; the expected German or
 * French words come from those tables. The walks change the objects in place, so a test sets up
 * its texts first, walks, then reads the same objects back, and a later walk in the same test
 * starts from what the earlier one left. The last test needs neither bundle nor widgets and checks
 * the parsing of shortcut names alone.
 */
#include "Classes/Localization.h"

#include "platform/foundation/NSBundle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace VireoLocalizationExtensions;

namespace {

// A bundle whose common table "Localizable" (and "Other") hold the translations, so that the
// user's language does not matter.
class LocalizationTest : public ::testing::Test {
protected:
    // The tables must be on disk before the bundle is opened on their directory.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Texts that a walk must leave alone, such as "Special Characters…", "Hidden" and
        // "stringValue", have entries here on purpose: if they stay unchanged, it is because they
        // were skipped and not because a translation was lacking. "Close", "Print" and "Name"
        // without a colon have no entry, and "Name:" translates to itself.
        writeTable("Localizable",
                   "\"File\" = \"Datei\"; \"Open\" = \"Öffnen\"; \"Special Characters…\" = \"Sonderzeichen\";"
                   "\"Services\" = \"Dienste\"; \"Inside\" = \"Innen\"; \"Tip\" = \"Hinweis\";"
                   "\"Name:\" = \"Name:\"; \"Width\" = \"Breite\"; \"stringValue\" = \"Zeichenkette\";"
                   "\"Box\" = \"Kasten\"; \"Hidden\" = \"Versteckt\"; \"Fit\" = \"Einpassen\";"
                   "\"Scale\" = \"Skalieren\"; \"Title\" = \"Titel\"; \"Column\" = \"Spalte\";"
                   "\"Tab\" = \"Reiter\"; \"Dock\" = \"Andock\"; \"Hint\" = \"Vorgabe\";"
                   "\"Save As…\" = \"Sichern unter…\"; CMD_SHIFT_S = CMD_OPT_D; CMD_W = W; CMD_Q = \"\";"
                   "CMD_E = \"CMD_not a key\";");
        // Holds a different word for "File" and nothing for "Open", so a test can tell which table
        // was asked.
        writeTable("Other", "\"File\" = \"Fichier\";");
        bundle_ = NSBundle::bundleWithPath(dir_.path());
        ASSERT_TRUE(bundle_);
    }

    // Returns void because ASSERT_TRUE leaves the enclosing function with a plain return. The file
    // is flushed and closed when the local QFile goes out of scope.
    void writeTable(const QString& table, const QByteArray& text)
    {
        QFile file(dir_.path() + "/" + table + ".strings");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Declared before the bundle, so it is destroyed after it: the directory is removed once the
    // fixture has let go of its bundle.
    QTemporaryDir dir_;
    std::shared_ptr<NSBundle> bundle_;
};

// A menu bar with the cases a walk has to tell apart. The initializers run in the order of
// declaration, and each menu is made from one above it, so the members can't be reordered freely.
// Three items are titled "Open" and differ just in where they sit: in File, in a submenu and in
// the Services menu.
struct MenuFixture {
    QMenuBar bar;
    QMenu* file = bar.addMenu("File");
    QAction* open = file->addAction("Open");
    QAction* untranslated = file->addAction("Close");
    QAction* empty = file->addAction("");
    QAction* palette = file->addAction("Special Characters…");
    QMenu* inside = file->addMenu("Inside");
    QAction* insideItem = inside->addAction("Open");
    QMenu* services = file->addMenu("Services");
    QAction* serviceItem = services->addAction("Open");

    MenuFixture()
    {
        // The property holds the name of the item's action and marks the palette item apart from
        // its title.
        palette->setProperty(kActionProperty, QByteArray("orderFrontCharacterPalette:"));
        open->setToolTip("Tip");
        setServicesMenu(services);
    }
    // The Services menu is registered outside the fixture. The destructor's body runs before the
    // members are destroyed, so the registration is cleared while the menu still exists.
    ~MenuFixture() { setServicesMenu(nullptr); }
};

}  // namespace

TEST_F(LocalizationTest, MenuItemsAndSubmenusAreTranslatedButNotThePaletteItemOrTheServicesMenu)
{
    MenuFixture m;
    // No table name means the common table, "Localizable".
    localizeUsingTable(&m.bar, std::nullopt, bundle_.get());
    EXPECT_EQ(m.file->title(), "Datei");
    EXPECT_EQ(m.open->text(), "Öffnen");
    EXPECT_EQ(m.open->toolTip(), "Hinweis");
    EXPECT_EQ(m.untranslated->text(), "Close");
    EXPECT_EQ(m.empty->text(), "");
    // The table has "Sonderzeichen" for this title, so the walk passed the item over.
    EXPECT_EQ(m.palette->text(), "Special Characters…");
    EXPECT_EQ(m.inside->title(), "Innen");
    EXPECT_EQ(m.insideItem->text(), "Öffnen");
    // The item that holds the Services menu is an item of File and is translated; the menu's
    // own items are not.
    EXPECT_EQ(m.services->menuAction()->text(), "Dienste");
    EXPECT_EQ(m.serviceItem->text(), "Open");
    // An item without a tool tip of its own keeps showing its title as the tip.
    EXPECT_EQ(m.insideItem->toolTip(), "Öffnen");
    // Updates must be on again after the walk, or the menu would stop repainting.
    EXPECT_TRUE(m.file->updatesEnabled());
}

TEST_F(LocalizationTest, TheTableAndTheBundleDecide)
{
    MenuFixture m;
    // Starts at a menu instead of the bar; the title of the starting menu is translated as well.
    // "Open" stays because "Other" lacks it and the common table is not asked in its place.
    localizeUsingTable(m.file, QString("Other"), bundle_.get());
    EXPECT_EQ(m.file->title(), "Fichier");
    EXPECT_EQ(m.open->text(), "Open");

    MenuFixture n;
    localizeUsingTable(n.file, std::nullopt, nullptr);  // no bundle: an empty table
    EXPECT_EQ(n.file->title(), "File");
    EXPECT_EQ(n.open->text(), "Open");

    // The main bundle's own table translates the application's menu titles.
    MenuFixture o;
    // The expected title is looked up in the main bundle in the same way, so the check holds in
    // whatever language the tests run.
    localize(o.file);
    EXPECT_EQ(o.file->title(), NSBundle::mainBundle()->localizedStringForKey("File", QString(), std::nullopt));
}

TEST_F(LocalizationTest, ReplacingVisitsThePaletteItemButNotTheServicesMenu)
{
    MenuFixture m;
    replaceString(&m.bar, "en", QString("EN"));
    EXPECT_EQ(m.open->text(), "OpEN");
    EXPECT_EQ(m.insideItem->text(), "OpEN");
    EXPECT_EQ(m.serviceItem->text(), "Open");
    EXPECT_EQ(m.palette->text(), "Special Characters…");  // no "en" in it

    replaceString(&m.bar, "Special", QString("Odd"));
    EXPECT_EQ(m.palette->text(), "Odd Characters…");

    // A missing replacement leaves the text as it is; it does not delete the matches.
    replaceString(&m.bar, "OpEN", std::nullopt);
    EXPECT_EQ(m.open->text(), "OpEN");
    replaceString(&m.bar, "open", QString("x"));  // case-sensitive
    EXPECT_EQ(m.open->text(), "OpEN");
}

// One window holds the different kinds of view, and a single walk from the window must reach them
// through the central widget, tool bar, dock and menu bar. The layout and the window take
// ownership of the widgets added to them.
TEST_F(LocalizationTest, ViewsOfEveryKind)
{
    QMainWindow window;
    window.setWindowTitle("Title");
    auto* central = new QWidget;
    window.setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);

    auto* shown = new QLineEdit("Name:");
    shown->setModified(true);  // setText would clear this
    auto* field = new QLineEdit("Width");
    field->setPlaceholderText("Hint");
    field->setToolTip("Tip");
    auto* label = new QLabel("Width");
    auto* text = new QTextEdit;
    text->setPlainText("stringValue");
    auto* plain = new QPlainTextEdit("Width");
    auto* button = new QPushButton("Open");
    auto* buttonMenu = new QMenu("File", button);
    buttonMenu->addAction("Open");
    button->setMenu(buttonMenu);

    auto* box = new QGroupBox("Box");
    auto* boxLabel = new QLabel("Width", box);
    auto* hidden = new QGroupBox("Hidden");
    // Marks a box whose title is not shown. Its title must stay although "Hidden" has an entry,
    // while the label inside is still translated.
    hidden->setProperty(kTitlePositionProperty, 0);
    auto* hiddenLabel = new QLabel("Width", hidden);

    auto* matrix = new QWidget;
    // The radio buttons are children of the widget and also members of its button group, so a walk
    // can come upon them by two ways.
    auto* group = new QButtonGroup(matrix);
    auto* fit = new QRadioButton("Fit", matrix);
    auto* scale = new QRadioButton("Scale", matrix);
    group->addButton(fit, 0);
    group->addButton(scale, 1);

    auto* popUp = new QComboBox;
    popUp->addItems({"Fit", "Scale", "Other"});
    popUp->setItemData(0, "Tip", Qt::ToolTipRole);
    // An index other than the first, to show that translating the items keeps the selection.
    popUp->setCurrentIndex(1);

    auto* table = new QTableView;
    // The view does not own its model, which lives on the stack through both walks.
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"Column", "Name"});
    table->setModel(&model);

    auto* tabs = new QTabWidget;
    auto* page = new QLabel("Width");
    tabs->addTab(page, "Tab");

    auto* contextual = new QLabel("x");
    auto* withMenu = new QWidget;
    // With this policy the widget's own actions form its context menu.
    withMenu->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* contextItem = new QAction("Open", withMenu);
    withMenu->addAction(contextItem);

    for (QWidget* w : std::initializer_list<QWidget*>{shown, field, label, text, plain, button, box, hidden, matrix,
                                                      popUp, table, tabs, contextual, withMenu})
        layout->addWidget(w);

    auto* toolbar = window.addToolBar("Tools");
    QAction* toolItem = toolbar->addAction("Open");
    // Set apart from the text, so the two must be translated separately.
    toolItem->setIconText("Save As…");
    auto* dock = new QDockWidget("Dock");
    dock->setWidget(new QLabel("Width"));
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    QMenu* menu = window.menuBar()->addMenu("File");

    localizeUsingTable(&window, std::nullopt, bundle_.get());

    EXPECT_EQ(window.windowTitle(), "Titel");
    EXPECT_EQ(shown->text(), "Name:");
    EXPECT_TRUE(shown->isModified()) << "a field that already shows its translation is not set again";
    EXPECT_EQ(field->text(), "Breite");
    EXPECT_EQ(field->placeholderText(), "Vorgabe");
    EXPECT_EQ(field->toolTip(), "Hinweis");
    EXPECT_EQ(label->text(), "Breite");
    EXPECT_EQ(text->toPlainText(), "stringValue");
    EXPECT_EQ(plain->toPlainText(), "Breite");
    EXPECT_EQ(button->text(), "Öffnen");
    EXPECT_EQ(buttonMenu->title(), "Datei");
    EXPECT_EQ(buttonMenu->actions().value(0)->text(), "Öffnen");
    EXPECT_EQ(box->title(), "Kasten");
    EXPECT_EQ(boxLabel->text(), "Breite");
    EXPECT_EQ(hidden->title(), "Hidden");
    EXPECT_EQ(hiddenLabel->text(), "Breite");
    EXPECT_EQ(fit->text(), "Einpassen");
    EXPECT_EQ(scale->text(), "Skalieren");
    EXPECT_EQ(popUp->itemText(0), "Einpassen");
    EXPECT_EQ(popUp->itemData(0, Qt::ToolTipRole).toString(), "Hinweis");
    EXPECT_EQ(popUp->itemText(2), "Other");
    EXPECT_EQ(popUp->currentIndex(), 1);
    EXPECT_EQ(popUp->currentText(), "Skalieren");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Spalte");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(tabs->tabText(0), "Reiter");
    EXPECT_EQ(page->text(), "Breite");
    EXPECT_EQ(contextItem->text(), "Öffnen");
    EXPECT_EQ(toolItem->text(), "Öffnen");
    EXPECT_EQ(toolItem->iconText(), "Sichern unter…");
    EXPECT_EQ(dock->windowTitle(), "Andock");
    EXPECT_EQ(qobject_cast<QLabel*>(dock->widget())->text(), "Breite");
    EXPECT_EQ(menu->title(), "Datei");

    // A second walk takes the translations as keys; those that are no keys stay.
    localizeUsingTable(&window, std::nullopt, bundle_.get());
    EXPECT_EQ(field->text(), "Breite");
    EXPECT_EQ(menu->title(), "Datei");
}

// The replacement contains the search string, so a text visited twice would show it: "a label"
// becomes "aa laabel" after one visit and "aaaa laaaabel" after two. "stringValue" has an "a" too
// and would turn into "stringVaalue" if it were not excepted.
TEST_F(LocalizationTest, ReplacingChangesEveryTextOnceAndEditableTextExceptStringValue)
{
    QWidget window;
    window.setWindowTitle("a window");
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel("a label");
    label->setToolTip("a tip");
    auto* text = new QTextEdit;
    text->setPlainText("stringValue");
    auto* plain = new QPlainTextEdit("a text");
    auto* box = new QGroupBox("a box");
    auto* matrix = new QWidget;
    auto* group = new QButtonGroup(matrix);
    auto* cell = new QRadioButton("a cell", matrix);
    group->addButton(cell, 0);
    auto* popUp = new QComboBox;
    popUp->addItems({"an item", "A capital"});
    for (QWidget* w : std::initializer_list<QWidget*>{label, text, plain, box, matrix, popUp})
        layout->addWidget(w);

    replaceString(&window, "a", QString("aa"));
    EXPECT_EQ(window.windowTitle(), "aa window");
    EXPECT_EQ(label->text(), "aa laabel");
    EXPECT_EQ(label->toolTip(), "aa tip");
    EXPECT_EQ(text->toPlainText(), "stringValue");
    EXPECT_EQ(plain->toPlainText(), "aa text");
    EXPECT_EQ(box->title(), "aa box");
    EXPECT_EQ(cell->text(), "aa cell") << "a matrix cell is replaced once, not again as a subview";
    EXPECT_EQ(popUp->itemText(0), "aan item");
    EXPECT_EQ(popUp->itemText(1), "A caapitaal");

    replaceString(&window, "aa", std::nullopt);
    EXPECT_EQ(label->text(), "aa laabel");
    // An empty search string must change nothing; QString::replace would put the "x" around every
    // character.
    replaceString(&window, "", QString("x"));
    EXPECT_EQ(label->text(), "aa laabel");
}

// The shortcut itself is the key into the table: Ctrl+Shift+S is looked up as CMD_SHIFT_S, and the
// translation is read back in the same notation. Ctrl stands for Command and Alt for Option.
TEST_F(LocalizationTest, KeyEquivalents)
{
    QMenu menu("File");
    QAction* saveAs = menu.addAction("Save As…");
    saveAs->setShortcut(QKeySequence("Ctrl+Shift+S"));
    QAction* close = menu.addAction("Close");
    close->setShortcut(QKeySequence("Ctrl+W"));
    QAction* quit = menu.addAction("Quit");
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    QAction* untranslated = menu.addAction("Print");
    untranslated->setShortcut(QKeySequence("Ctrl+P"));
    QAction* bad = menu.addAction("Export");
    bad->setShortcut(QKeySequence("Ctrl+E"));
    QAction* none = menu.addAction("None");
    QMenu* sub = menu.addMenu("Sub");
    QAction* nested = sub->addAction("Save As…");
    nested->setShortcut(QKeySequence("Ctrl+Shift+S"));

    EXPECT_EQ(keyEquivalent(saveAs), "S");
    EXPECT_EQ(keyEquivalentModifierMask(saveAs), NSCommandKeyMask | NSShiftKeyMask);

    // CMD_W gives a bare "W", so the item keeps the modifiers it had. CMD_E gives "not a key" once
    // its prefix is taken off, which makes no shortcut.
    localizeKeyEquivalentsUsingTable(&menu, std::nullopt, bundle_.get());
    EXPECT_EQ(saveAs->shortcut(), QKeySequence("Ctrl+Alt+D"));    // CMD_SHIFT_S = CMD_OPT_D
    EXPECT_EQ(nested->shortcut(), QKeySequence("Ctrl+Alt+D"));
    EXPECT_EQ(close->shortcut(), QKeySequence("Ctrl+W"));         // "W" names no modifiers
    EXPECT_TRUE(quit->shortcut().isEmpty());                      // an empty translation removes it
    EXPECT_EQ(untranslated->shortcut(), QKeySequence("Ctrl+P"));  // no entry
    EXPECT_EQ(bad->shortcut(), QKeySequence("Ctrl+E"));           // no key Qt knows: unchanged
    EXPECT_TRUE(none->shortcut().isEmpty());
}

// Prefixes are taken off the front and gathered into the mask, and the rest is the key. "CMD_"
// alone stays whole, as nothing would be left for a key, while "CMD__" gives the key "_".
TEST(KeyEquivalentText, PrefixesAndKey)
{
    struct Case {
        QString text;
        NSUInteger mask;
        QString key;
        NSUInteger expectedMask;
    };
    // The mask passed in for most cases. Without a prefix it must come back untouched; with one it
    // is replaced, not added to: "ALT_X" ends with Option and no Shift.
    const NSUInteger keep = NSShiftKeyMask;
    const std::vector<Case> cases = {
        {"CMD_SHIFT_S", keep, "S", NSCommandKeyMask | NSShiftKeyMask},
        {"SHIFT_CMD_S", keep, "S", NSCommandKeyMask | NSShiftKeyMask},
        {"CMD_CTRL_OPT_SHIFT_F5", 0, "F5", NSCommandKeyMask | NSControlKeyMask | NSAlternateKeyMask | NSShiftKeyMask},
        {"ALT_X", keep, "X", NSAlternateKeyMask},
        {"s", keep, "s", keep},
        {"CMD_", keep, "CMD_", keep},
        {"CMD__", keep, "_", NSCommandKeyMask},
        {"", keep, "", keep},
        {"cmd_s", keep, "cmd_s", keep},
    };
    for (const Case& c : cases) {
        // The call writes through the pointer, so each case works on its own copy.
        NSUInteger mask = c.mask;
        EXPECT_EQ(keyEquivalentAndModifierMask(c.text, &mask), c.key) << c.text.toStdString();
        EXPECT_EQ(mask, c.expectedMask) << c.text.toStdString();
    }
    // The mask may be null when the key alone is wanted.
    EXPECT_EQ(keyEquivalentAndModifierMask("CMD_S", nullptr), "S");
}
