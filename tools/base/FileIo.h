// Whole files in and out, with errors that name the path.
#pragma once

#include <string>

#include "tools/base/Bytes.h"

namespace peihost {

Bytes FileRead(const std::string &Path);
void FileWrite(const std::string &Path, const Bytes &Data);
std::string FileBaseName(const std::string &Path);

}  // namespace peihost
