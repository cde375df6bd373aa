// A plug-in module for the bundle tests: its plug-in class and the class names its metadata lists.
#include <QObject>
#include <QtPlugin>

class TestPrincipal : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.dropsize.TestPlugin" FILE "TestPlugin.json")
};

#include "TestPlugin.moc"
