/*
 * The window's texts for a failed file operation, made from the FileError the
 * core reports: the reason in Russian for the common system error codes (no
 * such file or folder, permission denied, no space left, read-only file
 * system, is a folder, name too long), the system's own text (strerror, in the
 * program's locale) for the rest.
 *
 * Pure functions; any thread.
 */
#pragma once

#include <QString>

namespace tarnik {
struct FileError;
class WriteError;
}  // namespace tarnik

namespace tarnik::app {

// The reason for an errno value, as the window shows it.
QString FileErrorReason(int error_code);

// The window's line for a failed write of a file: "Не удается записать файл
// «PATH»: " and the reason for a failed system call; own_message (the
// writer's own Russian line, UTF-8) for a failure that is no system call's.
// Every writer's failure (exports, PDF) is shown through it.
QString WriteFailureText(const FileError& failure, const char* own_message);

// WriteFailureText of a failed export or PDF (own line: no name, a table too
// large, a document that cannot be painted).
QString ExportFailureText(const WriteError& error);

}  // namespace tarnik::app
