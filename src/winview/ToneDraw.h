// The tone of a list view's cell (an alarm state, an overdue calibration)
// as its background, white text on it, drawn by the list's NM_CUSTOMDRAW.
// The cell's words say the same: the colour is never the only carrier.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <optional>

#include "present/HealthPresenter.h"

// colourOf(row, column): the cell's colour, none for the list's own.
// Returns what the list's notification must get back (DWLP_MSGRESULT).
LRESULT DrawToneCell(NMLVCUSTOMDRAW& draw, const std::function<std::optional<Rgb>(int, int)>& colourOf);
