#pragma once
// Real local files for the tests on a simulated disk (working folders, files
// to add, contents fetched with Get), written and read with Win32 directly.
#include <string>
#include <vector>

namespace storetest {

// Makes the folders, replaces a read-only file.
void WriteLocalFile(const std::wstring& path, const std::string& content);
std::string ReadLocalFile(const std::wstring& path);   // "" when missing
// Empties a folder (read-only files too) and makes it again.
void ResetFolder(const std::wstring& path);

// The files of a working folder tree (read-only flags too), to put back.
struct WorkingFileImage {
    std::wstring relative;
    std::string content;
    bool readOnly = false;
};
using WorkingFolderImage = std::vector<WorkingFileImage>;
WorkingFolderImage CaptureWorkingFolder(const std::wstring& path);
// Empties the folder and writes the image into it.
void RestoreWorkingFolder(const std::wstring& path, const WorkingFolderImage& image);

} // namespace storetest
