// Whatever takes the console's texts as they are posted, such as the printer.
// What needs the numbers or bytes behind a text follows the reader's typed
// stream (LineEvents.h) instead.
#pragma once

#include <vector>

#include "console/ClientDlg.h"

class PostObserver {
public:
    virtual ~PostObserver() = default;
    // One posted text, in the order of posting; called with g_csDialog held.
    virtual void OnPosted(Pane pane, const CString& text) = 0;
};

// Hands every text to several observers, in the order they were added.
class PostTee : public PostObserver {
public:
    void Add(PostObserver& observer) { m_observers.push_back(&observer); }
    void OnPosted(Pane pane, const CString& text) override
    {
        for (PostObserver* observer : m_observers)
            observer->OnPosted(pane, text);
    }

private:
    std::vector<PostObserver*> m_observers;
};

// Takes every text and prints none: for the commands that print only what
// went wrong (record, publish), the connect texts included.
class QuietPosts : public PostObserver {
public:
    void OnPosted(Pane, const CString&) override {}
};
