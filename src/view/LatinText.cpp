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
    QString shown;
    shown.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                shown.append(u'\n');
                ++i;
            } else {
                shown.append(QChar(PANE_LONE_CR_GLYPH));
            }
        } else if (byte == 0) {
            shown.append(QChar(PANE_NUL_GLYPH));
        } else {
            shown.append(QChar(static_cast<char16_t>(byte)));
        }
    }
    return shown;
}
