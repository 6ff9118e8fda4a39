// The text of one pane. Texts are put in front (the newest first) without
// copying what the pane already holds, and the oldest text is cut from the
// end once the pane holds more than MAX_PANE_LINES lines. A view learns
// cheaply what was put in front since it last looked.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/CString.h"

// The newest lines each pane keeps; older text is dropped at a line boundary.
inline constexpr std::int64_t MAX_PANE_LINES = 100000;

class CPaneText {
public:
    // The pane becomes text followed by its previous content. "" changes nothing.
    void AddFront(const CString& text);
    // Replaces the whole content (Clear, or a pull from the view).
    void Set(const CString& text);
    void Empty() { Set(CString()); }

    // The whole content, newest first. Costs a copy of the pane.
    CString GetText() const;
    std::int64_t GetLength() const { return m_nLength; }
    std::int64_t GetLineCount() const { return m_nLines; }
    bool IsEmpty() const { return m_nLength == 0; }

    // What a view needs to catch up. A view that remembers the Revision it
    // showed last asks ChangesSince(it): when only texts were put in front
    // (and old text cut from the end) since then, `added` is the new front
    // text and the view cuts its own end to `length` bytes; otherwise
    // (`whole`) the view shows GetText() afresh.
    struct Revision {
        std::uint64_t setCount = 0;   // Set calls so far
        std::uint64_t addCount = 0;   // AddFront calls since the last Set
    };
    Revision CurrentRevision() const { return {m_nSetCount, m_nAddCount}; }
    struct Changes {
        bool whole = false;
        CString added;            // new front text, newest first
        std::int64_t length = 0;  // the pane's length now
    };
    Changes ChangesSince(const Revision& shown) const;

    friend bool operator==(const CPaneText& pane, const char* text) { return pane.GetText() == text; }

private:
    void CutToLineCap();

    struct Chunk {
        CString text;
        std::int64_t lines;   // "\n" bytes in text
        std::uint64_t serial; // addCount when it was put in front
    };
    std::deque<Chunk> m_chunks;  // front = newest
    std::int64_t m_nLength = 0;
    std::int64_t m_nLines = 0;
    std::uint64_t m_nSetCount = 0;
    std::uint64_t m_nAddCount = 0;
};
