// What the console reported, rebuilt from the texts it posted into its
// panes: the decoded message of every E, O, V and C frame, taken from the
// "Response Error:", "Response Success:", "Values Reported:" and comment
// texts. Every Com/Resp value text is checked against the "Values Reported:"
// bytes posted just before it. Fed by the console's post observer, read by
// the test's own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/ClientDlg.h"

namespace e2e {

class ConsoleReports {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Clock = std::chrono::steady_clock;

    struct Counts {
        long long reads = 0;            // "Read:" lines
        long long bytesRead = 0;        // bytes they list
        long long readErrors = 0;       // "Error when reading from serial port." lines
        long long valueTexts = 0;       // Com/Resp value texts
        long long malformed = 0;        // report texts that are not in the report formats
        long long groupMismatches = 0;  // Com/Resp value texts that differ from their bytes
        Clock::time_point lastPost{};   // when the console last posted anything
    };

    // For CClientDlg::m_postObserver (called with g_csDialog held).
    void OnPosted(Pane pane, const CString& posted)
    {
        const std::string& text = posted.Str();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counts.lastPost = Clock::now();
        if (pane == Pane::Comments) {
            Add(CommentMessage(text));
            return;
        }
        if (pane == Pane::ComResp) {
            if (text.rfind(kValueGroups, 0) == 0) {
                ++m_counts.valueTexts;
                if (!m_lastValues || text != ValueGroupsText(*m_lastValues))
                    ++m_counts.groupMismatches;
                m_lastValues.reset();
                return;  // the reader's, which may come after a command's log
            }
            m_lastCommandLog = text;  // otherwise a command's log
            return;
        }
        if (text.rfind(kRead, 0) == 0) {
            ++m_counts.reads;
            if (const std::optional<Bytes> bytes = Decimals(text, sizeof kRead - 1))
                m_counts.bytesRead += static_cast<long long>(bytes->size());
        } else if (text == kReadError) {
            ++m_counts.readErrors;
        } else if (text.rfind(kValues, 0) == 0) {
            std::optional<Bytes> message = ValuesMessage(text);
            m_lastValues = message;
            Add(message);
        } else if (text.rfind(kError, 0) == 0) {
            Add(ResponseMessage('E', text, sizeof kError - 1));
        } else if (text.rfind(kSuccess, 0) == 0) {
            Add(ResponseMessage('O', text, sizeof kSuccess - 1));
        }
    }

    // The messages reported since the last call, in the order posted.
    std::vector<Bytes> TakeReports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Bytes> reports;
        reports.swap(m_reports);
        return reports;
    }

    // The log of the latest port command (Connect, Disconnect, a send), as
    // put into the Com/Resp pane.
    std::string LastCommandLog() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastCommandLog;
    }

    Counts Snapshot() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts;
    }

    // The Com/Resp text of a value report, written out here from the layout
    // of the frame: sequence number, then channel:value (aux) per whole group.
    static std::string ValueGroupsText(const Bytes& message)
    {
        std::string text = kValueGroups;
        text += " " + std::to_string(message.size() >= 2 ? message[1] : 0) + "\r\n  ";
        for (std::size_t at = 2; at + 3 < message.size(); at += 4)
            text += " " + std::to_string(message[at]) + ":" +
                    std::to_string(message[at + 1] + 256 * message[at + 2]) + " (" +
                    std::to_string(message[at + 3]) + ")";
        return text + "\r\n";
    }

private:
    static constexpr char kRead[] = "Read:";
    static constexpr char kReadError[] = "Error when reading from serial port.\r\n";
    static constexpr char kValues[] = "Values Reported:";
    static constexpr char kValueGroups[] = "Values  Seq-nr:";
    static constexpr char kError[] = "Response Error:";
    static constexpr char kSuccess[] = "Response Success:";

    void Add(const std::optional<Bytes>& message)
    {
        if (message)
            m_reports.push_back(*message);
        else
            ++m_counts.malformed;
    }

    // "%d " numbers of 0..255 from `at` on, up to the first character that
    // starts no number; where they ended in *end.
    static std::optional<Bytes> Decimals(const std::string& text, std::size_t at, std::size_t* end = nullptr)
    {
        Bytes bytes;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            int value = 0;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= 255)
                value = value * 10 + (text[at++] - '0');
            if (value > 255 || at >= text.size() || text[at] != ' ')
                return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(value));
            ++at;
        }
        if (end)
            *end = at;
        return bytes;
    }

    static std::optional<Bytes> ValuesMessage(const std::string& text)
    {
        std::size_t end = 0;
        std::optional<Bytes> bytes = Decimals(text, sizeof kValues - 1, &end);
        if (!bytes || text.compare(end, std::string::npos, "\r\n") != 0)
            return std::nullopt;
        bytes->insert(bytes->begin(), 'V');
        return bytes;
    }

    // heading, "%d " per byte, " (", the bytes themselves, ")\r\n"
    static std::optional<Bytes> ResponseMessage(std::uint8_t type, const std::string& text, std::size_t at)
    {
        std::size_t end = 0;
        std::optional<Bytes> bytes = Decimals(text, at, &end);
        if (!bytes)
            return std::nullopt;
        const std::string shown(bytes->begin(), bytes->end());
        if (text.compare(end, std::string::npos, " (" + shown + ")\r\n") != 0)
            return std::nullopt;
        bytes->insert(bytes->begin(), type);
        return bytes;
    }

    static std::optional<Bytes> CommentMessage(const std::string& text)
    {
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
            return std::nullopt;
        Bytes message{'C'};
        message.insert(message.end(), text.begin(), text.end() - 2);
        return message;
    }

    mutable std::mutex m_mutex;
    std::vector<Bytes> m_reports;
    std::optional<Bytes> m_lastValues;
    std::string m_lastCommandLog;
    Counts m_counts;
};

}  // namespace e2e
