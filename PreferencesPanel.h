#pragma once
// The preferences panel: every thumbnail setting in a control, stored in the user defaults
// when the user applies them, when the panel closes, and when the application delegate asks
// (files dropped while the panel shows, termination). It is also the application's window:
// it carries the main menu, and files dropped on it are opened like files given to the
// application.
#include <QMainWindow>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

class PreferencesPanel : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window and its controls; whoever loads the interface then sends awakeFromNib.
    explicit PreferencesPanel(QWidget* parent = nullptr);

    // Localizes the panel and fills every control from the user defaults.
    void awakeFromNib();
    // Stores every control's value (bounded) in the user defaults; with a sender the controls
    // are then refilled, so that they show what was stored.
    void apply(void* sender);
    // Shows the caption of the name field that belongs to the selected naming mode.
    void didChangeDestination(void* sender);
    // Stores what the panel shows, then closes it; the window's close button comes here too.
    void close();
    void makeKeyAndOrderFront(void* sender);

    // Where files dropped on the window go, one path at a time, after the drop has ended.
    using OpenFileHandler = std::function<bool(const QString& path)>;
    void setOpenFileHandler(OpenFileHandler handler) { openFile_ = std::move(handler); }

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
    QPushButton* applyButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildInterface();
    void updateEnabledSizeFields();

    OpenFileHandler openFile_;
};
