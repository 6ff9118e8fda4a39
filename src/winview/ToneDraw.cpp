#include "winview/ToneDraw.h"

LRESULT DrawToneCell(NMLVCUSTOMDRAW& draw, const std::function<std::optional<Rgb>(int, int)>& colourOf)
{
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const std::optional<Rgb> colour = colourOf(static_cast<int>(draw.nmcd.dwItemSpec), draw.iSubItem);
        // Every cell sets its colours: the list keeps the last ones given.
        if (colour) {
            // White or black, whichever reads on the tone.
            const Rgb text = TextColourOn(*colour);
            draw.clrText = RGB(text.red, text.green, text.blue);
            draw.clrTextBk = RGB(colour->red, colour->green, colour->blue);
        } else {
            draw.clrText = CLR_DEFAULT;
            draw.clrTextBk = CLR_DEFAULT;
        }
        return CDRF_NEWFONT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}
