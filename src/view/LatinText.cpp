/*
 * Converts between the console's bytes and Qt strings, one Latin-1 character per byte for edit
 * boxes and through PaneDisplayUtf16 for panes.
 */
#include "view/LatinText.h"

#include <QByteArray>

QString EditTextOf(const CString& text)
{
    return QString::fromLatin1(text.Data(), text.GetLength());
}

CString BytesOfEditText(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return CString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString PaneTextOf(std::string_view bytes)
{
    // Sized by the byte count, the longest the text can get, then cut to the length written.
    QString shown(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    shown.truncate(static_cast<qsizetype>(PaneDisplayUtf16(bytes, reinterpret_cast<char16_t*>(shown.data()))));
    return shown;
}
