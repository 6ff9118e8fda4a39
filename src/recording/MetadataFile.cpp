#include "recording/MetadataFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "recording/RecordingFiles.h"

namespace {

// The room a recording begins with, and the margin it keeps over the
// metadata's size: the last version adds the end, the line-health counters
// and a failure's message, and a few pieces may have begun since.
constexpr std::uint64_t ROOM_MARGIN = 16 * 1024;

std::string RoomName(const std::string& name)
{
    return "." + name + ".room";
}

}  // namespace

MetadataFile::~MetadataFile()
{
    Close();
}

bool MetadataFile::Open(const std::string& directory, const std::string& name, std::string& error)
{
    Close();
    m_strDirectory = directory;
    m_strName = name;
    const std::string path = directory + "/" + RoomName(name);
    m_nRoomFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_nRoomFd < 0) {
        error = FileErrorText("cannot write", path, errno);
        return false;
    }
    if (!Grow(ROOM_MARGIN, error)) {
        Close();
        return false;
    }
    return true;
}

bool MetadataFile::Grow(std::uint64_t bytes, std::string& error)
{
    if (m_nRoomFd < 0 || bytes <= m_nRoom)
        return true;
    // Blocks allocated, not a hole: writing into them later takes no space.
    const int result = ::posix_fallocate(m_nRoomFd, 0, static_cast<off_t>(bytes));
    if (result != 0) {
        error = FileErrorText("cannot keep room for", m_strDirectory + "/" + m_strName, result);
        return false;
    }
    m_nRoom = bytes;
    return true;
}

bool MetadataFile::Replace(const std::string& text, std::string& error)
{
    if (!ReplaceFile(m_strDirectory, m_strName, text, error))
        return false;
    // Room for twice the metadata, so it is not grown at every piece.
    const std::uint64_t needed = text.size() + ROOM_MARGIN;
    return m_nRoom >= needed || Grow(2 * text.size() + ROOM_MARGIN, error);
}

bool MetadataFile::ReplaceFromRoom(const std::string& text, std::string& error)
{
    if (m_nRoomFd < 0)
        return ReplaceFile(m_strDirectory, m_strName, text, error);
    const std::string room = m_strDirectory + "/" + RoomName(m_strName);
    const std::string path = m_strDirectory + "/" + m_strName;
    const bool written = ::lseek(m_nRoomFd, 0, SEEK_SET) == 0 && WriteAll(m_nRoomFd, text.data(), text.size()) &&
                         ::ftruncate(m_nRoomFd, static_cast<off_t>(text.size())) == 0 &&
                         ::fsync(m_nRoomFd) == 0;
    const int writeError = errno;
    ::close(m_nRoomFd);
    m_nRoomFd = -1;
    m_nRoom = 0;
    if (!written || !ReplaceByRename(room, path)) {
        error = FileErrorText("cannot write", path, written ? errno : writeError);
        ::unlink(room.c_str());
        return false;
    }
    SyncDirectory(m_strDirectory);
    return true;
}

void MetadataFile::Close()
{
    if (m_nRoomFd < 0)
        return;
    ::close(m_nRoomFd);
    m_nRoomFd = -1;
    m_nRoom = 0;
    ::unlink((m_strDirectory + "/" + RoomName(m_strName)).c_str());
}
