/*
 * Moves whole files between disk and memory, throwing a ToolError that starts with the path when a
 * check fails. Reading looks at the path's kind and size before opening it, then sizes the buffer
 * once and fills it with a single read.
 */
#include "tools/base/FileIo.h"

#include <filesystem>
#include <fstream>
#include <new>

#include "tools/base/ToolError.h"

namespace peihost {

Bytes FileRead(const std::string &Path) {
  std::error_code Error;
  const std::filesystem::file_status Status = std::filesystem::status(Path, Error);
  if (Error) throw ToolError(Path + ": cannot be read (" + Error.message() + ")");
  if (std::filesystem::is_directory(Status)) throw ToolError(Path + ": is a directory, not a file");
  const uintmax_t Size = std::filesystem::file_size(Path, Error);
  if (Error || !std::filesystem::is_regular_file(Status))
    throw ToolError(Path + ": cannot be read (not a regular file)");
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw ToolError(Path + ": cannot be read");
  Bytes Data;
  try {
    // resize would throw std::length_error here, which the handler below does not catch.
    if (Size > Data.max_size()) throw std::bad_alloc();
    Data.resize((size_t)Size);
  } catch (const std::bad_alloc &) {
    throw ToolError(Path + ": " + std::to_string(Size) + " bytes, too large to read");
  }
  In.read(reinterpret_cast<char *>(Data.data()), (std::streamsize)Data.size());
  // The count falls short if the file shrank after it was measured; an empty file passes as 0 of
  // 0.
  if ((uintmax_t)In.gcount() != Size) throw ToolError(Path + ": cannot be read to its end");
  return Data;
}

void FileWrite(const std::string &Path, const Bytes &Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Data.data()), (std::streamsize)Data.size());
  if (!Out) throw ToolError(Path + ": cannot be written");
}

// A path ending in a slash gives an empty name.
std::string FileBaseName(const std::string &Path) {
  return std::filesystem::path(Path).filename().string();
}

}  // namespace peihost
