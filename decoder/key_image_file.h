/*
 * Key image files (*.512): exactly the 65536 bytes of a KeyImage, raw, no header.
 *
 * LoadKeyImageFile reads the first 65536 bytes; a shorter file leaves 0xFF in
 * every position after its end.  SaveKeyImageFile writes through SafeOutputFile:
 * a temporary file in the target's folder renamed over the target only after
 * every byte has been written and flushed, so a failed save never damages an
 * existing file.  A failure is reported as a FileError (path, the system's
 * error code, what failed) by the overloads that take one.
 * No thread rules; blocking file I/O on the calling thread.
 */
#pragma once

#include <string>

#include "decoder/file_error.h"
#include "decoder/key_image.h"

namespace tarnik {

// False when the file cannot be opened for reading; the target is then untouched.
bool LoadKeyImageFile(const std::string& path, KeyImage& target);
// The same; a failure fills error (operation kRead).
bool LoadKeyImageFile(const std::string& path, KeyImage& target, FileError& error);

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
