/*
 * Shows the settings in a window, stores them, and follows the batches that run. The constructor
 * builds the controls and awakeFromNib() fills them from the user defaults; apply() writes them
 * back, on request or when the window closes. Changes to controls that shape the picture go to
 * updatePreview(), which has a worker thread make a sample and shows the newest result. The batch
 * callbacks switch between the progress and result views and let window events through in between,
 * so a drop can arrive during a batch; dropped paths therefore wait in a queue that
 * openQueuedDrops() empties.
 */
#include "PreferencesPanel.h"

#include "Classes/Localization.h"
#include "Classes/NSUserDefaults+Vireo.h"
#include "ThumbnailPreview.h"
#include "platform/app/DesktopServices.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QThreadPool>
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
    // The tag becomes the button's id in the group, which is what selectedTag() reads and what the
    // defaults store, so a tag must keep its meaning even if the cells are reordered.
    auto* cell = new QRadioButton(QString::fromUtf8(title));
    group->addButton(cell, tag);
    layout->addWidget(cell);
    return cell;
}

QComboBox* popUp(std::initializer_list<std::pair<const char*, int>> items)
{
    auto* box = new QComboBox;
    // Tags are kept as qlonglong, the type selectItemWithTag() searches for.
    for (const auto& [title, tag] : items)
        box->addItem(QString::fromUtf8(title), QVariant::fromValue<qlonglong>(tag));
    return box;
}

// Whole numbers of any size: the bounds are applied when storing, to what was typed.
QSpinBox* numberField()
{
    auto* field = new QSpinBox;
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
        // The spin box rounds its value to this many decimals, so it also limits what can be
        // stored: 33.33333 becomes 33.3333.
        setDecimals(4);
        setRange(-1e9, 1e9);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setAccelerated(true);
    }

protected:
    // The 'g' format leaves out trailing zeros, so 85.5 reads "85.5" where the base class would
    // write "85.5000".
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
    // checkedId() is -1 when no cell is checked, which must not reach the defaults as a setting.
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
    // Checked before the conversion to int below, which could otherwise turn a foreign number into
    // a valid tag: 4294967296 would become 0 and select the first cell.
    if (tag < std::numeric_limits<int>::min() || tag > std::numeric_limits<int>::max())
        return;
    if (QAbstractButton* cell = group->button(int(tag)))
        cell->setChecked(true);
}

// A tag that no item has selects no item.
void selectItemWithTag(QComboBox* popUp, int64_t tag)
{
    // findData() gives -1 for an unknown tag, and index -1 clears the selection. selectedTag()
    // then reads 0.
    popUp->setCurrentIndex(popUp->findData(QVariant::fromValue<qlonglong>(tag)));
}

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

QString localized(const char* key)
{
    return NSBundle::mainBundle()->localizedStringForKey(QString::fromUtf8(key), QString(), std::nullopt);
}

// The window lets its events through this often while a batch works, so that it stays usable
// without slowing the batch.
constexpr qint64 kEventsIntervalMs = 50;
// The largest side of the preview in the window; a larger thumbnail is shown reduced.
constexpr int kPreviewSide = 160;

}  // namespace

// The panel is registered as a listener last, when the views that the batch callbacks write to
// exist. The controls have no stored values yet; awakeFromNib() brings them.
PreferencesPanel::PreferencesPanel(QWidget* parent) : QMainWindow(parent)
{
    buildInterface();
    setAcceptDrops(true);
    BatchReport::addListener(this);
}

// The reporter holds a plain pointer to this panel, so it must be taken out before the panel is
// gone.
PreferencesPanel::~PreferencesPanel() { BatchReport::removeListener(this); }

// Creates the controls and their connections, without reading a setting. The texts given here are
// the English keys that awakeFromNib() has translated.
void PreferencesPanel::buildInterface()
{
    setWindowTitle(QStringLiteral("Dropsize Preferences"));
    // The icon theme of the desktop comes first and the bundle's picture is the fallback. Without
    // the bundle's file no icon is set, and the header below leaves the picture out.
    if (const auto icon = NSBundle::mainBundle()->pathForResource(QStringLiteral("dropsize"), QStringLiteral("png")))
        setWindowIcon(QIcon::fromTheme(QStringLiteral("dropsize"), QIcon(*icon)));

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(14);

    // What the window is for, beside the application's icon.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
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
    sizeGrid->addWidget(new QLabel(QStringLiteral("%")), 1, 2, 1, 3);
    sizeGrid->setColumnStretch(5, 1);
    sizeGrid->setRowStretch(2, 1);
    // The signal comes for the cell that goes off as well as for the one that goes on. The
    // function reads the group anew each time, so the extra call does no harm.
    connect(sizing, &QButtonGroup::idToggled, this, [this](int, bool) { updateEnabledSizeFields(); });

    // File type and rendering.
    auto* format = new QGroupBox(QStringLiteral("Format"));
    auto* formatForm = formLayout();
    // Overrides the policy of formLayout(), so that the pop-up menus fill the width of the box.
    formatForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    format->setLayout(formatForm);
    filetype = popUp({{"TIFF", 0}, {"BMP", 1}, {"GIF", 2}, {"JPEG", 3}, {"PNG", 4}, {"JPEG 2000", 5}});
    quality = new PercentField;
    quality->setToolTip(QStringLiteral("Compression quality of the thumbnail files"));
    // The order shown is not the order of the tags: "Default" stands last but is tag 0. Code must
    // therefore go by the tag and not by the row.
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
    // Created without a text, because the text depends on the naming mode; didChangeDestination()
    // sets it.
    extensionName = new QLabel;
    extension = new QLineEdit;
    extension->setToolTip(QStringLiteral("Added before or after the file name, or the name of the subfolder"));
    extensionName->setBuddy(extension);
    nameForm->addRow(extensionName, extension);
    namingCells->addLayout(nameForm);
    namingCells->addStretch(1);
    // Only the cell that goes on counts, so that one change of mode sets the label once.
    connect(extensionFormat, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            didChangeDestination(nullptr);
    });

    // What these settings make of a sample picture.
    auto* preview = new QGroupBox(QStringLiteral("Preview"));
    auto* previewColumn = new QVBoxLayout(preview);
    previewPicture = new QLabel;
    previewPicture->setAlignment(Qt::AlignCenter);
    // Keeps the room for the largest preview, so that the window, whose size follows its contents,
    // does not change with each picture's shape.
    previewPicture->setMinimumSize(kPreviewSide, kPreviewSide);
    previewInfo = new QLabel;
    previewInfo->setAlignment(Qt::AlignCenter);
    previewInfo->setWordWrap(true);
    previewColumn->addWidget(previewPicture, 1);
    previewColumn->addWidget(previewInfo);

    auto* boxes = new QGridLayout;
    boxes->setHorizontalSpacing(14);
    boxes->setVerticalSpacing(14);
    boxes->addWidget(output, 0, 0);
    boxes->addWidget(size, 0, 1);
    boxes->addWidget(naming, 1, 0);
    boxes->addWidget(format, 1, 1);
    // Spans both rows beside the four boxes of settings.
    boxes->addWidget(preview, 0, 2, 2, 1);
    column->addLayout(boxes);
    buildBatchViews(column);

    auto* bottom = new QHBoxLayout;
    quitWhenDone = new QCheckBox(QStringLiteral("Quit when done"));
    quitWhenDone->setToolTip(QStringLiteral(
        "When Dropsize was started by dropping files on it, it quits once their thumbnails are made"));
    notifyWhenDone = new QCheckBox(QStringLiteral("Notify when done"));
    notifyWhenDone->setToolTip(QStringLiteral(
        "When files are handled without this window, a notification says how it went if it took a while or failed"));
    applyButton = new QPushButton(QStringLiteral("Apply"));
    applyButton->setDefault(true);
    // The button itself is the sender, so the fields are refilled after storing and show the
    // values as corrected.
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(applyButton); });
    bottom->addWidget(quitWhenDone);
    bottom->addWidget(notifyWhenDone);
    bottom->addStretch(1);
    bottom->addWidget(applyButton);
    column->addLayout(bottom);

    setCentralWidget(content);
    // The window takes the size its texts need, in every language.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Every setting that shapes the thumbnail redraws the preview.
    const auto changed = [this] { updatePreview(); };
    // The naming group and its text are not connected here, since shownSettings() takes nothing
    // from them. A new control that shownSettings() reads needs a connection of its own.
    for (QButtonGroup* group : {createIcons, sizing})
        connect(group, &QButtonGroup::idToggled, this, [changed](int, bool checked) {
            if (checked)
                changed();
        });
    for (QComboBox* popUp : {filetype, antialiasing, sharpen})
        connect(popUp, &QComboBox::currentIndexChanged, this, changed);
    for (QSpinBox* field : {width, height})
        connect(field, &QSpinBox::valueChanged, this, changed);
    for (QDoubleSpinBox* field : {scale, quality})
        connect(field, &QDoubleSpinBox::valueChanged, this, changed);
}

// Adds two views that start hidden: progress, shown from batchBegan() to batchEnded(), and the
// result, shown from then until the next batch begins. The window's fixed size constraint makes it
// grow and shrink as they come and go.
void PreferencesPanel::buildBatchViews(QLayout* column)
{
    progressView = new QWidget;
    auto* progressRow = new QGridLayout(progressView);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressBar = new QProgressBar;
    progressBar->setTextVisible(false);
    progressCount = new QLabel;
    progressFile = new QLabel;
    // Without this a file name that looks like markup, such as "<b>a</b>.jpg", would be shown as
    // formatted text.
    progressFile->setTextFormat(Qt::PlainText);
    stopButton = new QPushButton(QStringLiteral("Stop"));
    stopButton->setToolTip(QStringLiteral("Finishes the file at hand and stops"));
    connect(stopButton, &QPushButton::clicked, this, [this] {
        // This only asks for the stop. The button goes off so that the request is made once, and
        // batchBegan() turns it on again for the next batch.
        BatchReport::requestStop();
        stopButton->setEnabled(false);
    });
    progressRow->addWidget(progressBar, 0, 0);
    progressRow->addWidget(progressCount, 0, 1);
    progressRow->addWidget(stopButton, 0, 2);
    progressRow->addWidget(progressFile, 1, 0, 1, 3);
    progressRow->setColumnStretch(0, 1);
    progressView->hide();
    column->addWidget(progressView);

    resultView = new QWidget;
    auto* resultColumn = new QGridLayout(resultView);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultLine = new QLabel;
    failureList = new QListWidget;
    failureList->setMaximumHeight(110);
    showInFolderButton = new QPushButton(QStringLiteral("Show in Folder"));
    showInFolderButton->setToolTip(QStringLiteral("Opens the folder of the selected file, or of the last thumbnail"));
    connect(showInFolderButton, &QPushButton::clicked, this, [this] { showInFolder(); });
    resultColumn->addWidget(resultLine, 0, 0);
    resultColumn->addWidget(showInFolderButton, 0, 1);
    resultColumn->addWidget(failureList, 1, 0, 1, 2);
    resultColumn->setColumnStretch(0, 1);
    resultView->hide();
    column->addWidget(resultView);
}

// Puts the views back to a fresh state, since the same widgets serve one batch after another.
void PreferencesPanel::batchBegan(const BatchReport::Progress& progress)
{
    resultView->hide();
    // The bar counts in int while the batch counts in 64 bits, hence the limit. If nothing has
    // been found yet the range is 0 to 0, which Qt draws as a busy indicator.
    progressBar->setRange(0, int(std::min<qint64>(progress.found, std::numeric_limits<int>::max())));
    progressBar->setValue(0);
    progressCount->setText(localized("%1 of %2").arg(0).arg(progress.found));
    progressFile->clear();
    // Otherwise a batch in which no file succeeds would make the previous batch's picture the
    // sample at its end.
    lastDone_.clear();
    stopButton->setEnabled(true);
    progressView->show();
    sinceEvents_.start();
}

// Updates the views first and handles window events last, because those events can run other
// methods of this panel before the call returns.
void PreferencesPanel::fileDone(const BatchReport::Progress& progress)
{
    // The number found can grow while the batch works. The maximum is raised before the value is
    // set: if it stayed at 10 after 25 files were found, the bar would stand still at 10 from the
    // tenth file on.
    if (progress.found > progressBar->maximum())
        progressBar->setMaximum(int(std::min<qint64>(progress.found, std::numeric_limits<int>::max())));
    progressBar->setValue(int(std::min<qint64>(progress.done, progressBar->maximum())));
    progressCount->setText(localized("%1 of %2").arg(progress.done).arg(progress.found));
    progressFile->setText(lastPathComponent(progress.current));
    if (!progress.failed)
        lastDone_ = progress.current;
    // The window answers while the batch works: its Stop button, new drops (which queue), its
    // own drawing. Handed-over requests from other launches wait for the batch.
    if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= kEventsIntervalMs) {
        // A click on Stop, a drop or a close is handled inside this call, in the middle of the
        // batch. That is why openQueuedDrops() guards itself against being entered twice.
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
        // Restarted after the events, so that the time spent on them does not count towards the
        // next interval.
        sinceEvents_.start();
    }
}

void PreferencesPanel::batchEnded(const BatchReport::Summary& summary)
{
    progressView->hide();
    resultLine->setText(BatchReport::summaryText(summary));
    failureList->clear();
    for (const auto& [path, reason] : summary.failures) {
        // Giving the list as the parent adds the item to it, and the list owns the item from then
        // on.
        auto* item = new QListWidgetItem(lastPathComponent(path) + QStringLiteral(": ") + reason, failureList);
        // The visible text holds only the last component of the path, so the full path is kept
        // here for showInFolder().
        item->setData(Qt::UserRole, path);
        item->setToolTip(path);
    }
    failureList->setVisible(!summary.failures.isEmpty());
    lastOutputs_.clear();
    if (!summary.lastWritten.isEmpty())
        lastOutputs_ << summary.lastWritten;
    // Enabled only if there is a failure or an output, so that showInFolder() finds at least one
    // path.
    showInFolderButton->setEnabled(!summary.failures.isEmpty() || !lastOutputs_.isEmpty());
    resultView->show();
    // The last picture handled is the sample from now on.
    if (!lastDone_.isEmpty() && QFileInfo(lastDone_).isFile())
        setPreviewSource(lastDone_);
}

// Picks the path by precedence: the selected failure, else the last thumbnail written, else the
// first failure. With two failures, none selected, and one thumbnail written, the thumbnail's
// folder opens.
void PreferencesPanel::showInFolder()
{
    QStringList paths;
    if (QListWidgetItem* item = failureList->currentItem())
        paths << item->data(Qt::UserRole).toString();
    else if (!lastOutputs_.isEmpty())
        paths = lastOutputs_;
    else if (failureList->count() > 0)
        paths << failureList->item(0)->data(Qt::UserRole).toString();
    DesktopServices::showItems(paths);
}

// Reads the settings from the controls and not from the defaults, so the preview shows changes
// that have not been applied. The bounds on size and scale repeat those in apply(); the two must
// change together, or the preview would differ from the thumbnails made later.
ThumbnailJob::Settings PreferencesPanel::shownSettings() const
{
    ThumbnailJob::Settings s;
    const int32_t w = width->value(), h = height->value();
    const double percent = scale->value();
    s.fileType = selectedTag(filetype);
    // Anything up to 15, negative numbers included, becomes 16.
    s.width = w <= 15 ? 16 : w;
    s.height = h <= 15 ? 16 : h;
    s.antialiasing = selectedTag(antialiasing);
    s.create = selectedTag(createIcons);
    s.sharpen = selectedTag(sharpen);
    s.sizing = selectedTag(sizing);
    // The field shows percent and the job takes a fraction, limited to 1 to 100 percent: 250 gives
    // 1.0, 0.5 gives 0.01 and 85.5 gives 0.855.
    s.scale = float((percent > 100.0 ? 100.0 : percent < 1.0 ? 1.0 : percent) / 100.0);
    s.quality = float(quality->value() / 100.0);
    return s;
}

// The path stays the sample until another is set; while it is empty, the bundle's own picture is
// used.
void PreferencesPanel::setPreviewSource(const QString& path)
{
    previewSource_ = path;
    updatePreview();
}

// Works in three steps: a zero timer gathers the changes, a pool thread makes the picture, and a
// queued call brings the result back to the thread of the window.
void PreferencesPanel::updatePreview()
{
    // Many controls change at once when the panel is filled: one preview for all of them.
    if (previewPending_)
        return;
    previewPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the settings are read, so that a change made after this point asks for a
        // new preview and is not lost.
        previewPending_ = false;
        QString path = previewSource_;
        if (path.isEmpty())
            path = NSBundle::mainBundle()->pathForResource(QStringLiteral("preview"), QStringLiteral("jpg")).value_or(QString());
        // Numbers the requests. Pool threads may finish in another order than they started, and
        // showPreview() drops each result whose number is no longer the latest.
        const quint64 generation = ++previewGeneration_;
        // Taken here because widgets may only be used on the application's main thread; the worker
        // gets its own copy.
        const ThumbnailJob::Settings settings = shownSettings();
        // The panel can be destroyed while the worker is busy. The guarded pointer then becomes
        // null, and the worker itself only passes it on.
        QPointer<PreferencesPanel> self(this);
        QThreadPool::globalInstance()->start([self, generation, path, settings] {
            const ThumbnailPreview::Result made = ThumbnailPreview::make(path, settings);
            // The application object is the context, not the panel, since the worker cannot know
            // whether the panel still exists. The lambda runs on the main thread, and the panel is
            // looked at only there.
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, made] {
                    if (!self)
                        return;
                    // The text has three forms: the failure if there is one, "Custom icon" for a
                    // negative byte count, and otherwise the dimensions with the file's size.
                    QString info;
                    if (!made.failure.isEmpty())
                        info = made.failure;
                    else if (made.bytes < 0)
                        info = localized("Custom icon");
                    else
                        info = localized("%1 \u00d7 %2 pixels, %3")
                                   .arg(made.width)
                                   .arg(made.height)
                                   .arg(NSNumberFormatterVireoExtensions::stringForSize(uint64_t(made.bytes)));
                    self->showPreview(generation, made.picture, info);
                },
                Qt::QueuedConnection);
        });
    });
}

void PreferencesPanel::showPreview(quint64 generation, const QImage& picture, const QString& info)
{
    // Only the newest: settings changed again while an older preview was being made.
    if (generation != previewGeneration_)
        return;
    // A null picture gives a null pixmap, which clears the one shown before.
    QPixmap pixmap = QPixmap::fromImage(picture);
    // Only reduces: 320 by 200 becomes 160 by 100, while 64 by 64 stays as it is.
    if (pixmap.width() > kPreviewSide || pixmap.height() > kPreviewSide)
        pixmap = pixmap.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    previewPicture->setPixmap(pixmap);
    previewInfo->setText(info);
    // Sent after both labels are set, so that a receiver finds the picture and its text in
    // agreement. Outdated results do not send it.
    emit previewChanged();
}

// Turns on only the fields of the chosen way of sizing. If no cell is checked, the tag counts as 0
// and the box to fit into is on.
void PreferencesPanel::updateEnabledSizeFields()
{
    const bool fitting = selectedTag(sizing) == 0;
    width->setEnabled(fitting);
    height->setEnabled(fitting);
    scale->setEnabled(!fitting);
}

// Translates the window, then fills the controls from the defaults. It runs again after each
// apply() that has a sender, so nothing in it may rely on running only once. The last argument of
// each read is the value used when the key is not set.
void PreferencesPanel::awakeFromNib()
{
    VireoLocalizationExtensions::localize(static_cast<QWidget*>(this));

    NSUserDefaults& d = defaults();
    selectCellWithTag(createIcons, integerForKey(d, QStringLiteral("create"), 0));
    quitWhenDone->setChecked(boolForKey(d, QStringLiteral("QuitWhenDone"), true));
    notifyWhenDone->setChecked(boolForKey(d, QStringLiteral("NotifyWhenDone"), true));
    extension->setText(stringForKey(d, QStringLiteral("extension"), QStringLiteral("_thumb")));
    width->setValue(int32_t(integerForKey(d, QStringLiteral("width"), 128)));
    height->setValue(int32_t(integerForKey(d, QStringLiteral("height"), 128)));
    // Stored as a fraction and shown as percent: 0.8 appears as 80. The scale below is treated the
    // same way, and apply() divides by 100 again.
    quality->setValue(doubleForKey(d, QStringLiteral("quality"), 0.8) * 100.0);
    // The defaults are tags, not rows: 3 is "JPEG" here and "High" for the smoothing below.
    selectItemWithTag(filetype, integerForKey(d, QStringLiteral("filetype"), 3));
    selectItemWithTag(antialiasing, integerForKey(d, QStringLiteral("Antialiasing"), 3));
    selectItemWithTag(sharpen, integerForKey(d, QStringLiteral("sharpen"), 0));
    selectCellWithTag(sizing, integerForKey(d, QStringLiteral("sizing"), 0));
    scale->setValue(doubleForKey(d, QStringLiteral("scale"), 1.0) * 100.0);
    selectCellWithTag(extensionFormat, integerForKey(d, QStringLiteral("extensionFormat"), 1));

    // Called directly because the controls signal only a change. If the stored values equal what
    // the controls already hold, no signal comes and the dependent parts would not be set.
    updateEnabledSizeFields();
    didChangeDestination(nullptr);
    updatePreview();
}

// Stores the controls in the user defaults. A null sender, as from closeEvent(), means store only;
// any other also refills the window.
void PreferencesPanel::apply(void* sender)
{
    // What the fields hold as typed, before anything is written.
    for (QAbstractSpinBox* field : std::initializer_list<QAbstractSpinBox*>{width, height, scale, quality})
        field->interpretText();
    // The values to be corrected are read into locals first, and the controls themselves stay as
    // typed until the refill at the end.
    const QString name = extension->text();
    const int32_t w = width->value();
    const int32_t h = height->value();
    const double percent = scale->value();

    NSUserDefaults& d = defaults();
    d.setInteger(selectedTag(createIcons), QStringLiteral("create"));
    d.setBool(quitWhenDone->checkState() == Qt::Checked, QStringLiteral("QuitWhenDone"));
    d.setBool(notifyWhenDone->checkState() == Qt::Checked, QStringLiteral("NotifyWhenDone"));
    // An empty text is replaced by "_", so that the stored setting is not empty.
    d.setObject(name.isEmpty() ? QStringLiteral("_") : name, QStringLiteral("extension"));
    d.setInteger(w <= 15 ? 16 : w, QStringLiteral("width"));
    d.setInteger(h <= 15 ? 16 : h, QStringLiteral("height"));
    d.setDouble(quality->value() / 100.0, QStringLiteral("quality"));
    d.setInteger(selectedTag(antialiasing), QStringLiteral("Antialiasing"));
    d.setInteger(selectedTag(filetype), QStringLiteral("filetype"));
    d.setInteger(selectedTag(sharpen), QStringLiteral("sharpen"));
    d.setInteger(selectedTag(sizing), QStringLiteral("sizing"));
    d.setInteger(selectedTag(extensionFormat), QStringLiteral("extensionFormat"));
    // Same limits as in shownSettings(): 250 percent is stored as 1.0 and 0.5 percent as 0.01.
    d.setDouble((percent > 100.0 ? 100.0 : percent < 1.0 ? 1.0 : percent) / 100.0, QStringLiteral("scale"));

    // Reads back what was stored, so that a width typed as 5 now shows 16.
    if (sender)
        awakeFromNib();
}

// Tag 2 is the subfolder mode, in which the text names a folder; in the other modes it is added to
// the file name. The label is looked up here at each change, since its key depends on the mode.
void PreferencesPanel::didChangeDestination(void*)
{
    const QString key = selectedTag(extensionFormat) == 2 ? QStringLiteral("Name:") : QStringLiteral("Extension:");
    extensionName->setText(NSBundle::mainBundle()->localizedStringForKey(key, QString(), std::nullopt));
}

// Leads to closeEvent(), so closing by the menu stores the settings just as the window's own close
// button does.
void PreferencesPanel::close()
{
    QMainWindow::close();
}

void PreferencesPanel::closeEvent(QCloseEvent* event)
{
    // No sender, since refilling a window that is about to disappear has no use.
    apply(nullptr);
    event->accept();
}

void PreferencesPanel::makeKeyAndOrderFront(void*)
{
    // Shown first, because raising and activating have an effect only on a visible window.
    show();
    raise();
    activateWindow();
}

void PreferencesPanel::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!openFiles_ || !data->hasUrls())
        return;
    // One local file is enough to accept the drag, and without acceptance Qt delivers no drop.
    // Sorting out the other addresses is left to dropEvent().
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
        // Addresses that are not local are skipped, so a web link dropped together with a file
        // leaves just the file.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty() || !openFiles_)
        return;
    event->acceptProposedAction();
    // The files are handled once the drop is over, so that the file manager is not kept
    // waiting while the thumbnails are made; a drop during a batch waits behind it.
    queuedDrops_.append(paths);
    // While a queue is being worked off, its loop finds the new entry by itself. Two drops before
    // the timer fires start two timers, and the second then finds the queue empty.
    if (!openingDrops_)
        QTimer::singleShot(0, this, [this] { openQueuedDrops(); });
}

void PreferencesPanel::openQueuedDrops()
{
    // Entered again when a timer fires during the event handling in fileDone(). Returning here
    // keeps a second batch from starting inside the first.
    if (openingDrops_)
        return;
    openingDrops_ = true;
    // Each entry leaves the queue before its paths are opened, and the condition is tested anew
    // each round, so drops that arrive meanwhile are handled in the order they came.
    while (!queuedDrops_.isEmpty() && openFiles_)
        openFiles_(queuedDrops_.takeFirst());
    openingDrops_ = false;
}
