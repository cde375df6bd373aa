#pragma once
// A PDF file around the given objects (numbered from 1, the first the catalog), with its
// cross-reference table computed, for tests that need a real document.
#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <array>

namespace testpdf {

inline QByteArray document(const QList<QByteArray>& objects)
{
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

namespace detail {

inline QByteArray rc4(const QByteArray& key, const QByteArray& data)
{
    std::array<unsigned char, 256> box{};
    for (int i = 0; i < 256; ++i)
        box[size_t(i)] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + box[size_t(i)] + static_cast<unsigned char>(key[i % key.size()])) & 0xff;
        std::swap(box[size_t(i)], box[size_t(j)]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype k = 0, i = 0, j = 0; k < data.size(); ++k) {
        i = (i + 1) & 0xff;
        j = (j + box[size_t(i)]) & 0xff;
        std::swap(box[size_t(i)], box[size_t(j)]);
        out[k] = char(data[k] ^ char(box[size_t((box[size_t(i)] + box[size_t(j)]) & 0xff)]));
    }
    return out;
}

inline QByteArray md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

inline QByteArray padded(const QByteArray& password)
{
    static const QByteArray padding = QByteArray::fromHex(
        "28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a");
    return (password + padding).left(32);
}

} // namespace detail

// One page encrypted by the standard security handler (revision 2, 40-bit RC4) for the user
// password given: no reader opens it without that password.
inline QByteArray passwordProtectedPage(const QByteArray& userPassword, const QByteArray& ownerPassword)
{
    using namespace detail;
    const QByteArray id = md5("dropsize test document");
    const qint32 permissions = -4;
    const QByteArray owner = rc4(md5(padded(ownerPassword)).left(5), padded(userPassword));
    QByteArray p(4, '\0');
    for (int k = 0; k < 4; ++k)
        p[k] = char((quint32(permissions) >> (8 * k)) & 0xff);
    const QByteArray key = md5(padded(userPassword) + owner + p + id).left(5);
    const QByteArray user = rc4(key, padded(QByteArray()));
    // Object 4's stream, under its own key.
    QByteArray objectKey = key;
    objectKey += QByteArray::fromHex("040000") + QByteArray::fromHex("0000");
    const QByteArray content = rc4(md5(objectKey).left(10), "0 0 1 rg 10 10 80 80 re f");
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Filter /Standard /V 1 /R 2 /O <" + owner.toHex() + "> /U <" + user.toHex() + "> /P " +
            QByteArray::number(permissions) + " >>",
    };
    QByteArray pdf = document(objects);
    // The trailer names the handler and the document's identifier that the key is made of.
    pdf.replace("/Root 1 0 R >>", "/Root 1 0 R /Encrypt 5 0 R /ID [<" + id.toHex() + "> <" + id.toHex() + ">] >>");
    return pdf;
}

} // namespace testpdf
