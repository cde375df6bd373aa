#pragma once
// The preferences panel: every thumbnail setting in a control, stored in the user defaults
// when the user applies them, when the panel closes, and when the application delegate asks
// (files dropped while the panel shows, termination). It is also the application's window:
// it carries the main menu, and files dropped on it are opened like files given to the
// application.
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

#include "BatchReport.h"
#include "PreferencesPanelControl.h"
#include "ThumbnailJob.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QDoubleSpinBox;
class QProgressBar;
class QPushButton;
class QSpinBox;

class PreferencesPanel : public QMainWindow, public BatchReport::Listener, public PreferencesPanelControl {
    Q_OBJECT

public:
    // Builds the window and its controls; whoever loads the interface then sends awakeFromNib.
    explicit PreferencesPanel(QWidget* parent = nullptr);
    ~PreferencesPanel() override;

    // Localizes the panel and fills every control from the user defaults.
    void awakeFromNib();
    // Stores every control's value (bounded) in the user defaults; with a sender the controls
    // are then refilled, so that they show what was stored.
    void apply(void* sender) override;
    // Shows the caption of the name field that belongs to the selected naming mode.
    void didChangeDestination(void* sender);
    // Stores what the panel shows, then closes it; the window's close button comes here too.
    void close();
    void makeKeyAndOrderFront(void* sender) override;
    bool isShown() const override { return isVisible(); }

    // Where files dropped on the window go, after the drop has ended: the paths of one drop
    // as one batch. A drop while a batch runs waits for it.
    using OpenFilesHandler = std::function<void(const QStringList& paths)>;
    void setOpenFilesHandler(OpenFilesHandler handler) { openFiles_ = std::move(handler); }

    // The batch at hand, as the window shows it (a drop, or paths another launch handed over).
    bool wantsFileCount() const override { return true; }
    void batchBegan(const BatchReport::Progress& progress) override;
    void fileDone(const BatchReport::Progress& progress) override;
    void batchEnded(const BatchReport::Summary& summary) override;

    // The thumbnail the controls would make of the sample picture: the last file the window
    // handled, the bundled sample until then. Made off the main thread; `previewChanged` tells
    // when it shows.
    void setPreviewSource(const QString& path);
    QString previewSource() const { return previewSource_; }
    // The settings the controls show, bounded as apply stores them.
    ThumbnailJob::Settings shownSettings() const;

    // The controls. The ids of the button groups and the item data of the pop-ups are the
    // values stored.
    QButtonGroup* createIcons = nullptr;
    QLineEdit* extension = nullptr;
    QButtonGroup* extensionFormat = nullptr;
    QLabel* extensionName = nullptr;
    QComboBox* filetype = nullptr;
    QDoubleSpinBox* quality = nullptr;
    QComboBox* antialiasing = nullptr;
    QComboBox* sharpen = nullptr;
    QButtonGroup* sizing = nullptr;
    QDoubleSpinBox* scale = nullptr;
    QSpinBox* width = nullptr;
    QSpinBox* height = nullptr;
    QCheckBox* quitWhenDone = nullptr;
    QCheckBox* notifyWhenDone = nullptr;
    QPushButton* applyButton = nullptr;

    // What a batch shows: its progress while it runs, its end and failures afterwards.
    QWidget* progressView = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* progressCount = nullptr;   // "312 of 500"
    QLabel* progressFile = nullptr;    // the file at hand
    QPushButton* stopButton = nullptr; // finishes the file at hand and stops
    QWidget* resultView = nullptr;
    QLabel* resultLine = nullptr;      // "498 thumbnails made, 2 failed"
    QListWidget* failureList = nullptr; // "name: reason", the path as the item's data
    QPushButton* showInFolderButton = nullptr;
    // The live preview and its pixel size and bytes.
    QLabel* previewPicture = nullptr;
    QLabel* previewInfo = nullptr;

signals:
    void previewChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildInterface();
    void buildBatchViews(QLayout* column);
    void updateEnabledSizeFields();
    void openQueuedDrops();
    void showInFolder();
    void updatePreview();
    void showPreview(quint64 generation, const QImage& picture, const QString& info);

    OpenFilesHandler openFiles_;
    QList<QStringList> queuedDrops_;
    bool openingDrops_ = false;
    QElapsedTimer sinceEvents_;
    QString previewSource_;
    QString lastDone_;
    QStringList lastOutputs_;
    quint64 previewGeneration_ = 0;
    bool previewPending_ = false;
};
