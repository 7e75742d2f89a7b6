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
#include <cstdint>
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
// The same; length gets the file's length in bytes (65536 for a key image
// file; a shorter one was filled up, a longer one cut).
bool LoadKeyImageFile(const std::string& path, KeyImage& target, FileError& error,
                      std::uint64_t& length);

// How long a stream may keep the reader waiting: for its first byte
// (kWaitForEver: no limit) and between two bytes.
inline constexpr std::chrono::milliseconds kWaitForEver{-1};
struct StreamWaits {
  std::chrono::milliseconds first_byte;
  std::chrono::milliseconds between_bytes;
};

// Reads fd (set non-blocking while it reads) to its end or its first 65536
// bytes, 0xFF after a short stream's end.  False with error (name as the path,
// ETIMEDOUT when a wait ran out, else the read's code) on a failure; the
// target is then untouched.  length gets the bytes read: up to 65536, or
// 65537 when the stream goes on after an image (one byte more is read to
// tell).
bool LoadKeyImageStream(int fd, const std::string& name, StreamWaits waits, KeyImage& target,
                        FileError& error, std::uint64_t& length);
// The same, silence the limit of every wait, the first included.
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
