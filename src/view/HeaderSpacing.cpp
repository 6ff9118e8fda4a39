#include "view/HeaderSpacing.h"

#include <QFontMetricsF>

namespace {

// Index of the first character of every word.
std::vector<qsizetype> WordStarts(const QString& text)
{
    std::vector<qsizetype> starts;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] != u' ' && (i == 0 || text[i - 1] == u' '))
            starts.push_back(i);
    return starts;
}

}  // namespace

std::vector<qreal> WordOffsets(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    std::vector<qreal> offsets;
    for (const qsizetype start : WordStarts(text))
        offsets.push_back(start == 0 ? 0.0 : metrics.horizontalAdvance(text.left(start)));
    return offsets;
}

qreal FitWordSpacing(const QFont& font, const QString& text, const std::vector<qreal>& wanted)
{
    QFont plain(font);
    plain.setWordSpacing(0);
    const std::vector<qreal> offsets = WordOffsets(plain, text);
    if (offsets.size() != wanted.size())
        return 0;
    // How far each word moves per pixel of word spacing, measured rather
    // than assumed: the text engine decides where between two words the
    // extra space goes.
    constexpr qreal probe = 16;
    QFont probed(font);
    probed.setWordSpacing(probe);
    const std::vector<qreal> moved = WordOffsets(probed, text);
    // Word i lands at offsets[i] + shift[i] * spacing; minimise the sum of
    // squared misses over the spacing.
    qreal weighted = 0;
    qreal squares = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const qreal shift = (moved[i] - offsets[i]) / probe;
        weighted += shift * (wanted[i] - offsets[i]);
        squares += shift * shift;
    }
    return squares > 0 ? weighted / squares : 0;
}
