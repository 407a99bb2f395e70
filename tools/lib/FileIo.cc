#include "tools/lib/FileIo.h"

#include <fstream>
#include <iterator>

#include "tools/lib/ToolError.h"

namespace peihost {

Bytes FileRead(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw ToolError(Path + ": cannot be read");
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void FileWrite(const std::string &Path, const Bytes &Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Data.data()), (std::streamsize)Data.size());
  // A failed open also leaves the stream failed, so one test covers opening and writing.
  if (!Out) throw ToolError(Path + ": cannot be written");
}

std::string FileBaseName(const std::string &Path) {
  size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

}  // namespace peihost
