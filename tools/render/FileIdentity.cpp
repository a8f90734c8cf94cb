/*
 * Compares files by the identity the operating system gives them instead of by path text. Each
 * platform supplies its own Identity and identify, and isSameFile works with either.
 */
#include "FileIdentity.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <sys/stat.h>
#endif

namespace forkline::render
{
namespace
{
#if JUCE_WINDOWS
// The volume's serial number and the file's index on it name a file whatever
// path leads to it.
struct Identity
{
    DWORD volume = 0, indexHigh = 0, indexLow = 0;
    bool operator== (const Identity& o) const { return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow; }
};

bool identify (const juce::File& f, Identity& id)
{
    // Zero access rights are enough to query attributes, and full sharing lets the open succeed
    // beside other users of the file. The backup flag is what allows a folder to be opened.
    const auto handle = CreateFileW (f.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info {};
    const bool ok = GetFileInformationByHandle (handle, &info) != 0;
    CloseHandle (handle);
    id = { info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow };
    return ok;
}
#else
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator== (const Identity& o) const { return device == o.device && inode == o.inode; }
};

bool identify (const juce::File& f, Identity& id)
{
    struct stat info {};
    // stat follows symbolic links, so a link yields its target's numbers.
    if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    id = { info.st_dev, info.st_ino };
    return true;
}
#endif
} // namespace

bool isSameFile (const juce::File& a, const juce::File& b)
{
    Identity first, second;
    // Both lookups must succeed before comparing, since two untouched identities are all zeros and
    // would match.
    return identify (a, first) && identify (b, second) && first == second;
}
} // namespace forkline::render
