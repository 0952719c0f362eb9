#pragma once
// The Files window (205): the files of one project - name, version, status,
// checked out by and date - with Check Out, Check In, Undo Check Out, Get
// Latest and Label on the selected files.
#include "lists/FileListWindow.h"

extern const FileListKind kFilesList;
