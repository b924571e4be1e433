#pragma once

// Folders, whole-file reads and writes, and running instances of a program.
// Paths are UTF-8 with '/' separators; folder results never end with '/'.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

// The program's executable name, as findProcessesByName is asked for it.
constexpr const char* kClientExecutableName = "Lumo";

bool fileExists(std::string path);

// Whether the text can be one of our file paths: absolute, one line, shorter
// than PATH_MAX. Rows written by earlier versions hold a picture's Base64
// preview (lines of 64) where its path belongs; this tells them apart.
bool isLocalPath(const std::string& text);

// The text after the last '/'; empty when there is none or the path ends with one.
std::string fileNameOfPath(const std::string& path);

// The folder of the running executable. False (out unchanged) when it cannot be read.
bool getExeDirectory(std::string* folder);
inline bool getExeDirectory(std::string& folder)
{
    return getExeDirectory(&folder);
}

// The file name of the running executable. False (out unchanged) when unreadable.
bool getExeFileName(std::string* name);

// The user's documents folder: XDG_DOCUMENTS_DIR (environment, else the
// user-dirs.dirs file of the XDG config folder), else $HOME/Documents. Not
// created. False, with an empty text, when no home folder is known.
bool getMyDocumentsPath(std::string* folder);
inline bool getMyDocumentsPath(std::string& folder)
{
    return getMyDocumentsPath(&folder);
}

// $APPDATA's counterpart: the XDG data folder ($XDG_DATA_HOME, else
// $HOME/.local/share). False when neither is known or the path is 260 bytes or longer.
bool getAppDataPath(std::string* folder);

// Modes of the folders the programs make: one user's data is that user's
// alone; the installation's folders are readable by all, as its files are.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kProgramFolderMode = 0755;

// Makes one folder with exactly `mode`, whatever the umask. False, with errno
// as mkdir left it, when the folder was not made here (EEXIST: something is
// there already, and it keeps its mode).
bool makeFolder(const std::string& path, mode_t mode);

// Makes the folder and every missing parent, each with `mode` (folders that
// exist already keep theirs); true when the folder exists afterwards.
bool createDirectoryPath(const std::string& path, mode_t mode = kPrivateFolderMode);

// The whole file in a new zero-terminated block of length + 1 bytes (release
// with delete[]). False when the file cannot be opened (outs untouched) or
// not fully read (the block is still handed out).
bool readFileBytes(std::string path, char** buffer, int* length);
inline bool readFileBytes(std::string path, char*& buffer, int& length)
{
    return readFileBytes(std::move(path), &buffer, &length);
}

// Creates (0600, whatever the umask) or empties the file and writes the
// bytes; true when all were written.
bool writeFileBytes(std::string path, const char* data, int length);
inline bool writeFileBytes(std::string path, const char* data, size_t length)
{
    return writeFileBytes(std::move(path), data, static_cast<int>(length));
}

// Removes the file; a missing or locked file counts as removed.
bool deleteFile(std::string path);

// Size in bytes; 0 when the file cannot be opened.
int getFileSize(std::string path);

// Appends the ids of the current user's running processes whose executable
// name equals `name` (ASCII case ignored). False when the list cannot be read.
bool findProcessesByName(std::string name, std::list<uint32_t>* ids);
inline bool findProcessesByName(std::string name, std::list<uint32_t>& ids)
{
    return findProcessesByName(std::move(name), &ids);
}
