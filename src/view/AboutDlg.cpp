/*
 * Lays out a fixed-size about box in dialog units, which are converted to pixels from the dialog's
 * font. The widgets are children of the dialog, which deletes them, and the OK button closes it
 * through accept.
 */
#include "view/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "view/AppIcon.h"
#include "dialog/ConsoleResources.h"
#include "view/DialogUnits.h"

namespace {

inline constexpr int ABOUT_WIDTH_DU = 235;
inline constexpr int ABOUT_HEIGHT_DU = 55;
// This is in pixels, unlike the two sizes above, so the icon does not scale with the font.
inline constexpr int ABOUT_ICON_PIXELS = 32;

}  // namespace

// CustomizeWindowHint turns off the default title bar buttons, so only the listed hints apply.
CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("id%1").arg(IDD_ABOUTBOX));
    setWindowTitle(QString::fromLatin1(ABOUT_CAPTION));
    setWindowIcon(ClientIcon());
    setFont(DialogFont());
    // The font must be set before this, since the units are worked out from it.
    const DialogBaseUnits units = BaseUnitsOf(font());
    setFixedSize(units.ToPixelsX(ABOUT_WIDTH_DU), units.ToPixelsY(ABOUT_HEIGHT_DU));

    // The icon control takes the icon's own size at its position.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    const QRect iconRect = units.ToPixels(11, 17, 20, 20);
    icon->setPixmap(ClientIcon().pixmap(ABOUT_ICON_PIXELS, ABOUT_ICON_PIXELS));
    icon->setGeometry(iconRect.x(), iconRect.y(), ABOUT_ICON_PIXELS, ABOUT_ICON_PIXELS);

    auto* version = new QLabel(QString::fromLatin1(ABOUT_VERSION_TEXT), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    // Keeps QLabel from taking the text for rich text.
    version->setTextFormat(Qt::PlainText);
    version->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    version->setGeometry(units.ToPixels(40, 10, 119, 8));
    version->setToolTip(QStringLiteral("VelmoraClient %1").arg(QString::fromLatin1(PROGRAM_VERSION)));

    auto* notice = new QLabel(QString::fromLatin1(ABOUT_NOTICE_TEXT), this);
    notice->setObjectName(QStringLiteral("aboutNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notice->setGeometry(units.ToPixels(40, 25, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setGeometry(units.ToPixels(178, 7, 50, 16));
    // As the default button it also answers Enter.
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
