// The column headers of the console are single labels whose words are
// spaced out with runs of blanks to stand over the boxes below them. The
// runs were counted for the original dialog font; in another font the
// blanks are narrower or wider and the words drift off their columns. The
// text stays as it is: only the width the font gives each blank is set, so
// that the words land as near their columns as one spacing allows.
#pragma once

#include <QFont>
#include <QString>

#include <vector>

// Offsets in pixels of the start of every word of text, drawn in font, from
// the start of the text. Words are separated by runs of blanks.
std::vector<qreal> WordOffsets(const QFont& font, const QString& text);

// Word spacing (pixels, negative narrows) that brings the words of
// text, drawn in font, nearest (least squares) to the wanted offsets, one per
// word, measured from the text's start like WordOffsets. The first word
// stays where it is. 0 when nothing can be fitted.
qreal FitWordSpacing(const QFont& font, const QString& text, const std::vector<qreal>& wanted);
