#pragma once
// An environment variable set (or, with a null value, unset) for one scope.
#include <QByteArray>
#include <QtGlobal>

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The user's language for one scope: LANGUAGE set, the other locale variables unset.
struct ScopedLanguage {
    ScopedEnvironment language, all, messages, lang;
    explicit ScopedLanguage(const QByteArray& code)
        : language("LANGUAGE", code), all("LC_ALL", QByteArray()), messages("LC_MESSAGES", QByteArray()),
          lang("LANG", QByteArray())
    {
    }
};
