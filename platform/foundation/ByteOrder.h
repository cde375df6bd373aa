#pragma once
// Appending big-endian words to a byte buffer, as the platform's metadata layouts store them
// (reading them is qFromBigEndian's).
#include <QByteArray>
#include <QtEndian>

template <class T>
void appendBigEndian(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof(T));
}
