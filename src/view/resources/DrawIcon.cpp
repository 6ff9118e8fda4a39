// Draws the console's icon at 16, 32 and 48 pixels into the given directory
// (velmora-client-<size>.png): a blue instrument face with a yellow signal
// trace, and at the larger sizes a faint grid and a row of channel bars.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Measures are fractions of the size, so one drawing serves each size; below 32 the grid and bars
// are left out and the trace is centred and taller.
QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    QLinearGradient face(0, 0, 0, s);
    face.setColorAt(0, QColor(0x2b, 0x6c, 0xb0));
    face.setColorAt(1, QColor(0x17, 0x32, 0x5a));
    painter.setPen(QPen(QColor(0x0e, 0x22, 0x40), s >= 32 ? 1.0 : 0.8));
    painter.setBrush(face);
    // The half-pixel inset puts a 1-pixel outline on whole pixels: at size 32 the edge at 0.5
    // covers exactly 0 to 1.
    painter.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);

    if (size >= 32) {
        painter.setPen(QPen(QColor(255, 255, 255, 45), 1));
        for (int i = 1; i < 4; ++i) {
            painter.drawLine(QPointF(s * i / 4, s * 0.12), QPointF(s * i / 4, s * 0.70));
        }
        painter.drawLine(QPointF(s * 0.1, s * 0.41), QPointF(s * 0.9, s * 0.41));
        // Channel bars along the bottom edge.
        const qreal heights[] = {0.10, 0.16, 0.07, 0.13, 0.18, 0.09};
        const qreal barWidth = s * 0.09;
        for (int i = 0; i < 6; ++i) {
            // At size 32 the bars start at 4.48 and step by 4, each 2.88 wide. The tallest, 0.18,
            // reaches up to 0.70 of the size, where the grid lines end.
            const qreal x = s * 0.14 + i * s * 0.125;
            const qreal h = s * heights[i];
            painter.fillRect(QRectF(x, s * 0.88 - h, barWidth, h), QColor(0x9a, 0xe6, 0xb4));
        }
    }

    QPainterPath trace;
    const qreal left = s * 0.12;
    const qreal right = s * 0.88;
    const qreal middle = size >= 32 ? s * 0.41 : s * 0.5;
    const qreal amplitude = size >= 32 ? s * 0.22 : s * 0.28;
    for (int step = 0; step <= 48; ++step) {
        const qreal t = step / 48.0;
        const qreal x = left + t * (right - left);
        // Three half waves, shrinking to 65 percent at the right. Y grows downwards, so the minus
        // makes the first one rise: at size 32, step 8 gives t = 1/6 and y of about 6.5.
        const qreal y = middle - amplitude * std::sin(t * 3 * std::numbers::pi) * (1.0 - 0.35 * t);
        if (step == 0)
            trace.moveTo(x, y);
        else
            trace.lineTo(x, y);
    }
    // The minimum matters only at 16, where 16/11 is 1.45; at 32 the pen is about 2.9 wide.
    QPen tracePen(QColor(0xff, 0xd5, 0x4a), std::max(1.6, s / 11));
    tracePen.setCapStyle(Qt::RoundCap);
    tracePen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(tracePen);
    // The face gradient is still the brush and would fill the area under the curve.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(trace);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-draw-icon <directory>\n");
        return 2;
    }
    // Has to be set before the application is constructed, which reads it; drawing then needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    for (const int size : {16, 32, 48}) {
        const QString path = QStringLiteral("%1/velmora-client-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        // The first failure ends the run, leaving sizes already written in place.
        if (!DrawIcon(size).save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
