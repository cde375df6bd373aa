/*
 * Fills the panel's menu bar from a property list and carries out the items chosen there. load()
 * turns each menu description into actions, keeps the action name on the item as a property and
 * connects the item to perform(). That function compares the name with those it knows and calls
 * the panel, the application, the help actions or the update callback. Other names go on to
 * sendToFocusedText(), so the editing commands need no entry of their own in perform().
 */
#include "MainMenu.h"

#include "Classes/Localization.h"
#include "Classes/NSApplication+Help.h"
#include "Classes/NSBundle+Vireo.h"
#include "PreferencesPanel.h"
#include "platform/app/NSApplication.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace {

// The editing actions go to the text that has the keyboard focus, as the first responder
// would get them.
bool sendToFocusedText(const QByteArray& action)
{
    QWidget* focus = QApplication::focusWidget();
    QLineEdit* edit = qobject_cast<QLineEdit*>(focus);
    // A spin box holds the keyboard focus itself, on behalf of the line edit inside it, so the
    // editor has to be looked up among its children.
    if (!edit && qobject_cast<QAbstractSpinBox*>(focus))
        edit = focus->findChild<QLineEdit*>();
    if (!edit)
        return false;
    // The names carry the trailing colon and must match exactly; an unknown one changes nothing
    // and gives false.
    if (action == "undo:")
        edit->undo();
    else if (action == "redo:")
        edit->redo();
    else if (action == "cut:")
        edit->cut();
    else if (action == "copy:")
        edit->copy();
    else if (action == "paste:")
        edit->paste();
    else if (action == "selectAll:")
        edit->selectAll();
    else
        return false;
    return true;
}

void showAbout(PreferencesPanel* panel)
{
    const NSBundle& bundle = *NSBundle::mainBundle();
    QMessageBox::about(panel, bundle.localizedStringForKey(QStringLiteral("About Dropsize"), QString(), std::nullopt),
                       MainMenu::aboutText());
}

// The item goes along as the sender. For apply() this matters: a sender that is not null makes the
// panel refill its fields from what was stored.
void perform(const QByteArray& action, QAction* item, PreferencesPanel* panel, const std::function<void()>& checkForUpdate)
{
    NSApplication* app = NSApplication::sharedApplication();
    if (action == "apply:")
        panel->apply(item);
    else if (action == "performClose:")
        panel->close();
    else if (action == "terminate:")
        app->terminate(item);
    else if (action == "checkForUpdate:")
        checkForUpdate();
    else if (action == "website:")
        HelpActions::website(app, item);
    else if (action == "support:")
        HelpActions::support(app, item);
    else if (action == "forum:")
        HelpActions::forum(app, item);
    else if (action == "downloads:")
        HelpActions::downloads(app, item);
    else if (action == "feedback:")
        HelpActions::feedback(app, item);
    else if (action == "releaseNotes:")
        HelpActions::releaseNotes(app, item);
    else if (action == "orderFrontStandardAboutPanel:")
        showAbout(panel);
    else
        sendToFocusedText(action);
}

}  // namespace

namespace MainMenu {

QString aboutText()
{
    const NSBundle& bundle = *NSBundle::mainBundle();
    const QString name = NSBundleVireoExtensions::localizedBundleName(bundle).value_or(QStringLiteral("Dropsize"));
    const QString info = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleGetInfoString")).toString();
    // The three values are escaped because the box shows HTML. One arg() call with all of them
    // replaces the markers in a single pass, so a "%2" inside the name stays as it is.
    return QStringLiteral("<h3>%1 %2</h3><p>%3</p>")
        .arg(name.toHtmlEscaped(), applicationVersion().toHtmlEscaped(), info.toHtmlEscaped());
}

QMenuBar* load(PreferencesPanel* panel, std::function<void()> checkForUpdate)
{
    QMenuBar* bar = panel->menuBar();
    const auto path = NSBundle::mainBundle()->pathForResource(QStringLiteral("MainMenu"), QStringLiteral("plist"));
    // A missing file, or one whose top level is not a list, ends up as an empty list: the bar is
    // then returned without menus.
    const QVariantList menus = path ? propertyListWithContentsOfFile(*path).value_or(QVariant()).toList() : QVariantList();
    for (const QVariant& entry : menus) {
        const QVariantMap description = entry.toMap();
        QMenu* menu = bar->addMenu(description.value(QStringLiteral("title")).toString());
        for (const QVariant& itemEntry : description.value(QStringLiteral("items")).toList()) {
            const QVariantMap itemDescription = itemEntry.toMap();
            // A separator entry has no use for its other keys, so it is done before an action is
            // made.
            if (itemDescription.value(QStringLiteral("separator")).toBool()) {
                menu->addSeparator();
                continue;
            }
            QAction* item = menu->addAction(itemDescription.value(QStringLiteral("title")).toString());
            const QByteArray action = itemDescription.value(QStringLiteral("action")).toString().toLatin1();
            item->setProperty(kActionProperty, action);
            NSUInteger mask = 0;
            // The call splits the described key into the key itself and its modifiers, which it
            // writes to `mask`; the mask starts at 0 for each item.
            const QString key = VireoLocalizationExtensions::keyEquivalentAndModifierMask(
                itemDescription.value(QStringLiteral("keyEquivalent")).toString(), &mask);
            VireoLocalizationExtensions::setKeyEquivalent(item, key, mask);
            // With the panel as context the connection ends when the panel is destroyed. The
            // handler keeps its own copies of the action name and the callback, since both are
            // gone from this scope when the item is chosen.
            QObject::connect(item, &QAction::triggered, panel, [action, item, panel, checkForUpdate] {
                perform(action, item, panel, checkForUpdate);
            });
        }
    }
    return bar;
}

}  // namespace MainMenu
