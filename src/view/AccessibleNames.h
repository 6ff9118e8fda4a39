// Gives dialog 102's boxes, panes and column headings the names a screen
// reader says for them (present/BoxNames.h): "Read A/D-3", "Cmd",
// "Column headings: A/D-0 A/D-1 ...". Names only: the controls' texts stay
// as the template has them.
#pragma once

class CClientWindow;

void NameControls(CClientWindow& window);
