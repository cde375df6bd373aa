#include "Classes/Localization.h"

#include "platform/foundation/NSBundle.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace VireoLocalizationExtensions {

namespace {

QPointer<QMenu>& servicesMenuSlot()
{
    static QPointer<QMenu> menu;
    return menu;
}

// One pass over an interface: either the lookup in a strings table or the replacement of a
// string. `text` answers what a text becomes, or nothing when it is to be left alone.
class Walk {
public:
    static Walk lookup(const Table& table, const NSBundle* bundle)
    {
        Walk w;
        w.table_ = table;
        w.bundle_ = bundle;
        return w;
    }
    static Walk replacing(const QString& string, const Replacement& replacement)
    {
        Walk w;
        w.replacing_ = true;
        w.string_ = string;
        w.replacement_ = replacement;
        return w;
    }

    bool isLookup() const { return !replacing_; }

    // `onlyWhenChanged`: a lookup whose result equals the text leaves it alone (text fields
    // and editable text). A replacement always sets the text.
    std::optional<QString> text(const QString& current, bool onlyWhenChanged = false) const
    {
        if (current.isEmpty())
            return std::nullopt;
        if (replacing_) {
            if (!replacement_ || string_.isEmpty() || !current.contains(string_))
                return current;
            QString result = current;
            return result.replace(string_, *replacement_, Qt::CaseSensitive);
        }
        const QString result = translate(current);
        if (onlyWhenChanged && result == current)
            return std::nullopt;
        return result;
    }

    // A missing bundle behaves as an empty table: the key stands for itself.
    QString translate(const QString& key) const
    {
        return bundle_ ? bundle_->localizedStringForKey(key, QString(), table_) : key;
    }

private:
    bool replacing_ = false;
    Table table_;
    const NSBundle* bundle_ = nullptr;
    QString string_;
    Replacement replacement_;
};

// What QAction answers for a tool tip or icon text that was never set: its text without
// "..." and mnemonic ampersands. Such derived texts are not the item's own and are skipped.
QString strippedText(QString s)
{
    s.remove(QStringLiteral("..."));
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == u'&')
            s.remove(i, 1);
    }
    return s.trimmed();
}

bool hasOwnToolTip(const QAction* action)
{
    const QString derived = strippedText(action->text().isEmpty() ? action->iconText() : action->text());
    return action->toolTip() != derived;
}

bool hasOwnIconText(const QAction* action)
{
    return action->iconText() != strippedText(action->text());
}

bool isCharacterPaletteItem(const QAction* action)
{
    return action->property(kActionProperty).toByteArray() == "orderFrontCharacterPalette:";
}

void walkView(QWidget* view, const Walk& walk);
void walkMenu(QMenu* menu, const Walk& walk);

// A menu item; the same QAction is the item of a toolbar, whose label is the text, whose
// palette label is the icon text (when the item has one of its own) and whose tool tip
// follows. Menu items seldom have an icon text of their own, so for them this is the title
// and the tool tip.
void walkItem(QAction* action, const Walk& walk)
{
    if (action->isSeparator())
        return;
    const bool ownIconText = hasOwnIconText(action);
    const bool ownToolTip = hasOwnToolTip(action);
    if (auto t = walk.text(action->text()))
        action->setText(*t);
    if (ownIconText) {
        if (auto t = walk.text(action->iconText()))
            action->setIconText(*t);
    }
    if (ownToolTip) {
        if (auto t = walk.text(action->toolTip()))
            action->setToolTip(*t);
    }
}

// Change notifications of a menu are its repaints: suspended while its items change.
class UpdatesSuspended {
public:
    explicit UpdatesSuspended(QWidget* w) : w_(w), was_(w->updatesEnabled()) { w_->setUpdatesEnabled(false); }
    ~UpdatesSuspended() { w_->setUpdatesEnabled(was_); }

private:
    QWidget* w_;
    bool was_;
};

void walkItems(const QList<QAction*>& items, const Walk& walk)
{
    for (QAction* item : items) {
        if (!walk.isLookup() || !isCharacterPaletteItem(item))
            walkItem(item, walk);
        if (QMenu* submenu = item->menu(); submenu && submenu != servicesMenu())
            walkMenu(submenu, walk);
    }
}

void walkMenu(QMenu* menu, const Walk& walk)
{
    UpdatesSuspended suspended(menu);
    walkItems(menu->actions(), walk);
    if (auto t = walk.text(menu->title()))
        menu->setTitle(*t);
}

void walkMenuBar(QMenuBar* bar, const Walk& walk)
{
    UpdatesSuspended suspended(bar);
    walkItems(bar->actions(), walk);
}

void walkToolBar(QToolBar* bar, const Walk& walk)
{
    for (QAction* item : localizableItems(bar))
        walkItem(item, walk);
}

bool isTextField(const QWidget* w) { return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QLabel*>(w); }

bool isTextView(const QWidget* w)
{
    return qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

QButtonGroup* matrixGroup(const QWidget* w)
{
    return w->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

// The context menu of a view: a button's own menu, or the actions of a widget that shows
// them as its context menu.
void walkContextMenu(QWidget* view, const Walk& walk)
{
    QMenu* menu = nullptr;
    if (auto* push = qobject_cast<QPushButton*>(view))
        menu = push->menu();
    else if (auto* tool = qobject_cast<QToolButton*>(view))
        menu = tool->menu();
    if (menu) {
        walkMenu(menu, walk);
        return;
    }
    if (view->contextMenuPolicy() == Qt::ActionsContextMenu)
        walkItems(view->actions(), walk);
}

// The step after a view's own texts: its context menu, then every subview in order.
// Child windows (dialogs, pop-up menus parented to the view) are not subviews; neither are
// the cells of a matrix, which the matrix handles itself.
void menuAndSubviews(QWidget* view, const Walk& walk)
{
    if (!isTextField(view) && !isTextView(view))
        walkContextMenu(view, walk);
    QList<QAbstractButton*> cells;
    if (QButtonGroup* group = matrixGroup(view); group && !qobject_cast<QGroupBox*>(view))
        cells = group->buttons();
    const QList<QWidget*> children = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->isWindow())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(child); button && cells.contains(button))
            continue;
        walkView(child, walk);
    }
}

// The generic view's own texts: tool tip, title, editable text.
void genericTexts(QWidget* view, const Walk& walk)
{
    if (auto t = walk.text(view->toolTip()))
        view->setToolTip(*t);
    if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        if (auto t = walk.text(button->text()))
            button->setText(*t);
    } else {
        const QMetaObject* meta = view->metaObject();
        const int index = meta->indexOfProperty("title");
        if (index >= 0) {
            const QMetaProperty title = meta->property(index);
            if (title.isWritable() && title.typeId() == QMetaType::QString) {
                if (auto t = walk.text(title.read(view).toString()))
                    title.write(view, *t);
            }
        }
    }
    auto editable = [&](const QString& current) -> std::optional<QString> {
        if (current == QLatin1String("stringValue"))
            return std::nullopt;
        return walk.text(current, true);
    };
    if (auto* edit = qobject_cast<QTextEdit*>(view)) {
        if (auto t = editable(edit->toPlainText()))
            edit->setPlainText(*t);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(view)) {
        if (auto t = editable(plain->toPlainText()))
            plain->setPlainText(*t);
    }
}

void walkGeneric(QWidget* view, const Walk& walk)
{
    genericTexts(view, walk);
    menuAndSubviews(view, walk);
}

void walkBox(QGroupBox* box, const Walk& walk)
{
    if (auto t = walk.text(box->toolTip()))
        box->setToolTip(*t);
    const QVariant position = box->property(kTitlePositionProperty);
    if (!position.isValid() || position.toInt() != 0) {
        if (auto t = walk.text(box->title()))
            box->setTitle(*t);
    }
    menuAndSubviews(box, walk);
}

// A pop-up button's items are the entries of its list; the shown title is the selected
// entry's text and is not handled on its own.
void walkPopUp(QComboBox* popUp, const Walk& walk)
{
    if (auto t = walk.text(popUp->toolTip()))
        popUp->setToolTip(*t);
    for (int i = 0; i < popUp->count(); ++i) {
        if (auto t = walk.text(popUp->itemText(i)))
            popUp->setItemText(i, *t);
        if (auto t = walk.text(popUp->itemData(i, Qt::ToolTipRole).toString()))
            popUp->setItemData(i, *t, Qt::ToolTipRole);
    }
    menuAndSubviews(popUp, walk);
}

void walkTextField(QWidget* field, const Walk& walk)
{
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        if (auto t = walk.text(edit->text(), true))
            edit->setText(*t);
        if (auto t = walk.text(edit->placeholderText()))
            edit->setPlaceholderText(*t);
    } else if (auto* label = qobject_cast<QLabel*>(field)) {
        if (auto t = walk.text(label->text(), true))
            label->setText(*t);
    }
    walkGeneric(field, walk);
}

// Column titles. A column's pop-up cell has no counterpart here: a delegate makes its editor
// only while a cell is edited, so there is no menu to translate beforehand.
void walkTable(QTableView* table, const Walk& walk)
{
    if (QAbstractItemModel* model = table->model()) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            if (auto t = walk.text(title))
                model->setHeaderData(column, Qt::Horizontal, *t, Qt::DisplayRole);
        }
    }
    walkGeneric(table, walk);
}

// A matrix's cells are the buttons of its group. Unlike the platform's cells they are widgets
// with tool tips of their own, which are handled with the titles.
void walkMatrix(QWidget* matrix, QButtonGroup* group, const Walk& walk)
{
    for (QAbstractButton* cell : group->buttons()) {
        if (auto t = walk.text(cell->text()))
            cell->setText(*t);
        if (auto t = walk.text(cell->toolTip()))
            cell->setToolTip(*t);
    }
    walkGeneric(matrix, walk);
}

void walkTabs(QTabWidget* tabs, const Walk& walk)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (auto t = walk.text(tabs->tabText(i)))
            tabs->setTabText(i, *t);
        if (QWidget* page = tabs->widget(i))
            walkView(page, walk);
    }
    walkGeneric(tabs, walk);
}

// Qt has no drawer; a dock widget is the nearest kind. Unlike a drawer it shows a title in
// its title bar, which is translated before its content view is walked.
void walkDock(QDockWidget* dock, const Walk& walk)
{
    if (auto t = walk.text(dock->windowTitle()))
        dock->setWindowTitle(*t);
    if (QWidget* content = dock->widget())
        walkView(content, walk);
}

// Views by kind. Qt has no segmented control (a row of tool buttons stands for one and is
// walked as buttons) and no rule editor (nothing maps to one, so nothing is skipped for it).
// A button has no alternate title in Qt: it continues with the generic view at once.
void walkView(QWidget* view, const Walk& walk)
{
    if (auto* menuBar = qobject_cast<QMenuBar*>(view))
        walkMenuBar(menuBar, walk);
    else if (auto* toolBar = qobject_cast<QToolBar*>(view))
        walkToolBar(toolBar, walk);
    else if (auto* dock = qobject_cast<QDockWidget*>(view))
        walkDock(dock, walk);
    else if (auto* box = qobject_cast<QGroupBox*>(view))
        walkBox(box, walk);
    else if (auto* popUp = qobject_cast<QComboBox*>(view))
        walkPopUp(popUp, walk);
    else if (isTextField(view))
        walkTextField(view, walk);
    else if (auto* table = qobject_cast<QTableView*>(view))
        walkTable(table, walk);
    else if (auto* tabs = qobject_cast<QTabWidget*>(view))
        walkTabs(tabs, walk);
    else if (QButtonGroup* group = matrixGroup(view))
        walkMatrix(view, group, walk);
    else
        walkGeneric(view, walk);
}

void walkAny(QWidget* widget, const Walk& walk)
{
    if (!widget)
        return;
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        walkMenu(menu, walk);
    } else if (widget->isWindow() && !qobject_cast<QMenuBar*>(widget) && !qobject_cast<QToolBar*>(widget)
               && !qobject_cast<QDockWidget*>(widget)) {
        if (auto t = walk.text(widget->windowTitle()))
            widget->setWindowTitle(*t);
        walkView(widget, walk);
    } else {
        walkView(widget, walk);
    }
}

void keyEquivalentOf(QAction* item, const Table& table, const NSBundle* bundle)
{
    const QString equivalent = keyEquivalent(item);
    if (equivalent.isEmpty())
        return;
    NSUInteger mask = keyEquivalentModifierMask(item);
    QString key;
    if (mask & NSCommandKeyMask)
        key += QLatin1String("CMD_");
    if (mask & NSControlKeyMask)
        key += QLatin1String("CTRL_");
    if (mask & NSAlternateKeyMask)
        key += QLatin1String("OPT_");
    if (mask & NSShiftKeyMask)
        key += QLatin1String("SHIFT_");
    key += equivalent;
    const QString result = Walk::lookup(table, bundle).translate(key);
    if (result == key)
        return;
    const QString newEquivalent = keyEquivalentAndModifierMask(result, &mask);
    setKeyEquivalent(item, newEquivalent, mask);
}

void keyEquivalentsOf(QWidget* menu, const QList<QAction*>& items, const Table& table, const NSBundle* bundle)
{
    UpdatesSuspended suspended(menu);
    for (QAction* item : items) {
        keyEquivalentOf(item, table, bundle);
        if (QMenu* submenu = item->menu(); submenu && submenu != servicesMenu())
            keyEquivalentsOf(submenu, submenu->actions(), table, bundle);
    }
}

NSBundle* main() { return NSBundle::mainBundle(); }

}  // namespace

QMenu* servicesMenu() { return servicesMenuSlot().data(); }
void setServicesMenu(QMenu* menu) { servicesMenuSlot() = menu; }

// Menus.
void localize(QMenu* self) { localizeUsingTable(self, std::nullopt, main()); }
void localizeUsingTable(QMenu* self, const Table& table) { localizeUsingTable(self, table, main()); }
void localizeUsingTable(QMenu* self, const Table& table, const NSBundle* bundle)
{
    if (self)
        walkMenu(self, Walk::lookup(table, bundle));
}
void replaceString(QMenu* self, const QString& string, const Replacement& replacement)
{
    if (self)
        walkMenu(self, Walk::replacing(string, replacement));
}
void localizeKeyEquivalents(QMenu* self) { localizeKeyEquivalentsUsingTable(self, std::nullopt, main()); }
void localizeKeyEquivalentsUsingTable(QMenu* self, const Table& table)
{
    localizeKeyEquivalentsUsingTable(self, table, main());
}
void localizeKeyEquivalentsUsingTable(QMenu* self, const Table& table, const NSBundle* bundle)
{
    if (self)
        keyEquivalentsOf(self, self->actions(), table, bundle);
}

void localize(QMenuBar* self) { localizeUsingTable(self, std::nullopt, main()); }
void localizeUsingTable(QMenuBar* self, const Table& table) { localizeUsingTable(self, table, main()); }
void localizeUsingTable(QMenuBar* self, const Table& table, const NSBundle* bundle)
{
    if (self)
        walkMenuBar(self, Walk::lookup(table, bundle));
}
void replaceString(QMenuBar* self, const QString& string, const Replacement& replacement)
{
    if (self)
        walkMenuBar(self, Walk::replacing(string, replacement));
}
void localizeKeyEquivalents(QMenuBar* self) { localizeKeyEquivalentsUsingTable(self, std::nullopt, main()); }
void localizeKeyEquivalentsUsingTable(QMenuBar* self, const Table& table)
{
    localizeKeyEquivalentsUsingTable(self, table, main());
}
void localizeKeyEquivalentsUsingTable(QMenuBar* self, const Table& table, const NSBundle* bundle)
{
    if (self)
        keyEquivalentsOf(self, self->actions(), table, bundle);
}

// Menu items.
void localize(QAction* self) { localizeUsingTable(self, std::nullopt, main()); }
void localizeUsingTable(QAction* self, const Table& table) { localizeUsingTable(self, table, main()); }
void localizeUsingTable(QAction* self, const Table& table, const NSBundle* bundle)
{
    if (self)
        walkItem(self, Walk::lookup(table, bundle));
}
void replaceString(QAction* self, const QString& string, const Replacement& replacement)
{
    if (self)
        walkItem(self, Walk::replacing(string, replacement));
}
void localizeKeyEquivalent(QAction* self) { localizeKeyEquivalentUsingTable(self, std::nullopt, main()); }
void localizeKeyEquivalentUsingTable(QAction* self, const Table& table)
{
    localizeKeyEquivalentUsingTable(self, table, main());
}
void localizeKeyEquivalentUsingTable(QAction* self, const Table& table, const NSBundle* bundle)
{
    if (self)
        keyEquivalentOf(self, table, bundle);
}

// Toolbars.
QList<QAction*> localizableItems(QToolBar* self) { return self ? self->actions() : QList<QAction*>(); }
void localize(QToolBar* self) { localizeUsingTable(self, std::nullopt, main()); }
void localizeUsingTable(QToolBar* self, const Table& table) { localizeUsingTable(self, table, main()); }
void localizeUsingTable(QToolBar* self, const Table& table, const NSBundle* bundle)
{
    if (self)
        walkToolBar(self, Walk::lookup(table, bundle));
}
void replaceString(QToolBar* self, const QString& string, const Replacement& replacement)
{
    if (self)
        walkToolBar(self, Walk::replacing(string, replacement));
}

// Windows and views.
void localize(QWidget* self) { localizeUsingTable(self, std::nullopt, main()); }
void localizeUsingTable(QWidget* self, const Table& table) { localizeUsingTable(self, table, main()); }
void localizeUsingTable(QWidget* self, const Table& table, const NSBundle* bundle)
{
    walkAny(self, Walk::lookup(table, bundle));
}
void replaceString(QWidget* self, const QString& string, const Replacement& replacement)
{
    walkAny(self, Walk::replacing(string, replacement));
}
void _localizeUsingTable(QWidget* self, const Table& table, const NSBundle* bundle)
{
    if (self)
        menuAndSubviews(self, Walk::lookup(table, bundle));
}
void _replaceString(QWidget* self, const QString& string, const Replacement& replacement)
{
    if (self)
        menuAndSubviews(self, Walk::replacing(string, replacement));
}

// Key equivalents.
QString keyEquivalentAndModifierMask(const QString& self, NSUInteger* mask)
{
    static const std::pair<QLatin1String, NSUInteger> prefixes[] = {
        {QLatin1String("CMD_"), NSCommandKeyMask},     {QLatin1String("CTRL_"), NSControlKeyMask},
        {QLatin1String("OPT_"), NSAlternateKeyMask},   {QLatin1String("ALT_"), NSAlternateKeyMask},
        {QLatin1String("SHIFT_"), NSShiftKeyMask},
    };
    QString key = self;
    NSUInteger named = 0;
    bool any = false;
    for (bool found = true; found;) {
        found = false;
        for (const auto& [prefix, bit] : prefixes) {
            // A prefix needs a key after it: "CMD_" alone is the key itself.
            if (key.startsWith(prefix) && key.size() > prefix.size()) {
                key.remove(0, prefix.size());
                named |= bit;
                any = found = true;
            }
        }
    }
    if (any && mask)
        *mask = named;
    return key;
}

QString keyEquivalent(const QAction* item)
{
    if (!item || item->shortcut().isEmpty())
        return QString();
    const QKeyCombination combination = item->shortcut()[0];
    return QKeySequence(combination.key()).toString(QKeySequence::PortableText);
}

NSUInteger keyEquivalentModifierMask(const QAction* item)
{
    if (!item || item->shortcut().isEmpty())
        return 0;
    const Qt::KeyboardModifiers modifiers = item->shortcut()[0].keyboardModifiers();
    NSUInteger mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= NSCommandKeyMask;
    if (modifiers & Qt::MetaModifier)
        mask |= NSControlKeyMask;
    if (modifiers & Qt::AltModifier)
        mask |= NSAlternateKeyMask;
    if (modifiers & Qt::ShiftModifier)
        mask |= NSShiftKeyMask;
    return mask;
}

bool setKeyEquivalent(QAction* item, const QString& key, NSUInteger mask)
{
    if (!item)
        return false;
    if (key.isEmpty()) {
        item->setShortcut(QKeySequence());
        return true;
    }
    const QKeySequence parsed = QKeySequence::fromString(key, QKeySequence::PortableText);
    if (parsed.count() != 1 || parsed[0].key() == Qt::Key_unknown)
        return false;
    Qt::KeyboardModifiers modifiers;
    if (mask & NSCommandKeyMask)
        modifiers |= Qt::ControlModifier;
    if (mask & NSControlKeyMask)
        modifiers |= Qt::MetaModifier;
    if (mask & NSAlternateKeyMask)
        modifiers |= Qt::AltModifier;
    if (mask & NSShiftKeyMask)
        modifiers |= Qt::ShiftModifier;
    item->setShortcut(QKeySequence(QKeyCombination(modifiers, parsed[0].key())));
    return true;
}

}  // namespace VireoLocalizationExtensions
