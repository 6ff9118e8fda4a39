/*
 * Walks the dialog template and the window's controls by the same index, so Controls() must hold
 * an entry for each template entry, in template order, before NameControls is called.
 */
#include "view/AccessibleNames.h"

#include <QString>

#include "dialog/ClientTemplate.h"
#include "present/BoxNames.h"
#include "view/ClientWindow.h"

void NameControls(CClientWindow& window)
{
    for (std::size_t index = 0; index < kClientTemplate.size(); ++index) {
        const ControlTemplate& control = kClientTemplate[index];
        const std::string name = control.kind == KIND_LABEL ? HeadingAccessibleName(control.text)
                                                            : BoxAccessibleName(control.id);
        if (!name.empty())
            window.Controls()[index]->setAccessibleName(QString::fromStdString(name));
    }
}
