/*
 * Key image files (*.512): exactly the 65536 bytes of a KeyImage, raw, no header.
 *
 * LoadKeyImageFile reads the first 65536 bytes; a shorter file leaves 0xFF in
 * every position after its end.  Only a regular file is loaded: a FIFO, a
 * terminal, a device or a folder is refused without being read, so nothing
 * waits for a writer that never comes.  LoadKeyImageStream reads a stream (a
 * pipe, a FIFO, standard input) the same way, and gives up when nothing comes
 * for a given time.  SaveKeyImageFile writes through SafeOutputFile:
 * a temporary file in the target's folder renamed over the target only after
 * every byte has been written and flushed, so a failed save never damages an
 * existing file.  A failure is reported as a FileError (path, the system's
 * error code, what failed) by the overloads that take one.
 * No thread rules; blocking file I/O on the calling thread.
 */
#pragma once

#include <cerrno>
#include <chrono>
#include <string>

#include "decoder/file_error.h"
#include "decoder/key_image.h"

namespace tarnik {

// The error code of a path that is not a regular file (a FIFO, a terminal, a
// device); a folder gives EISDIR.
inline constexpr int kNotARegularFile = ENODEV;

// False when the file cannot be opened for reading or is not a regular file;
// the target is then untouched.
bool LoadKeyImageFile(const std::string& path, KeyImage& target);
// The same; a failure fills error (operation kRead).
bool LoadKeyImageFile(const std::string& path, KeyImage& target, FileError& error);

// Reads fd (set non-blocking while it reads) to its end or its first 65536
// bytes, 0xFF after a short stream's end.  False with error (name as the path,
// ETIMEDOUT when nothing came for silence, else the read's code) on a failure;
// the target is then untouched.  Blocks at most silence between two bytes.
bool LoadKeyImageStream(int fd, const std::string& name, std::chrono::milliseconds silence,
                        KeyImage& target, FileError& error);

// False when any stage fails (create, write, flush, rename) or when an existing
// target may not be written or has no write permission at all (read-only); an
// existing target is then left as it was and no temporary file remains.  A
// replaced file keeps its permissions; through a symbolic link the linked file
// is replaced and the link stays; a named pipe or device is written into.
bool SaveKeyImageFile(const std::string& path, const KeyImage& source);
// The same; a failure fills error (kCreate: the file could not be created or
// may not be replaced; kWrite: writing, flushing or the rename failed).
bool SaveKeyImageFile(const std::string& path, const KeyImage& source, FileError& error);

}  // namespace tarnik
