#pragma once
// The system's registry of MIME types and file name extensions: the shared MIME database of
// the desktop (QMimeDatabase). Tests install a registry of their own, or none.
#include <QString>
#include <memory>
#include <optional>

class NSURLFileTypeMappings {
public:
    virtual ~NSURLFileTypeMappings() = default;

    // The installed registry; null when there is none. The system's unless one was installed.
    static std::shared_ptr<const NSURLFileTypeMappings> sharedMappings();
    static void setSharedMappings(std::shared_ptr<const NSURLFileTypeMappings> mappings);
    static std::shared_ptr<const NSURLFileTypeMappings> systemMappings();

    // Absent when the registry does not know the type (or the extension).
    virtual std::optional<QString> preferredExtensionForMIMEType(const QString& type) const;
    virtual std::optional<QString> MIMETypeForExtension(const QString& extension) const;
};
