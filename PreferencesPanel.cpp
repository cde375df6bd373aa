/*
 * Shows the thumbnail settings in a window, stores them in the user defaults and passes dropped
 * files to a handler. The constructor only builds the widgets; awakeFromNib then localizes them
 * and loads the stored values, and apply writes the fields back. Radio buttons and pop-up items
 * carry as their tag the number that is stored, so loading and saving need no translation between
 * the two. Closing the window also saves. Dropped paths go to openFile_ after the drop event has
 * ended.
 */
#include "PreferencesPanel.h"

#include "Classes/Localization.h"
#include "Classes/NSUserDefaults+Vireo.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <limits>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

using namespace NSUserDefaultsVireoExtensions;

// The texts below are keys of the strings table "Localizable"; localizing the panel puts
// the user's language in their place.

QRadioButton* addCell(QButtonGroup* group, QLayout* layout, const char* title, int tag)
{
    // The tag becomes the button's id in the group and is the number stored in the defaults. It
    // must not be negative, because selectedTag reads a negative id as no selection.
    auto* cell = new QRadioButton(QString::fromUtf8(title));
    group->addButton(cell, tag);
    layout->addWidget(cell);
    return cell;
}

QComboBox* popUp(std::initializer_list<std::pair<const char*, int>> items)
{
    auto* box = new QComboBox;
    // The tag is kept as a qlonglong, the type selectItemWithTag searches for. The order of the
    // items is free of the tags: the smoothing list starts with None, which is 1, and ends with
    // Default, which is 0.
    for (const auto& [title, tag] : items)
        box->addItem(QString::fromUtf8(title), QVariant::fromValue<qlonglong>(tag));
    return box;
}

// Whole numbers of any size: the bounds are applied when storing, to what was typed.
QSpinBox* numberField()
{
    auto* field = new QSpinBox;
    // The full int range lets a typed 5 stand in the field until apply raises it to 16.
    field->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setAccelerated(true);
    return field;
}

// A percentage that keeps the fractions it is given (85.5 % stays 85.5 %) and shows no
// trailing zeros.
class PercentField : public QDoubleSpinBox {
public:
    PercentField()
    {
        // The spin box rounds its value to this many decimals, so a finer percentage is cut to
        // four places.
        setDecimals(4);
        setRange(-1e9, 1e9);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setAccelerated(true);
    }

protected:
    // Overridden because the standard text pads to the set number of decimals: 85.5 would show as
    // 85.5000. Twelve significant digits are enough to write the ends of the range, 1e9, without
    // an exponent.
    QString textFromValue(double value) const override { return locale().toString(value, 'g', 12); }
};

// The field and a unit after it.
QWidget* withUnit(QWidget* field, const char* unit)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(field);
    layout->addWidget(new QLabel(QString::fromUtf8(unit)));
    // The stretch takes up the spare width, so the unit stays right beside its field.
    layout->addStretch(1);
    return row;
}

QFormLayout* formLayout()
{
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(8);
    return form;
}

// The tag of the selected cell; no selected cell counts as tag 0.
int64_t selectedTag(const QButtonGroup* group)
{
    // checkedId gives -1 when no button is checked.
    const int id = group->checkedId();
    return id < 0 ? 0 : id;
}

// The tag of the selected item; no selected item counts as tag 0.
int64_t selectedTag(const QComboBox* popUp)
{
    return popUp->currentIndex() < 0 ? 0 : popUp->currentData().toLongLong();
}

// A tag that no cell has leaves the selection as it is.
void selectCellWithTag(QButtonGroup* group, int64_t tag)
{
    // The group's ids are ints. Without this test a stored 4294967296 would be cut down to 0 and
    // select the first choice.
    if (tag < std::numeric_limits<int>::min() || tag > std::numeric_limits<int>::max())
        return;
    if (QAbstractButton* cell = group->button(int(tag)))
        cell->setChecked(true);
}

// A tag that no item has selects no item.
void selectItemWithTag(QComboBox* popUp, int64_t tag)
{
    // findData gives -1 for an unknown tag, and index -1 clears the selection. selectedTag then
    // reads 0, so that is what the next apply stores.
    popUp->setCurrentIndex(popUp->findData(QVariant::fromValue<qlonglong>(tag)));
}

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

}  // namespace

// The fields hold no stored values yet. awakeFromNib has to run before the window is used, since
// apply and closing write whatever the fields hold.
PreferencesPanel::PreferencesPanel(QWidget* parent) : QMainWindow(parent)
{
    buildInterface();
    setAcceptDrops(true);
}

void PreferencesPanel::buildInterface()
{
    setWindowTitle(QStringLiteral("Dropsize Preferences"));
    // The theme's icon is preferred and the bundled picture is its fallback. Without the bundled
    // picture no icon is set here at all.
    if (const auto icon = NSBundle::mainBundle()->pathForResource(QStringLiteral("dropsize"), QStringLiteral("png")))
        setWindowIcon(QIcon::fromTheme(QStringLiteral("dropsize"), QIcon(*icon)));

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(14);

    // What the window is for, beside the application's icon.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // Has to come after the window icon is set above, as the header shows that same icon; if there
    // is none, the hint stands alone.
    if (!windowIcon().isNull()) {
        auto* picture = new QLabel;
        picture->setPixmap(windowIcon().pixmap(48, 48));
        header->addWidget(picture, 0, Qt::AlignTop);
    }
    auto* hint = new QLabel(QStringLiteral(
        "Drop pictures, PDF or PostScript documents, movies or folders on this window to make thumbnails."));
    hint->setWordWrap(true);
    header->addWidget(hint, 1, Qt::AlignVCenter);
    column->addLayout(header);

    // Output mode.
    auto* output = new QGroupBox(QStringLiteral("Output"));
    auto* outputCells = new QVBoxLayout(output);
    // The ids 0, 1 and 2 are the values of the create setting, the same numbers the command line
    // gives for file, file-icon and icon.
    createIcons = new QButtonGroup(output);
    addCell(createIcons, outputCells, "Thumbnail files", 0);
    addCell(createIcons, outputCells, "Thumbnail files with custom icons", 1);
    addCell(createIcons, outputCells, "Custom icons on the originals", 2);
    outputCells->addStretch(1);

    // Size: a box to fit into, or a scale factor.
    auto* size = new QGroupBox(QStringLiteral("Size"));
    auto* sizeGrid = new QGridLayout(size);
    sizeGrid->setHorizontalSpacing(6);
    sizeGrid->setVerticalSpacing(8);
    sizing = new QButtonGroup(size);
    auto* fit = new QRadioButton(QStringLiteral("Fit into:"));
    auto* scaleCell = new QRadioButton(QStringLiteral("Scale to:"));
    sizing->addButton(fit, 0);
    sizing->addButton(scaleCell, 1);
    width = numberField();
    height = numberField();
    scale = new PercentField;
    width->setToolTip(QStringLiteral("Largest width in pixels"));
    height->setToolTip(QStringLiteral("Largest height in pixels"));
    scale->setToolTip(QStringLiteral("Percent of the original size"));
    sizeGrid->addWidget(fit, 0, 0);
    sizeGrid->addWidget(width, 0, 1);
    sizeGrid->addWidget(new QLabel(QStringLiteral("\u00d7")), 0, 2, Qt::AlignCenter);
    sizeGrid->addWidget(height, 0, 3);
    sizeGrid->addWidget(new QLabel(QStringLiteral("pixels")), 0, 4);
    sizeGrid->addWidget(scaleCell, 1, 0);
    sizeGrid->addWidget(scale, 1, 1);
    // Spans columns 2 to 4, which the row above uses for the times sign, the height and its unit,
    // so the percent sign does not widen the narrow column 2.
    sizeGrid->addWidget(new QLabel(QStringLiteral("%")), 1, 2, 1, 3);
    sizeGrid->setColumnStretch(5, 1);
    sizeGrid->setRowStretch(2, 1);
    // A change of choice toggles two buttons and so calls this twice. That does no harm, because
    // the method works from the current selection alone.
    connect(sizing, &QButtonGroup::idToggled, this, [this](int, bool) { updateEnabledSizeFields(); });

    // File type and rendering.
    auto* format = new QGroupBox(QStringLiteral("Format"));
    auto* formatForm = formLayout();
    formatForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    format->setLayout(formatForm);
    filetype = popUp({{"TIFF", 0}, {"BMP", 1}, {"GIF", 2}, {"JPEG", 3}, {"PNG", 4}, {"JPEG 2000", 5}});
    quality = new PercentField;
    quality->setToolTip(QStringLiteral("Compression quality of the thumbnail files"));
    antialiasing = popUp({{"None", 1}, {"Low", 2}, {"High", 3}, {"Default", 0}});
    antialiasing->setToolTip(QStringLiteral("How the picture is smoothed when it is scaled"));
    sharpen = popUp({{"None", 0}, {"Light", 1}, {"Medium", 2}, {"Strong", 3}});
    sharpen->setToolTip(QStringLiteral("Sharpens the thumbnail after scaling"));
    formatForm->addRow(QStringLiteral("File type:"), filetype);
    formatForm->addRow(QStringLiteral("Quality:"), withUnit(quality, "%"));
    formatForm->addRow(QStringLiteral("Smoothing:"), antialiasing);
    formatForm->addRow(QStringLiteral("Sharpening:"), sharpen);

    // Naming mode and the text that goes with it.
    auto* naming = new QGroupBox(QStringLiteral("Naming"));
    auto* namingCells = new QVBoxLayout(naming);
    extensionFormat = new QButtonGroup(naming);
    addCell(extensionFormat, namingCells, "Before the file name", 0);
    addCell(extensionFormat, namingCells, "After the file name", 1);
    addCell(extensionFormat, namingCells, "In a subfolder", 2);
    auto* nameForm = formLayout();
    nameForm->setContentsMargins(0, 4, 0, 0);
    nameForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Created without a text: didChangeDestination fills it in, since the wording depends on the
    // naming mode.
    extensionName = new QLabel;
    extension = new QLineEdit;
    extension->setToolTip(QStringLiteral("Added before or after the file name, or the name of the subfolder"));
    extensionName->setBuddy(extension);
    nameForm->addRow(extensionName, extension);
    namingCells->addLayout(nameForm);
    namingCells->addStretch(1);
    // Of the two signals a change sends, only the one from the newly checked button is acted on,
    // so the label is set once.
    connect(extensionFormat, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            didChangeDestination(nullptr);
    });

    auto* boxes = new QGridLayout;
    boxes->setHorizontalSpacing(14);
    boxes->setVerticalSpacing(14);
    boxes->addWidget(output, 0, 0);
    boxes->addWidget(size, 0, 1);
    boxes->addWidget(naming, 1, 0);
    boxes->addWidget(format, 1, 1);
    column->addLayout(boxes);

    auto* bottom = new QHBoxLayout;
    quitWhenDone = new QCheckBox(QStringLiteral("Quit when done"));
    quitWhenDone->setToolTip(QStringLiteral(
        "When Dropsize was started by dropping files on it, it quits once their thumbnails are made"));
    applyButton = new QPushButton(QStringLiteral("Apply"));
    applyButton->setDefault(true);
    // The button is passed as a sender that is not null, which makes apply show the stored values
    // again.
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(applyButton); });
    bottom->addWidget(quitWhenDone);
    bottom->addStretch(1);
    bottom->addWidget(applyButton);
    column->addLayout(bottom);

    setCentralWidget(content);
    // The window takes the size its texts need, in every language.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Leaves only the fields of the chosen sizing mode open to editing. The disabled ones keep their
// values, and apply stores those as well.
void PreferencesPanel::updateEnabledSizeFields()
{
    const bool fitting = selectedTag(sizing) == 0;
    width->setEnabled(fitting);
    height->setEnabled(fitting);
    scale->setEnabled(!fitting);
}

// Runs once at start and again after each apply that has a sender, so every step here has to bear
// being repeated. The fallback values match the defaults listed in the command line's table.
void PreferencesPanel::awakeFromNib()
{
    VireoLocalizationExtensions::localize(static_cast<QWidget*>(this));

    NSUserDefaults& d = defaults();
    selectCellWithTag(createIcons, integerForKey(d, QStringLiteral("create"), 0));
    quitWhenDone->setChecked(boolForKey(d, QStringLiteral("QuitWhenDone"), true));
    extension->setText(stringForKey(d, QStringLiteral("extension"), QStringLiteral("_thumb")));
    width->setValue(int32_t(integerForKey(d, QStringLiteral("width"), 128)));
    height->setValue(int32_t(integerForKey(d, QStringLiteral("height"), 128)));
    // Stored as a fraction and shown as a percentage: 0.8 appears as 80. apply divides by 100
    // again, and scale is handled the same way.
    quality->setValue(doubleForKey(d, QStringLiteral("quality"), 0.8) * 100.0);
    selectItemWithTag(filetype, integerForKey(d, QStringLiteral("filetype"), 3));
    selectItemWithTag(antialiasing, integerForKey(d, QStringLiteral("Antialiasing"), 3));
    selectItemWithTag(sharpen, integerForKey(d, QStringLiteral("sharpen"), 0));
    selectCellWithTag(sizing, integerForKey(d, QStringLiteral("sizing"), 0));
    scale->setValue(doubleForKey(d, QStringLiteral("scale"), 1.0) * 100.0);
    selectCellWithTag(extensionFormat, integerForKey(d, QStringLiteral("extensionFormat"), 1));

    // The toggle signals are not enough here: they stay away when the stored choice is already
    // selected or has no button. The direct calls bring the size fields and the label up to date
    // in those cases too.
    updateEnabledSizeFields();
    didChangeDestination(nullptr);
}

// Stores every field, putting width, height, scale and an empty extension right on the way. The
// sender only decides whether the fields are loaded again afterwards.
void PreferencesPanel::apply(void* sender)
{
    // What the fields hold as typed, before anything is written.
    for (QAbstractSpinBox* field : std::initializer_list<QAbstractSpinBox*>{width, height, scale, quality})
        field->interpretText();
    const QString name = extension->text();
    const int32_t w = width->value();
    const int32_t h = height->value();
    const double percent = scale->value();

    NSUserDefaults& d = defaults();
    d.setInteger(selectedTag(createIcons), QStringLiteral("create"));
    d.setBool(quitWhenDone->checkState() == Qt::Checked, QStringLiteral("QuitWhenDone"));
    // An empty text is stored as an underscore, so the extension, or the subfolder's name, is not
    // empty.
    d.setObject(name.isEmpty() ? QStringLiteral("_") : name, QStringLiteral("extension"));
    // Anything up to 15 becomes 16, the command line's lower bound: 5 and -3 are both stored as
    // 16.
    d.setInteger(w <= 15 ? 16 : w, QStringLiteral("width"));
    d.setInteger(h <= 15 ? 16 : h, QStringLiteral("height"));
    d.setDouble(quality->value() / 100.0, QStringLiteral("quality"));
    d.setInteger(selectedTag(antialiasing), QStringLiteral("Antialiasing"));
    d.setInteger(selectedTag(filetype), QStringLiteral("filetype"));
    d.setInteger(selectedTag(sharpen), QStringLiteral("sharpen"));
    d.setInteger(selectedTag(sizing), QStringLiteral("sizing"));
    d.setInteger(selectedTag(extensionFormat), QStringLiteral("extensionFormat"));
    // Limited to 1 to 100 percent before it is divided: 250 is stored as 1.0 and 0.2 as 0.01, the
    // bounds the command line sets for scale.
    d.setDouble((percent > 100.0 ? 100.0 : percent < 1.0 ? 1.0 : percent) / 100.0, QStringLiteral("scale"));

    // Reloading shows what was really stored, such as 16 where 5 was typed. closeEvent passes
    // null, as a window that is going away need not be refreshed.
    if (sender)
        awakeFromNib();
}

// Tag 2 is the subfolder mode, where the text is a folder's name; in the other two modes it is
// added to the file name. The string is looked up in the user's language here, because the label
// changes after the panel has been localized. The argument is not used.
void PreferencesPanel::didChangeDestination(void*)
{
    const QString key = selectedTag(extensionFormat) == 2 ? QStringLiteral("Name:") : QStringLiteral("Extension:");
    extensionName->setText(NSBundle::mainBundle()->localizedStringForKey(key, QString(), std::nullopt));
}

void PreferencesPanel::close()
{
    // Sends the close event, so the settings are stored by closeEvent just as when the user closes
    // the window.
    QMainWindow::close();
}

void PreferencesPanel::closeEvent(QCloseEvent* event)
{
    // Saves without asking, so edits are kept even if Apply was not pressed.
    apply(nullptr);
    event->accept();
}

void PreferencesPanel::makeKeyAndOrderFront(void*)
{
    // The window has to be shown first, as raising and activating act on a visible one.
    show();
    raise();
    activateWindow();
}

// Accepts the drag as soon as one local file is found among the URLs. With no handler set, or with
// web addresses alone, the event is left unaccepted.
void PreferencesPanel::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!openFile_ || !data->hasUrls())
        return;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void PreferencesPanel::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // A mixed drop is filtered here: local files are kept and other URLs are passed over.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty() || !openFile_)
        return;
    event->acceptProposedAction();
    // The files are handled once the drop is over, so that the file manager is not kept
    // waiting while the thumbnails are made.
    QTimer::singleShot(0, this, [this, paths] {
        // Works on its own copy of the paths, as the event is gone by now. With the panel as
        // context, the timer does not fire once the panel is destroyed.
        for (const QString& path : paths) {
            // Tested again for each path, because the handler may have been replaced since the
            // drop. Its result is not looked at, so one file that fails does not stop the rest.
            if (openFile_)
                openFile_(path);
        }
    });
}
