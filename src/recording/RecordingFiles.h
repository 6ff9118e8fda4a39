// The file system calls a recording is written with: folders made with
// their parents, writes that are whole or fail, new files that come into
// being with their header, and files replaced whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// "what path: the system's reason".
std::string FileErrorText(const std::string& what, const std::string& path, int error);

// mkdir -p with mode 0755; errno set when false. On Windows a backslash
// separates folders too, and a drive ("C:") or a share ("\\\\host\\share")
// at the front is taken as there.
bool MakeDirectories(const std::string& path);

// The whole of data, or false with errno set (a short write by a full disk
// sets ENOSPC).
bool WriteAll(int fd, const char* data, std::size_t size);

// Syncs the folder itself, so the names made in it are on disk too (on
// Windows there is nothing to sync: a rename there is written through).
bool SyncDirectory(const std::string& directory);

// Renames from over to, replacing to when it is there, in one step: a
// reader sees the old file or the new, never none. On POSIX rename(); on
// Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING, whose rename() refuses
// a name that is taken, and MOVEFILE_WRITE_THROUGH, since its folders
// cannot be synced. errno set when false.
bool ReplaceByRename(const std::string& from, const std::string& to);

// A new file named name in directory that holds header from the moment it
// has that name: written under a hidden name first, then linked, which also
// fails with EEXIST where name is taken. The descriptor, open for writing at
// the header's end, or -1 with errno set.
int CreateWithHeader(const std::string& directory, const std::string& name, std::string_view header);

// A new file beside the old, synced, then renamed over it: a kill or a full
// disk never leaves half a file. False with the reason in error.
bool ReplaceFile(const std::string& directory, const std::string& name, const std::string& text,
                 std::string& error);
