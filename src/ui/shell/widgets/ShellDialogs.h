#pragma once

#include <list>
#include <string>

class QWidget;

// The folder browser and the open and save file dialogs. Paths are UTF-8,
// '/'-separated; `filter` is a Qt name filter ("Pictures (*.png *.jpg)").
// Each blocks until the user closes it and returns false when cancelled.

// `path` (at least 260 bytes) gives the initial folder and receives the choice.
bool browseForFolder(QWidget* owner, char* path);
// `file`: a 260-byte buffer for the chosen file.
bool openFileDialog(QWidget* owner, const char* filter, char* file);
// Appends each chosen file's full path to `files`.
bool openMultiFileDialog(QWidget* owner, const char* filter, std::list<std::string>& files);
// `file` (260 bytes) holds the proposed name and receives the choice.
bool saveFileDialog(QWidget* owner, char* file, const char* defExt, const char* filter);

// The filter of a dialog that picks a picture (to send, to cut a face
// from): "图像文件" with the extensions of the formats a user may pick
// (foundation/PictureFormats.h).
std::string pickPictureFilter();
