/*
 * Finds a module's shared library in the first folder that yields one, keeps its handle in a
 * process-wide table behind one mutex, and resolves symbols through that handle.
 */
#include "platform/codecs/SharedModule.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <dlfcn.h>
#include <mutex>

namespace {

struct Modules {
    std::mutex lock;
    QHash<QByteArray, void*> handles; // null: looked for and not found
};

Modules& modules()
{
    static Modules m;
    return m;
}

QList<QByteArray> folders()
{
    QList<QByteArray> out;
    for (const QByteArray& f : qgetenv("DROPSIZE_MODULE_PATH").split(':'))
        if (!f.isEmpty())
            out << f;
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty())
        out << (QFileInfo(program).absolutePath() + QStringLiteral("/" DROPSIZE_MODULES_FROM_BINARY)).toUtf8();
    out << QByteArray(DROPSIZE_BUILD_MODULES);
    return out;
}

void* open(const QByteArray& name)
{
    for (const QByteArray& folder : folders()) {
        const QByteArray file = folder + "/libdropsize_" + name + ".so";
        if (!QFileInfo::exists(QString::fromUtf8(file)))
            continue;
        // A file that exists but fails to load does not end the search; the next folder gets its
        // turn. RTLD_NOW makes unresolved symbols fail here rather than at a later call.
        if (void* handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL))
            return handle;
    }
    return nullptr;
}

} // namespace

void* sharedModuleSymbol(const char* name, const char* symbol)
{
    Modules& m = modules();
    const std::lock_guard guard(m.lock);
    auto it = m.handles.find(name);
    // A null result is stored too, so a module that failed once is not searched for again in this
    // process.
    if (it == m.handles.end())
        it = m.handles.insert(name, open(name));
    return *it ? ::dlsym(*it, symbol) : nullptr;
}

bool sharedModuleIsLoaded(const char* name)
{
    Modules& m = modules();
    const std::lock_guard guard(m.lock);
    return m.handles.value(name) != nullptr;
}
