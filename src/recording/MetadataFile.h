// A recording's metadata file, replaced whole (written beside, synced,
// renamed), never rewritten in place, with room kept aside on the disk for
// its last version: a recording that stops because the disk is full can
// still say so, where a new file beside the old would find no space.
//
// The room is a hidden file beside the metadata (".NAME.room") whose blocks
// are allocated at the start and grown with the metadata. The last version
// is written into it and renamed over the metadata, which needs no free
// block; a recording that ends as asked gives the room back. (A recording
// killed with -9 leaves it behind.)
#pragma once

#include <cstdint>
#include <string>

class MetadataFile {
public:
    MetadataFile() = default;
    ~MetadataFile();
    MetadataFile(const MetadataFile&) = delete;
    MetadataFile& operator=(const MetadataFile&) = delete;

    // Sets the room aside for directory/name. False with the reason when
    // the disk has not even that (nothing is left behind).
    bool Open(const std::string& directory, const std::string& name, std::string& error);

    // Replaces the metadata with text, and keeps the room ahead of it:
    // false with the reason when either fails.
    bool Replace(const std::string& text, std::string& error);

    // The last version, written into the room: needs no free space. Without
    // room (never opened, or already used) it is an ordinary Replace.
    bool ReplaceFromRoom(const std::string& text, std::string& error);

    // Gives the room back.
    void Close();

private:
    bool Grow(std::uint64_t bytes, std::string& error);

    std::string m_strDirectory;
    std::string m_strName;
    int m_nRoomFd = -1;
    std::uint64_t m_nRoom = 0;  // bytes allocated to it
};
