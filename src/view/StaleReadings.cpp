/*
 * Turns each channel's age into a look and applies it to that channel's reading and deviation
 * boxes. The tooltip is compared with the box's own on every call, while the text colour is
 * touched only when the channel goes stale or comes back, as remembered in m_stale between calls.
 */
#include "view/StaleReadings.h"

#include <QLineEdit>
#include <QPalette>

#include "dialog/ControlIds.h"
#include "present/ReadingFreshness.h"
#include "view/ClientWindow.h"

void CStaleReadings::Show(const std::array<std::optional<double>, 16>& ages)
{
    for (int channel = 0; channel < 16; ++channel) {
        const ReadingLook look = LookOfReading(channel, ages[static_cast<std::size_t>(channel)]);
        const QString hint = QString::fromStdString(look.hint);
        for (const int id : {READING_IDS[static_cast<std::size_t>(channel)], DEVIATION_IDS[static_cast<std::size_t>(channel)]}) {
            QWidget* box = m_window.Control(id);
            if (box == nullptr)
                continue;
            if (box->toolTip() != hint)
                box->setToolTip(hint);
            if (look.stale == m_stale[static_cast<std::size_t>(channel)])
                continue;
            // The disabled text colour, on a box that still takes the focus
            // and can be copied from.
            QPalette palette = box->palette();
            // Colours come from the window's palette because the box's own Text colour may already
            // be the grey set by an earlier call.
            const QPalette standard = m_window.palette();
            palette.setColor(QPalette::Active, QPalette::Text,
                             look.stale ? standard.color(QPalette::Disabled, QPalette::Text)
                                        : standard.color(QPalette::Active, QPalette::Text));
            palette.setColor(QPalette::Inactive, QPalette::Text,
                             look.stale ? standard.color(QPalette::Disabled, QPalette::Text)
                                        : standard.color(QPalette::Inactive, QPalette::Text));
            box->setPalette(palette);
            box->setProperty("stale", look.stale);
        }
        // Stored after both boxes are done; set inside the loop, it would make the second box look
        // unchanged and keep its old colour.
        m_stale[static_cast<std::size_t>(channel)] = look.stale;
    }
}
